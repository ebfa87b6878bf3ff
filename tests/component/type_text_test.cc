#include <gtest/gtest.h>

#include <set>

#include "component/actions.h"
#include "text/utf.h"

namespace {

using Kind = PostedEvent::Kind;

std::string typeLine(int id, const std::string& shot, const std::string& jsonText) {
  return action(id, "type_text", shot, R"(,"text":)" + jsonText);
}

// The text each key-down carried, in order; checks the shape of every pair.
std::vector<std::string> typedChunks(Rig& rig) {
  std::vector<std::string> out;
  const auto keys = rig.desktop.eventsOf(Kind::key);
  EXPECT_EQ(keys.size() % 2, 0u);
  for (size_t i = 0; i + 1 < keys.size(); i += 2) {
    const KeyEvent& down = keys[i].key;
    const KeyEvent& up = keys[i + 1].key;
    EXPECT_EQ(keys[i].batch, keys[i + 1].batch);  // one posting call per chunk
    EXPECT_EQ(down, (KeyEvent{0, true, 0, down.text}));
    EXPECT_EQ(up, (KeyEvent{0, false, 0, u""}));
    out.push_back(decodeUtf16(down.text));
  }
  return out;
}

const std::string kForty = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMN";

}  // namespace

TEST(TypeText, TypesSixteenUnitChunksAndAnswersWithAFreshScreenshot) {
  Rig rig;
  const std::string shot = readyDesktop(rig);
  const std::string response = rig.request(typeLine(1, shot, "\"" + kForty + "\""));
  EXPECT_EQ(typedChunks(rig), (std::vector<std::string>{kForty.substr(0, 16), kForty.substr(16, 16),
                                                        kForty.substr(32)}));
  EXPECT_EQ(resultString(response, "app"), "com.example.notes") << response;
  EXPECT_NE(resultString(response, "screenshotId"), shot);
  // Focus is asked again before every chunk.
  EXPECT_GE(rig.desktop.callCount("focusedElement"), 3u);
}

TEST(TypeText, KeepsASurrogatePairInOneChunkAndEndsAChunkAtATabOrLineFeed) {
  Rig rig;
  const std::string shot = readyDesktop(rig);
  rig.request(typeLine(1, shot, R"("aaaaaaaaaaaaaa\t\ud83d\ude42\nb")"));
  EXPECT_EQ(typedChunks(rig),
            (std::vector<std::string>{"aaaaaaaaaaaaaa\t", "\xF0\x9F\x99\x82\n", "b"}));
  // Focus and the keys' receiver are checked again before each chunk.
  EXPECT_EQ(rig.desktop.callCount("focusedElement"), 3u);
  EXPECT_EQ(rig.desktop.callCount("keyReceiver"), 3u);
}

TEST(TypeText, WhatFollowsATabIsCheckedWhereTheTabMovedFocus) {
  // A form: a name entry, then a password entry the tab moves to.
  Rig rig;
  const std::string shot = readyDesktop(rig);
  rig.desktop.focusScript = {{true, 42, true, false}, {true, 42, true, true}};
  EXPECT_EQ(errorOf(rig.request(typeLine(1, shot, R"("alice\thunter2")"))), "secure_field");
  EXPECT_EQ(typedChunks(rig), std::vector<std::string>{"alice\t"});
}

