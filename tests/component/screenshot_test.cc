/*
 * Drives the screenshot and zoom operations end to end through the test rig and reads each answer
 * the way a client would. The JSON result is taken apart with simdjson, its base64 data is decoded
 * by hand, and the PNG inside is decoded with libspng. The results are compared with what the fake
 * desktop was asked to capture and with the helper's latest capture. Most tests start from
 * ready(), take one good screenshot and then change the fake desktop to reach a refusal. The later
 * tests bound the image with maxSide and maxPixels and cut regions out with zoom, checking that
 * clicks on the smaller or zoomed image land on the matching screen point.
 */
#include <gtest/gtest.h>
#include <simdjson.h>
#include <spng.h>

#include <functional>
#include <memory>
#include <regex>

#include "support/refusal_of.h"
#include "support/rig.h"

namespace {

// Bundle id of the application the standard desktop runs and ready() approves.
const std::string kNotes = "com.example.notes";

// Sets up the standard desktop and approves kNotes, then returns the rig for chaining. The
// expectations below show what that desktop holds: display 1 at 1920x1080, the app as pid 42, and
// its window 10 at (100, 100, 800, 600).
Rig& ready(Rig& rig) {
  rig.standardDesktop();
  rig.grant({kNotes});
  return rig;
}

std::string screenshotLine(const std::string& app = kNotes, int id = 7) {
  // The app is pasted into the JSON unescaped, so it must need no escaping.
  return R"({"id":)" + std::to_string(id) + R"(,"op":"screenshot","app":")" + app + "\"}";
}

// The result of a screenshot response as its keys' raw JSON texts.
struct Shot {
  std::string id, app;
  int64_t width = 0, height = 0;
  std::string data;
  // Counts every key of the result, so a test can check that no extra key was sent.
  size_t keys = 0;
};

Shot parseShot(const std::string& response) {
  Shot shot;
  simdjson::dom::parser parser;
  simdjson::dom::object result;
  // A response without an object result, such as a refusal, yields the default Shot: keys 0, empty
  // strings and zero sizes.
  if (parser.parse(field(response, "result")).get(result)) return shot;
  for (auto [key, value] : result) {
    ++shot.keys;
    if (key == "screenshotId") shot.id = std::string(value.get_string().value());
    if (key == "app") shot.app = std::string(value.get_string().value());
    if (key == "width") shot.width = value.get_int64().value();
    if (key == "height") shot.height = value.get_int64().value();
    if (key == "data") shot.data = std::string(value.get_string().value());
  }
  return shot;
}

// Decodes standard base64. It stops at the first '=' and returns empty for any character outside
// the alphabet, so a malformed answer fails the comparisons instead of decoding to junk.
std::vector<uint8_t> unbase64(const std::string& text) {
  static const std::string alphabet =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::vector<uint8_t> out;
  uint32_t buffer = 0;
  int bits = 0;
  for (char c : text) {
    if (c == '=') break;
    const auto v = alphabet.find(c);
    if (v == std::string::npos) return {};
    // Each character adds 6 bits, and a byte is taken from the top as soon as 8 are pending. Two
    // characters give 12 bits: one byte out, with 4 bits left for the next character. Bits above
    // the pending ones may pile up in the unsigned buffer, but the uint8_t cast drops them.
    buffer = (buffer << 6) | static_cast<uint32_t>(v);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out.push_back(static_cast<uint8_t>(buffer >> bits));
    }
  }
  return out;
}

using Size = std::pair<int64_t, int64_t>;

// A PNG as a real decoder reads it: its size and RGBA pixels; (0, 0) when
// it does not decode.
struct Decoded {
  // (0, 0) marks a PNG that did not decode.
  Size size{0, 0};
  std::vector<uint8_t> rgba;
};

Decoded decoded(const std::vector<uint8_t>& png) {
  // The unique_ptr frees the libspng context on every return path.
  std::unique_ptr<spng_ctx, decltype(&spng_ctx_free)> ctx(spng_ctx_new(0), &spng_ctx_free);
  spng_set_png_buffer(ctx.get(), png.data(), png.size());
  size_t size = 0;
  // The RGBA8 output size is asked for first; any failure there or in the decode returns the empty
  // Decoded. A 200x100 image needs 200 * 100 * 4 = 80000 bytes.
  if (spng_decoded_image_size(ctx.get(), SPNG_FMT_RGBA8, &size)) return {};
  std::vector<uint8_t> pixels(size);
  if (spng_decode_image(ctx.get(), pixels.data(), size, SPNG_FMT_RGBA8, 0)) return {};
  spng_ihdr ihdr{};
  // Width and height are read from the header once the full decode has succeeded.
  spng_get_ihdr(ctx.get(), &ihdr);
  return {{ihdr.width, ihdr.height}, std::move(pixels)};
}

