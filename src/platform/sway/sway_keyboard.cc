#include "platform/sway/sway_keyboard.h"

#include <sys/mman.h>
#include <unistd.h>
#include <wayland-client.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "platform/sway/wayland_connection.h"
#include "virtual-keyboard-unstable-v1-client-protocol.h"

namespace {

struct KeymapFree {
  void operator()(xkb_keymap* k) const { xkb_keymap_unref(k); }
};

struct Fd {
  explicit Fd(int f) : fd(f) {}
  ~Fd() {
    if (fd >= 0) close(fd);
  }
  int fd;
};

// Every request sent so far reached the compositor, whatever happens to
// the batch after: the user's keymap goes back, once the receiver has read
// what was sent with ours.
class Restore {
 public:
  Restore(std::function<void()> restore) : restore_(std::move(restore)) {}
  ~Restore() { restore_(); }
  Restore(const Restore&) = delete;
  Restore& operator=(const Restore&) = delete;

 private:
  std::function<void()> restore_;
};

}  // namespace

const wl_keyboard_listener SwayKeyboard::kListener = {
    .keymap = &SwayKeyboard::onKeymap,
    .enter = [](void*, wl_keyboard*, uint32_t, wl_surface*, wl_array*) {},
    .leave = [](void*, wl_keyboard*, uint32_t, wl_surface*) {},
    .key = [](void*, wl_keyboard*, uint32_t, uint32_t, uint32_t, uint32_t) {},
    .modifiers = [](void*, wl_keyboard*, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t) {},
    .repeat_info = [](void*, wl_keyboard*, int32_t, int32_t) {},
};

SwayKeyboard::SwayKeyboard(WaylandConnection& wayland)
    : wayland_(wayland), context_(xkb_context_new(XKB_CONTEXT_NO_FLAGS)) {
  if (!context_ || !wayland_.ready() || !wayland_.seat()) return;
  manager_ = static_cast<zwp_virtual_keyboard_manager_v1*>(
      wayland_.bind(&zwp_virtual_keyboard_manager_v1_interface, 1));
  if (!manager_) return;
  // The seat's keymap before the virtual keyboard exists is the user's:
  // sway makes every new keyboard the seat's, with the keymap of its input
  // settings, so what arrives after is ours.
  watch();
  const std::optional<std::string> before = userKeymap_;
  zwp_virtual_keyboard_v1* keyboard =
      zwp_virtual_keyboard_manager_v1_create_virtual_keyboard(manager_, wayland_.seat());
  if (!keyboard || !wayland_.roundtrip()) {
    if (keyboard) zwp_virtual_keyboard_v1_destroy(keyboard);
    return;
  }
  keyboard_ = keyboard;
  if (before) {
    // The user's keymap back on the seat, as it was.
    userKeymap_ = before;
    upload(*before);
  } else {
    // A seat that had no keyboard gave an inert one: asked again now, the
    // keymap sway's settings give a keyboard is the best there is.
    watch();
  }
}

void SwayKeyboard::watch() {
  if (watcher_) {
    wl_keyboard_destroy(watcher_);
    watcher_ = nullptr;
  }
  // A seat that never had a keyboard (a session with none plugged in,
  // before our own) ends the connection for asking: there is no keymap
  // to read then anyway.
  if (!(wayland_.seatCapabilitiesSeen() & WL_SEAT_CAPABILITY_KEYBOARD)) return;
  watcher_ = wl_seat_get_keyboard(wayland_.seat());
  if (watcher_) wl_keyboard_add_listener(watcher_, &kListener, this);
  wayland_.roundtrip();
}

SwayKeyboard::~SwayKeyboard() {
  if (keyboard_) zwp_virtual_keyboard_v1_destroy(keyboard_);
  if (watcher_) {
    if (wl_keyboard_get_version(watcher_) >= WL_KEYBOARD_RELEASE_SINCE_VERSION) {
      wl_keyboard_release(watcher_);
    } else {
      wl_keyboard_destroy(watcher_);
    }
  }
  if (manager_) wl_proxy_destroy(reinterpret_cast<wl_proxy*>(manager_));
  if (keyboard_ || watcher_) wayland_.roundtrip();
  if (context_) xkb_context_unref(context_);
}

void SwayKeyboard::onKeymap(void* data, wl_keyboard*, uint32_t format, int32_t fd, uint32_t size) {
  Fd owned(fd);
  auto* self = static_cast<SwayKeyboard*>(data);
  if (format != WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1 || size == 0) return;
  void* map = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
  if (map == MAP_FAILED) return;
  const char* text = static_cast<const char*>(map);
  std::string keymap(text, strnlen(text, size));
  munmap(map, size);
  // Ours come back to every client when a batch starts; only the others
  // are the user's.
  if (!keymap.empty() && !generatedKeymap(keymap)) self->userKeymap_ = std::move(keymap);
}