TEST(TypeText, KeysGoOnlyToAReceiverOfTheTargetProcess) {
  struct Case {
    const char* name;
    std::vector<std::optional<KeyReceiver>> script;  // every query in order
    size_t typed;
    std::string error;
  };
  const KeyReceiver ours{10, 42};
  const std::vector<Case> cases = {
      {"a window of another process under the pointer",
       {KeyReceiver{99, 77}},
       0,
       "focus_elsewhere"},
      {"nothing receives keys", {std::nullopt}, 0, "focus_unknown"},
      {"a receiver whose owner is unknown", {KeyReceiver{10, std::nullopt}}, 0, "focus_unknown"},
      {"focus moves before the first key", {ours, KeyReceiver{11, 42}}, 0, "focus_elsewhere"},
      {"focus moves within the second chunk",
       {ours, ours, ours, KeyReceiver{99, 77}},
       1,
       "focus_elsewhere"},
      {"another client holds the keyboard", {KeyReceiver{10, 42, true}}, 0, "focus_elsewhere"},
      {"another client grabs the keyboard within the second chunk",
       {ours, ours, ours, KeyReceiver{10, 42, true}},
       1,
       "focus_elsewhere"},
  };
  for (const auto& c : cases) {
    Rig rig;
    const std::string shot = readyDesktop(rig);
    rig.desktop.receiverScript = c.script;
    EXPECT_EQ(errorOf(rig.request(typeLine(1, shot, "\"" + kForty + "\""))), c.error) << c.name;
    EXPECT_EQ(rig.desktop.eventsOf(Kind::key).size(), 2 * c.typed) << c.name;
  }
}

TEST(TypeText, RefusesABadTextWholeBeforeTypingAnything) {
  const std::vector<std::string> texts = {
      R"("")",
      R"("line\r\n")",
      R"("escape \u001b")",
      R"("soft\u00adhyphen")",
      R"("\ud83d\ude42\u200d\ud83d\ude42")",
      R"("typed then \ufdd0")",
      R"("typed then \uffff")",
      R"("typed then \ud83f\udffe")",
      "\"" + std::string(501, 'x') + "\"",
  };
  Rig rig;
  rig.standardDesktop();
  rig.approve({"com.example.notes"});
  for (const auto& text : texts) {
    const std::string shot = rig.screenshot();
    ASSERT_FALSE(shot.empty());
    EXPECT_EQ(errorOf(rig.request(typeLine(1, shot, text))), "invalid_request") << text;
  }
  const std::string shot = rig.screenshot();
  EXPECT_EQ(errorOf(rig.request(action(2, "type_text", shot))), "invalid_request");
  EXPECT_TRUE(rig.desktop.events.empty());
  EXPECT_EQ(rig.desktop.callCount("focusedElement"), 0u);
}

