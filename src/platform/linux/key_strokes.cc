#include "platform/linux/key_strokes.h"

#include <xkbcommon/xkbcommon-keysyms.h>

#include <algorithm>
#include <map>
#include <memory>

namespace {

struct StateFree {
  void operator()(xkb_state* s) const { xkb_state_unref(s); }
};
using State = std::unique_ptr<xkb_state, StateFree>;

// The modifier keys a character may need, fewest first: Shift, the third
// and the fifth level.
constexpr xkb_keysym_t kLevelKeys[] = {XKB_KEY_Shift_L, XKB_KEY_ISO_Level3_Shift,
                                       XKB_KEY_ISO_Level5_Shift};

}  // namespace

KeyStrokes::KeyStrokes(xkb_keymap* keymap, xkb_mod_mask_t locked, xkb_layout_index_t layout)
    : keymap_(keymap), locked_(locked), layout_(layout) {}

xkb_keysym_t KeyStrokes::symbolOf(const Stroke& stroke) const {
  State state(xkb_state_new(keymap_));
  if (!state) return XKB_KEY_NoSymbol;
  xkb_state_update_mask(state.get(), 0, 0, locked_, 0, 0, stroke.layout);
  for (xkb_keycode_t k : stroke.held) xkb_state_update_key(state.get(), k, XKB_KEY_DOWN);
  return xkb_state_key_get_one_sym(state.get(), stroke.key);
}

std::vector<xkb_keycode_t> KeyStrokes::keysBearing(xkb_keysym_t sym) const {
  std::vector<xkb_keycode_t> keys;
  const xkb_keycode_t last = xkb_keymap_max_keycode(keymap_);
  for (xkb_keycode_t k = xkb_keymap_min_keycode(keymap_); k <= last; ++k) {
    bool bears = false;
    const xkb_layout_index_t layouts = xkb_keymap_num_layouts_for_key(keymap_, k);
    for (xkb_layout_index_t l = 0; l < layouts && !bears; ++l) {
      const xkb_level_index_t levels = xkb_keymap_num_levels_for_key(keymap_, k, l);
      for (xkb_level_index_t v = 0; v < levels && !bears; ++v) {
        const xkb_keysym_t* syms = nullptr;
        const int n = xkb_keymap_key_get_syms_by_level(keymap_, k, l, v, &syms);
        for (int i = 0; i < n; ++i) bears = bears || syms[i] == sym;
      }
    }
    if (bears) keys.push_back(k);
  }
  return keys;
}

// Layouts in order of preference: the one in effect, then the others.
// Within one, the fewest modifier keys; the lowest key code first.
template <class Match>
std::optional<Stroke> KeyStrokes::find(xkb_keysym_t hint, Match match) const {
  const std::vector<xkb_keycode_t> candidates = keysBearing(hint);
  if (candidates.empty()) return std::nullopt;
  const xkb_layout_index_t layouts = xkb_keymap_num_layouts(keymap_);
  std::vector<xkb_layout_index_t> order = {layout_};
  for (xkb_layout_index_t l = 0; l < layouts; ++l)
    if (l != layout_) order.push_back(l);

  for (xkb_layout_index_t layout : order) {
    KeyStrokes inLayout(keymap_, locked_, layout);
    std::vector<xkb_keycode_t> levelKeys;
    for (xkb_keysym_t s : kLevelKeys)
      if (auto k = inLayout.plainKey(s)) levelKeys.push_back(*k);
    // Every subset of the level keys, by size.
    std::vector<std::vector<xkb_keycode_t>> combos = {{}};
    for (size_t size = 1; size <= levelKeys.size(); ++size)
      for (unsigned mask = 1; mask < (1u << levelKeys.size()); ++mask) {
        if (static_cast<size_t>(__builtin_popcount(mask)) != size) continue;
        std::vector<xkb_keycode_t> held;
        for (size_t i = 0; i < levelKeys.size(); ++i)
          if (mask & (1u << i)) held.push_back(levelKeys[i]);
        combos.push_back(held);
      }
    for (const auto& held : combos)
      for (xkb_keycode_t key : candidates) {
        Stroke stroke{key, layout, held};
        if (std::find(held.begin(), held.end(), key) != held.end()) continue;
        if (match(symbolOf(stroke))) return stroke;
      }
  }
  return std::nullopt;
}

std::optional<Stroke> KeyStrokes::forSymbol(xkb_keysym_t sym) const {
  if (sym == XKB_KEY_NoSymbol) return std::nullopt;
  return find(sym, [sym](xkb_keysym_t got) { return got == sym; });
}