bool SwayKeyboard::upload(const std::string& text) {
  Fd fd(memfd_create("desktop-helper-keymap", MFD_CLOEXEC));
  if (fd.fd < 0) return false;
  // The compositor reads it as a C string: the terminating NUL is sent too.
  const size_t size = text.size() + 1;
  size_t done = 0;
  while (done < size) {
    const ssize_t n = write(fd.fd, text.c_str() + done, size - done);
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  // The request carries a duplicate of the descriptor; ours closes here.
  zwp_virtual_keyboard_v1_keymap(keyboard_, WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1, fd.fd,
                                 static_cast<uint32_t>(size));
  return wayland_.roundtrip();
}

std::string SwayKeyboard::restoreText() {
  if (userKeymap_) return *userKeymap_;
  // The keymap sway itself makes for a keyboard it has no settings for.
  std::unique_ptr<xkb_keymap, KeymapFree> keymap(
      xkb_keymap_new_from_names(context_, nullptr, XKB_KEYMAP_COMPILE_NO_FLAGS));
  if (!keymap) return {};
  std::unique_ptr<char, decltype(&std::free)> text(
      xkb_keymap_get_as_string(keymap.get(), XKB_KEYMAP_FORMAT_TEXT_V1), &std::free);
  return text ? std::string(text.get()) : std::string();
}

uint32_t SwayKeyboard::now() const {
  using namespace std::chrono;
  return static_cast<uint32_t>(
      duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

KeyPosting SwayKeyboard::post(const SwayKeyPlan& plan, const std::function<bool()>& stillReceiving,
                              const std::function<void()>& caughtUp) {
  if (!keyboard_ || !wayland_.ready()) return KeyPosting::unavailable;
  if (!upload(plan.keymap.text)) return KeyPosting::unavailable;
  bool sent = false;
  Restore restore([&] {
    if (sent) caughtUp();
    const std::string user = restoreText();
    if (!user.empty()) upload(user);
  });
  for (const SwayPress& p : plan.presses) {
    if (!stillReceiving()) return KeyPosting::receiverMoved;
    // wlroots takes a virtual keyboard's modifier state only from this
    // request, never from its keys: a chord sets it around its key.
    if (p.modifiers) zwp_virtual_keyboard_v1_modifiers(keyboard_, p.modifiers, 0, 0, 0);
    // The protocol counts keys as evdev does, 8 below xkb.
    zwp_virtual_keyboard_v1_key(keyboard_, now(), p.key - 8, WL_KEYBOARD_KEY_STATE_PRESSED);
    zwp_virtual_keyboard_v1_key(keyboard_, now(), p.key - 8, WL_KEYBOARD_KEY_STATE_RELEASED);
    if (p.modifiers) zwp_virtual_keyboard_v1_modifiers(keyboard_, 0, 0, 0, 0);
    sent = true;
    // The compositor has routed this key before the next check asks where
    // keys go.
    if (!wayland_.roundtrip()) return KeyPosting::unavailable;
  }
  return KeyPosting::posted;
}

ModifiedClickPosting SwayKeyboard::holdModifiers(
    uint32_t modifiers, const std::function<bool()>& stillReceiving,
    const std::function<ModifiedClickPosting()>& click) {
  if (!keyboard_ || !wayland_.ready()) return ModifiedClickPosting::unavailable;
  // The user's keymap, so no client reads anything with another one; the
  // compositor takes no modifier state from a keyboard without a keymap.
  const std::string user = restoreText();
  if (user.empty()) return ModifiedClickPosting::unavailable;
  std::unique_ptr<xkb_keymap, KeymapFree> keymap(xkb_keymap_new_from_string(
      context_, user.c_str(), XKB_KEYMAP_FORMAT_TEXT_V1, XKB_KEYMAP_COMPILE_NO_FLAGS));
  if (!keymap) return ModifiedClickPosting::unavailable;
  static const char* const kReal[] = {XKB_MOD_NAME_SHIFT, XKB_MOD_NAME_CAPS, XKB_MOD_NAME_CTRL,
                                      XKB_MOD_NAME_ALT,   "Mod2",           "Mod3",
                                      XKB_MOD_NAME_LOGO,  "Mod5"};
  xkb_mod_mask_t mask = 0;
  for (uint32_t i = 0; i < 8; ++i) {
    if (!(modifiers & (1u << i))) continue;
    const xkb_mod_index_t index = xkb_keymap_mod_get_index(keymap.get(), kReal[i]);
    if (index == XKB_MOD_INVALID || index >= 32) return ModifiedClickPosting::unavailable;
    mask |= 1u << index;
  }
  if (!upload(user)) return ModifiedClickPosting::unavailable;
  Restore clear([&] {
    zwp_virtual_keyboard_v1_modifiers(keyboard_, 0, 0, 0, 0);
    wayland_.roundtrip();
  });
  zwp_virtual_keyboard_v1_modifiers(keyboard_, mask, 0, 0, 0);
  // The compositor has sent the state to the focused client before the
  // focus is asked about again and before the press.
  if (!wayland_.roundtrip()) return ModifiedClickPosting::unavailable;
  if (!stillReceiving()) return ModifiedClickPosting::focusMoved;
  return click();
}
