#include "platform/x11/x11_keyboard.h"

#include <xcb/xtest.h>
#include <xkbcommon/xkbcommon-keysyms.h>
#include <xkbcommon/xkbcommon-x11.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <span>
#include <thread>

#include "platform/linux/key_strokes.h"
#include "platform/x11/x11_grabs.h"
#include "platform/x11/x11_popup_grab.h"
#include "platform/x11/x11_server_grab.h"
#include "platform/x11/x11_windows.h"
#include "platform/x11/xcb_reply.h"
#include "platform/x11/xkb_locks.h"
#include "text/utf.h"

namespace {

// How long a lent key code keeps its temporary symbol after the last
// keystroke: clients re-read the keyboard map when they handle the mapping
// notice, which may be well after our sync when they work through a burst
// of keys; restoring too early would make them read the key as nothing.
// A client that answers pings tells us when it has handled every key (its
// answer comes after them); one that does not, or not within the wait, is
// given a base and a little more for each key sent since the lending began.
constexpr auto kPingWait = std::chrono::milliseconds(1000);
constexpr auto kLendHold = std::chrono::milliseconds(250);
constexpr auto kLendHoldPerKey = std::chrono::milliseconds(15);

// Shift, Lock, Control and Mod1 to Mod5 in an event's state.
constexpr uint16_t kCoreModifiers = 0x00ff;

// Deeper than any real window tree; ends a walk over a tree that changes
// under it.
constexpr int kMaxDepth = 64;

bool sameKeyboard(const XkbModifierState& a, const XkbModifierState& b) {
  return a.baseMods == b.baseMods && a.latchedMods == b.latchedMods &&
         a.lockedMods == b.lockedMods && a.baseGroup == b.baseGroup &&
         a.latchedGroup == b.latchedGroup && a.group == b.group && a.grabMods == b.grabMods &&
         a.compatGrabMods == b.compatGrabMods;
}

struct StateFree {
  void operator()(xkb_state* s) const { xkb_state_unref(s); }
};

}  // namespace

// The pieces of one batch, named so the keyboard can take them.
namespace x11_keys {

// One key as typed: the chord's modifier keys, then the stroke's own
// held keys, then the key. A character missing from the keymap rides on a
// spare key lent its symbol (`lend`).
struct Press {
  Stroke stroke;
  std::vector<xkb_keycode_t> chord;
  xkb_keysym_t lend = XKB_KEY_NoSymbol;
  bool releasedAtOnce = true;  // false: a named key whose key-up comes later
};

// How the keyboard's state was made plain for a key.
enum class Plain { yes, held, unknown };

// Everything one batch changes on the keyboard, and the undoing of it:
// keys still down are released, lent keys given back, the layout group,
// and every lock and latch cleared for the keys, returned to the user's.
class Session {
 public:
  // `handled` tells, once the keys are sent, whether the receiving client
  // has handled them all.
  Session(xcb_connection_t* c, int32_t device, xkb_keymap* keymap, xkb_layout_index_t userGroup,
          std::vector<xkb_keycode_t> spare, std::function<bool()> handled)
      : c_(c),
        device_(device),
        keymap_(keymap),
        userGroup_(userGroup),
        group_(userGroup),
        spare_(std::move(spare)),
        handled_(std::move(handled)) {}
  ~Session() {
    releaseAll();
    if (!lent_.empty()) giveBack();
    if (group_ != userGroup_) lockGroup(userGroup_);
    if (lockedCleared_) xkbLockModifiers(c_, dev(), lockedCleared_, lockedCleared_);
    if (latchedCleared_) xkbLatchModifiers(c_, dev(), latchedCleared_, latchedCleared_);
    if (groupLatchCleared_) xkbLatchGroup(c_, dev(), groupLatchCleared_);
    sync();
  }

  // Whatever may wait for another client happens here, before the server
  // is held: a character that needs a spare key while every spare is lent
  // has the earlier ones given back first.
  void prepare(const Press& p) {
    if (p.lend && !lent_.contains(p.lend) && lent_.size() == spare_.size()) giveBack();
  }

