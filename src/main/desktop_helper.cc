#include "main/desktop_helper.h"

#include <csignal>
#include <string_view>
#include <thread>

#include <unistd.h>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <asio/post.hpp>
#include <asio/thread_pool.hpp>

#include "channel/helper.h"
#include "main/backlog.h"
#include "main/fd_output.h"
#include "main/input_reader.h"
#include "main/session_check.h"
#include "main/watchdog.h"
#include "platform/platform.h"

namespace {

// Input handed over and not yet taken in by the main executor, at most:
// enough to keep it busy through any burst, little enough to hold.
constexpr size_t kBacklogBytes = 1 << 20;

// A switch counts only as a whole argument, exactly so spelled.
bool switchGiven(int argc, char** argv, std::string_view name) {
  for (int i = 0; i < argc; ++i) {
    if (argv[i] && std::string_view(argv[i]) == name) return true;
  }
  return false;
}

// However a batch of lines ends: writes out what was gathered, and gives
// the reader room for more.
struct Released {
  FdOutput& output;
  Backlog& backlog;
  size_t bytes;
  ~Released() {
    output.release();
    backlog.taken(bytes);
  }
};

// Serves the host until its input ends or it goes away; then the process
// ends with status 0 without waiting for requests in flight.
[[noreturn]] void serve() {
  // A host that closes our stdout must not kill us in the middle of an
  // operation; the failed writes are simply dropped.
  std::signal(SIGPIPE, SIG_IGN);

  Cancellation cancellation;
  const auto platform = makePlatform();
  // The main serial executor: this thread only, with posts from the reader.
  asio::io_context io(1);
  asio::thread_pool worker(1);
  // The output watches our input too: a host that has hung up its end
  // and reads nothing more is not waited for.
  FdOutput output(STDOUT_FILENO, STDIN_FILENO);
  output.trimWhenIdle(io);
  Helper helper(cancellation, *platform, output, io, worker.get_executor());
  const Parent parent = currentParent();
  Backlog backlog(kBacklogBytes);

  std::thread(watchParent, parent, std::ref(cancellation)).detach();

  const auto keepRunning = asio::make_work_guard(io);
  std::thread reader([&] {
    readInput(STDIN_FILENO, cancellation, [&](LineBatch lines) {
      // A cancel among these lines has taken hold already; waiting here
      // only delays the lines that follow.
      const size_t bytes = lines.bytes();
      backlog.add(bytes);
      asio::post(io, [&helper, &io, &output, &backlog, bytes, lines = std::move(lines)] {
        // One independent task per line. Each starts right here and runs
        // until it is answered or its operation waits; their responses go
        // out together before this handler returns.
        output.gather();
        const Released released{output, backlog, bytes};
        for (size_t i = 0; i < lines.size(); ++i)
          asio::co_spawn(io, helper.receive(std::string(lines[i])), asio::detached);
      });
    });
    // Queued after every line handed over, so those are still answered
    // (mostly "cancelled") before the loop ends.
    asio::post(io, [&io] { io.stop(); });
  });
  // A handler that throws (no memory to start a line's task, say) costs
  // that line its answer, not the host its helper: the loop goes on.
  for (;;) {
    try {
      io.run();
      break;
    } catch (...) {
    }
  }
  reader.join();
  // No destructors: the worker may still be inside a platform call.
  ::_exit(0);
}

}  // namespace

int DesktopHelper::main(int argc, char** argv) {
  if (switchGiven(argc, argv, "--self-test")) {
    selfTest();
    return 0;
  }
  if (switchGiven(argc, argv, "--check")) return SessionCheck::run(*makePlatform());
  serve();
}
