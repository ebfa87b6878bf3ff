#include "platform/sway/sway_key_path.h"

#include <cstdlib>
#include <map>
#include <memory>
#include <thread>

#include "platform/linux/process_tree.h"
#include "platform/sway/sway_ipc.h"
#include "platform/sway/sway_seats.h"
#include "platform/sway/sway_tree.h"
#include "platform/sway/sway_xwayland_ping.h"
#include "platform/sway/wayland_connection.h"

namespace {

// GET_BINDING_STATE: the binding mode in effect.
constexpr auto kGetBindingState = static_cast<SwayMessage>(12);

// How long an Xwayland client may take to answer for the keys it was
// sent; one that does not answer pings is given a base and a little more
// for each key instead, as on X11.
constexpr auto kPingWait = std::chrono::milliseconds(1000);
constexpr auto kUnpingedHold = std::chrono::milliseconds(250);
constexpr auto kUnpingedHoldPerKey = std::chrono::milliseconds(15);

struct KeymapFree {
  void operator()(xkb_keymap* k) const { xkb_keymap_unref(k); }
};

// The compositor's own environment: its includes name its variables
// (XDG_CONFIG_HOME, HOME), which may differ from the helper's. The
// helper's own stand in when it cannot be read.
std::map<std::string, std::string> environmentOf(std::optional<pid_t> pid) {
  std::map<std::string, std::string> env;
  std::optional<std::string> text;
  if (pid) text = readWhole("/proc/" + std::to_string(*pid) + "/environ");
  if (!text) return env;
  size_t start = 0;
  while (start < text->size()) {
    size_t end = text->find('\0', start);
    if (end == std::string::npos) end = text->size();
    const std::string entry = text->substr(start, end - start);
    const size_t eq = entry.find('=');
    if (eq != std::string::npos) env[entry.substr(0, eq)] = entry.substr(eq + 1);
    start = end + 1;
  }
  return env;
}

const SwayWindow* windowWithId(const SwayTree& tree, int64_t id) {
  for (const SwayWindow& w : tree.windows)
    if (w.id == id) return &w;
  return nullptr;
}

}  // namespace

std::optional<KeyReceiver> SwayKeyPath::receiver() {
  std::optional<std::string> seats = ipc_.request(SwayMessage::getSeats);
  if (!seats) return std::nullopt;
  std::optional<int64_t> focus = seatFocus(*seats, "");
  if (!focus) return std::nullopt;
  KeyReceiver r;
  if (*focus == 0) {
    r.grabbed = true;
    return r;
  }
  std::optional<std::string> json = ipc_.request(SwayMessage::getTree);
  std::optional<SwayTree> tree = json ? parseSwayTree(*json) : std::nullopt;
  if (!tree) return std::nullopt;
  r.window = static_cast<uint64_t>(*focus);
  // Focus on a workspace or a container of several: no one window reads
  // the keys, and whose they are cannot be told.
  if (const SwayWindow* w = windowWithId(*tree, *focus)) {
    r.pid = w->pid;
    r.topLevel = static_cast<uint64_t>(w->id);
  }
  return r;
}

SwayBindingsNow SwayKeyPath::bindingsNow(xkb_keymap* user) {
  SwayBindingsNow now;
  std::optional<std::string> mode = ipc_.request(kGetBindingState);
  if (std::optional<std::string> name = mode ? bindingMode(*mode) : std::nullopt)
    now.modes.insert(*name);
  std::optional<std::string> version = ipc_.request(SwayMessage::getVersion);
  std::optional<SwayVersion> v = version ? parseSwayVersion(*version) : std::nullopt;
  if (!v || v->configFile.empty()) return now;
  const std::map<std::string, std::string> env = environmentOf(ipc_.serverPid());
  now.config = readSwayConfigFile(v->configFile, [&](const std::string& name) {
    auto it = env.find(name);
    if (it != env.end()) return std::optional<std::string>(it->second);
    const char* own = std::getenv(name.c_str());
    return own ? std::optional<std::string>(own) : std::nullopt;
  });
  if (now.config && !resolveToCode(*now.config, user)) now.config.reset();
  return now;
}

