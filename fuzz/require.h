#pragma once

#include <cstdio>
#include <cstdlib>

// A broken property ends the run as a crash, so libFuzzer keeps the input
// that broke it.
inline void require(bool holds, const char* property) {
  if (holds) return;
  std::fprintf(stderr, "property broken: %s\n", property);
  std::abort();
}