Size decodedSize(const std::vector<uint8_t>& png) { return decoded(png).size; }

TEST(Screenshot, AnswersAndRecordsTheCapture) {
  Rig rig;
  ready(rig);
  // A second app with its own window 20 shows that only the captured application's windows are
  // recorded.
  rig.desktop.addApp(7, "com.example.other", "Other");
  rig.desktop.addWindow(20, 7, Rect{0, 0, 200, 200});
  const std::string response = rig.request(screenshotLine());
  const Shot shot = parseShot(response);
  // Five keys: screenshotId, app, width, height and data, all checked below.
  EXPECT_EQ(shot.keys, 5u) << response;
  EXPECT_EQ(field(response, "id"), "7");
  EXPECT_EQ(shot.app, kNotes);
  // 1920x1080 is scaled by 0.75 so that the longer side is 1440, and 1080 * 0.75 = 810.
  EXPECT_EQ(shot.width, 1440);
  EXPECT_EQ(shot.height, 810);
  // Fresh ids are uppercase hexadecimal in 8-4-4-4-12 groups.
  EXPECT_TRUE(std::regex_match(shot.id, std::regex("[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-"
                                                   "[0-9A-F]{4}-[0-9A-F]{12}")))
      << shot.id;
  EXPECT_EQ(decodedSize(unbase64(shot.data)), (Size{1440, 810}));

  // The desktop was asked for the scaled size, on the chosen display, for the app's pid.
  ASSERT_EQ(rig.desktop.captures.size(), 1u);
  const CaptureRequest& asked = rig.desktop.captures[0];
  EXPECT_EQ(asked.display, 1u);
  EXPECT_EQ(asked.pid, 42);
  EXPECT_EQ(asked.bundleId, kNotes);
  EXPECT_EQ(asked.width, 1440);
  EXPECT_EQ(asked.height, 810);

  ASSERT_TRUE(rig.helper.latestCapture());
  const Capture& latest = *rig.helper.latestCapture();
  EXPECT_EQ(latest.id, shot.id);
  EXPECT_EQ(latest.app, kNotes);
  EXPECT_EQ(latest.pid, 42);
  EXPECT_EQ(latest.display, 1u);
  // The frame is the display's whole rectangle in screen points, not the image size.
  EXPECT_EQ(latest.frame, (Rect{0, 0, 1920, 1080}));
  EXPECT_EQ(latest.width, 1440);
  EXPECT_EQ(latest.height, 810);
  // Only the captured application's windows are recorded.
  EXPECT_EQ(latest.windows, (std::vector<WindowFrame>{{10, 42, {100, 100, 800, 600}}}));
}

TEST(Screenshot, ALargeDisplayGivesADecodablePngOfTheScaledSize) {
  Rig rig;
  rig.desktop.addDisplay(1, Rect{0, 0, 3840, 2160});
  rig.desktop.addApp(42, kNotes);
  rig.desktop.addWindow(10, 42, Rect{100, 100, 2000, 1500});
  rig.grant({kNotes});
  const Shot shot = parseShot(rig.request(screenshotLine()));
  // 3840x2160 scaled by 0.375 also gives 1440x810, and the PNG really decodes at that size.
  EXPECT_EQ(decodedSize(unbase64(shot.data)), (Size{1440, 810}));
  EXPECT_EQ(shot.width, 1440);
  EXPECT_EQ(shot.height, 810);
}

TEST(Screenshot, RecordsTheSizeAsDelivered) {
  Rig rig;
  ready(rig);
  // The fake hands back 1000x500 even though 1440x810 was asked for. The answer and the latest
  // capture both carry the delivered size, not the requested one.
  rig.desktop.deliveredSize = Size{1000, 500};
  const Shot shot = parseShot(rig.request(screenshotLine()));
  EXPECT_EQ(rig.desktop.captures.at(0).width, 1440);
  EXPECT_EQ(shot.width, 1000);
  EXPECT_EQ(shot.height, 500);
  EXPECT_EQ(decodedSize(unbase64(shot.data)), (Size{1000, 500}));
  EXPECT_EQ(rig.helper.latestCapture()->width, 1000);
  EXPECT_EQ(rig.helper.latestCapture()->height, 500);
}

