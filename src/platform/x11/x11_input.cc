#include "platform/x11/x11_input.h"

#include <xcb/xtest.h>
#include <xkbcommon/xkbcommon-keysyms.h>
#include <xkbcommon/xkbcommon.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <map>
#include <thread>

#include "platform/x11/x11_receiver.h"
#include "platform/x11/xcb_reply.h"

namespace {

// How long a borrowed key code keeps its temporary symbol after the last
// keystroke: clients re-read the keyboard map when they handle the mapping
// notice, which may be after our sync; restoring too early would make them
// read the key as nothing.
constexpr auto kRemapHold = std::chrono::milliseconds(80);

constexpr int kLevelsUsed = 2;  // unshifted and shifted, of the first group

// Unicode scalars of UTF-16 text; empty when a surrogate is unpaired.
std::optional<std::vector<char32_t>> scalars(const std::u16string& text) {
  std::vector<char32_t> out;
  for (size_t i = 0; i < text.size(); ++i) {
    char16_t u = text[i];
    if (u >= 0xD800 && u <= 0xDBFF) {
      if (i + 1 == text.size() || text[i + 1] < 0xDC00 || text[i + 1] > 0xDFFF) return std::nullopt;
      out.push_back(0x10000 + ((u - 0xD800) << 10) + (text[++i] - 0xDC00));
    } else if (u >= 0xDC00 && u <= 0xDFFF) {
      return std::nullopt;
    } else {
      out.push_back(u);
    }
  }
  return out;
}

xcb_keysym_t keysymForScalar(char32_t c) {
  if (c == U'\n') return XKB_KEY_Return;
  if (c == U'\t') return XKB_KEY_Tab;
  return xkb_utf32_to_keysym(c);
}

// The keysym for a key of the ANSI layout by its virtual key code, or 0.
xcb_keysym_t keysymForKeyCode(uint16_t keyCode) {
  static const std::map<uint16_t, xcb_keysym_t> table = {
      {0, XKB_KEY_a},           {1, XKB_KEY_s},          {2, XKB_KEY_d},
      {3, XKB_KEY_f},           {4, XKB_KEY_h},          {5, XKB_KEY_g},
      {6, XKB_KEY_z},           {7, XKB_KEY_x},          {8, XKB_KEY_c},
      {9, XKB_KEY_v},           {11, XKB_KEY_b},         {12, XKB_KEY_q},
      {13, XKB_KEY_w},          {14, XKB_KEY_e},         {15, XKB_KEY_r},
      {16, XKB_KEY_y},          {17, XKB_KEY_t},         {18, XKB_KEY_1},
      {19, XKB_KEY_2},          {20, XKB_KEY_3},         {21, XKB_KEY_4},
      {22, XKB_KEY_6},          {23, XKB_KEY_5},         {24, XKB_KEY_equal},
      {25, XKB_KEY_9},          {26, XKB_KEY_7},         {27, XKB_KEY_minus},
      {28, XKB_KEY_8},          {29, XKB_KEY_0},         {30, XKB_KEY_bracketright},
      {31, XKB_KEY_o},          {32, XKB_KEY_u},         {33, XKB_KEY_bracketleft},
      {34, XKB_KEY_i},          {35, XKB_KEY_p},         {36, XKB_KEY_Return},
      {37, XKB_KEY_l},          {38, XKB_KEY_j},         {39, XKB_KEY_apostrophe},
      {40, XKB_KEY_k},          {41, XKB_KEY_semicolon}, {43, XKB_KEY_comma},
      {44, XKB_KEY_slash},      {45, XKB_KEY_n},         {46, XKB_KEY_m},
      {47, XKB_KEY_period},     {48, XKB_KEY_Tab},       {49, XKB_KEY_space},
      {51, XKB_KEY_BackSpace},  {53, XKB_KEY_Escape},    {115, XKB_KEY_Home},
      {116, XKB_KEY_Prior},     {117, XKB_KEY_Delete},   {119, XKB_KEY_End},
      {121, XKB_KEY_Next},      {123, XKB_KEY_Left},     {124, XKB_KEY_Right},
      {125, XKB_KEY_Down},      {126, XKB_KEY_Up},
  };
  auto it = table.find(keyCode);
  return it == table.end() ? 0 : it->second;
}

}  // namespace

xcb_keysym_t X11Input::KeyMap::at(xcb_keycode_t code, int level) const {
  if (level >= perCode || code < min) return 0;
  size_t i = static_cast<size_t>(code - min) * perCode + level;
  return i < syms.size() ? syms[i] : 0;
}

