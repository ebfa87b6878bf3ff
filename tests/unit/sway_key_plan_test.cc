#include "platform/sway/sway_key_plan.h"

#include <gtest/gtest.h>

#include <map>

#include "platform/sway/sway_seats.h"

namespace {

struct Context {
  Context() : ctx(xkb_context_new(XKB_CONTEXT_NO_DEFAULT_INCLUDES)) {}
  ~Context() { xkb_context_unref(ctx); }
  xkb_context* ctx;
};

SwayConfig configOf(const std::string& text) {
  ConfigFiles io;
  io.read = [&](const std::string&) -> std::optional<std::string> { return text; };
  io.glob = [](const std::string&) { return std::vector<std::string>{}; };
  io.env = [](const std::string&) -> std::optional<std::string> { return std::nullopt; };
  return readSwayConfig("/c", io).value();
}

std::vector<KeyEvent> typed(const std::u16string& text) {
  return {{0, true, 0, text}, {0, false, 0, {}}};
}
std::vector<KeyEvent> pressed(uint16_t code, uint64_t flags) {
  return {{code, true, flags, {}}, {code, false, flags, {}}};
}

constexpr uint16_t kA = 0, kH = 4, kReturn = 36;

TEST(SwayKeyPlan, BatchesAsSwayWouldTakeThem) {
  const SwayConfig config = configOf(
      "set $mod Mod4\n"
      "bindsym Control+Return exec x\n"
      "floating_modifier Mod1 normal\n"
      "mode resize bindsym h resize shrink width 10px\n"
      "bindsym Print exec grim\n");
  const SwayBindingsNow known{config, {"default"}};
  const SwayBindingsNow inResize{config, {"resize"}};
  const SwayBindingsNow unknown{std::nullopt, {}};
  const struct {
    const char* name;
    std::vector<KeyEvent> events;
    const SwayBindingsNow& bindings;
    KeyPosting result;
  } cases[] = {
      {"text", typed(u"Grüße ✓"), known, KeyPosting::posted},
      {"text, bindings unknown", typed(u"Grüße ✓"), unknown, KeyPosting::posted},
      {"plain key, bindings unknown", pressed(kReturn, 0), unknown, KeyPosting::posted},
      {"chord, bindings unknown", pressed(kA, kFlagControl), unknown, KeyPosting::keyTaken},
      {"chord", pressed(kA, kFlagControl), known, KeyPosting::posted},
      {"bound chord", pressed(kReturn, kFlagControl), known, KeyPosting::keyTaken},
      {"bound chord, more held", pressed(kReturn, kFlagControl | kFlagShift), known,
       KeyPosting::keyTaken},
      {"sway's modifier", pressed(kA, kFlagOption), known, KeyPosting::keyTaken},
      {"$mod", pressed(kA, kFlagCommand), known, KeyPosting::keyTaken},
      {"a mode's key while it is off", typed(u"h"), known, KeyPosting::posted},
      {"a mode's key while it is on", typed(u"ah"), inResize, KeyPosting::keyTaken},
      {"a mode's named key while it is on", pressed(kH, 0), inResize, KeyPosting::keyTaken},
      {"unpaired surrogate", typed(u"a\xd800"), known, KeyPosting::unavailable},
      {"no such key", pressed(200, 0), known, KeyPosting::unavailable},
  };
  Context c;
  for (const auto& k : cases) {
    SwayKeyPlan plan;
    EXPECT_EQ(planSwayKeys(c.ctx, k.events, k.bindings, nullptr, &plan), k.result) << k.name;
  }
}

TEST(SwayKeyPlan, PressesCarryTheirChordAndSkipBoundKeyCodes) {
  Context c;
  const SwayConfig config = configOf("bindcode 9 exec x\nbindcode 10 exec y\n");
  SwayKeyPlan plan;
  ASSERT_EQ(planSwayKeys(c.ctx, typed(u"aba"), {config, {}}, nullptr, &plan), KeyPosting::posted);
  ASSERT_EQ(plan.presses.size(), 3u);
  EXPECT_EQ(plan.presses[0], plan.presses[2]);  // one key per symbol
  EXPECT_NE(plan.presses[0].key, plan.presses[1].key);
  for (const SwayPress& p : plan.presses) {
    EXPECT_GT(p.key, 10u);
    EXPECT_EQ(p.modifiers, 0u);
  }
  ASSERT_EQ(
      planSwayKeys(c.ctx, pressed(kA, kFlagControl | kFlagShift), {config, {}}, nullptr, &plan),
      KeyPosting::posted);
  ASSERT_EQ(plan.presses.size(), 1u);
  EXPECT_EQ(plan.presses[0].modifiers, plan.keymap.control | plan.keymap.shift);
  EXPECT_EQ(plan.presses[0].key, plan.keymap.keys.at(XKB_KEY_a));
}

TEST(SwaySeats, FocusAndMode) {
  const std::string seats = R"([{"name":"seat0","capabilities":3,"focus":12,"devices":[]},)"
                            R"({"name":"second","capabilities":3,"focus":0,"devices":[]}])";
  EXPECT_EQ(seatFocus(seats, "seat0"), 12);
  EXPECT_EQ(seatFocus(seats, "second"), 0);  // a layer surface or an inhibitor holds the keyboard
  EXPECT_EQ(seatFocus(seats, "third"), std::nullopt);
  EXPECT_EQ(seatFocus(seats, ""), std::nullopt);  // which of two is ours cannot be told
  EXPECT_EQ(seatFocus(R"([{"name":"seat0","focus":5}])", ""), 5);
  EXPECT_EQ(seatFocus(R"([{"name":"seat0"}])", ""), std::nullopt);
  EXPECT_EQ(seatFocus("not json", ""), std::nullopt);
  EXPECT_EQ(bindingMode(R"({"name":"resize"})"), "resize");
  EXPECT_EQ(bindingMode(R"({"mode":"resize"})"), std::nullopt);
}

}  // namespace