TEST(Screenshot, EachCaptureHasAFreshIdAndOnlyTheLatestIsATarget) {
  Rig rig;
  ready(rig);
  const std::string first = rig.screenshot();
  const std::string second = rig.screenshot();
  ASSERT_FALSE(first.empty());
  ASSERT_FALSE(second.empty());
  EXPECT_NE(first, second);
  Request request;
  request.op = "click";
  request.screenshotId = first;
  // Only the latest screenshot id is accepted as a target, and the earlier one is stale. refusalOf
  // gives "" when target does not refuse.
  EXPECT_EQ(refusalOf([&] { rig.helper.target(request, false); }), "stale_screenshot");
  request.screenshotId = second;
  EXPECT_EQ(refusalOf([&] { rig.helper.target(request, false); }), "");
}

TEST(Screenshot, ChoosesTheDisplayOfTheFirstOrdinaryWindow) {
  Rig rig;
  rig.desktop.addDisplay(1, Rect{0, 0, 1920, 1080});
  rig.desktop.addDisplay(2, Rect{1920, 0, 1280, 1024});
  rig.desktop.addApp(42, kNotes);
  // In front: a panel (layer 3) on display 1, then the layer-0 window on display 2.
  rig.desktop.addWindow(11, 42, Rect{10, 10, 100, 100}).layer = 3;
  rig.desktop.addWindow(10, 42, Rect{2000, 100, 800, 600});
  rig.desktop.addWindow(12, 42, Rect{100, 100, 800, 600});
  rig.grant({kNotes});
  const Shot shot = parseShot(rig.request(screenshotLine()));
  // The layer-3 panel is skipped, so window 10 decides: x 2000 lies on display 2, which spans 1920
  // to 3200. Window 12 on display 1 comes later and does not count. At 1280x1024 the display fits
  // under 1440 and is not scaled.
  EXPECT_EQ(shot.width, 1280);
  EXPECT_EQ(shot.height, 1024);
  ASSERT_TRUE(rig.helper.latestCapture());
  EXPECT_EQ(rig.helper.latestCapture()->display, 2u);
  EXPECT_EQ(rig.helper.latestCapture()->frame, (Rect{1920, 0, 1280, 1024}));
}

TEST(Screenshot, NoVisibleWindow) {
  struct Case {
    const char* what;
    std::function<void(FakeDesktop&)> change;
  };
  const std::vector<Case> cases = {
      {"not running", [](FakeDesktop& d) { d.apps.clear(); }},
      {"running under other capitals",
       [](FakeDesktop& d) { d.apps[0].bundleId = "com.example.Notes"; }},
      {"no windows", [](FakeDesktop& d) { d.windows.clear(); }},
      {"only other layers", [](FakeDesktop& d) { d.windows[0].layer = 25; }},
      {"window without owner", [](FakeDesktop& d) { d.windows[0].owned = false; }},
      {"window on no display",
       [](FakeDesktop& d) {
         d.windows[0].bounds = Rect{5000, 0, 100, 100};
       }},
      {"no displays", [](FakeDesktop& d) { d.displays.clear(); }},
  };
  // Each case first takes a good screenshot, then changes the desktop so that the app has no
  // window to capture. Bundle ids compare case-sensitively. Windows on another layer (here 25),
  // windows without an owner, and windows off every display do not count. The refusal clears the
  // earlier capture, and captureImage ran only for the good screenshot.
  for (const auto& c : cases) {
    Rig rig;
    ready(rig);
    ASSERT_NE(rig.screenshot(), "");
    c.change(rig.desktop);
    EXPECT_EQ(field(rig.request(screenshotLine()), "error"), "\"no_visible_window\"") << c.what;
    EXPECT_FALSE(rig.helper.latestCapture()) << c.what;
    EXPECT_EQ(rig.desktop.callCount("captureImage"), 1u) << c.what;
  }
}

