#!/usr/bin/env bash
# The version a build takes from its source tree (cmake/version.cmake), on
# scratch trees: a later commit sorts later for dpkg whatever zone either
# was made in, and a tree that is no checkout of its own has the plain
# version.
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
command -v git >/dev/null || { echo "git is not installed"; exit 77; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

version_of() {  # DIR
  cmake -DDH_BASE_VERSION=0.1.0 -DDH_SOURCE_DIR="$1" -P "$root/cmake/version.cmake"
}
fail() { echo "FAIL: $*"; exit 1; }

commit() {  # DIR DATE: one commit made at DATE (with its zone)
  echo "$2" >>"$1/file"
  git -C "$1" add file
  GIT_COMMITTER_DATE="$2" GIT_AUTHOR_DATE="$2" \
    git -C "$1" -c user.name=t -c user.email=t@t commit -q -m "$2"
}

tree="$work/tree"
mkdir "$tree"
git -C "$tree" init -q
commit "$tree" "2026-01-02T03:04:05+05:00"   # 2026-01-01 22:04:05 UTC
first=$(version_of "$tree")
hash=$(git -C "$tree" rev-parse --short=10 HEAD)
[ "$first" = "0.1.0+g20260101220405.$hash" ] || fail "first commit: $first"
dpkg --compare-versions "$first" gt 0.1.0 || fail "$first does not sort after 0.1.0"

# Later in UTC, earlier on its own clock: the zone must not reorder them.
commit "$tree" "2026-01-01T21:00:00-02:00"   # 2026-01-01 23:00:00 UTC
second=$(version_of "$tree")
[[ "$second" == 0.1.0+g20260101230000.* ]] || fail "second commit: $second"
dpkg --compare-versions "$second" gt "$first" || fail "$second does not sort after $first"

# A checkout owned by another user, as a CI clone built by root: git
# would refuse to read it without being told it is ours.
if [ "$(id -u)" -eq 0 ]; then
  cp -a "$tree" "$work/foreign"
  chown -R 65534:65534 "$work/foreign"
  [ "$(version_of "$work/foreign")" = "$second" ] || fail "another user's checkout: $(version_of "$work/foreign")"
fi

# A tree without git's files, as a source tarball unpacks: the plain
# version, also when it is unpacked inside another project's checkout.
unpacked="$tree/vendor/desktop-helper"
mkdir -p "$unpacked"
[ "$(version_of "$unpacked")" = 0.1.0 ] || fail "inside another checkout: $(version_of "$unpacked")"
mkdir "$work/plain"
[ "$(version_of "$work/plain")" = 0.1.0 ] || fail "no checkout: $(version_of "$work/plain")"

# A checkout with no commit yet.
mkdir "$work/empty"
git -C "$work/empty" init -q
[ "$(version_of "$work/empty")" = 0.1.0 ] || fail "no commit: $(version_of "$work/empty")"
echo "source versions: $first < $second; plain 0.1.0 without a checkout of its own"
