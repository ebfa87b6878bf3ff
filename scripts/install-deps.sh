#!/usr/bin/env bash
# Installs the Debian packages desktop-helper needs, by purpose:
#   scripts/install-deps.sh          everything: building, running and testing (what CI needs)
#   scripts/install-deps.sh build    building the helper and its package, and running it
#   scripts/install-deps.sh run      running the helper (the desktop services it talks to)
# Does nothing when they are all present already.
set -euo pipefail

# What the helper needs at run time beside the libraries it links (those
# come with the package's dependencies): the accessibility bus.
run_packages=(
  at-spi2-core dbus
)

# Building the helper and its Debian package.
build_packages=(
  build-essential cmake ninja-build pkg-config dpkg-dev
  libasio-dev libsimdjson-dev libspng-dev libdeflate-dev libisal-dev zlib1g-dev uuid-dev libpixman-1-dev
  libxcb1-dev libxcb-composite0-dev libxcb-randr0-dev libxcb-xtest0-dev libxcb-res0-dev
  libxcb-shm0-dev libxcb-damage0-dev libxcb-ewmh-dev libxcb-icccm4-dev libxcb-render0-dev libxcb-shape0-dev
  libxkbcommon-dev libxkbcommon-x11-dev libxcb-xkb-dev libxcb-xinput-dev libdbus-1-dev
)

# The tests, benchmarks, fuzzers and clients: test frameworks, the probe
# applications' toolkits, a private X session, and the stock applications
# the desktop tests drive.
test_packages=(
  libgtest-dev libgmock-dev libbenchmark-dev
  libgtk-3-dev libgtk-4-dev qtbase5-dev qt6-base-dev
  nodejs python3-venv
  git  # the version a build takes from its checkout, and its test
  xvfb xauth openbox dbus-x11 x11-utils x11-xkb-utils xterm zenity python3
  python3-dbus python3-gi libglib2.0-bin
  chromium firefox-esr gnome-text-editor
  pngcheck util-linux ssh-askpass weston xwayland
  # the sway backend: its build (wayland-scanner, the wlr protocol definitions) and its test session
  libwayland-dev wayland-protocols librust-wayland-protocols-dev sway foot
  qtwayland5  # the Qt 5 probe as a native Wayland client
  clang libclang-rt-14-dev llvm
)

case "${1:-all}" in
  run) packages=("${run_packages[@]}") ;;
  build) packages=("${run_packages[@]}" "${build_packages[@]}") ;;
  all) packages=("${run_packages[@]}" "${build_packages[@]}" "${test_packages[@]}") ;;
  *)
    echo "usage: $0 [all|build|run]" >&2
    exit 2
    ;;
esac

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=()
[ "$(id -u)" -eq 0 ] || sudo=(sudo)
export DEBIAN_FRONTEND=noninteractive
"${sudo[@]}" apt-get update -qq
"${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