TEST(Screenshot, ANonRegularApplicationIsRefused) {
  Rig rig;
  ready(rig);
  rig.desktop.apps[0].regular = false;
  // A non-regular app is refused before any capture is attempted.
  EXPECT_EQ(field(rig.request(screenshotLine()), "error"), "\"app_not_regular\"");
  EXPECT_EQ(rig.desktop.callCount("captureImage"), 0u);
}

TEST(Screenshot, PngFailureAndSizeLimit) {
  struct Case {
    bool fails;
    std::optional<size_t> size;
    bool accepted;
  };
  for (const Case& c : std::vector<Case>{
           {true, std::nullopt, false}, {false, 9000000, true}, {false, 9000001, false}}) {
    Rig rig;
    ready(rig);
    rig.desktop.pngFails = c.fails;
    rig.desktop.pngSize = c.size;
    const std::string response = rig.request(screenshotLine());
    if (c.accepted) {
      // The base64 data decodes to exactly the PNG's byte count.
      EXPECT_EQ(unbase64(parseShot(response).data).size(), *c.size);
      EXPECT_TRUE(rig.helper.latestCapture());
    } else {
      EXPECT_EQ(field(response, "error"), "\"image_unavailable\"") << c.size.value_or(0);
      EXPECT_FALSE(rig.helper.latestCapture());
    }
  }
}

TEST(Screenshot, PlatformErrorsFailTheActionAndLeaveNoCapture) {
  for (bool inContent : {true, false}) {
    Rig rig;
    ready(rig);
    ASSERT_NE(rig.screenshot(), "");
    if (inContent) {
      rig.desktop.shareableError = "content unavailable";
    } else {
      rig.desktop.captureError = "capture failed";
    }
    EXPECT_EQ(field(rig.request(screenshotLine()), "error"), "\"desktop_action_failed\"");
    EXPECT_FALSE(rig.helper.latestCapture());
    // A content error stops before captureImage, so only the earlier screenshot's call is counted.
    // A capture error comes after that call, which makes two. Either way, encodePng ran only for
    // the earlier screenshot.
    EXPECT_EQ(rig.desktop.callCount("captureImage"), inContent ? 1u : 2u);
    EXPECT_EQ(rig.desktop.callCount("encodePng"), 1u);
  }
}

TEST(Screenshot, WindowsThatChangeDuringTheCaptureAreNotRecorded) {
  Rig rig;
  ready(rig);
  rig.desktop.addWindow(11, 42, Rect{1000, 100, 300, 300});
  rig.desktop.addWindow(12, 42, Rect{1400, 500, 300, 300});
  rig.desktop.duringCapture = [](FakeDesktop& d) {
    d.windows[0].bounds.x += 40;                                              // window 10 moves
    d.windows.erase(d.windows.begin() + 2);                                   // window 12 closes
    d.windows.insert(d.windows.begin(), FakeWindow{13, 42, {0, 0, 50, 50}});  // 13 opens
  };
  // Only windows whose frames match on both sides of the capture are recorded. Window 10 moved, 12
  // closed and 13 appeared, so window 11 alone remains.
  ASSERT_NE(rig.screenshot(), "");
  EXPECT_EQ(rig.helper.latestCapture()->windows,
            (std::vector<WindowFrame>{{11, 42, {1000, 100, 300, 300}}}));
}

TEST(Screenshot, ChecksAgainAfterEachWait) {
  // Approval withdrawn while the content is read: no image is asked for.
  {
    Rig rig;
    ready(rig);
    // The closed gate holds the fake inside its content read. post sends without waiting, poll
    // lets the helper reach the gate, and waitForArrival confirms it is there before approval is
    // withdrawn and the gate opened.
    rig.desktop.shareableGate.close();
    rig.post(screenshotLine());
    rig.poll();
    ASSERT_TRUE(rig.desktop.shareableGate.waitForArrival());
    rig.desktop.screenPermission = false;
    rig.desktop.shareableGate.open();
    EXPECT_EQ(field(rig.waitFor(1).at(0), "error"), "\"permission_missing\"");
    // The permission check after the wait refuses before any image is asked for.
    EXPECT_EQ(rig.desktop.callCount("captureImage"), 0u);
  }
  // Withdrawn while the image is made: the image is dropped unencoded.
  {
    Rig rig;
    ready(rig);
    // Accessibility approval is withdrawn during the capture. The image is dropped before
    // encoding, and no capture is recorded.
    rig.desktop.duringCapture = [](FakeDesktop& d) { d.accessibilityPermission = false; };
    EXPECT_EQ(field(rig.request(screenshotLine()), "error"), "\"permission_missing\"");
    EXPECT_EQ(rig.desktop.callCount("encodePng"), 0u);
    EXPECT_FALSE(rig.helper.latestCapture());
  }
}