  // Where a run of presses that starts at `from` ends, for one hold of the
  // server: while the layout stays the same, and every symbol the presses
  // need can be lent without giving spare keys back (which waits for the
  // receiving client, and so never happens inside a hold).
  size_t runEnd(std::span<const Press> presses, size_t from) const {
    std::vector<xkb_keysym_t> lending;
    size_t end = from;
    for (; end < presses.size(); ++end) {
      const Press& p = presses[end];
      if (p.stroke.layout != presses[from].stroke.layout) break;
      const bool fresh = p.lend && !lent_.contains(p.lend) &&
                         std::find(lending.begin(), lending.end(), p.lend) == lending.end();
      if (!fresh) continue;
      if (lent_.size() + lending.size() == spare_.size()) break;
      lending.push_back(p.lend);
    }
    return std::max(end, from + 1);
  }

  // Clears every latched and locked modifier and latched group (each
  // remembered for the undoing), and sets the group the stroke needs, so
  // that the key carries exactly the modifiers its own keys make: a locked
  // Control would turn a letter into a shortcut. A modifier or group shift
  // held down cannot be cleared (a stuck key, or another client's fake
  // press): `held`. Then reads the state back, which must be plain; the
  // modifiers bindings are matched against come with it.
  Plain makePlain(const Press& p, XkbModifierState* now) {
    if (!xkbReadModifierState(c_, dev(), now)) return Plain::unknown;
    if (now->baseMods || now->baseGroup) return Plain::held;
    const bool plain = !now->latchedMods && !now->lockedMods && !now->latchedGroup &&
                       now->group == p.stroke.layout && group_ == p.stroke.layout;
    if (plain) return Plain::yes;
    if (now->lockedMods) {
      lockedCleared_ |= now->lockedMods;
      xkbLockModifiers(c_, dev(), now->lockedMods, 0);
    }
    if (now->latchedMods) {
      latchedCleared_ |= now->latchedMods;
      xkbLatchModifiers(c_, dev(), now->latchedMods, 0);
    }
    if (now->latchedGroup) {
      if (!groupLatchCleared_) groupLatchCleared_ = now->latchedGroup;
      xkbLatchGroup(c_, dev(), 0);
    }
    lockGroup(p.stroke.layout);
    if (!xkbReadModifierState(c_, dev(), now)) return Plain::unknown;
    const bool cleared = !now->baseMods && !now->baseGroup && !now->latchedMods &&
                         !now->lockedMods && !now->latchedGroup && now->group == p.stroke.layout;
    return cleared ? Plain::yes : Plain::held;
  }

  // The keys of a press in order, a lent key lent now; empty when no spare
  // key is free (prepare() makes room first).
  std::vector<xkb_keycode_t> keysOf(const Press& p) {
    std::vector<xkb_keycode_t> keys = p.chord;
    for (xkb_keycode_t h : p.stroke.held)
      if (std::find(keys.begin(), keys.end(), h) == keys.end()) keys.push_back(h);
    const xkb_keycode_t key = p.lend ? lend(p.lend) : p.stroke.key;
    if (!key) return {};
    keys.push_back(key);
    return keys;
  }

  // Each key with the core modifiers its press carries: those the server
  // has in effect now (`base`) and those of the keys pressed before it.
  std::vector<KeyPress> pressesOf(const std::vector<xkb_keycode_t>& keys, xkb_layout_index_t layout,
                                  uint8_t base) const {
    std::unique_ptr<xkb_state, StateFree> state(xkb_state_new(keymap_));
    std::vector<KeyPress> out;
    if (!state) return out;
    xkb_state_update_mask(state.get(), 0, 0, 0, 0, 0, layout);
    for (xkb_keycode_t k : keys) {
      // The eight core modifiers come first among the keymap's.
      const auto mods = xkb_state_serialize_mods(state.get(), XKB_STATE_MODS_EFFECTIVE) & 0xff;
      out.push_back(KeyPress{static_cast<uint8_t>(k), static_cast<uint16_t>(mods | base)});
      xkb_state_update_key(state.get(), k, XKB_KEY_DOWN);
    }
    return out;
  }