SwayKeyboard* SwayKeyPath::keyboard() {
  if (!wayland_.ready()) return nullptr;
  if (!keyboard_) keyboard_ = std::make_unique<SwayKeyboard>(wayland_);
  return keyboard_->ready() ? keyboard_.get() : nullptr;
}

bool SwayKeyPath::stillReceiving(const KeyReceiver& receiver) {
  std::optional<KeyReceiver> now = this->receiver();
  return now && !now->grabbed && now->window == receiver.window && now->pid &&
         now->pid == receiver.pid;
}

namespace {

// The user's keymap as the seat last announced it; null when none was.
std::unique_ptr<xkb_keymap, KeymapFree> userKeymapOf(const SwayKeyboard& keyboard) {
  std::unique_ptr<xkb_keymap, KeymapFree> user;
  if (keyboard.userKeymap())
    user.reset(xkb_keymap_new_from_string(keyboard.context(), keyboard.userKeymap()->c_str(),
                                          XKB_KEYMAP_FORMAT_TEXT_V1, XKB_KEYMAP_COMPILE_NO_FLAGS));
  return user;
}

}  // namespace

ModifiedClickPosting SwayKeyPath::modifiedClick(
    uint32_t button, uint32_t modifiers, const KeyReceiver& receiver,
    const std::function<ModifiedClickPosting()>& click) {
  SwayKeyboard* k = keyboard();
  if (!k) return ModifiedClickPosting::unavailable;
  std::unique_ptr<xkb_keymap, KeymapFree> user = userKeymapOf(*k);
  // sway reads its pointer bindings with the seat keyboard's modifiers:
  // such a press would run the binding (or start a move) instead.
  const SwayBindingsNow now = bindingsNow(user.get());
  if (buttonBound(now.config, now.modes, button, modifiers)) return ModifiedClickPosting::bound;
  auto same = [&] { return stillReceiving(receiver); };
  if (!same()) return ModifiedClickPosting::focusMoved;
  return k->holdModifiers(modifiers, same, click);
}

KeyPosting SwayKeyPath::post(const std::vector<KeyEvent>& events, const KeyReceiver& receiver,
                             size_t& pressed) {
  pressed = 0;
  if (!keyboard()) return KeyPosting::unavailable;
  std::unique_ptr<xkb_keymap, KeymapFree> user = userKeymapOf(*keyboard_);
  SwayKeyPlan plan;
  const KeyPosting planned =
      planSwayKeys(keyboard_->context(), events, bindingsNow(user.get()), user.get(), &plan);
  if (planned != KeyPosting::posted) return planned;

  // An Xwayland receiver reads keys with whatever keymap Xwayland has when
  // it gets to them: it is pinged before the keymap changes back.
  std::optional<uint32_t> x11Window;
  if (std::optional<std::string> json = ipc_.request(SwayMessage::getTree))
    if (std::optional<SwayTree> tree = parseSwayTree(*json))
      if (const SwayWindow* w = windowWithId(*tree, static_cast<int64_t>(receiver.window)))
        if (w->xwayland) x11Window = w->x11Window.value_or(0);
  // Each check that holds is followed by its press: the count of the
  // presses that went out.
  size_t& sent = pressed;
  auto stillReceiving = [&] {
    const bool same = this->stillReceiving(receiver);
    if (same) ++sent;
    return same;
  };
  auto caughtUp = [&] {
    if (!x11Window) return;
    if (*x11Window && xwaylandClientCaughtUp(*x11Window, kPingWait)) return;
    std::this_thread::sleep_for(kUnpingedHold + static_cast<int>(sent) * kUnpingedHoldPerKey);
  };
  return keyboard_->post(plan, stillReceiving, caughtUp);
}