TEST(Screenshot, WithoutAnAppTheRequestIsInvalid) {
  Rig rig;
  ready(rig);
  // The request decodes, so the refusal carries its own id.
  EXPECT_EQ(rig.request(R"({"id":4,"op":"screenshot"})"), R"({"error":"invalid_request","id":4})");
}

}  // namespace

TEST(Screenshot, MaxSideBoundsTheLongerSideOfEveryAnsweringScreenshot) {
  Rig rig;
  ready(rig);
  // The standard 1920x1080 display at most 720 wide.
  Shot shot = parseShot(rig.request(R"({"id":1,"op":"screenshot","app":"com.example.notes","maxSide":720})"));
  // maxSide 720 scales 1920x1080 by 0.375, giving 720x405.
  EXPECT_EQ((Size{shot.width, shot.height}), (Size{720, 405}));
  EXPECT_EQ(decodedSize(unbase64(shot.data)), (Size{720, 405}));
  // The pixels of the smaller image still name the same points: (150, 150)
  // is the point (400, 400), in the standard window.
  std::string answer = rig.request(R"({"id":2,"op":"click","screenshotId":")" + shot.id +
                                   R"(","x":150,"y":150,"maxSide":360})");
  // maxSide on the click bounds the screenshot its answer carries: 1080 * 360 / 1920 = 202.5 is
  // cut to 202.
  shot = parseShot(answer);
  ASSERT_EQ(rig.desktop.eventsOf(PostedEvent::Kind::mouse).size(), 2u) << answer;
  EXPECT_EQ(rig.desktop.eventsOf(PostedEvent::Kind::mouse)[0].mouse.point, (Point{400, 400}));
  EXPECT_EQ((Size{shot.width, shot.height}), (Size{360, 202}));
  // A larger bound than the default changes nothing; the default stays.
  answer = rig.request(R"({"id":3,"op":"activate_app","app":"com.example.notes","maxSide":1440})");
  EXPECT_EQ(parseShot(answer).width, 1440) << answer;
  // The bound holds for one request only: a later plain screenshot is back at 1440.
  EXPECT_EQ(parseShot(rig.request(screenshotLine())).width, 1440);
}

TEST(Screenshot, AMaxSideOutOfRangeIsRefusedBeforeAnything) {
  const std::vector<std::function<std::string(const std::string&, const std::string&)>> lines = {
      [](const std::string&, const std::string& side) {
        return R"({"id":1,"op":"screenshot","app":"com.example.notes","maxSide":)" + side + "}";
      },
      [](const std::string&, const std::string& side) {
        return R"({"id":1,"op":"activate_app","app":"com.example.notes","maxSide":)" + side + "}";
      },
      [](const std::string& shot, const std::string& side) {
        return R"({"id":1,"op":"click","x":300,"y":300,"screenshotId":")" + shot +
               R"(","maxSide":)" + side + "}";
      },
  };
  // Each bad maxSide, on each of three ops, is refused with the request's id before any event,
  // activation or second capture. 63 and 1441 are refused here, while 200, 360, 720 and 1440 pass
  // in the other tests.
  for (const std::string side : {"63", "1441", "0", "-720"}) {
    for (const auto& line : lines) {
      Rig rig;
      ready(rig);
      // The click line needs a current screenshot id, so each rig first takes one.
      const std::string shot = parseShot(rig.request(screenshotLine())).id;
      EXPECT_EQ(rig.request(line(shot, side)), R"({"error":"invalid_request","id":1})") << side;
      EXPECT_TRUE(rig.desktop.events.empty()) << side;
      EXPECT_EQ(rig.desktop.captures.size(), 1u) << side;  // only the good screenshot before
      EXPECT_EQ(rig.desktop.callCount("activate"), 0u) << side;
    }
  }
}

