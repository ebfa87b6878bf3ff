/* A layer-shell surface over every window, as a notification or launcher
 * draws one: sway's tree does not list it, yet it takes the clicks on it and
 * shows in captures of the output. It fills its rectangle with one colour
 * and logs every pointer button it receives, one JSON line each.
 * With --panel H it is a panel instead: the whole top edge, H high, on the
 * top layer, keeping that zone for itself as waybar does.
 * Usage: dh-layer-overlay --log FILE [--x X --y Y --width W --height H | --panel H] */

#define _GNU_SOURCE
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <unistd.h>
#include <wayland-client.h>

#include "wlr-layer-shell-unstable-v1-client-protocol.h"

static struct wl_compositor* compositor;
static struct wl_shm* shm;
static struct wl_seat* seat;
static struct zwlr_layer_shell_v1* layer_shell;
static FILE* log_file;
static int configured;
static uint32_t configured_width; /* what the compositor gave an anchored edge */

/* Binds each global as it is announced; a second global of the same interface replaces the first
   binding, since no check guards against it. */
static void global(void* data, struct wl_registry* registry, uint32_t name, const char* interface,
                   uint32_t version) {
  (void)data;
  (void)version;
  if (strcmp(interface, wl_compositor_interface.name) == 0)
    compositor = wl_registry_bind(registry, name, &wl_compositor_interface, 4);
  else if (strcmp(interface, wl_shm_interface.name) == 0)
    shm = wl_registry_bind(registry, name, &wl_shm_interface, 1);
  else if (strcmp(interface, wl_seat_interface.name) == 0)
    seat = wl_registry_bind(registry, name, &wl_seat_interface, 1);
  else if (strcmp(interface, zwlr_layer_shell_v1_interface.name) == 0)
    layer_shell = wl_registry_bind(registry, name, &zwlr_layer_shell_v1_interface, 1);
}
static void global_remove(void* data, struct wl_registry* r, uint32_t name) {
  (void)data;
  (void)r;
  (void)name;
}
static const struct wl_registry_listener registry_listener = {global, global_remove};

/* Acknowledges the serial before any buffer is attached. Height is ignored because a panel's
   height comes from its argument and an overlay's from --height. */
static void configure(void* data, struct zwlr_layer_surface_v1* surface, uint32_t serial,
                      uint32_t width, uint32_t height) {
  (void)data;
  (void)height;
  zwlr_layer_surface_v1_ack_configure(surface, serial);
  configured_width = width;
  configured = 1;
}
/* The compositor has closed the layer surface, so the process exits with status 0. */
static void closed(void* data, struct zwlr_layer_surface_v1* surface) {
  (void)data;
  (void)surface;
  exit(0);
}
static const struct zwlr_layer_surface_v1_listener layer_listener = {configure, closed};

static void enter(void* d, struct wl_pointer* p, uint32_t s, struct wl_surface* f, wl_fixed_t x,
                  wl_fixed_t y) {
  (void)d, (void)p, (void)s, (void)f, (void)x, (void)y;
}
static void leave(void* d, struct wl_pointer* p, uint32_t s, struct wl_surface* f) {
  (void)d, (void)p, (void)s, (void)f;
}
static void motion(void* d, struct wl_pointer* p, uint32_t t, wl_fixed_t x, wl_fixed_t y) {
  (void)d, (void)p, (void)t, (void)x, (void)y;
}
/* The code is the evdev button number, for example 272 for the left button, and a nonzero state
   means pressed. */
static void button(void* d, struct wl_pointer* p, uint32_t serial, uint32_t time, uint32_t code,
                   uint32_t state) {
  (void)d, (void)p, (void)serial, (void)time;
  fprintf(log_file, "{\"event\":\"button\",\"code\":%u,\"pressed\":%s}\n", code,
          state ? "true" : "false");
  fflush(log_file);
}
/* Axis 0 is vertical and 1 horizontal; the fixed-point value is logged to two decimals. */
static void axis(void* d, struct wl_pointer* p, uint32_t t, uint32_t a, wl_fixed_t v) {
  (void)d, (void)p, (void)t;
  fprintf(log_file, "{\"event\":\"axis\",\"axis\":%u,\"value\":%.2f}\n", a, wl_fixed_to_double(v));
  fflush(log_file);
}
/* Bound at version 1: the events of later versions never come. */
static const struct wl_pointer_listener pointer_listener = {
    .enter = enter, .leave = leave, .motion = motion, .button = button, .axis = axis};