bool X11Input::loadKeyMap(KeyMap& map) {
  xcb_connection_t* c = x_.get();
  const xcb_setup_t* setup = xcb_get_setup(c);
  map.min = setup->min_keycode;
  uint8_t count = setup->max_keycode - setup->min_keycode + 1;
  XcbReply<xcb_get_keyboard_mapping_reply_t> r{xcb_get_keyboard_mapping_reply(
      c, xcb_get_keyboard_mapping(c, setup->min_keycode, count), nullptr)};
  if (!r || r->keysyms_per_keycode == 0) return false;
  map.perCode = r->keysyms_per_keycode;
  xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(r.get());
  map.syms.assign(syms, syms + xcb_get_keyboard_mapping_keysyms_length(r.get()));
  return true;
}

std::optional<X11Input::Stroke> X11Input::strokeFor(const KeyMap& map, xcb_keysym_t sym) const {
  if (sym == 0) return std::nullopt;
  int codes = static_cast<int>(map.syms.size() / std::max<uint8_t>(map.perCode, 1));
  for (int level = 0; level < kLevelsUsed; ++level)
    for (int i = 0; i < codes; ++i) {
      auto code = static_cast<xcb_keycode_t>(map.min + i);
      if (map.at(code, level) == sym) return Stroke{code, level == 1};
    }
  return std::nullopt;
}

bool X11Input::postMouse(const std::vector<MouseEvent>& events) {
  if (!x_.ready() || !x_.xtest()) return false;
  std::vector<Fake> fakes;
  for (const MouseEvent& e : events) {
    // The pixel the hit checks looked at, however the point was given.
    std::optional<int16_t> px = protocolPixel(e.point.x), py = protocolPixel(e.point.y);
    if (!px || !py) return false;
    fakes.push_back({XCB_MOTION_NOTIFY, 0, *px, *py});
    switch (e.type) {
      case MouseEventType::leftDown: fakes.push_back({XCB_BUTTON_PRESS, 1}); break;
      case MouseEventType::leftUp: fakes.push_back({XCB_BUTTON_RELEASE, 1}); break;
      case MouseEventType::rightDown: fakes.push_back({XCB_BUTTON_PRESS, 3}); break;
      case MouseEventType::rightUp: fakes.push_back({XCB_BUTTON_RELEASE, 3}); break;
      case MouseEventType::moved: break;
    }
  }
  send(fakes);
  return true;
}

bool X11Input::postScroll(const ScrollEvent& event) {
  if (!x_.ready() || !x_.xtest()) return false;
  // The core protocol has no multi-line wheel event: one click per line.
  std::vector<Fake> fakes;
  auto clicks = [&](int32_t amount, uint8_t positive, uint8_t negative) {
    uint8_t button = amount > 0 ? positive : negative;
    for (int64_t i = 0; i < std::abs(static_cast<int64_t>(amount)); ++i) {
      fakes.push_back({XCB_BUTTON_PRESS, button});
      fakes.push_back({XCB_BUTTON_RELEASE, button});
    }
  };
  if (std::abs(static_cast<int64_t>(event.wheel1)) > 100 ||
      std::abs(static_cast<int64_t>(event.wheel2)) > 100)
    return false;
  clicks(event.wheel1, 4, 5);
  clicks(event.wheel2, 6, 7);
  send(fakes);
  return true;
}

bool X11Input::planKey(const KeyMap& map, const KeyEvent& e, std::vector<Fake>& out) const {
  std::optional<Stroke> key = strokeFor(map, keysymForKeyCode(e.keyCode));
  if (!key) return false;
  struct Modifier {
    uint64_t flag;
    xcb_keysym_t sym;
  };
  static constexpr Modifier kModifiers[] = {{kFlagControl, XKB_KEY_Control_L},
                                            {kFlagOption, XKB_KEY_Alt_L},
                                            {kFlagShift, XKB_KEY_Shift_L},
                                            {kFlagCommand, XKB_KEY_Super_L}};
  std::vector<xcb_keycode_t> held;
  for (const Modifier& m : kModifiers) {
    if (!(e.flags & m.flag)) continue;
    std::optional<Stroke> s = strokeFor(map, m.sym);
    if (!s) return false;
    held.push_back(s->code);
  }
  if (e.down) {
    for (xcb_keycode_t m : held) out.push_back({XCB_KEY_PRESS, m});
    out.push_back({XCB_KEY_PRESS, key->code});
  } else {
    out.push_back({XCB_KEY_RELEASE, key->code});
    for (auto it = held.rbegin(); it != held.rend(); ++it) out.push_back({XCB_KEY_RELEASE, *it});
  }
  return true;
}