TEST(TypeText, AcceptsExactlyFiveHundredUnits) {
  Rig rig;
  const std::string shot = readyDesktop(rig);
  const std::string text = std::string(498, 'x');
  rig.request(typeLine(1, shot, "\"" + text + R"(\ud83d\ude42")"));
  EXPECT_EQ(rig.desktop.eventsOf(Kind::key).size(), 2u * 32);  // 31 full chunks and one of 4
}

TEST(TypeText, FocusRefusalsStopTypingAtAChunkBoundary) {
  struct Case {
    const char* name;
    std::vector<FocusedElement> script;  // one per chunk, in order
    size_t typed;
    std::string error;
  };
  const FocusedElement ours{true, 42, true, false};
  const std::vector<Case> cases = {
      {"a password field", {{true, 42, true, true}}, 0, "secure_field"},
      {"focus moved away after one chunk", {ours, {true, 77, true, false}}, 1, "focus_elsewhere"},
      {"focus unreadable after two chunks",
       {ours, ours, {false, std::nullopt, false, false}},
       2,
       "focus_unknown"},
  };
  for (const auto& c : cases) {
    Rig rig;
    const std::string shot = readyDesktop(rig);
    rig.desktop.focusScript = c.script;
    EXPECT_EQ(errorOf(rig.request(typeLine(1, shot, "\"" + kForty + "\""))), c.error) << c.name;
    EXPECT_EQ(rig.desktop.eventsOf(Kind::key).size(), 2 * c.typed) << c.name;
    EXPECT_FALSE(rig.helper.latestCapture().has_value()) << c.name;
  }
}

TEST(TypeText, AReadingStandsForTheNextChunkOnlyWhileTheDesktopVouchesForItAndNothingTypedMovedFocus) {
  struct Case {
    const char* name;
    std::string text;                    // JSON
    std::vector<FocusedElement> script;  // each full reading, in order
    std::set<uint64_t> holds;            // the marks the desktop vouches for
    size_t reads;                        // full readings
    size_t vouches;                      // questions whether one still holds
    size_t typed;
    std::string error;
  };
  const FocusedElement marked{true, 42, true, false, false, 7};
  const FocusedElement unmarked{true, 42, true, false, false, 0};
  const FocusedElement password{true, 42, true, true, false, 8};
  const std::string forty = "\"" + kForty + "\"";
  const std::vector<Case> cases = {
      {"vouched for: one reading for three chunks", forty, {marked}, {7}, 1, 2, 3, ""},
      {"not vouched for: read before every chunk", forty, {marked, marked, marked}, {}, 3, 2, 3,
       ""},
      {"a reading without a mark is never offered", forty, {unmarked}, {7}, 3, 0, 3, ""},
      {"after a tab the focus is read afresh",
       R"("aaaaaaaaaaaaaaaa\tbbbb")", {marked, marked}, {7}, 2, 1, 3, ""},
      {"after a line feed the focus is read afresh",
       R"("aaaa\nbbbb")", {marked, password}, {7, 8}, 2, 0, 1, "secure_field"},
      {"the application moved its focus: the fresh reading refuses",
       forty, {marked, password}, {}, 2, 1, 1, "secure_field"},
  };
  for (const auto& c : cases) {
    Rig rig;
    const std::string shot = readyDesktop(rig);
    rig.desktop.focusScript = c.script;
    rig.desktop.focus = c.script.back();
    rig.desktop.focusHolds = c.holds;
    EXPECT_EQ(errorOf(rig.request(typeLine(1, shot, c.text))), c.error) << c.name;
    EXPECT_EQ(rig.desktop.callCount("focusedElement"), c.reads) << c.name;
    EXPECT_EQ(rig.desktop.callCount("focusUnchangedSince"), c.vouches) << c.name;
    EXPECT_EQ(rig.desktop.eventsOf(Kind::key).size(), 2 * c.typed) << c.name;
  }
}

TEST(TypeText, ACancelDuringTheGapStopsTypingAtTheNextChunk) {
  Rig rig;
  const std::string shot = readyDesktop(rig);
  const size_t before = rig.responses().size();
  // The cancel comes in with the first chunk and is handled while typing
  // waits after it.
  rig.desktop.afterPost = [&rig](FakeDesktop& d, const std::vector<PostedEvent>&) {
    if (d.events.size() == 2) rig.post(R"({"id":2,"op":"cancel"})");
  };
  rig.post(typeLine(1, shot, "\"" + kForty + "\""));
  const auto lines = rig.waitFor(before + 2);
  ASSERT_EQ(lines.size(), before + 2);
  EXPECT_EQ(lines[before], R"({"id":2,"result":{"cancelled":true}})");
  EXPECT_EQ(lines[before + 1], R"({"error":"cancelled","id":1,"posted":{"typed":16}})");
  EXPECT_EQ(typedChunks(rig), std::vector<std::string>{kForty.substr(0, 16)});
}

TEST(TypeText, AClickTierApplicationIsRefusedByTheOpeningCheck) {
  Rig rig;
  const std::string shot = readyDesktop(rig, "com.apple.Terminal");
  ASSERT_FALSE(shot.empty());
  EXPECT_EQ(errorOf(rig.request(typeLine(1, shot, R"("ls")"))), "click_only");
  EXPECT_TRUE(rig.desktop.events.empty());
}

TEST(TypeText, AKeyEventThatCannotBeMadeIsRefused) {
  Rig rig;
  const std::string shot = readyDesktop(rig);
  rig.desktop.eventsFail = true;
  EXPECT_EQ(errorOf(rig.request(typeLine(1, shot, R"("hi")"))), "event_unavailable");
}
