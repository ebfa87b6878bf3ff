# Sourced by .ci/run and scripts/test.sh from the tree's root.
#
# sway refuses to run as root, so as root its tests run as uid 65534, which
# must be able to enter the build tree and run what was built there. A
# checkout only root can enter (under /root, say) would fail them all: it is
# copied once to a directory every user can read, and the calling script
# runs again from the copy.
reachable_tree() {  # SCRIPT [ARGS...]: SCRIPT relative to the tree's root
  [ "$(id -u)" = 0 ] || return 0
  [ -z "${DH_REACHABLE_TREE:-}" ] || return 0
  command -v setpriv >/dev/null || return 0
  if setpriv --reuid=65534 --regid=65534 --clear-groups test -x "$PWD" 2>/dev/null; then
    return 0
  fi
  local copy
  copy=$(mktemp -d /tmp/desktop-helper-tree.XXXXXX)
  chmod 0755 "$copy"
  cp -a . "$copy/"
  chmod -R a+rX "$copy"
  echo "uid 65534 cannot enter $PWD: running from a readable copy in $copy" >&2
  export DH_REACHABLE_TREE="$copy"
  cd "$copy"
  local script=$1
  shift
  exec bash "$script" "$@"
}
