# What the sway backend needs to build: the Wayland client library, its
# scanner, and the protocol definitions (wlroots' own extensions come with
# Debian's librust-wayland-protocols-dev; xdg-output with wayland-protocols).
# Sets DH_SWAY_BUILDABLE, the default of the DH_SWAY option.

pkg_check_modules(WAYLAND_CLIENT IMPORTED_TARGET GLOBAL wayland-client)
pkg_check_modules(WAYLAND_PROTOCOLS wayland-protocols)
find_program(WAYLAND_SCANNER wayland-scanner)
set(DH_WLR_PROTOCOLS_DIR
  "/usr/share/cargo/registry/wayland-protocols-0.29.4/wlr-protocols/unstable"
  CACHE PATH "Where the wlroots protocol XML files are")
if(WAYLAND_PROTOCOLS_FOUND)
  pkg_get_variable(protocols wayland-protocols pkgdatadir)
  # Cached: the tests generate protocol code of their own from there.
  set(DH_WAYLAND_PROTOCOLS_DIR "${protocols}" CACHE INTERNAL "")
endif()

set(DH_SWAY_BUILDABLE OFF)
if(WAYLAND_CLIENT_FOUND AND WAYLAND_SCANNER AND DH_WAYLAND_PROTOCOLS_DIR
   AND EXISTS "${DH_WLR_PROTOCOLS_DIR}/wlr-screencopy-unstable-v1.xml")
  set(DH_SWAY_BUILDABLE ON)
endif()
