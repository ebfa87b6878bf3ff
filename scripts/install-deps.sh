#!/usr/bin/env bash
# Installs the Debian packages that building, testing and the demo need.
# Does nothing when they are all present already.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config
  # the clients, their tests, and the package check
  nodejs python3-venv python3-setuptools python3-wheel dpkg-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  libasio-dev libsimdjson-dev libspng-dev libdeflate-dev libisal-dev zlib1g-dev uuid-dev libpixman-1-dev
  libxcb1-dev libxcb-composite0-dev libxcb-randr0-dev libxcb-xtest0-dev libxcb-res0-dev
  libxcb-shm0-dev libxcb-damage0-dev libxcb-ewmh-dev libxcb-icccm4-dev libxcb-render0-dev libxcb-shape0-dev
  libxkbcommon-dev libxkbcommon-x11-dev libxcb-xkb-dev libxcb-xinput-dev libgtk-3-dev libdbus-1-dev
  libgtk-4-dev qtbase5-dev qt6-base-dev
  xvfb xauth openbox dbus dbus-x11 at-spi2-core x11-utils x11-xkb-utils xterm zenity python3
  python3-dbus python3-gi libglib2.0-bin
  chromium firefox-esr
  pngcheck util-linux ssh-askpass weston xwayland
  clang libclang-rt-14-dev llvm
)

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