  void press(const std::vector<xkb_keycode_t>& keys, bool releasedAtOnce) {
    for (xkb_keycode_t k : keys) {
      fake(XCB_KEY_PRESS, k);
      down_.push_back(k);
    }
    if (!lent_.empty()) ++keysWhileLent_;
    if (releasedAtOnce) releaseAll();
  }

  void releaseAll() {
    for (auto it = down_.rbegin(); it != down_.rend(); ++it) fake(XCB_KEY_RELEASE, *it);
    down_.clear();
  }

  // Every request so far has been processed by the server.
  void sync() { std::free(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr)); }

 private:
  uint16_t dev() const { return static_cast<uint16_t>(device_); }
  void fake(uint8_t type, xkb_keycode_t key) {
    xcb_test_fake_input(c_, type, static_cast<uint8_t>(key), XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
  }
  void lockGroup(xkb_layout_index_t group) {
    xkbLockGroup(c_, dev(), static_cast<uint8_t>(group));
    group_ = group;
  }
  // A spare key carrying the symbol, lent now unless it already is; 0 when
  // every spare key is lent.
  xkb_keycode_t lend(xkb_keysym_t sym) {
    auto it = lent_.find(sym);
    if (it != lent_.end()) return it->second;
    if (lent_.size() == spare_.size()) return 0;
    const xkb_keycode_t key = spare_[lent_.size()];
    // Both levels carry the symbol, so a held Shift does not change it.
    const xcb_keysym_t syms[2] = {sym, sym};
    xcb_change_keyboard_mapping(c_, 1, static_cast<xcb_keycode_t>(key), 2, syms);
    lent_[sym] = key;
    return key;
  }
  void giveBack() {
    releaseAll();
    sync();
    if (!handled_()) std::this_thread::sleep_for(kLendHold + keysWhileLent_ * kLendHoldPerKey);
    keysWhileLent_ = 0;
    const xcb_keysym_t none[2] = {XCB_NO_SYMBOL, XCB_NO_SYMBOL};
    for (const auto& [sym, key] : lent_)
      xcb_change_keyboard_mapping(c_, 1, static_cast<xcb_keycode_t>(key), 2, none);
    lent_.clear();
    sync();
  }

  xcb_connection_t* c_;
  int32_t device_;
  xkb_keymap* keymap_;
  xkb_layout_index_t userGroup_;
  xkb_layout_index_t group_;
  uint8_t lockedCleared_ = 0;
  uint8_t latchedCleared_ = 0;
  int16_t groupLatchCleared_ = 0;
  std::vector<xkb_keycode_t> spare_;
  std::map<xkb_keysym_t, xkb_keycode_t> lent_;
  std::vector<xkb_keycode_t> down_;
  int keysWhileLent_ = 0;
  std::function<bool()> handled_;
};

}  // namespace x11_keys

namespace {

using x11_keys::Plain;
using x11_keys::Press;
using x11_keys::Session;

bool hasWord(const std::vector<uint32_t>& words, uint32_t word) {
  return std::find(words.begin(), words.end(), word) != words.end();
}

// The keys for the modifier flags of a named key, in the stroke's layout.
std::optional<std::vector<xkb_keycode_t>> chordKeys(const KeyStrokes& strokes, uint64_t flags) {
  static constexpr std::pair<uint64_t, xkb_keysym_t> kModifiers[] = {
      {kFlagControl, XKB_KEY_Control_L},
      {kFlagOption, XKB_KEY_Alt_L},
      {kFlagShift, XKB_KEY_Shift_L},
      {kFlagCommand, XKB_KEY_Super_L}};
  std::vector<xkb_keycode_t> keys;
  for (const auto& [flag, sym] : kModifiers) {
    if (!(flags & flag)) continue;
    std::optional<xkb_keycode_t> key = strokes.plainKey(sym);
    if (!key) return std::nullopt;
    keys.push_back(*key);
  }
  return keys;
}

// The core modifier state the chord's keys make once all are down.
std::optional<uint16_t> chordState(xkb_keymap* keymap, const std::vector<xkb_keycode_t>& keys,
                                   xkb_layout_index_t layout) {
  std::unique_ptr<xkb_state, StateFree> state(xkb_state_new(keymap));
  if (!state) return std::nullopt;
  xkb_state_update_mask(state.get(), 0, 0, 0, 0, 0, layout);
  for (xkb_keycode_t k : keys) xkb_state_update_key(state.get(), k, XKB_KEY_DOWN);
  // The eight core modifiers come first among the keymap's.
  return static_cast<uint16_t>(xkb_state_serialize_mods(state.get(), XKB_STATE_MODS_EFFECTIVE) &
                               kCoreModifiers);
}

}  // namespace

