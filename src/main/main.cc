/*
 * Prints the version line when a whole argument is --version, exiting 0 only if one write(2) took
 * the whole line; any other command line goes to DesktopHelper::main.
 */
#include <string_view>

#include <unistd.h>

#include "main/desktop_helper.h"

namespace {

// Like "--self-test", the switch counts only as a whole argument.
bool versionRequested(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (argv[i] && std::string_view(argv[i]) == "--version") return true;
  }
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  if (versionRequested(argc, argv)) {
    constexpr std::string_view line = "desktop-helper " DH_VERSION "\n";
    return ::write(STDOUT_FILENO, line.data(), line.size()) == ssize_t(line.size()) ? 0 : 1;
  }
  return DesktopHelper::main(argc, argv);
}
