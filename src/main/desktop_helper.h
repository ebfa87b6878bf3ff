#pragma once

// The process entry: serve the host over stdin/stdout, or run the self-test.
struct DesktopHelper {
  static int main(int argc, char** argv);
  // Returns when every check holds; a failing check ends the process
  // abnormally with nothing printed.
  static void selfTest();
};