X11Keyboard::~X11Keyboard() {
  if (context_) xkb_context_unref(context_);
}

bool X11Keyboard::setUp() {
  if (!tried_) {
    tried_ = true;
    if (!xkb_x11_setup_xkb_extension(
            x_.get(), XKB_X11_MIN_MAJOR_XKB_VERSION, XKB_X11_MIN_MINOR_XKB_VERSION,
            XKB_X11_SETUP_XKB_EXTENSION_NO_FLAGS, nullptr, nullptr, nullptr, nullptr))
      return false;
    device_ = xkb_x11_get_core_keyboard_device_id(x_.get());
    context_ = xkb_context_new(XKB_CONTEXT_NO_ENVIRONMENT_NAMES);
  }
  return device_ >= 0 && context_;
}

std::optional<xcb_window_t> X11Keyboard::inputFocus() {
  xcb_connection_t* c = x_.get();
  XcbReply<xcb_get_input_focus_reply_t> f{
      xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr)};
  if (!f || f->focus == XCB_NONE) return std::nullopt;
  return f->focus;
}

std::optional<xcb_window_t> X11Keyboard::receivingWindow(xcb_window_t focus,
                                                         std::vector<xcb_window_t>* path) {
  xcb_connection_t* c = x_.get();
  // With the focus at the pointer's root, keys go to whatever lies under
  // the pointer; root itself belongs to nobody.
  const bool pointerRoot = focus == XCB_INPUT_FOCUS_POINTER_ROOT;
  xcb_window_t window = pointerRoot ? x_.root() : focus;
  if (!pointerRoot && path) path->push_back(window);
  for (int depth = 0; depth < kMaxDepth; ++depth) {
    XcbReply<xcb_query_pointer_reply_t> p{
        xcb_query_pointer_reply(c, xcb_query_pointer(c, window), nullptr)};
    if (!p) return std::nullopt;
    if (!p->same_screen || p->child == XCB_NONE) {
      if (window == x_.root()) return std::nullopt;
      return window;
    }
    window = p->child;
    if (path) path->push_back(window);
  }
  return std::nullopt;
}

// The trial grab is made on the focus window, which the keys go to
// anyway: the server then sends nobody focus events for it. With the focus
// following the pointer, no grab is that quiet, so it cannot be told.
std::optional<bool> X11Keyboard::keyboardTaken(xcb_window_t focus) {
  std::optional<bool> now = keyboardTakenNow(focus);
  if (now != true) return now;
  return keyboardGrabbedByOthers(x_, focus);
}

std::optional<bool> X11Keyboard::keyboardTakenNow(xcb_window_t focus) {
  if (focus == XCB_INPUT_FOCUS_POINTER_ROOT) return std::nullopt;
  std::optional<bool> taken = keyboardGrabbedByOthersNow(x_, focus);
  if (taken != true) return taken;
  // The keys go to the focus window's process if its own menu holds the
  // keyboard; the receiver's other windows are judged by the caller.
  std::optional<int32_t> pid = serverKnownPid(x_, focus);
  return !(pid && keyboardGrabIsPopupOf(x_, *pid));
}