int main(int argc, char** argv) {
  const char* log_path = NULL;
  int x = 0, y = 0, width = 200, height = 100, panel = 0;
  /* Arguments are read in flag-value pairs; an unknown flag is skipped, and a trailing flag
     without a value is ignored. A non-numeric --panel gives 0 through atoi, which means overlay
     mode. */
  for (int i = 1; i + 1 < argc; i += 2) {
    if (!strcmp(argv[i], "--log")) log_path = argv[i + 1];
    else if (!strcmp(argv[i], "--x")) x = atoi(argv[i + 1]);
    else if (!strcmp(argv[i], "--y")) y = atoi(argv[i + 1]);
    else if (!strcmp(argv[i], "--width")) width = atoi(argv[i + 1]);
    else if (!strcmp(argv[i], "--height")) height = atoi(argv[i + 1]);
    else if (!strcmp(argv[i], "--panel")) panel = atoi(argv[i + 1]);
  }
  if (!log_path || !(log_file = fopen(log_path, "a"))) {
    fprintf(stderr, "usage: dh-layer-overlay --log FILE --x X --y Y --width W --height H\n");
    return 2;
  }
  struct wl_display* display = wl_display_connect(NULL);
  if (!display) return 1;
  struct wl_registry* registry = wl_display_get_registry(display);
  wl_registry_add_listener(registry, &registry_listener, NULL);
  wl_display_roundtrip(display);
  /* A missing seat is tolerated: the surface is still drawn, but no button or axis line is ever
     logged. */
  if (!compositor || !shm || !layer_shell) return 1;
  if (seat) wl_pointer_add_listener(wl_seat_get_pointer(seat), &pointer_listener, NULL);

  struct wl_surface* surface = wl_compositor_create_surface(compositor);
  /* A NULL output lets the compositor pick one. A panel goes on the top layer and an overlay on
     the overlay layer. */
  struct zwlr_layer_surface_v1* layer = zwlr_layer_shell_v1_get_layer_surface(
      layer_shell, surface, NULL,
      panel ? ZWLR_LAYER_SHELL_V1_LAYER_TOP : ZWLR_LAYER_SHELL_V1_LAYER_OVERLAY, "dh-overlay");
  zwlr_layer_surface_v1_add_listener(layer, &layer_listener, NULL);
  if (panel) {
    /* Width 0 with both left and right anchors makes the compositor stretch the surface across the
       output, and the width it chose arrives in configure. */
    zwlr_layer_surface_v1_set_size(layer, 0, panel);
    zwlr_layer_surface_v1_set_anchor(layer, ZWLR_LAYER_SURFACE_V1_ANCHOR_TOP |
                                                ZWLR_LAYER_SURFACE_V1_ANCHOR_LEFT |
                                                ZWLR_LAYER_SURFACE_V1_ANCHOR_RIGHT);
    zwlr_layer_surface_v1_set_exclusive_zone(layer, panel);
  } else {
    zwlr_layer_surface_v1_set_size(layer, width, height);
    zwlr_layer_surface_v1_set_anchor(layer, ZWLR_LAYER_SURFACE_V1_ANCHOR_TOP |
                                                ZWLR_LAYER_SURFACE_V1_ANCHOR_LEFT);
    /* Margins are in top, right, bottom, left order, so --x 10 --y 20 puts the top-left corner at
       (10, 20) from the output's corner. */
    zwlr_layer_surface_v1_set_margin(layer, y, 0, 0, x);
    zwlr_layer_surface_v1_set_exclusive_zone(layer, -1); /* over everything, panels included */
  }
  /* This first commit carries no buffer, which is what prompts the compositor to send the initial
     configure. */
  wl_surface_commit(surface);
  while (!configured && wl_display_dispatch(display) >= 0) {
  }
  /* A panel's buffer takes the compositor's width, so on a 1920-wide output --panel 40 gives a
     1920x40 buffer. */
  if (panel) {
    width = (int)configured_width;
    height = panel;
  }

  /* ARGB8888 uses 4 bytes per pixel, so the default 200x100 gives a stride of 800 and a size of
     80000 bytes. */
  int stride = width * 4, size = stride * height;
  int fd = memfd_create("dh-overlay", MFD_CLOEXEC);
  if (fd < 0 || ftruncate(fd, size) != 0) return 1;
  uint32_t* pixels = mmap(NULL, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  for (int i = 0; i < width * height; ++i) pixels[i] = 0xFFFF00FF; /* opaque magenta */
  struct wl_shm_pool* pool = wl_shm_create_pool(shm, fd, size);
  struct wl_buffer* buffer =
      wl_shm_pool_create_buffer(pool, 0, width, height, stride, WL_SHM_FORMAT_ARGB8888);
  wl_surface_attach(surface, buffer, 0, 0);
  wl_surface_damage(surface, 0, 0, width, height);
  wl_surface_commit(surface);
  /* The roundtrip ensures the compositor has processed the buffer commit before "ready" is logged,
     and the tests wait for that line. */
  wl_display_roundtrip(display);
  fprintf(log_file, "{\"event\":\"ready\",\"pid\":%d}\n", (int)getpid());
  fflush(log_file);
  /* Pointer events are logged from here until the connection fails or the surface is closed. */
  while (wl_display_dispatch(display) >= 0) {
  }
  return 0;
}
