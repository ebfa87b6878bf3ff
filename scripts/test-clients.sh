#!/usr/bin/env bash
# The clients' tests against the built binary.
#   scripts/test-clients.sh setup   installs the npm packages (npm ci, from
#                                   the committed lockfiles) and builds the
#                                   Node client and the MCP server
#   scripts/test-clients.sh node|python|mcp
#                                   runs that client's tests, without a
#                                   display and on a private Xvfb session
#                                   with the probe application
# BUILD_DIR (default build/) holds desktop-helper and tests/desktop/probe.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$(cd "${BUILD_DIR:-$root/build}" && pwd)"
export DH_BINARY="$build/desktop-helper"

npm_ci() {
  local dir="$1"
  # npm ci starts from scratch; skip it while the installed tree matches
  # the lockfile.
  if [[ -f "$dir/node_modules/.package-lock.json" &&
        "$dir/node_modules/.package-lock.json" -nt "$dir/package-lock.json" ]]; then
    return 0
  fi
  (cd "$dir" && npm ci --no-audit --no-fund --loglevel=error)
}

# tsc, unless dist/ is newer than every source (its own and those of the
# further folders given) and the configuration.
build_ts() {
  local dir="$1" stamp="$1/dist/.built"
  shift
  if [[ -f "$stamp" && -z "$(find "$dir/src" "$@" "$dir/tsconfig.json" "$dir/package-lock.json" -newer "$stamp")" ]]; then
    return 0
  fi
  (cd "$dir" && npx tsc -p tsconfig.json)
  touch "$stamp"
}

setup() {
  # Node.js comes with npm where it is NodeSource's; Debian packages npm
  # on its own.
  if ! command -v npm >/dev/null; then
    sudo=()
    [ "$(id -u)" -eq 0 ] || sudo=(sudo -n)
    DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get -o DPkg::Lock::Timeout=900 install -y -qq \
      --no-install-recommends npm >/dev/null
  fi
  npm_ci "$root/schema/check"
  npm_ci "$root/clients/node"
  build_ts "$root/clients/node"
  npm_ci "$root/clients/mcp"
  build_ts "$root/clients/mcp" "$root/clients/node/src"
  # npm makes a package's bin executable when it installs it; run from the
  # source tree (npx in clients/mcp), tsc's output must be made so here.
  chmod +x "$root/clients/mcp/dist/server.js"
}

# A private X session (never the developer's display) with the probe.
with_desktop() {
  unset DISPLAY DBUS_SESSION_BUS_ADDRESS
  # shellcheck source=desktop-session.sh
  source "$root/scripts/desktop-session.sh"
  work=$(mktemp -d)
  trap 'kill "${PROBE_PID:-}" 2>/dev/null || true; stop_desktop_session; rm -rf "$work"' EXIT
  start_desktop_session >/dev/null
  start_probe "$work" "Client probe"
  export PROBE_LOG="$work/probe.log"
}

case "${1:-}" in
  setup) setup ;;
  node)
    with_desktop
    cd "$root/clients/node" && node --test test/*.test.mjs
    ;;
  python)
    with_desktop
    venv="$work/venv"
    # The README's way, in a plain virtual environment: the package builds
    # with the standard library alone, so no package index is asked.
    /usr/bin/python3 -m venv "$venv"
    "$venv/bin/pip" install --quiet --no-index "$root/clients/python"
    cd "$work" && "$venv/bin/python" -m unittest discover -s "$root/clients/python/tests" -t "$root/clients/python" -v
    ;;
  mcp)
    with_desktop
    cd "$root/clients/mcp" && node --test test/*.test.mjs
    ;;
  *)
    echo "usage: $0 setup|node|python|mcp" >&2
    exit 2
    ;;
esac