std::optional<xcb_window_t> X11Keyboard::pingableClient(xcb_window_t window) {
  xcb_connection_t* c = x_.get();
  for (int depth = 0; depth < kMaxDepth && window != XCB_NONE && window != x_.root(); ++depth) {
    if (hasWord(windowWords(x_, window, x_.atoms().wmProtocols), x_.atoms().netWmPing))
      return window;
    XcbReply<xcb_query_tree_reply_t> t{xcb_query_tree_reply(c, xcb_query_tree(c, window), nullptr)};
    if (!t) return std::nullopt;
    window = t->parent;
  }
  return std::nullopt;
}

// The client answers to root with our message, once it has handled every
// event that reached it before.
bool X11Keyboard::pinged(xcb_window_t client) {
  xcb_connection_t* c = x_.get();
  const X11Connection::Atoms& at = x_.atoms();
  // Unguessable, so no other client can answer for the receiver.
  const uint32_t stamp = pingStamps_();
  xcb_client_message_event_t message{};
  message.response_type = XCB_CLIENT_MESSAGE;
  message.format = 32;
  message.window = client;
  message.type = at.wmProtocols;
  message.data.data32[0] = at.netWmPing;
  message.data.data32[1] = stamp;
  message.data.data32[2] = client;
  xcb_send_event(c, 0, client, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&message));
  return x_.await(
      [&](const xcb_generic_event_t& e) {
        if ((e.response_type & 0x7f) != XCB_CLIENT_MESSAGE) return false;
        const auto& answer = reinterpret_cast<const xcb_client_message_event_t&>(e);
        return answer.window == x_.root() && answer.type == at.wmProtocols && answer.format == 32 &&
               answer.data.data32[0] == at.netWmPing && answer.data.data32[1] == stamp &&
               answer.data.data32[2] == client;
      },
      std::chrono::steady_clock::now() + kPingWait);
}

bool X11Keyboard::receiverCaughtUp(int32_t pid) {
  std::optional<KeyReceiver> r = receiver();
  if (!r || r->grabbed || r->pid != pid) return false;
  std::optional<xcb_window_t> client = pingableClient(static_cast<xcb_window_t>(r->window));
  return client && serverKnownPid(x_, *client) == pid && pinged(*client);
}

std::optional<KeyReceiver> X11Keyboard::receiver() {
  if (!x_.ready()) return std::nullopt;
  x_.drain();
  std::optional<xcb_window_t> focus = inputFocus();
  if (!focus) return std::nullopt;
  std::optional<bool> taken = keyboardTaken(*focus);
  if (!taken) return std::nullopt;
  std::vector<xcb_window_t> path;
  std::optional<xcb_window_t> window = receivingWindow(*focus, &path);
  if (!window) return std::nullopt;
  KeyReceiver r;
  r.window = *window;
  r.grabbed = *taken;
  // A key not taken by the window it is for goes up to its parents: each
  // window on the way must be the same process's. A foreign one answers
  // for all, and one whose owner the server cannot name leaves it unknown.
  for (xcb_window_t w : path) {
    std::optional<int32_t> pid = serverKnownPid(x_, w);
    if (!pid) {
      r.pid.reset();
      return r;
    }
    if (!r.pid) r.pid = pid;
    if (*pid != *r.pid) {
      r.pid = pid;
      break;
    }
  }
  return r;
}

std::optional<std::vector<xcb_window_t>> X11Keyboard::lineage(xcb_window_t window) {
  xcb_connection_t* c = x_.get();
  std::vector<xcb_window_t> windows = {window};
  for (int depth = 0; depth < kMaxDepth && window != x_.root(); ++depth) {
    XcbReply<xcb_query_tree_reply_t> t{xcb_query_tree_reply(c, xcb_query_tree(c, window), nullptr)};
    if (!t) return std::nullopt;
    window = t->parent;
    windows.insert(windows.begin(), window);
  }
  if (window != x_.root()) return std::nullopt;
  return windows;
}

