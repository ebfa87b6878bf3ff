/* A stand-in for the user's keyboard that also watches the seat's keymap.
 * It holds a virtual keyboard with the user's layout (LAYOUT, e.g. "de"),
 * makes it the seat's keyboard once (a modifier goes down and up, so no
 * window receives a key), and then logs every keymap the seat hands its
 * clients, one line each: "keymap HASH ours|other", where ours marks a
 * keymap the helper generated (its own, as the seat hands it out, is the
 * last "other" before "ready" is logged). SIGUSR1 makes it take the seat
 * again, as a user's keyboard does when they type; SIGUSR2 presses
 * Control+Shift+Return on it, as the user would a binding of theirs;
 * SIGHUP takes or gives back an input inhibitor, as a screen locker holds
 * the keyboard away from every window.
 * Usage: dh-keymap-watch LOG LAYOUT (WAYLAND_DISPLAY names the compositor). */

#define _GNU_SOURCE
#include <poll.h>
#include <signal.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <unistd.h>
#include <wayland-client.h>
#include <xkbcommon/xkbcommon.h>

#include "virtual-keyboard-unstable-v1-client-protocol.h"
#include "wlr-input-inhibitor-unstable-v1-client-protocol.h"

static struct wl_seat* seat;
static struct zwp_virtual_keyboard_manager_v1* manager;
static struct zwlr_input_inhibit_manager_v1* inhibit_manager;
static FILE* log_file;
static int seen;
static volatile sig_atomic_t retake, chord, inhibit;

static void on_signal(int sig) {
  if (sig == SIGUSR1) retake = 1;
  if (sig == SIGUSR2) chord = 1;
  if (sig == SIGHUP) inhibit = 1;
}

static uint64_t fnv(const char* text, size_t size) {
  uint64_t h = 1469598103934665603ull;
  for (size_t i = 0; i < size && text[i]; ++i) h = (h ^ (unsigned char)text[i]) * 1099511628211ull;
  return h;
}

static void on_keymap(void* data, struct wl_keyboard* k, uint32_t format, int32_t fd,
                      uint32_t size) {
  (void)data;
  (void)k;
  (void)format;
  char* text = mmap(NULL, size, PROT_READ, MAP_PRIVATE, fd, 0);
  close(fd);
  if (text == MAP_FAILED) return;
  const int ours = memmem(text, size, "xkb_keycodes \"desktop-helper\"", 29) != NULL;
  fprintf(log_file, "keymap %016llx %s\n", (unsigned long long)fnv(text, size),
          ours ? "ours" : "other");
  fflush(log_file);
  munmap(text, size);
  ++seen;
}
static void on_enter(void* d, struct wl_keyboard* k, uint32_t s, struct wl_surface* f,
                     struct wl_array* a) {
  (void)d, (void)k, (void)s, (void)f, (void)a;
}
static void on_leave(void* d, struct wl_keyboard* k, uint32_t s, struct wl_surface* f) {
  (void)d, (void)k, (void)s, (void)f;
}
static void on_key(void* d, struct wl_keyboard* k, uint32_t s, uint32_t t, uint32_t key,
                   uint32_t st) {
  (void)d, (void)k, (void)s, (void)t, (void)key, (void)st;
}
static void on_modifiers(void* d, struct wl_keyboard* k, uint32_t s, uint32_t a, uint32_t b,
                         uint32_t c, uint32_t g) {
  (void)d, (void)k, (void)s, (void)a, (void)b, (void)c, (void)g;
}
static void on_repeat(void* d, struct wl_keyboard* k, int32_t r, int32_t delay) {
  (void)d, (void)k, (void)r, (void)delay;
}
static const struct wl_keyboard_listener keyboard_listener = {on_keymap, on_enter,     on_leave,
                                                              on_key,    on_modifiers, on_repeat};

static void global(void* data, struct wl_registry* registry, uint32_t name, const char* interface,
                   uint32_t version) {
  (void)data;
  (void)version;
  if (strcmp(interface, wl_seat_interface.name) == 0 && !seat)
    seat = wl_registry_bind(registry, name, &wl_seat_interface, 1);
  else if (strcmp(interface, zwp_virtual_keyboard_manager_v1_interface.name) == 0)
    manager = wl_registry_bind(registry, name, &zwp_virtual_keyboard_manager_v1_interface, 1);
  else if (strcmp(interface, zwlr_input_inhibit_manager_v1_interface.name) == 0)
    inhibit_manager = wl_registry_bind(registry, name, &zwlr_input_inhibit_manager_v1_interface, 1);
}
static void global_remove(void* data, struct wl_registry* registry, uint32_t name) {
  (void)data, (void)registry, (void)name;
}
static const struct wl_registry_listener registry_listener = {global, global_remove};

