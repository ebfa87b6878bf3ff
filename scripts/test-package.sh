#!/usr/bin/env bash
# Builds the Debian package from the build folder, installs it the way a user
# would (apt-get install ./desktop-helper_*.deb) and runs the installed
# binary: its version, its self-test, and one request over its pipes.
# Usage: scripts/test-package.sh [BUILD_DIR]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$(cd "${1:-$root/build}" && pwd)"

sudo=()
if [ "$(id -u)" -ne 0 ]; then
  command -v sudo >/dev/null || { echo "installing the package needs root (or sudo)"; exit 77; }
  sudo=(sudo -n)
fi

# The version the build took from its checkout (cmake/version.cmake).
version=$(sed -n 's/^DH_FULL_VERSION:INTERNAL=//p' "$build/CMakeCache.txt")
deb="desktop-helper_${version}_amd64.deb"
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT

(cd "$build" && cpack -G DEB -B "$out" >/dev/null)
[ -f "$out/$deb" ] || { echo "cpack made no $deb:"; ls "$out"; exit 1; }

fields=$(dpkg-deb --field "$out/$deb" Package Version Architecture Depends)
echo "$fields"
grep -q '^Depends: .*libxcb' <<<"$fields" || { echo "no runtime dependencies worked out"; exit 1; }
grep -q '^Depends: .*at-spi2-core' <<<"$fields" || { echo "at-spi2-core is no dependency"; exit 1; }
contents=$(dpkg-deb --contents "$out/$deb")
for path in ./usr/bin/desktop-helper ./usr/share/man/man1/desktop-helper.1.gz \
            ./usr/share/doc/desktop-helper/copyright ./usr/share/doc/desktop-helper/protocol.md \
            ./usr/share/doc/desktop-helper/schema/common.json \
            ./usr/share/doc/desktop-helper/schema/click.request.json; do
  grep -q " $path\$" <<<"$contents" || { echo "the package lacks $path"; exit 1; }
done

# apt-get wants a path it can tell from a package name, and a file the
# _apt user may read.
cp "$out/$deb" /tmp/"$deb"
chmod 644 /tmp/"$deb"
DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get -o DPkg::Lock::Timeout=900 install -y -qq \
  --no-install-recommends --reinstall /tmp/"$deb" >/dev/null
rm -f /tmp/"$deb"

[ "$(/usr/bin/desktop-helper --version)" = "desktop-helper $version" ] \
  || { echo "--version: $(/usr/bin/desktop-helper --version)"; exit 1; }
# What the README tells a user to compare it with.
installed=$(dpkg-query -W -f='${Version}' desktop-helper)
[ "$installed" = "$version" ] || { echo "dpkg knows version $installed, built $version"; exit 1; }
[ "$(/usr/bin/desktop-helper --self-test </dev/null)" = "desktop-helper self-test passed" ] \
  || { echo "the installed binary's self-test failed"; exit 1; }
answer=$(printf '{"id":7,"op":"cancel"}\n' | env -u DISPLAY /usr/bin/desktop-helper)
[ "$answer" = '{"id":7,"result":{"cancelled":true}}' ] || { echo "answer: $answer"; exit 1; }
gzip -dc /usr/share/man/man1/desktop-helper.1.gz | grep -q '^\.SH EXIT STATUS' \
  || { echo "the manual page is not installed"; exit 1; }
if grep -q '/schema/check/' <<<"$contents"; then echo "the schemas' check was packaged"; exit 1; fi
echo "package $deb: built, installed, self-test passed"