// The server is held from the checks to the sync after the last press:
// the focus, the pointer, the keyboard's state and everybody's bindings are
// what they were when checked while the keys are routed (XTEST input is
// processed in order with our own requests). Nothing inside waits for
// another client: every wait has happened before. One hold for a whole
// piece of text, not one per key: between two of our keys nobody else can
// act, and what our own key could change (its action may lock a modifier,
// move the pointer, shift the group) is read back before the next key, in
// one round trip, and must be as the first key found it.
KeyPosting X11Keyboard::pressRunChecked(Session& session, std::span<const Press> run,
                                        const KeyReceiver& receiver, size_t* sent) {
  *sent = 0;
  ServerGrab grab(x_);
  if (!receiverHeld(receiver)) return KeyPosting::receiverMoved;
  XkbModifierState state{};
  switch (session.makePlain(run.front(), &state)) {
    case Plain::yes: break;
    case Plain::held: return KeyPosting::keyTaken;
    case Plain::unknown: return KeyPosting::unavailable;
  }
  std::vector<std::vector<xkb_keycode_t>> keys;
  for (const Press& p : run) {
    keys.push_back(session.keysOf(p));
    if (keys.back().empty()) return KeyPosting::unavailable;
  }
  std::optional<bool> bound = keysBound(session, keys, run.front().stroke.layout, state, receiver);
  if (!bound) return KeyPosting::receiverMoved;
  if (*bound) return KeyPosting::keyTaken;
  std::optional<Surroundings> first;
  for (size_t k = 0; k < run.size(); ++k) {
    std::optional<Surroundings> now = surroundings();
    if (!now && k == 0) return KeyPosting::unavailable;
    if (!now) break;  // the next run starts with every check
    if (!first) {
      // The keyboard is read again with the pointer and focus, after the
      // bindings were judged against `state`.
      if (!sameKeyboard(now->keyboard, state)) return KeyPosting::keyTaken;
      first = now;
    } else if (!(*now == *first)) {
      break;  // the next run starts with every check
    }
    session.press(keys[k], run[k].releasedAtOnce);
    *sent = k + 1;
  }
  session.sync();
  return KeyPosting::posted;
}

std::optional<X11Keyboard::Surroundings> X11Keyboard::surroundings() {
  xcb_connection_t* c = x_.get();
  const xcb_get_input_focus_cookie_t focus = xcb_get_input_focus(c);
  const xcb_query_pointer_cookie_t pointer = xcb_query_pointer(c, x_.root());
  const unsigned int keyboard = xkbAskModifierState(c, static_cast<uint16_t>(device_));
  XcbReply<xcb_get_input_focus_reply_t> f{xcb_get_input_focus_reply(c, focus, nullptr)};
  XcbReply<xcb_query_pointer_reply_t> p{xcb_query_pointer_reply(c, pointer, nullptr)};
  Surroundings s;
  if (!xkbModifierStateAnswer(c, keyboard, &s.keyboard) || !f || !p) return std::nullopt;
  s.focus = f->focus;
  s.pointerChild = p->child;
  s.pointerX = p->root_x;
  s.pointerY = p->root_y;
  s.pointerMask = p->mask;
  return s;
}

bool X11Keyboard::Surroundings::operator==(const Surroundings& o) const {
  return focus == o.focus && pointerChild == o.pointerChild && pointerX == o.pointerX &&
         pointerY == o.pointerY && pointerMask == o.pointerMask &&
         sameKeyboard(keyboard, o.keyboard);
}

bool X11Keyboard::receiverHeld(const KeyReceiver& receiver) {
  std::optional<xcb_window_t> focus = inputFocus();
  return focus && receivingWindow(*focus, nullptr) == receiver.window &&
         keyboardTakenNow(*focus) == false;
}

