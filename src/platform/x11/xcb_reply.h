#pragma once

#include <cstdlib>
#include <memory>

// Owns a reply (or error, or event) that xcb allocated with malloc, so that
// every path frees it.
struct XcbFree {
  void operator()(void* p) const { std::free(p); }
};
template <class T>
using XcbReply = std::unique_ptr<T, XcbFree>;