TEST(Screenshot, MaxPixelsBoundsWidthTimesHeightBesideMaxSide) {
  Rig rig;
  ready(rig);
  Shot shot = parseShot(
      rig.request(R"({"id":1,"op":"screenshot","app":"com.example.notes","maxPixels":100000})"));
  // With maxPixels 100000 the scale is the largest whose product fits, about 0.2196. 1920 * 0.2196
  // rounds down to 421 and 1080 * 0.2196 to 237, and 421 * 237 = 99777.
  EXPECT_EQ((Size{shot.width, shot.height}), (Size{421, 237}));
  EXPECT_EQ(decodedSize(unbase64(shot.data)), (Size{421, 237}));
  // Both bounds: the tighter one holds.
  shot = parseShot(rig.request(R"({"id":2,"op":"click","screenshotId":")" + shot.id +
                               R"(","x":150,"y":150,"maxSide":200,"maxPixels":100000})"));
  // maxSide 200 gives 200x112, which is 22400 pixels and well under 100000, so it is the tighter
  // bound.
  EXPECT_EQ((Size{shot.width, shot.height}), (Size{200, 112}));
  // (150, 150) of a 421-wide image is the point (684.1..., 683.5...).
  ASSERT_EQ(rig.desktop.eventsOf(PostedEvent::Kind::mouse).size(), 2u);
  // The click maps through the 421-wide image its id names, not through the bound given with it.
  EXPECT_NEAR(rig.desktop.eventsOf(PostedEvent::Kind::mouse)[0].mouse.point.x, 150 * 1920 / 421.0,
              1e-9);
  // Bad maxPixels values are refused alike by screenshot and activate_app, before any capture or
  // activation.
  for (const std::string pixels : {"4095", "2073601", "0", "-1"}) {
    for (const std::string op : {"screenshot", "activate_app"}) {
      Rig fresh;
      ready(fresh);
      EXPECT_EQ(fresh.request(R"({"id":1,"op":")" + op +
                              R"(","app":"com.example.notes","maxPixels":)" + pixels + "}"),
                R"({"error":"invalid_request","id":1})")
          << op << " " << pixels;
      EXPECT_TRUE(fresh.desktop.captures.empty());
      EXPECT_EQ(fresh.desktop.callCount("activate"), 0u);
    }
  }
}

std::string zoomLine(const std::string& shot, const std::string& rest) {
  // A zoom request with id 5; rest is spliced in as raw JSON members.
  return R"({"id":5,"op":"zoom","screenshotId":")" + shot + "\"," + rest + "}";
}

// The colour the fake desktop paints window 10 in.
bool isWindowTen(const uint8_t* p) { return p[0] == 144 && p[1] == 132 && p[2] == 200; }