int main(int argc, char** argv) {
  if (argc != 3) {
    fprintf(stderr, "usage: dh-keymap-watch LOG LAYOUT\n");
    return 2;
  }
  log_file = fopen(argv[1], "a");
  struct wl_display* display = wl_display_connect(NULL);
  if (!log_file || !display) return 1;
  struct wl_registry* registry = wl_display_get_registry(display);
  wl_registry_add_listener(registry, &registry_listener, NULL);
  wl_display_roundtrip(display);
  if (!seat || !manager) return 1;

  struct xkb_context* ctx = xkb_context_new(XKB_CONTEXT_NO_ENVIRONMENT_NAMES);
  struct xkb_rule_names names = {"evdev", "pc105", argv[2], "", ""};
  struct xkb_keymap* keymap = xkb_keymap_new_from_names(ctx, &names, 0);
  char* text = keymap ? xkb_keymap_get_as_string(keymap, XKB_KEYMAP_FORMAT_TEXT_V1) : NULL;
  if (!text) return 1;
  const size_t size = strlen(text) + 1;
  int fd = memfd_create("user-keymap", MFD_CLOEXEC);
  if (fd < 0 || write(fd, text, size) != (ssize_t)size) return 1;

  struct zwp_virtual_keyboard_v1* keyboard =
      zwp_virtual_keyboard_manager_v1_create_virtual_keyboard(manager, seat);
  zwp_virtual_keyboard_v1_keymap(keyboard, WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1, fd, (uint32_t)size);
  close(fd);
  wl_display_roundtrip(display);
  struct wl_keyboard* watcher = wl_seat_get_keyboard(seat);
  wl_keyboard_add_listener(watcher, &keyboard_listener, NULL);
  wl_display_roundtrip(display);
  /* Shift down and up: the seat takes this keyboard, and hands its keymap
   * to every client, without a key reaching any window. */
  zwp_virtual_keyboard_v1_modifiers(keyboard, 1, 0, 0, 0);
  zwp_virtual_keyboard_v1_modifiers(keyboard, 0, 0, 0, 0);
  wl_display_roundtrip(display);
  wl_display_roundtrip(display);
  fprintf(log_file, "ready\n");
  fflush(log_file);
  signal(SIGUSR1, on_signal);
  signal(SIGUSR2, on_signal);
  signal(SIGHUP, on_signal);
  struct zwlr_input_inhibitor_v1* inhibitor = NULL;
  for (;;) {
    if (retake) {
      retake = 0;
      zwp_virtual_keyboard_v1_modifiers(keyboard, 1, 0, 0, 0);
      zwp_virtual_keyboard_v1_modifiers(keyboard, 0, 0, 0, 0);
    }
    if (chord) {
      chord = 0;
      /* Shift (1) and Control (4) in effect; Return is evdev key 28. */
      zwp_virtual_keyboard_v1_modifiers(keyboard, 5, 0, 0, 0);
      zwp_virtual_keyboard_v1_key(keyboard, 0, 28, WL_KEYBOARD_KEY_STATE_PRESSED);
      zwp_virtual_keyboard_v1_key(keyboard, 0, 28, WL_KEYBOARD_KEY_STATE_RELEASED);
      zwp_virtual_keyboard_v1_modifiers(keyboard, 0, 0, 0, 0);
    }
    if (inhibit && inhibit_manager) {
      inhibit = 0;
      if (inhibitor) {
        zwlr_input_inhibitor_v1_destroy(inhibitor);
        inhibitor = NULL;
      } else {
        inhibitor = zwlr_input_inhibit_manager_v1_get_inhibitor(inhibit_manager);
      }
      wl_display_roundtrip(display);
      fprintf(log_file, "inhibited %d\n", inhibitor != NULL);
      fflush(log_file);
    }
    if (wl_display_flush(display) < 0) return 1;
    struct pollfd p = {wl_display_get_fd(display), POLLIN, 0};
    if (poll(&p, 1, 50) > 0 && wl_display_dispatch(display) < 0) return 1;
  }
}
