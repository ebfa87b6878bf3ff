#!/usr/bin/env bash
# Builds and runs the whole test suite. The desktop tests start their own
# virtual display, window manager and accessibility buses when none is given.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/reachable-tree.sh
reachable_tree scripts/test.sh "$@"
bash scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
ninja -C build
cd build && ctest --output-on-failure -j2
cd ..
# The same tests under the sanitizers, then a short fuzzing session.
bash scripts/test-sanitizers.sh
bash scripts/fuzz.sh
