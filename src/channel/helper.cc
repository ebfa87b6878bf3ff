#include "channel/helper.h"

#include <exception>

#include <asio/post.hpp>

#include "channel/boot_clock.h"
#include "channel/refusal.h"
#include "policy/permission_prompt.h"

namespace {

JsonObject postedObject(const Posted& posted) {
  JsonObject out;
  if (posted.presses) out["presses"] = *posted.presses;
  if (posted.lines) out["lines"] = *posted.lines;
  if (posted.typed) out["typed"] = *posted.typed;
  if (posted.keys) out["keys"] = *posted.keys;
  if (posted.moved) out["moved"] = *posted.moved;
  return out;
}

JsonObject failure(int64_t id, const std::string& code,
                   const std::vector<std::string>& closest = {},
                   const std::optional<Posted>& posted = std::nullopt) {
  JsonObject response{{"error", code}, {"id", id}};
  if (!closest.empty()) response["closest"] = JsonArray(closest.begin(), closest.end());
  if (posted) response["posted"] = postedObject(*posted);
  return response;
}

}  // namespace

Helper::Helper(Cancellation& cancellation, Platform& platform, Output& output,
               asio::io_context& main, asio::any_io_executor worker)
    : cancellation(cancellation),
      platform_(platform),
      output_(output),
      main_(main),
      worker_(std::move(worker)) {}

asio::awaitable<void> Helper::receive(std::string line) {
  // Coroutines spawned on the main executor start there; nothing below
  // suspends until run does, so early refusals never interleave.
  if (line.size() > kMaxRequestBytes) {
    send(failure(0, "invalid_request"));
    co_return;
  }
  auto decoded = decodeRequest(line);
  if (!decoded) {
    send(failure(0, "invalid_request"));
    co_return;
  }
  const Request& request = decoded->request;
  if (auto code = PermissionPrompt::refusal(request.op, decoded->keys, request.pane)) {
    send(failure(request.id, *code));
    co_return;
  }
  if (request.op == "cancel") {
    cancellation.cancel();
    latest.reset();
    send(JsonObject{{"id", request.id}, {"result", JsonObject{{"cancelled", true}}}});
    co_return;
  }
  if (cancellation.isStopped()) {
    send(failure(request.id, "cancelled"));
    co_return;
  }
  if (busy) {
    send(failure(request.id, "busy"));
    co_return;
  }

  busy = true;
  std::string code;
  std::vector<std::string> closest;
  std::optional<Posted> posted;
  try {
    JsonObject result = co_await run(request);
    running_.reset();  // read for this request alone
    send(JsonObject{{"id", request.id}, {"result", std::move(result)}});
    busy = false;
    warmUpAfterFirstAnswer();
    co_return;
  } catch (const Refusal& refusal) {
    code = refusal.code();
    closest = refusal.closest();
    posted = refusal.posted();
  } catch (...) {
    code = "desktop_action_failed";
  }
  running_.reset();
  latest.reset();
  send(failure(request.id, code, closest, posted));
  busy = false;
  warmUpAfterFirstAnswer();
}

void Helper::warmUpAfterFirstAnswer() {
  if (warmUpStarted_) return;
  warmUpStarted_ = true;
  // Queued behind whatever lines came meanwhile; skipped while another
  // request waits for the platform, which must not be called then.
  asio::post(main_, [this] {
    if (!busy) platform_.warmUp();
  });
}

void Helper::send(const JsonObject& response) noexcept {
  // A response that cannot be written (no memory for its text, say) is
  // dropped like one that cannot be serialised: the handler must go on, and
  // must still clear `busy` afterwards.
  try {
    auto text = writeJson(response);
    if (!text) return;
    // One write for the whole line: half the system calls, and a pipe reader
    // never sees a response without its line feed.
    text->push_back('\n');
    output_.write(*text);
  } catch (...) {
  }
}

asio::awaitable<void> Helper::awaitFirstDrawing(int32_t pid, std::chrono::milliseconds limit) {
  auto wait = [this, pid, limit] {
    return platform_.awaitDrawn(pid, limit, [this] { return cancellation.isStopped(); });
  };
  const DrawnWait waited = co_await offload(std::move(wait));
  if (waited == DrawnWait::stopped || cancellation.isStopped()) throw Refusal::denied("cancelled");
}

asio::awaitable<void> Helper::pause(std::chrono::nanoseconds length) {
  running_.reset();  // the desktop moves on while we wait
  BootTimer timer(main_, length);
  co_await timer.async_wait(asio::use_awaitable);
}