// A binding is a passive grab on the receiving window or any window above
// it (a window manager's and a hotkey daemon's are on root); each is asked
// with the modifiers the press will carry, as clients that speak XKB and
// those that do not see them.
std::optional<bool> X11Keyboard::keysBound(Session& session,
                                           const std::vector<std::vector<xkb_keycode_t>>& presses,
                                           xkb_layout_index_t layout, const XkbModifierState& state,
                                           const KeyReceiver& receiver) {
  std::vector<KeyPress> judged;
  for (const std::vector<xkb_keycode_t>& keys : presses) {
    for (const KeyPress& k : session.pressesOf(keys, layout, state.grabMods)) judged.push_back(k);
    if (state.compatGrabMods != state.grabMods)
      for (const KeyPress& k : session.pressesOf(keys, layout, state.compatGrabMods))
        judged.push_back(k);
  }
  // A key typed twice is asked after once.
  std::sort(judged.begin(), judged.end());
  judged.erase(std::unique(judged.begin(), judged.end()), judged.end());
  std::optional<std::vector<xcb_window_t>> windows =
      lineage(static_cast<xcb_window_t>(receiver.window));
  if (!windows) return std::nullopt;
  return keyGrabbedByOthers(x_, *windows, judged);
}

std::optional<X11Keyboard::LiveKeyboard> X11Keyboard::liveKeyboard() {
  xcb_connection_t* c = x_.get();
  x_.drain();
  LiveKeyboard live;
  live.keymap.reset(
      xkb_x11_keymap_new_from_device(context_, c, device_, XKB_KEYMAP_COMPILE_NO_FLAGS));
  if (!live.keymap) return std::nullopt;
  std::unique_ptr<xkb_state, StateFree> state(
      xkb_x11_state_new_from_device(live.keymap.get(), c, device_));
  if (!state) return std::nullopt;
  live.userGroup = xkb_state_serialize_layout(state.get(), XKB_STATE_LAYOUT_LOCKED);
  live.effective = xkb_state_serialize_layout(state.get(), XKB_STATE_LAYOUT_EFFECTIVE);
  return live;
}

// The server is held from the first check until the keys are up again: the
// session is made inside the hold, so its undoing (keys up, locks back)
// runs before the hold ends.
KeyPosting X11Keyboard::holdModifiers(uint64_t flags, const KeyReceiver& receiver,
                                      const std::function<bool(uint16_t state)>& ready,
                                      const std::function<void()>& act) {
  if (!x_.ready() || !x_.xtest() || !setUp()) return KeyPosting::unavailable;
  xcb_connection_t* c = x_.get();
  std::optional<LiveKeyboard> live = liveKeyboard();
  if (!live) return KeyPosting::unavailable;
  xkb_keymap* keymap = live->keymap.get();
  const xkb_layout_index_t userGroup = live->userGroup, layout = live->effective;
  std::optional<std::vector<xkb_keycode_t>> chord = chordKeys(KeyStrokes(keymap, 0, layout), flags);
  if (!chord || chord->empty()) return KeyPosting::unavailable;
  const std::optional<uint16_t> made = chordState(keymap, *chord, layout);
  if (!made) return KeyPosting::unavailable;

  // A grab that ends within a moment is waited out before the hold.
  std::optional<xcb_window_t> focus = inputFocus();
  if (!focus || keyboardTaken(*focus) != false) return KeyPosting::receiverMoved;

  ServerGrab grab(x_);
  Session session(c, device_, keymap, userGroup, {}, [] { return true; });
  if (!receiverHeld(receiver)) return KeyPosting::receiverMoved;
  Press p;
  p.stroke.layout = layout;
  p.chord = *chord;
  XkbModifierState state{};
  switch (session.makePlain(p, &state)) {
    case Plain::yes: break;
    case Plain::held: return KeyPosting::keyTaken;
    case Plain::unknown: return KeyPosting::unavailable;
  }
  std::optional<bool> bound = keysBound(session, {*chord}, layout, state, receiver);
  if (!bound) return KeyPosting::receiverMoved;
  if (*bound) return KeyPosting::keyTaken;
  if (!ready(*made)) return KeyPosting::posted;
  session.press(*chord, false);
  // The keys must make exactly the modifiers asked for, nothing more.
  XcbReply<xcb_query_pointer_reply_t> pointer{
      xcb_query_pointer_reply(c, xcb_query_pointer(c, x_.root()), nullptr)};
  if (!pointer) return KeyPosting::unavailable;
  if ((pointer->mask & kCoreModifiers) != *made) return KeyPosting::keyTaken;
  act();
  return KeyPosting::posted;
}

