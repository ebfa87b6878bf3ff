#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "support/rig.h"

namespace {

WindowRecord record(std::optional<double> alpha, std::optional<int64_t> number,
                    std::optional<int64_t> pid, std::optional<Rect> bounds) {
  return WindowRecord{alpha, number, pid, bounds};
}

const Rect r{0, 0, 800, 600};
const WindowFrame marker = WindowFrame::unreadable();

std::vector<WindowFrame> listOf(std::vector<WindowRecord> records) {
  Rig rig;
  rig.desktop.rawWindowList = std::move(records);
  return rig.helper.windowList();
}

TEST(WindowList, NoAnswerOrNoWindowsIsEmpty) {
  Rig rig;
  rig.desktop.windowListUnanswered = true;
  EXPECT_TRUE(rig.helper.windowList().empty());
  EXPECT_TRUE(listOf({}).empty());
}

TEST(WindowList, KeepsThePlatformsFrontToBackOrder) {
  Rig rig;
  rig.desktop.addWindow(30, 7, Rect{5, 5, 10, 10});
  rig.desktop.addWindow(10, 42, r);
  rig.desktop.addWindow(20, 42, Rect{1, 2, 3, 4});
  EXPECT_EQ(
      rig.helper.windowList(),
      (std::vector<WindowFrame>{{30, 7, {5, 5, 10, 10}}, {10, 42, r}, {20, 42, {1, 2, 3, 4}}}));
}

TEST(WindowList, AlphaIsTheOnlyFilter) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    std::optional<double> alpha;
    bool present;
  };
  for (const Case& c : std::vector<Case>{{0.0, false},
                                         {-0.0, false},
                                         {-1.0, false},
                                         {nan, false},
                                         {0.5, true},
                                         {1.0, true},
                                         {1e-9, true},
                                         {std::nullopt, true}}) {
    EXPECT_EQ(listOf({record(c.alpha, 10, 42, r)}).size(), c.present ? 1u : 0u)
        << c.alpha.value_or(-99);
  }
}

TEST(WindowList, UnreadableEntriesBecomeTheMarkerInPlace) {
  const WindowRecord before = record(1.0, 1, 42, r);
  const WindowRecord after = record(1.0, 3, 42, r);
  struct Case {
    const char* what;
    WindowRecord entry;
  };
  const double inf = std::numeric_limits<double>::infinity();
  const std::vector<Case> cases = {
      {"no number", record(1.0, std::nullopt, 42, r)},
      {"no pid", record(1.0, 2, std::nullopt, r)},
      {"no bounds", record(1.0, 2, 42, std::nullopt)},
      {"no alpha, no bounds", record(std::nullopt, 2, 42, std::nullopt)},
      {"negative number", record(1.0, -1, 42, r)},
      {"number above 32 bits", record(1.0, int64_t{1} << 32, 42, r)},
      {"pid above 32 bits", record(1.0, 2, int64_t{1} << 31, r)},
      {"pid below 32 bits", record(1.0, 2, -(int64_t{1} << 31) - 1, r)},
      {"NaN bounds", record(1.0, 2, 42, Rect{std::nan(""), 0, 10, 10})},
      {"infinite bounds", record(1.0, 2, 42, Rect{0, 0, inf, 10})},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(listOf({before, c.entry, after}),
              (std::vector<WindowFrame>{{1, 42, r}, marker, {3, 42, r}}))
        << c.what;
  }
}

TEST(WindowList, ExtremesThatFitAreKept) {
  const int64_t maxId = std::numeric_limits<uint32_t>::max();
  const int64_t minPid = std::numeric_limits<int32_t>::min();
  const int64_t maxPid = std::numeric_limits<int32_t>::max();
  EXPECT_EQ(listOf({record(1.0, maxId, maxPid, r), record(1.0, 0, minPid, r)}),
            (std::vector<WindowFrame>{
                {std::numeric_limits<uint32_t>::max(), std::numeric_limits<int32_t>::max(), r},
                {0, std::numeric_limits<int32_t>::min(), r}}));
}

TEST(WindowList, TheMarkerCoversEveryPointAndNoProcess) {
  EXPECT_EQ(marker.id, 0u);
  EXPECT_EQ(marker.pid, -1);
  EXPECT_TRUE(marker.bounds.contains(Point{-1e300, 1e300}));
  EXPECT_TRUE(marker.bounds.contains(Point{0, 0}));
}

}  // namespace
