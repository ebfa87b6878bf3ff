#pragma once

#include <string>

#include "channel/refusal.h"

// The code of the Refusal that `call` throws, or "" when it returns.
template <class F>
std::string refusalOf(F&& call) {
  try {
    call();
  } catch (const Refusal& refusal) {
    return refusal.code();
  }
  return "";
}
