/*
 * Creates a per-process temporary data home named with the process id, points the XDG lookup
 * variables at it, and registers its removal at process exit.
 */
#include "private_data_home.h"

#include <unistd.h>

#include <cstdlib>
#include <string>

namespace fs = std::filesystem;

namespace {

const fs::path& root() {
  static const fs::path path =
      fs::temp_directory_path() / ("dh-fuzz-data-" + std::to_string(getpid()));
  return path;
}

}  // namespace

const fs::path& privateApplicationsDir() {
  // The lambda runs only on the first call, so the directory exists before either variable is set
  // and removal is registered once.
  static const fs::path dir = [] {
    fs::create_directories(root() / "applications");
    setenv("XDG_DATA_HOME", root().c_str(), 1);
    setenv("XDG_DATA_DIRS", (root() / "none").c_str(), 1);
    std::atexit([] {
      std::error_code ignored;
      // The error_code overload keeps removal at exit from throwing.
      fs::remove_all(root(), ignored);
    });
    return root() / "applications";
  }();
  return dir;
}
