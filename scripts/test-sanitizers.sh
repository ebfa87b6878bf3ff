#!/usr/bin/env bash
# The unit, component and process tests under AddressSanitizer with
# UndefinedBehaviorSanitizer, then under ThreadSanitizer, each in a build
# tree of its own (build-asan/, build-tsan/). Any report ends the test
# process with a failure, and so the run. Leaks are found in-process (the
# unit and component tests, and the fuzzers): the helper itself leaves
# through _exit, where LeakSanitizer does not look.
set -euo pipefail
cd "$(dirname "$0")/.."

targets=(core_tests process_tests x11_tests desktop-helper)

export ASAN_OPTIONS=detect_leaks=1:halt_on_error=1:abort_on_error=1:strict_string_checks=1:detect_stack_use_after_return=1
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
export TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1

# These measure the helper's own resident memory and processor time, which
# under a sanitizer are the sanitizer's (ASan's quarantine alone holds
# hundreds of MB); the plain build's run holds them to their figures.
figures=Limits.ALineWithoutEndCostsNoMoreThanTheLimit:Limits.AHugeCancelLineStillCancelsInLittleMemory
figures+=:Limits.ABurstWaitsInThePipeNotInMemory:Limits.AHostThatClosedStdoutCostsNothingAndTheEndStillEnds
figures+=:Limits.AHostThatStopsReadingIsWaitedForWithoutSpinning

run_tests() {
  local tree=$1
  echo "== $tree: unit and component tests"
  "$tree/tests/core_tests" --gtest_brief=1
  echo "== $tree: process tests"
  "$tree/tests/process_tests" --gtest_brief=1 --gtest_filter="-$figures"
  echo "== $tree: X11 backend unit tests"
  "$tree/tests/desktop/x11_tests" --gtest_brief=1
}

for kind in asan tsan; do
  bash scripts/sanitized-build.sh "$kind" "${targets[@]}"
  run_tests "build-$kind"
done
echo "sanitizer runs passed"