std::optional<Stroke> KeyStrokes::forCharacter(char32_t c) const {
  const xkb_keysym_t sym = c == U'\t'   ? XKB_KEY_Tab
                           : c == U'\n' ? XKB_KEY_Return
                                        : xkb_utf32_to_keysym(c);
  if (sym == XKB_KEY_NoSymbol) return std::nullopt;
  if (auto exact = forSymbol(sym)) return exact;
  if (c == U'\t' || c == U'\n') return std::nullopt;
  // A layout may name the character by its Unicode symbol rather than the
  // legacy one (or the reverse): the character is what counts.
  const xkb_keysym_t unicodeSym = 0x1000000 + c;
  for (xkb_keysym_t hint : {sym, unicodeSym}) {
    auto found = find(hint, [c](xkb_keysym_t got) { return xkb_keysym_to_utf32(got) == c; });
    if (found) return found;
  }
  return std::nullopt;
}

std::optional<xkb_keycode_t> KeyStrokes::plainKey(xkb_keysym_t sym) const {
  for (xkb_keycode_t key : keysBearing(sym))
    if (symbolOf(Stroke{key, layout_, {}}) == sym) return key;
  return std::nullopt;
}

std::vector<xkb_keycode_t> KeyStrokes::spareKeys() const {
  std::vector<xkb_keycode_t> spare;
  const xkb_keycode_t first = std::max<xkb_keycode_t>(xkb_keymap_min_keycode(keymap_), 8);
  // Core requests name keys with one byte.
  const xkb_keycode_t last = std::min<xkb_keycode_t>(xkb_keymap_max_keycode(keymap_), 255);
  for (xkb_keycode_t k = last; k >= first; --k)
    if (xkb_keymap_num_layouts_for_key(keymap_, k) == 0) spare.push_back(k);
  return spare;
}

xkb_keysym_t keysymForKeyCode(uint16_t keyCode) {
  static const std::map<uint16_t, xkb_keysym_t> table = {
      {0, XKB_KEY_a},          {1, XKB_KEY_s},          {2, XKB_KEY_d},
      {3, XKB_KEY_f},          {4, XKB_KEY_h},          {5, XKB_KEY_g},
      {6, XKB_KEY_z},          {7, XKB_KEY_x},          {8, XKB_KEY_c},
      {9, XKB_KEY_v},          {11, XKB_KEY_b},         {12, XKB_KEY_q},
      {13, XKB_KEY_w},         {14, XKB_KEY_e},         {15, XKB_KEY_r},
      {16, XKB_KEY_y},         {17, XKB_KEY_t},         {18, XKB_KEY_1},
      {19, XKB_KEY_2},         {20, XKB_KEY_3},         {21, XKB_KEY_4},
      {22, XKB_KEY_6},         {23, XKB_KEY_5},         {24, XKB_KEY_equal},
      {25, XKB_KEY_9},         {26, XKB_KEY_7},         {27, XKB_KEY_minus},
      {28, XKB_KEY_8},         {29, XKB_KEY_0},         {30, XKB_KEY_bracketright},
      {31, XKB_KEY_o},         {32, XKB_KEY_u},         {33, XKB_KEY_bracketleft},
      {34, XKB_KEY_i},         {35, XKB_KEY_p},         {36, XKB_KEY_Return},
      {37, XKB_KEY_l},         {38, XKB_KEY_j},         {39, XKB_KEY_apostrophe},
      {40, XKB_KEY_k},         {41, XKB_KEY_semicolon}, {43, XKB_KEY_comma},
      {44, XKB_KEY_slash},     {45, XKB_KEY_n},         {46, XKB_KEY_m},
      {47, XKB_KEY_period},    {48, XKB_KEY_Tab},       {49, XKB_KEY_space},
      {51, XKB_KEY_BackSpace}, {53, XKB_KEY_Escape},    {115, XKB_KEY_Home},
      {116, XKB_KEY_Prior},    {117, XKB_KEY_Delete},   {119, XKB_KEY_End},
      {121, XKB_KEY_Next},     {123, XKB_KEY_Left},     {124, XKB_KEY_Right},
      {125, XKB_KEY_Down},     {126, XKB_KEY_Up},
      // The function row, insert (at the help key's place), grave and backslash.
      {122, XKB_KEY_F1},       {120, XKB_KEY_F2},       {99, XKB_KEY_F3},
      {118, XKB_KEY_F4},       {96, XKB_KEY_F5},        {97, XKB_KEY_F6},
      {98, XKB_KEY_F7},        {100, XKB_KEY_F8},       {101, XKB_KEY_F9},
      {109, XKB_KEY_F10},      {103, XKB_KEY_F11},      {111, XKB_KEY_F12},
      {114, XKB_KEY_Insert},   {50, XKB_KEY_grave},     {42, XKB_KEY_backslash},
  };
  auto it = table.find(keyCode);
  return it == table.end() ? XKB_KEY_NoSymbol : it->second;
}