TEST(Zoom, ShowsTheRegionAtTheScreensOwnResolutionAndMapsClicksThroughIt) {
  Rig rig;
  ready(rig);
  const std::string first = parseShot(rig.request(screenshotLine())).id;
  // Pixels (60, 60)..(210, 135) of the 1440x810 screenshot: the screen's
  // (80, 80)..(280, 180), across the window's corner at (100, 100).
  const std::string answer = rig.request(zoomLine(first, R"("x":60,"y":60,"width":150,"height":75)"));
  const Shot zoom = parseShot(answer);
  ASSERT_EQ(zoom.keys, 5u) << answer;
  EXPECT_NE(zoom.id, first);
  EXPECT_EQ(zoom.app, kNotes);
  // The 200x100 screen region comes back at 1:1, under a new id.
  EXPECT_EQ((Size{zoom.width, zoom.height}), (Size{200, 100}));
  // One fresh capture of the display at its own size, never a reused frame.
  ASSERT_EQ(rig.desktop.captures.size(), 2u);
  EXPECT_EQ((Size{rig.desktop.captures[1].width, rig.desktop.captures[1].height}),
            (Size{1920, 1080}));
  EXPECT_EQ(rig.desktop.captures[1].heldFrame, 0u);
  const Decoded image = decoded(unbase64(zoom.data));
  ASSERT_EQ(image.size, (Size{200, 100}));
  // Row-major RGBA: pixel (x, y) starts at byte (y * 200 + x) * 4.
  const auto at = [&](int64_t x, int64_t y) { return &image.rgba[size_t((y * 200 + x) * 4)]; };
  // 1:1: the window starts exactly 20 pixels in, each way.
  EXPECT_FALSE(isWindowTen(at(19, 50)));
  EXPECT_TRUE(isWindowTen(at(20, 50)));
  EXPECT_FALSE(isWindowTen(at(50, 19)));
  EXPECT_TRUE(isWindowTen(at(50, 20)));
  EXPECT_TRUE(isWindowTen(at(199, 99)));

  // A click on the zoom lands at region + (30, 40).
  const std::string click = rig.request(R"({"id":7,"op":"click","x":30,"y":40,"screenshotId":")" +
                                        zoom.id + "\"}");
  ASSERT_EQ(rig.desktop.eventsOf(PostedEvent::Kind::mouse).size(), 2u) << click;
  // That is (80 + 30, 80 + 40) on the screen.
  EXPECT_EQ(rig.desktop.eventsOf(PostedEvent::Kind::mouse)[0].mouse.point, (Point{110, 120}));
  // The id the zoom was taken from was spent by it.
  rig.request(zoomLine(parseShot(click).id, R"("x":60,"y":60,"width":150,"height":75)"));
  // After the newer zoom, the first screenshot id is refused as stale.
  EXPECT_EQ(field(rig.request(zoomLine(first, R"("x":60,"y":60,"width":150,"height":75)")), "error"),
            "\"stale_screenshot\"");
  // The zoom's pixel (10, 10) is outside the window: refused as any click there.
  const std::string again = parseShot(rig.request(screenshotLine())).id;
  const std::string zoom2 =
      parseShot(rig.request(zoomLine(again, R"("x":60,"y":60,"width":150,"height":75)"))).id;
  // Zoom pixel (10, 10) is screen point (90, 90), above and to the left of the window's corner at
  // (100, 100).
  EXPECT_EQ(field(rig.request(R"({"id":8,"op":"click","x":10,"y":10,"screenshotId":")" + zoom2 +
                              "\"}"),
                  "error"),
            "\"covered_window\"");
}

TEST(Zoom, AZoomOfAZoomAndTheBoundsOfItsAnswer) {
  Rig rig;
  ready(rig);
  const std::string first = parseShot(rig.request(screenshotLine())).id;
  Shot zoom = parseShot(rig.request(zoomLine(first, R"("x":75,"y":75,"width":600,"height":450)")));
  // Region (75, 75, 600, 450) of the 1440-wide image, times 4/3, is (100, 100, 800, 600). That is
  // exactly window 10, returned at 800x600.
  EXPECT_EQ((Size{zoom.width, zoom.height}), (Size{800, 600}));  // the window, 1:1
  zoom = parseShot(rig.request(zoomLine(zoom.id, R"("x":100,"y":100,"width":50,"height":20)")));
  // The second zoom is cut from the first at 1:1: its (100, 100) is screen point (200, 200), and a
  // 50x20 region stays 50x20.
  EXPECT_EQ((Size{zoom.width, zoom.height}), (Size{50, 20}));
  rig.request(R"({"id":9,"op":"click","x":0,"y":0,"screenshotId":")" + zoom.id + "\"}");
  ASSERT_EQ(rig.desktop.eventsOf(PostedEvent::Kind::mouse).size(), 2u);
  EXPECT_EQ(rig.desktop.eventsOf(PostedEvent::Kind::mouse)[0].mouse.point, (Point{200, 200}));

  // The whole screenshot at 1:1 would be 1920 wide: maxSide and maxPixels
  // bound it as any screenshot.
  const std::string shot = parseShot(rig.request(screenshotLine())).id;
  zoom = parseShot(rig.request(zoomLine(shot, R"("x":0,"y":0,"width":1440,"height":810)")));
  // A full-image region is the whole 1920x1080 screen at 1:1, and the default bound brings it back
  // to 1440x810.
  EXPECT_EQ((Size{zoom.width, zoom.height}), (Size{1440, 810}));
  zoom = parseShot(
      rig.request(zoomLine(zoom.id, R"("x":0,"y":0,"width":1440,"height":810,"maxPixels":40000)")));
  // maxPixels 40000 bounds the product. The exact size is not fixed here; the test checks only
  // that the PNG matches it.
  EXPECT_LE(zoom.width * zoom.height, 40000);
  EXPECT_EQ(decodedSize(unbase64(zoom.data)), (Size{zoom.width, zoom.height}));
}

