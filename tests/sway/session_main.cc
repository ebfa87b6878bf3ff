// The sway tests' entry: as root (or outside a session of their own) they
// run themselves again as the session's user inside a private session bus,
// where the fixtures start sway; the suites run there.

#include <optional>

#include <gtest/gtest.h>

#include "sway_session.h"

int main(int argc, char** argv) {
  if (std::optional<int> status = runInsideSession(argc, argv)) return *status;
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
