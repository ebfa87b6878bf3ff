#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <mutex>
#include <new>
#include <thread>

#include "channel/request.h"
#include "main/early_cancel.h"
#include "main/fd_output.h"
#include "main/input_reader.h"
#include "main/line_splitter.h"
#include "main/watchdog.h"
#include "text/utf8_repair.h"

namespace {

using Lines = std::vector<std::string>;

// Splits `chunks` fed one after another, then ends the input. Every byte
// the splitter reports seeing is checked against the lines it gives.
Lines split(const std::vector<std::string>& chunks, size_t keep = LineSplitter::kKeepAll) {
  LineSplitter splitter(keep);
  Lines lines;
  std::string seen;
  auto emit = [&](std::string_view line) { lines.emplace_back(line); };
  for (const auto& chunk : chunks)
    splitter.feed(chunk, emit, [&](std::string_view piece) { seen.append(piece); });
  splitter.finish(emit);
  std::string all;
  for (const auto& chunk : chunks) all += chunk;
  std::erase(all, '\n');
  EXPECT_EQ(seen, all);
  return lines;
}

TEST(LineSplitter, CutsAtLineFeedsWhereverTheChunksEnd) {
  struct Case {
    std::vector<std::string> chunks;
    Lines lines;
  } cases[] = {
      {{}, {}},
      {{""}, {}},
      {{"a\n"}, {"a"}},
      {{"a\nb\n"}, {"a", "b"}},
      {{"a\r\n"}, {"a"}},      // CR LF is one line ending
      {{"a\r\r\n"}, {"a\r"}},  // only one CR goes with it
      {{"a\rb\n"}, {"a\rb"}},  // a lone CR is text
      {{"\n"}, {""}},          // an empty line still counts
      {{"\n\n"}, {"", ""}},
      {{"last"}, {"last"}},  // no LF at the end
      {{"a\nlast"}, {"a", "last"}},
      {{"ab", "c\nd", "e\n"}, {"abc", "de"}},
      {{"a\r", "\nb"}, {"a", "b"}},  // CR LF split across reads
      {{"a", "", "b"}, {"ab"}},
      {{std::string("a\0b\n", 4)}, {std::string("a\0b", 3)}},
  };
  for (const auto& c : cases) EXPECT_EQ(split(c.chunks), c.lines);
}

TEST(LineSplitter, KeepsOnlyEnoughOfALongLineToShowItIsTooLong) {
  struct Case {
    std::vector<std::string> chunks;
    Lines lines;
  } cases[] = {
      {{"abcd\n"}, {"abcd"}},    // exactly the limit
      {{"abcd\r\n"}, {"abcd"}},  // its CR ending is not counted
      {{"ab", "cd\r", "\n"}, {"abcd"}},
      {{"abcde\n"}, {"abcde"}},  // one past: the limit plus one
      {{"abcdefgh\nxy\n"}, {"abcde", "xy"}},
      {{"ab", "cdef", "ghij", "\nxy"}, {"abcde", "xy"}},
      {{"abcd\r", "\r\n"}, {"abcd\r"}},  // the first CR is text: one past
      {{"abcdefgh"}, {"abcde"}},         // the last line, unterminated
  };
  for (const auto& c : cases) EXPECT_EQ(split(c.chunks, 4), c.lines) << c.chunks[0];
}

TEST(RepairUtf8, ReplacesEachMaximalIllFormedSubpartOnce) {
  const std::string R = "\xEF\xBF\xBD";
  struct Case {
    std::string in, out;
  } cases[] = {
      {"", ""},
      {"plain {\"op\":1}", "plain {\"op\":1}"},
      {"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x99\x82", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x99\x82"},
      {"a\xFF"
       "b",
       "a" + R + "b"},
      {"\x80\x80", R + R},                  // stray continuation bytes
      {"\xC0\xAF", R + R},                  // overlong: C0 starts nothing
      {"\xE0\x80\xAF", R + R + R},          // overlong three-byte form
      {"\xED\xA0\x80", R + R + R},          // a surrogate
      {"\xF4\x90\x80\x80", R + R + R + R},  // past U+10FFFF
      {"\xF5", R},
      {"\xE2\x82", R},  // truncated at the end: one subpart
      {"\xE2\x82"
       "a",
       R + "a"},
      {"\xF0\x9F\x99"
       "\xC3\xA9",
       R + "\xC3\xA9"},  // truncated before a good character
      {"\xC3", R},
  };
  for (const auto& c : cases) EXPECT_EQ(repairUtf8(c.in), c.out) << c.in;
}

TEST(AsksToCancel, OnlyAnObjectWhoseOpIsTheStringCancel) {
  struct Case {
    std::string line;
    bool cancel;
  } cases[] = {
      {R"({"op":"cancel"})", true},
      {R"({"id":4,"op":"cancel"})", true},
      {R"( {"op" : "cancel", "pane":"screen", "junk":[1,2]} )", true},
      {R"({"op":"canc\u0065l"})", true},  // the parsed value counts, not the spelling
      {R"({"op":"cancel","op":"status"})", true},
      {R"({"op":"Cancel"})", false},
      {R"({"op":"cancel "})", false},
      {R"({"op":["cancel"]})", false},
      {R"({"op":null})", false},
      {R"({"OP":"cancel"})", false},
      {R"({"nested":{"op":"cancel"}})", false},
      {R"([{"op":"cancel"}])", false},
      {R"("cancel")", false},
      {R"({"op":"cancel")", false},  // not JSON
      {R"({"op":"cancel"} x)", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(asksToCancel(c.line), c.cancel) << c.line;
}

TEST(AsksToCancel, HasNoLengthLimitAndNoLimitOnNumbers) {
  const std::string pad(1 << 20, 'x');
  const std::string huge = "9" + std::string(1000, '9');
  struct Case {
    std::string line;
    bool cancel;
  } cases[] = {
      {R"({"op":"cancel","pad":")" + pad + "\"}", true},
      {R"({"pad":")" + pad + R"(","op":"cancel"})", true},
      {R"({"id":)" + huge + R"(,"op":"cancel","x":-1e99999})", true},
      {R"({"op":"cancel","n":[)" + huge + "]}", true},
      {R"({"op":"cancel","pad":")" + pad, false},  // never ends: not JSON
      {R"({"op":"status","pad":")" + pad + "\"}", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(asksToCancel(c.line), c.cancel) << c.line.substr(0, 40);
    // The same line in pieces of any size.
    for (size_t piece : {1, 7, 4096}) {
      EarlyCancel watch;
      for (size_t at = 0; at < c.line.size(); at += piece)
        watch.feed(std::string_view(c.line).substr(at, piece));
      EXPECT_EQ(watch.endLine(), c.cancel) << c.line.substr(0, 40) << " in pieces of " << piece;
    }
  }
  // One watch serves line after line.
  EarlyCancel watch;
  watch.feed(R"({"op":"cancel")");
  EXPECT_FALSE(watch.endLine());
  watch.feed(R"({"op":"cancel"})");
  EXPECT_TRUE(watch.endLine());
  EXPECT_FALSE(watch.endLine());  // an empty line
}

TEST(ParentGone, WhenReparentedOrItsDescriptorSaysSo) {
  struct Case {
    pid_t parent, now;
    bool ended, gone;
  } cases[] = {
      {500, 500, false, false}, {500, 1, false, true}, {500, 501, false, true},
      {500, 500, true, true},   {1, 1, false, false},  // a container's init as the host
      {0, 0, false, false},                            // a host outside our PID namespace
      {0, 1, false, true},  // ...that has gone, leaving us to our own init
  };
  for (const auto& c : cases)
    EXPECT_EQ(parentGone(c.parent, c.now, c.ended), c.gone) << c.parent << " " << c.now;
}

// readInput over a real pipe, as the process runs it.
struct Piped {
  int read = -1, write = -1;
  Piped() {
    int fds[2];
    if (pipe(fds) != 0) throw std::runtime_error("pipe");
    read = fds[0];
    write = fds[1];
  }
  ~Piped() {
    if (read >= 0) close(read);
    if (write >= 0) close(write);
  }
  void send(const std::string& bytes) {
    ASSERT_EQ(::write(write, bytes.data(), bytes.size()), ssize_t(bytes.size()));
  }
  void end() {
    close(write);
    write = -1;
  }
};

TEST(ReadInput, HandsOverRepairedLinesInOrderAndStopsAtTheEnd) {
  Piped pipe;
  Cancellation cancellation;
  Lines got;
  std::thread reader([&] {
    readInput(pipe.read, cancellation, [&](LineBatch lines) {
      for (size_t i = 0; i < lines.size(); ++i) got.emplace_back(lines[i]);
    });
  });
  pipe.send("{\"id\":1,\"op\":\"status\"}\r\n\nbad \xFF\n");
  pipe.send(std::string(300000, 'x') + "\n");  // longer than any read, and than the limit
  pipe.send("last");
  pipe.end();
  reader.join();
  ASSERT_EQ(got.size(), 5u);
  EXPECT_EQ(got[0], R"({"id":1,"op":"status"})");
  EXPECT_EQ(got[1], "");
  EXPECT_EQ(got[2], "bad \xEF\xBF\xBD");
  // Only enough of it to be refused as too long.
  EXPECT_TRUE(got[3] == std::string(kMaxRequestBytes + 1, 'x')) << got[3].size();
  EXPECT_EQ(got[4], "last");
  EXPECT_TRUE(cancellation.isStopped());  // the end of input stops everything
}

TEST(ReadInput, RaisesTheFlagForACancelLineBeforeHandingItOver) {
  Piped pipe;
  Cancellation cancellation;
  std::mutex m;
  std::vector<bool> stoppedAtHandOver;
  auto handedOver = [&] {
    std::lock_guard<std::mutex> hold(m);
    return stoppedAtHandOver.size();
  };
  std::thread reader([&] {
    readInput(pipe.read, cancellation, [&](LineBatch lines) {
      std::lock_guard<std::mutex> hold(m);
      for (size_t i = 0; i < lines.size(); ++i)
        stoppedAtHandOver.push_back(cancellation.isStopped());
    });
  });
  pipe.send(R"({"id":1,"op":"status"})"
            "\n");
  // Wait until the first line has been handed over on its own.
  while (handedOver() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  EXPECT_FALSE(cancellation.isStopped());
  pipe.send(R"({"op":"cancel"})"
            "\n");
  pipe.end();
  reader.join();
  EXPECT_EQ(stoppedAtHandOver, (std::vector<bool>{false, true}));
}

TEST(ReadInput, AnEmptyInputHandsOverNothing) {
  Piped pipe;
  Cancellation cancellation;
  size_t handOvers = 0;
  pipe.end();
  readInput(pipe.read, cancellation, [&](LineBatch) { ++handOvers; });
  EXPECT_EQ(handOvers, 0u);
  EXPECT_TRUE(cancellation.isStopped());
}

TEST(ReadInput, AHandOverThatRunsOutOfMemoryEndsTheInput) {
  Piped pipe;
  Cancellation cancellation;
  size_t handOvers = 0;
  pipe.send("{\"id\":1,\"op\":\"status\"}\n");
  pipe.end();
  readInput(pipe.read, cancellation, [&](LineBatch) {
    ++handOvers;
    throw std::bad_alloc();
  });
  EXPECT_EQ(handOvers, 1u);
  EXPECT_TRUE(cancellation.isStopped());
}

TEST(ReadInput, AReadErrorCountsAsTheEnd) {
  Cancellation cancellation;
  const int notOpen = open("/dev/null", O_WRONLY);  // reading it fails
  readInput(notOpen, cancellation, [](LineBatch) { ADD_FAILURE() << "nothing to hand over"; });
  close(notOpen);
  EXPECT_TRUE(cancellation.isStopped());
}

std::string drain(int fd) {
  std::string text;
  char buffer[4096];
  for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;) text.append(buffer, n);
  return text;
}

TEST(FdOutput, WritesAtOnceOrGathersUntilReleased) {
  Piped pipe;
  fcntl(pipe.read, F_SETFL, O_NONBLOCK);
  FdOutput output(pipe.write);
  output.write("one\n");
  EXPECT_EQ(drain(pipe.read), "one\n");
  output.gather();
  output.write("two\n");
  output.write("three\n");
  EXPECT_EQ(drain(pipe.read), "");
  output.release();
  EXPECT_EQ(drain(pipe.read), "two\nthree\n");
  output.write("four\n");
  EXPECT_EQ(drain(pipe.read), "four\n");
}

}  // namespace