TEST(Zoom, RefusedBeforeAnyCapture) {
  struct Case {
    std::string rest;  // after the screenshot id; "stale" names another
    std::string error;
  };
  // invalid_request comes from a missing field or an out-of-range bound. out_of_bounds comes from
  // a region running past the 1440x810 image (1431 + 10 = 1441, 801 + 10 = 811), a negative
  // corner, or a size that is not positive. stale_screenshot comes from an id other than the
  // latest.
  const std::vector<Case> cases = {
      {R"("x":0,"y":0,"width":10)", "invalid_request"},
      {R"("y":0,"width":10,"height":10)", "invalid_request"},
      {R"("x":0,"y":0,"width":10,"height":10,"maxPixels":10)", "invalid_request"},
      {R"("x":0,"y":0,"width":10,"height":10,"maxSide":2000)", "invalid_request"},
      {R"("x":1431,"y":0,"width":10,"height":10)", "out_of_bounds"},
      {R"("x":0,"y":801,"width":10,"height":10)", "out_of_bounds"},
      {R"("x":-1,"y":0,"width":10,"height":10)", "out_of_bounds"},
      {R"("x":0,"y":0,"width":0,"height":10)", "out_of_bounds"},
      {R"("x":0,"y":0,"width":10,"height":-5)", "out_of_bounds"},
      {"stale", "stale_screenshot"},
  };
  for (const auto& c : cases) {
    Rig rig;
    ready(rig);
    const std::string shot = parseShot(rig.request(screenshotLine())).id;
    const std::string line =
        c.rest == "stale"
            ? zoomLine("00000000-0000-0000-0000-000000000000", R"("x":0,"y":0,"width":1,"height":1)")
            : zoomLine(shot, c.rest);
    EXPECT_EQ(rig.request(line), R"({"error":")" + c.error + R"(","id":5})") << c.rest;
    // Only the first screenshot's capture happened.
    EXPECT_EQ(rig.desktop.captures.size(), 1u) << c.rest;
    // A refusal clears the latest screenshot, as every operation's does.
    EXPECT_FALSE(rig.helper.latestCapture()) << c.rest;
  }
  // Without any screenshot yet.
  Rig rig;
  ready(rig);
  // With no screenshot at all, any id is stale and nothing is captured.
  EXPECT_EQ(field(rig.request(zoomLine("X", R"("x":0,"y":0,"width":1,"height":1)")), "error"),
            "\"stale_screenshot\"");
  EXPECT_TRUE(rig.desktop.captures.empty());
}

TEST(Zoom, RunsTheScreenshotsChecksAndFailsClosed) {
  {
    // The display changed size since the screenshot the region names.
    Rig rig;
    ready(rig);
    const std::string shot = parseShot(rig.request(screenshotLine())).id;
    // The display now measures 1280x1024 instead of the 1920x1080 the screenshot was taken at.
    rig.desktop.displays[0].frame = Rect{0, 0, 1280, 1024};
    EXPECT_EQ(field(rig.request(zoomLine(shot, R"("x":0,"y":0,"width":10,"height":10)")), "error"),
              "\"display_changed\"");
    EXPECT_FALSE(rig.helper.latestCapture());
  }
  {
    // Approval withdrawn while the zoom captures.
    Rig rig;
    ready(rig);
    const std::string shot = parseShot(rig.request(screenshotLine())).id;
    rig.desktop.duringCapture = [](FakeDesktop& d) { d.accessibilityPermission = false; };
    EXPECT_EQ(field(rig.request(zoomLine(shot, R"("x":0,"y":0,"width":10,"height":10)")), "error"),
              "\"permission_missing\"");
    EXPECT_EQ(rig.desktop.callCount("encodePng"), 1u);  // the screenshot's only
    EXPECT_FALSE(rig.helper.latestCapture());
  }
  {
    // A picture of another size than asked for: the cut would be elsewhere.
    Rig rig;
    ready(rig);
    const std::string shot = parseShot(rig.request(screenshotLine())).id;
    // The fake returns 1280x720 where the zoom asks for the display's full 1920x1080.
    rig.desktop.deliveredSize = std::make_pair(int64_t{1280}, int64_t{720});
    EXPECT_EQ(field(rig.request(zoomLine(shot, R"("x":0,"y":0,"width":10,"height":10)")), "error"),
              "\"image_unavailable\"");
    EXPECT_FALSE(rig.helper.latestCapture());
  }
}
