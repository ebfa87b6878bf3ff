#!/usr/bin/env bash
# Configures and builds one sanitizer tree with clang, warnings-clean.
# Usage: scripts/sanitized-build.sh asan|tsan target...
#   asan: AddressSanitizer + UndefinedBehaviorSanitizer, with the libFuzzer
#         targets (coverage instrumentation costs the tests little);
#   tsan: ThreadSanitizer.
# The tree is build-<kind>/ at the top of the source tree.
set -euo pipefail
cd "$(dirname "$0")/.."
kind=$1
shift

case "$kind" in
  asan) options=(-DDH_SANITIZE=address,undefined -DDH_FUZZ=ON) ;;
  tsan) options=(-DDH_SANITIZE=thread) ;;
  *) echo "unknown sanitizer build: $kind" >&2; exit 2 ;;
esac

launcher=()
if command -v ccache >/dev/null; then
  launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
fi

# -O1 with line tables only: quick to build, and reports still name lines.
cmake -S . -B "build-$kind" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O1 -gline-tables-only" \
  "-DCMAKE_C_FLAGS_RELWITHDEBINFO=-O1 -gline-tables-only" \
  -DCMAKE_CXX_FLAGS=-Werror -DDH_BENCH=OFF "${launcher[@]}" "${options[@]}" >/dev/null
ninja -C "build-$kind" "$@"
