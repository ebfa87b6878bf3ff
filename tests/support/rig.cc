/*
 * Drives the helper as the real process would: each request line becomes a coroutine on the main
 * io_context, the helper's blocking work runs on a one-thread pool, and responses are read back by
 * splitting the collected output on newlines. Tests advance the main executor themselves through
 * waitFor or poll, and the work guard keeps it from running dry between requests.
 */
#include "support/rig.h"

#include <chrono>

#include <simdjson.h>
#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>

Rig::Rig()
    : helper(cancellation, desktop, output, io, worker_.get_executor()),
      guard_(asio::make_work_guard(io)) {}

Rig::~Rig() {
  // Release anything a test left blocked so the worker can finish.
  desktop.shareableGate.open();
  desktop.captureGate.open();
  desktop.launchGate.open();
  desktop.focusGate.open();
  // join waits until the pool has no outstanding work, so it returns only once calls held at those
  // gates have finished.
  worker_.join();
}

void Rig::post(std::string line) {
  asio::co_spawn(io, helper.receive(std::move(line)), asio::detached);
}

std::vector<std::string> Rig::responses() {
  std::vector<std::string> lines;
  const std::string text = output.text();
  // A trailing piece with no newline yet is left out: "a\nb" gives only "a".
  size_t start = 0;
  for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
    lines.push_back(text.substr(start, end - start));
  return lines;
}

std::vector<std::string> Rig::waitFor(size_t count) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (responses().size() < count && std::chrono::steady_clock::now() < deadline) {
    // Short 5 ms steps let the loop re-check the output often; after the 10 s deadline it returns
    // whatever count arrived.
    io.run_one_for(std::chrono::milliseconds(5));
  }
  return responses();
}

void Rig::poll() { io.poll(); }

std::string Rig::request(const std::string& line) {
  const size_t before = responses().size();
  post(line);
  auto all = waitFor(before + 1);
  // Counting before posting makes the new response sit at index `before`; "" when none arrives in
  // time.
  return all.size() > before ? all[before] : std::string();
}

void Rig::standardDesktop(const std::string& bundleId) {
  std::lock_guard<std::recursive_mutex> hold(desktop.lock);
  desktop.addDisplay(1, Rect{0, 0, 1920, 1080});
  desktop.addApp(42, bundleId, "Notes");
  desktop.addWindow(10, 42, Rect{100, 100, 800, 600});
  desktop.frontmost = 42;
  desktop.focus = FocusedElement{true, 42, true, false};
  desktop.receiver = KeyReceiver{10, 42};
  // The application's own plain text is the selection a middle click pastes.
  desktop.selection = PrimarySelection{true, 42, "hello", 5};
}

std::string Rig::approve(const std::vector<std::string>& ids) {
  std::string list;
  // For {"a","b"} this builds "a","b" with quotes, the JSON array's body.
  for (const auto& id : ids) list += (list.empty() ? "\"" : ",\"") + id + "\"";
  return request(R"({"id":900,"op":"setApproved","approved":[)" + list + "]}");
}

void Rig::grant(const std::vector<std::string>& ids) {
  helper.approved = std::set<std::string>(ids.begin(), ids.end());
  helper.latest.reset();
}

std::string Rig::screenshot(const std::string& app) {
  return resultString(request(R"({"id":901,"op":"screenshot","app":")" + app + "\"}"),
                      "screenshotId");
}

std::string field(const std::string& response, const std::string& key) {
  simdjson::dom::parser parser;
  simdjson::dom::element value;
  // A missing key or unparsable line gives ""; minify keeps a string's quotes.
  if (parser.parse(response)[key].get(value) != simdjson::SUCCESS) return "";
  return simdjson::minify(value);
}

std::string resultString(const std::string& response, const std::string& key) {
  const std::string result = field(response, "result");
  if (result.empty()) return "";
  simdjson::dom::parser parser;
  auto value = parser.parse(result)[key].get_string();
  return value.error() ? "" : std::string(value.value());
}