KeyPosting X11Keyboard::post(const std::vector<KeyEvent>& events, const KeyReceiver& receiver,
                             size_t& pressed) {
  pressed = 0;
  if (!x_.ready() || !x_.xtest() || !setUp()) return KeyPosting::unavailable;
  xcb_connection_t* c = x_.get();
  std::optional<LiveKeyboard> live = liveKeyboard();
  if (!live) return KeyPosting::unavailable;
  const std::unique_ptr<xkb_keymap, KeymapFree>& keymap = live->keymap;
  const xkb_layout_index_t userGroup = live->userGroup, effective = live->effective;
  // Every latch and lock is off while the keys go (see Session).
  const KeyStrokes strokes(keymap.get(), 0, effective);
  const std::vector<xkb_keycode_t> spare = strokes.spareKeys();

  // Plan every key first, so nothing is sent when one cannot be made.
  std::vector<std::vector<Press>> plan(events.size());
  for (size_t i = 0; i < events.size(); ++i) {
    const KeyEvent& e = events[i];
    if (!e.text.empty()) {
      std::optional<std::u32string> chars = utf16Scalars(e.text);
      if (!chars) return KeyPosting::unavailable;
      for (char32_t ch : *chars) {
        Press p;
        if (std::optional<Stroke> s = strokes.forCharacter(ch)) {
          p.stroke = *s;
        } else {
          p.lend = xkb_utf32_to_keysym(ch);
          p.stroke.layout = effective;
          if (p.lend == XKB_KEY_NoSymbol || spare.empty()) return KeyPosting::unavailable;
        }
        plan[i].push_back(p);
      }
      continue;
    }
    // A key-up releases what its key-down pressed; after text, nothing.
    if (!e.down) continue;
    std::optional<Stroke> s = strokes.forSymbol(keysymForKeyCode(e.keyCode));
    if (!s) return KeyPosting::unavailable;
    std::optional<std::vector<xkb_keycode_t>> chord =
        chordKeys(KeyStrokes(keymap.get(), 0, s->layout), e.flags);
    if (!chord) return KeyPosting::unavailable;
    // A key-up right after is released under the same hold of the server,
    // so the chord's modifiers are never left down for others' input.
    const bool upNext = i + 1 < events.size() && !events[i + 1].down &&
                        events[i + 1].text.empty() && events[i + 1].keyCode == e.keyCode;
    plan[i].push_back(Press{*s, *chord, XKB_KEY_NoSymbol, upNext});
  }

  std::optional<std::optional<xcb_window_t>> pingable;  // looked up at the first need
  auto handled = [&] {
    if (!pingable) pingable = pingableClient(static_cast<xcb_window_t>(receiver.window));
    // Only the receiving process's own window answers for its keys.
    return *pingable && receiver.pid && serverKnownPid(x_, **pingable) == receiver.pid &&
           pinged(**pingable);
  };
  Session session(c, device_, keymap.get(), userGroup, spare, handled);
  for (size_t i = 0; i < events.size(); ++i) {
    if (!events[i].down && events[i].text.empty()) session.releaseAll();
    const std::vector<Press>& presses = plan[i];
    for (size_t from = 0; from < presses.size();) {
      session.prepare(presses[from]);
      // A grab that ends within a moment is waited out here, before the
      // server is held; inside there is one trial only.
      std::optional<xcb_window_t> focus = inputFocus();
      if (!focus || keyboardTaken(*focus) != false) return KeyPosting::receiverMoved;
      const size_t end = session.runEnd(presses, from);
      size_t sent = 0;
      const KeyPosting r = pressRunChecked(
          session, std::span<const Press>(presses).subspan(from, end - from), receiver, &sent);
      pressed += sent;
      if (r != KeyPosting::posted) return r;
      from += sent;
    }
  }
  x_.drain();
  return KeyPosting::posted;
}
