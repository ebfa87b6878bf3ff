// Whole-process throughput of cheap requests: the real binary, "status"
// lines streamed through a pipe while a second thread reads the answers.

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

extern char** environ;

namespace {

struct Child {
  pid_t pid = -1;
  int in = -1;   // the child's stdin, our write end
  int out = -1;  // the child's stdout, our read end
};

// The helper with both pipes and no display, as a host would start it.
Child spawnHelper() {
  int toChild[2], fromChild[2];
  if (pipe2(toChild, O_CLOEXEC) != 0 || pipe2(fromChild, O_CLOEXEC) != 0) std::abort();
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, toChild[0], 0);
  posix_spawn_file_actions_adddup2(&actions, fromChild[1], 1);
  unsetenv("DISPLAY");
  char* argv[] = {const_cast<char*>(DH_BINARY), nullptr};
  Child child;
  if (posix_spawn(&child.pid, DH_BINARY, &actions, nullptr, argv, environ) != 0) std::abort();
  posix_spawn_file_actions_destroy(&actions);
  close(toChild[0]);
  close(fromChild[1]);
  child.in = toChild[1];
  child.out = fromChild[0];
  return child;
}

void writeAll(int fd, const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) std::abort();
    done += static_cast<size_t>(n);
  }
}

// Reads until `lines` line feeds have arrived; returns how many did.
size_t readLines(int fd, size_t lines) {
  static thread_local char buffer[1 << 16];
  size_t seen = 0;
  while (seen < lines) {
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    for (ssize_t i = 0; i < n; ++i) seen += buffer[i] == '\n';
  }
  return seen;
}

void BM_StatusStream(benchmark::State& state) {
  const size_t requests = static_cast<size_t>(state.range(0));
  std::string input;
  for (size_t i = 0; i < requests; ++i)
    input += R"({"id":)" + std::to_string(i + 1) +
             R"(,"op":"status"})"
             "\n";

  long peakKb = 0;
  for (auto _ : state) {
    state.PauseTiming();
    Child child = spawnHelper();
    // Let it start up before the clock runs.
    writeAll(child.in, "{\"id\":0,\"op\":\"status\"}\n");
    if (readLines(child.out, 1) != 1) state.SkipWithError("no answer to the first request");
    state.ResumeTiming();

    const auto start = std::chrono::steady_clock::now();
    std::thread writer([&] { writeAll(child.in, input); });
    const size_t answered = readLines(child.out, requests);
    const auto seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    writer.join();

    state.PauseTiming();
    // Input stays open until every answer is in: its end would make the
    // remaining lines "cancelled".
    close(child.in);
    readLines(child.out, 1);
    close(child.out);
    int status = 0;
    rusage usage{};
    wait4(child.pid, &status, 0, &usage);
    peakKb = std::max(peakKb, usage.ru_maxrss);
    if (answered != requests) state.SkipWithError("responses missing");
    state.counters["requests_per_second"] = requests / seconds;
    state.ResumeTiming();
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * requests);
  state.counters["peak_rss_kb"] = static_cast<double>(peakKb);
}
BENCHMARK(BM_StatusStream)->Arg(200000)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