bool X11Input::postKeys(const std::vector<KeyEvent>& events) {
  if (!x_.ready() || !x_.xtest()) return false;
  KeyMap map;
  if (!loadKeyMap(map)) return false;
  // Plan the plain key events first so that nothing is sent when one of
  // them has no key on this keyboard.
  int32_t pendingText = textKeyDown_ ? *textKeyDown_ : -1;
  for (const KeyEvent& e : events) {
    if (!e.text.empty()) {
      std::optional<std::vector<char32_t>> chars = scalars(e.text);
      if (!chars) return false;
      for (char32_t ch : *chars)
        if (keysymForScalar(ch) == 0) return false;
      pendingText = e.keyCode;
      continue;
    }
    if (!e.down && pendingText == e.keyCode) {
      pendingText = -1;
      continue;
    }
    std::vector<Fake> ignored;
    if (!planKey(map, e, ignored)) return false;
  }
  for (const KeyEvent& e : events) {
    if (!e.text.empty()) {
      if (!typeText(map, e.text)) return false;
      textKeyDown_ = e.keyCode;
      continue;
    }
    if (!e.down && textKeyDown_ == e.keyCode) {
      textKeyDown_.reset();
      continue;
    }
    std::vector<Fake> fakes;
    planKey(map, e, fakes);
    send(fakes);
  }
  return true;
}

bool X11Input::typeText(KeyMap& map, const std::u16string& text) {
  std::vector<char32_t> chars = *scalars(text);
  std::vector<xcb_keysym_t> missing;
  for (char32_t ch : chars) {
    xcb_keysym_t sym = keysymForScalar(ch);
    if (!strokeFor(map, sym) && std::find(missing.begin(), missing.end(), sym) == missing.end())
      missing.push_back(sym);
  }
  std::optional<Stroke> shift = strokeFor(map, XKB_KEY_Shift_L);

  // Spare key codes: those without any symbol.
  std::vector<xcb_keycode_t> spare;
  int codes = static_cast<int>(map.syms.size() / map.perCode);
  for (int i = codes - 1; i >= 0 && spare.size() < missing.size(); --i) {
    auto code = static_cast<xcb_keycode_t>(map.min + i);
    bool empty = true;
    for (int level = 0; level < map.perCode; ++level) empty = empty && map.at(code, level) == 0;
    if (empty) spare.push_back(code);
  }
  if (spare.size() < missing.size()) return false;

  xcb_connection_t* c = x_.get();
  std::vector<xcb_keysym_t> borrowed(map.perCode, 0);
  for (size_t i = 0; i < missing.size(); ++i) {
    // Both levels carry the symbol, so a held Shift does not change it.
    std::fill(borrowed.begin(), borrowed.end(), 0);
    for (int level = 0; level < std::min<int>(kLevelsUsed, map.perCode); ++level)
      borrowed[level] = missing[i];
    xcb_change_keyboard_mapping(c, 1, spare[i], map.perCode, borrowed.data());
    size_t base = static_cast<size_t>(spare[i] - map.min) * map.perCode;
    std::copy(borrowed.begin(), borrowed.end(), map.syms.begin() + base);
  }
  if (!missing.empty()) x_.sync();

  std::vector<Fake> fakes;
  for (char32_t ch : chars) {
    std::optional<Stroke> s = strokeFor(map, keysymForScalar(ch));
    bool useShift = s->shift && shift;
    if (useShift) fakes.push_back({XCB_KEY_PRESS, shift->code});
    fakes.push_back({XCB_KEY_PRESS, s->code});
    fakes.push_back({XCB_KEY_RELEASE, s->code});
    if (useShift) fakes.push_back({XCB_KEY_RELEASE, shift->code});
  }
  send(fakes);

  if (!missing.empty()) {
    std::this_thread::sleep_for(kRemapHold);
    std::fill(borrowed.begin(), borrowed.end(), 0);
    for (size_t i = 0; i < missing.size(); ++i)
      xcb_change_keyboard_mapping(c, 1, spare[i], map.perCode, borrowed.data());
    x_.sync();
    x_.drain();
  }
  return true;
}

void X11Input::send(const std::vector<Fake>& fakes) {
  xcb_connection_t* c = x_.get();
  for (const Fake& f : fakes)
    xcb_test_fake_input(c, f.type, f.detail, XCB_CURRENT_TIME,
                        f.type == XCB_MOTION_NOTIFY ? x_.root() : XCB_NONE, f.x, f.y, 0);
  // Processed before we return, so that what the caller checks next sees
  // the pointer where it was sent.
  x_.sync();
  x_.drain();
}
