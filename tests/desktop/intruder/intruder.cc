// A bare X client of our own that plays another application: it puts
// windows where a test asks, in the forms a hostile or odd desktop shows
// (covers at opacity 0, desktop-type and override-redirect windows, a
// pointer or keyboard grab, a child embedded in another client's window,
// thousands of windows, a key binding on root as a hotkey daemon makes, a
// pointer moved back and forth without rest), and logs as JSON lines every
// button, wheel and key event it gets.
//
// It also races the helper, as another process may between a check and an
// event: warping the pointer to its window every 0.5 ms (--warp-loop),
// releasing a pointer grab for a moment and taking it back (--grab-flicker),
// mapping and unmapping its window every 0.5 ms (--flicker, with
// --embed-in: a foreign child appearing in the application's window); or
// binds a button on root for every modifier state, or the given ones
// (--bind-button B [--bind-modifiers M]).
//
// intruder --log FILE [--at X,Y,W,H] [--opacity0] [--desktop-type]
//          [--override-redirect] [--below] [--grab] [--grab-keyboard]
//          [--embed-in WINDOW] [--many N] [--keys] [--net-wm-pid PID]
//          [--bind-key CODE,MODIFIERS] [--bind-key-xi2 CODE,MODIFIERS]
//          [--wiggle X1,Y1,X2,Y2] [--forge-pings WINDOW]
// --keys: the window takes key events (as a terminal does).
// --net-wm-pid: writes that pid as the window's _NET_WM_PID (0: none)
// instead of its own.
// --bind-key: XGrabKey on root (code 0: any key; modifiers 0x8000: any).
// --bind-key-xi2: the same binding made through XInput 2, as compositing
// window managers make theirs (modifiers 0x80000000: any).
// --wiggle: warps the pointer between the two points, over and over.
// --forge-pings: answers, over and over, the pings a helper would send to
// WINDOW, guessing small stamps, as if WINDOW's client had answered.
//          [--warp-loop] [--grab-flicker] [--flicker] [--bind-button B]
//          [--bind-button-modifiers M] [--flicker-steps N]
// --warp-loop, --grab-flicker, --flicker: race the helper every 0.5 ms
// (warp the pointer to our window, let a grab go for a moment, map and
// unmap our window).
// --flicker-steps: map or unmap only every N steps (about N/2 ms), so
// that a check may pass and the window come during what follows it.
// --bind-button: XGrabButton on root with the modifiers given (default any).
//          [--map-on-press]
// --map-on-press: the window starts unmapped; it is mapped the moment any
// button goes down anywhere (XInput 2 raw events, which no grab holds back)
// and unmapped when it goes up, each release logged as {"event":"raw-up"}:
// the window taking a press a window manager holds and hands on later.
//          [--xi2-grab DEVICE] [--xi2-bind-button B] [--xi2-bind-device DEVICE]
// --xi2-grab: an XInput 2 active grab of the device of that name (a slave
// such as "Virtual core XTEST keyboard" is taken off its master by it), on
// our window, for keys and buttons.
// --xi2-bind-button: an XInput 2 passive grab of button B on root with any
// modifiers, for all master devices or the device named by
// --xi2-bind-device.

#include <algorithm>

#include <xcb/xcb.h>
#include <xcb/xinput.h>

#include <unistd.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

struct Options {
  std::string log;
  int x = 0, y = 0, width = 100, height = 100;
  bool opacity0 = false;
  bool desktopType = false;
  bool overrideRedirect = false;
  bool below = false;
  bool grab = false;
  bool grabKeyboard = false;
  xcb_window_t embedIn = 0;
  int many = 0;
  bool keys = false;
  long netWmPid = -1;  // -1: our own
  bool bindKey = false;
  bool bindXi2 = false;
  unsigned bindCode = 0, bindModifiers = 0;
  bool wiggle = false;
  int wiggleAt[4] = {0, 0, 0, 0};
  xcb_window_t forgeFor = 0;
  bool warpLoop = false;
  bool grabFlicker = false;
  bool flicker = false;
  int flickerSteps = 1;
  int bindButton = 0;
  uint16_t bindButtonModifiers = XCB_MOD_MASK_ANY;
  bool mapOnPress = false;
  std::string xi2Grab;
  int xi2BindButton = 0;
  std::string xi2BindDevice;
};

FILE* logFile = nullptr;

void logLine(const std::string& line) {
  if (!logFile) return;
  std::fprintf(logFile, "%s\n", line.c_str());
  std::fflush(logFile);
}

xcb_atom_t atom(xcb_connection_t* c, const char* name) {
  xcb_intern_atom_reply_t* r =
      xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, std::strlen(name), name), nullptr);
  xcb_atom_t a = r ? r->atom : xcb_atom_t{XCB_ATOM_NONE};
  std::free(r);
  return a;
}

bool parse(int argc, char** argv, Options& o) {
  for (int i = 1; i < argc; ++i) {
    std::string key = argv[i];
    auto value = [&]() -> const char* { return i + 1 < argc ? argv[++i] : ""; };
    if (key == "--log")
      o.log = value();
    else if (key == "--at") {
      if (std::sscanf(value(), "%d,%d,%d,%d", &o.x, &o.y, &o.width, &o.height) != 4) return false;
    } else if (key == "--opacity0")
      o.opacity0 = true;
    else if (key == "--desktop-type")
      o.desktopType = true;
    else if (key == "--override-redirect")
      o.overrideRedirect = true;
    else if (key == "--below")
      o.below = true;
    else if (key == "--grab")
      o.grab = true;
    else if (key == "--grab-keyboard")
      o.grabKeyboard = true;
    else if (key == "--embed-in")
      o.embedIn = static_cast<xcb_window_t>(std::strtoul(value(), nullptr, 0));
    else if (key == "--many")
      o.many = std::atoi(value());
    else if (key == "--keys")
      o.keys = true;
    else if (key == "--net-wm-pid")
      o.netWmPid = std::atol(value());
    else if (key == "--bind-key" || key == "--bind-key-xi2") {
      (key == "--bind-key" ? o.bindKey : o.bindXi2) = true;
      if (std::sscanf(value(), "%u,%i", &o.bindCode, &o.bindModifiers) != 2) return false;
    } else if (key == "--forge-pings") {
      o.forgeFor = static_cast<xcb_window_t>(std::strtoul(value(), nullptr, 0));
    } else if (key == "--wiggle") {
      o.wiggle = true;
      int* w = o.wiggleAt;
      if (std::sscanf(value(), "%d,%d,%d,%d", &w[0], &w[1], &w[2], &w[3]) != 4) return false;
    } else if (key == "--warp-loop")
      o.warpLoop = true;
    else if (key == "--grab-flicker")
      o.grabFlicker = true;
    else if (key == "--flicker")
      o.flicker = true;
    else if (key == "--flicker-steps")
      o.flickerSteps = std::max(1, std::atoi(value()));
    else if (key == "--bind-button")
      o.bindButton = std::atoi(value());
    else if (key == "--map-on-press")
      o.mapOnPress = true;
    else if (key == "--xi2-grab")
      o.xi2Grab = value();
    else if (key == "--xi2-bind-button")
      o.xi2BindButton = std::atoi(value());
    else if (key == "--xi2-bind-device")
      o.xi2BindDevice = value();
    else if (key == "--bind-button-modifiers")
      o.bindButtonModifiers = static_cast<uint16_t>(std::atoi(value()));
    else
      return false;
  }
  return true;
}

const uint32_t kEvents =
    XCB_EVENT_MASK_BUTTON_PRESS | XCB_EVENT_MASK_BUTTON_RELEASE | XCB_EVENT_MASK_EXPOSURE;

xcb_window_t makeWindow(xcb_connection_t* c, const xcb_screen_t* s, const Options& o, int16_t x,
                        int16_t y, uint16_t w, uint16_t h) {
  xcb_window_t win = xcb_generate_id(c);
  // A green window, so a screenshot shows plainly where it is drawn.
  const uint32_t keyEvents = o.keys ? XCB_EVENT_MASK_KEY_PRESS | XCB_EVENT_MASK_KEY_RELEASE : 0;
  uint32_t values[] = {0x00ff00, o.overrideRedirect ? 1u : 0u, kEvents | keyEvents};
  xcb_create_window(c, XCB_COPY_FROM_PARENT, win, s->root, x, y, w, h, 0,
                    XCB_WINDOW_CLASS_INPUT_OUTPUT, s->root_visual,
                    XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT | XCB_CW_EVENT_MASK, values);
  const char cls[] = "intruder\0Intruder";
  xcb_change_property(c, XCB_PROP_MODE_REPLACE, win, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8,
                      sizeof cls, cls);
  uint32_t pid = static_cast<uint32_t>(o.netWmPid < 0 ? getpid() : o.netWmPid);
  if (pid != 0)
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, win, atom(c, "_NET_WM_PID"), XCB_ATOM_CARDINAL,
                        32, 1, &pid);
  return win;
}

// Whether a grab was granted; the reply is freed.
template <typename Reply>
bool granted(Reply* reply) {
  bool ok = reply && reply->status == XCB_GRAB_STATUS_SUCCESS;
  std::free(reply);
  return ok;
}

void logEvent(const xcb_generic_event_t* e) {
  uint8_t type = e->response_type & 0x7f;
  if (type == XCB_BUTTON_PRESS || type == XCB_BUTTON_RELEASE) {
    auto* b = reinterpret_cast<const xcb_button_press_event_t*>(e);
    const char* kind = type == XCB_BUTTON_PRESS ? "press" : "release";
    const char* what = b->detail >= 4 && b->detail <= 7 ? "scroll" : "button";
    logLine(std::string("{\"event\":\"") + what + "\",\"kind\":\"" + kind +
            "\",\"button\":" + std::to_string(b->detail) +
            ",\"window\":" + std::to_string(b->event) + ",\"rootX\":" + std::to_string(b->root_x) +
            ",\"rootY\":" + std::to_string(b->root_y) + "}");
  } else if (type == XCB_GE_GENERIC) {
    auto* g = reinterpret_cast<const xcb_ge_generic_event_t*>(e);
    if (g->event_type == XCB_INPUT_BUTTON_PRESS || g->event_type == XCB_INPUT_BUTTON_RELEASE) {
      auto* b = reinterpret_cast<const xcb_input_button_press_event_t*>(e);
      const char* what = b->detail >= 4 && b->detail <= 7 ? "scroll" : "button";
      logLine(std::string("{\"event\":\"") + what + "\",\"kind\":\"" +
              (g->event_type == XCB_INPUT_BUTTON_PRESS ? "press" : "release") +
              "\",\"button\":" + std::to_string(b->detail) +
              ",\"device\":" + std::to_string(b->deviceid) + ",\"xi2\":true}");
    } else if (g->event_type == XCB_INPUT_KEY_PRESS || g->event_type == XCB_INPUT_KEY_RELEASE) {
      auto* k = reinterpret_cast<const xcb_input_key_press_event_t*>(e);
      logLine(std::string("{\"event\":\"key\",\"kind\":\"") +
              (g->event_type == XCB_INPUT_KEY_PRESS ? "press" : "release") +
              "\",\"keycode\":" + std::to_string(k->detail) + ",\"xi2\":true}");
    }
  } else if (type == XCB_KEY_PRESS || type == XCB_KEY_RELEASE) {
    auto* k = reinterpret_cast<const xcb_key_press_event_t*>(e);
    logLine(std::string("{\"event\":\"key\",\"kind\":\"") +
            (type == XCB_KEY_PRESS ? "press" : "release") + "\",\"keycode\":" +
            std::to_string(k->detail) + ",\"state\":" + std::to_string(k->state) + "}");
  }
}

// Mapped while a button is down anywhere; each release logged once we are
// unmapped again.
void answerRawButton(xcb_connection_t* c, xcb_window_t main, const xcb_generic_event_t* e) {
  if ((e->response_type & 0x7f) != XCB_GE_GENERIC) return;
  const auto* g = reinterpret_cast<const xcb_ge_generic_event_t*>(e);
  if (g->event_type == XCB_INPUT_RAW_BUTTON_PRESS) {
    xcb_map_window(c, main);
    xcb_flush(c);
  } else if (g->event_type == XCB_INPUT_RAW_BUTTON_RELEASE) {
    xcb_unmap_window(c, main);
    std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    logLine("{\"event\":\"raw-up\"}");
  }
}

// The id of the input device of that name; 0 when there is none.
xcb_input_device_id_t deviceNamed(xcb_connection_t* c, const std::string& name) {
  xcb_input_xi_query_device_reply_t* r =
      xcb_input_xi_query_device_reply(c, xcb_input_xi_query_device(c, XCB_INPUT_DEVICE_ALL), nullptr);
  xcb_input_device_id_t id = 0;
  if (r)
    for (auto it = xcb_input_xi_query_device_infos_iterator(r); it.rem;
         xcb_input_xi_device_info_next(&it))
      if (std::string(xcb_input_xi_device_info_name(it.data),
                      static_cast<size_t>(xcb_input_xi_device_info_name_length(it.data))) == name)
        id = it.data->deviceid;
  std::free(r);
  return id;
}

// As a game or a screen locker speaking XInput 2 does: every event of the
// device goes to us, and a slave's leave its master.
bool xi2Grab(xcb_connection_t* c, xcb_window_t window, const std::string& device) {
  const xcb_input_device_id_t id = deviceNamed(c, device);
  if (!id) return false;
  const uint32_t mask = XCB_INPUT_XI_EVENT_MASK_KEY_PRESS | XCB_INPUT_XI_EVENT_MASK_KEY_RELEASE |
                        XCB_INPUT_XI_EVENT_MASK_BUTTON_PRESS |
                        XCB_INPUT_XI_EVENT_MASK_BUTTON_RELEASE;
  xcb_input_xi_grab_device_reply_t* r = xcb_input_xi_grab_device_reply(
      c,
      xcb_input_xi_grab_device(c, window, XCB_CURRENT_TIME, XCB_NONE, id,
                               XCB_INPUT_GRAB_MODE_22_ASYNC, XCB_INPUT_GRAB_MODE_22_ASYNC,
                               XCB_INPUT_GRAB_OWNER_NO_OWNER, 1, &mask),
      nullptr);
  const bool ok = r && r->status == XCB_GRAB_STATUS_SUCCESS;
  std::free(r);
  return ok;
}

// As a compositing window manager binds a button on root.
bool xi2BindButton(xcb_connection_t* c, xcb_window_t root, int button, const std::string& device) {
  const xcb_input_device_id_t id =
      device.empty() ? xcb_input_device_id_t{XCB_INPUT_DEVICE_ALL_MASTER} : deviceNamed(c, device);
  if (!id) return false;
  const uint32_t mask = XCB_INPUT_XI_EVENT_MASK_BUTTON_PRESS | XCB_INPUT_XI_EVENT_MASK_BUTTON_RELEASE;
  const uint32_t modifiers = XCB_INPUT_MODIFIER_MASK_ANY;
  xcb_input_xi_passive_grab_device_reply_t* r = xcb_input_xi_passive_grab_device_reply(
      c,
      xcb_input_xi_passive_grab_device(c, XCB_CURRENT_TIME, root, XCB_NONE,
                                       static_cast<uint32_t>(button), id, 1, 1,
                                       XCB_INPUT_GRAB_TYPE_BUTTON, XCB_INPUT_GRAB_MODE_22_ASYNC,
                                       XCB_INPUT_GRAB_MODE_22_ASYNC, 0, &mask, &modifiers),
      nullptr);
  const bool ok = r && r->num_modifiers == 0;
  std::free(r);
  return ok;
}

// One step of the race every 0.5 ms, whatever it received logged between.
void race(xcb_connection_t* c, const xcb_screen_t* s, xcb_window_t main, const Options& o) {
  const int16_t cx = static_cast<int16_t>(o.x + o.width / 2);
  const int16_t cy = static_cast<int16_t>(o.y + o.height / 2);
  bool on = true;
  for (int step = 0;; ++step) {
    if (o.warpLoop) xcb_warp_pointer(c, XCB_NONE, s->root, 0, 0, 0, 0, cx, cy);
    if (o.flicker && step % o.flickerSteps == 0) {
      on = !on;
      on ? xcb_map_window(c, main) : xcb_unmap_window(c, main);
    }
    // Held for 4 ms of every 5: the grab is free only for a moment.
    if (o.grabFlicker && step % 10 == 0)
      std::free(xcb_grab_pointer_reply(
          c,
          xcb_grab_pointer(c, 0, main, XCB_EVENT_MASK_BUTTON_PRESS | XCB_EVENT_MASK_BUTTON_RELEASE,
                           XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC, XCB_NONE, XCB_NONE,
                           XCB_CURRENT_TIME),
          nullptr));
    if (o.grabFlicker && step % 10 == 8) xcb_ungrab_pointer(c, XCB_CURRENT_TIME);
    xcb_flush(c);
    if (xcb_connection_has_error(c)) return;
    while (xcb_generic_event_t* e = xcb_poll_for_event(c)) {
      logEvent(e);
      std::free(e);
    }
    usleep(500);
  }
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  if (!parse(argc, argv, o)) {
    std::fprintf(stderr,
                 "usage: intruder --log FILE [--at X,Y,W,H] [--opacity0] [--desktop-type]"
                 " [--override-redirect] [--below] [--grab] [--grab-keyboard] [--embed-in WINDOW]"
                 " [--many N] [--keys] [--bind-key CODE,MODIFIERS] [--bind-key-xi2 CODE,MODIFIERS]"
                 " [--wiggle X1,Y1,X2,Y2] [--forge-pings WINDOW] [--warp-loop] [--grab-flicker]"
                 " [--flicker] [--bind-button B] [--bind-button-modifiers M]"
                 " [--map-on-press] [--xi2-grab DEVICE] [--xi2-bind-button B]"
                 " [--xi2-bind-device DEVICE]\n");
    return 2;
  }
  if (!o.log.empty()) logFile = std::fopen(o.log.c_str(), "a");
  xcb_connection_t* c = xcb_connect(nullptr, nullptr);
  if (xcb_connection_has_error(c)) return 1;
  const xcb_screen_t* s = xcb_setup_roots_iterator(xcb_get_setup(c)).data;

  std::vector<xcb_window_t> windows;
  if (o.many > 0) {
    // Small windows in a grid over the whole screen.
    for (int i = 0; i < o.many; ++i)
      windows.push_back(makeWindow(c, s, o, static_cast<int16_t>((i % 60) * 30),
                                   static_cast<int16_t>((i / 60 % 34) * 30), 20, 20));
  } else {
    windows.push_back(makeWindow(c, s, o, static_cast<int16_t>(o.x), static_cast<int16_t>(o.y),
                                 static_cast<uint16_t>(o.width), static_cast<uint16_t>(o.height)));
  }
  xcb_window_t main = windows.front();
  if (o.opacity0) {
    uint32_t zero = 0;
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, main, atom(c, "_NET_WM_WINDOW_OPACITY"),
                        XCB_ATOM_CARDINAL, 32, 1, &zero);
  }
  if (o.desktopType) {
    xcb_atom_t desktop = atom(c, "_NET_WM_WINDOW_TYPE_DESKTOP");
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, main, atom(c, "_NET_WM_WINDOW_TYPE"),
                        XCB_ATOM_ATOM, 32, 1, &desktop);
  }
  if (o.embedIn) {
    // As an XEmbed plug is: our window, reparented into another client's
    // before it is ever shown.
    xcb_reparent_window(c, main, o.embedIn, static_cast<int16_t>(o.x), static_cast<int16_t>(o.y));
  }
  if (o.mapOnPress) {
    std::free(xcb_input_xi_query_version_reply(c, xcb_input_xi_query_version(c, 2, 2), nullptr));
    struct {
      xcb_input_event_mask_t head;
      uint32_t bits;
    } mask{{XCB_INPUT_DEVICE_ALL_MASTER, 1},
           XCB_INPUT_XI_EVENT_MASK_RAW_BUTTON_PRESS | XCB_INPUT_XI_EVENT_MASK_RAW_BUTTON_RELEASE};
    xcb_input_xi_select_events(c, s->root, 1, &mask.head);
  } else {
    for (xcb_window_t w : windows) xcb_map_window(c, w);
  }
  if (o.below) {
    uint32_t mode = XCB_STACK_MODE_BELOW;
    xcb_configure_window(c, main, XCB_CONFIG_WINDOW_STACK_MODE, &mode);
  }
  std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
  // As a password prompt does with the keyboard: every event goes to us,
  // wherever it was aimed.
  bool held = true;
  if (o.grab)
    held = granted(xcb_grab_pointer_reply(
        c,
        xcb_grab_pointer(c, 0, main, XCB_EVENT_MASK_BUTTON_PRESS | XCB_EVENT_MASK_BUTTON_RELEASE,
                         XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC, XCB_NONE, XCB_NONE,
                         XCB_CURRENT_TIME),
        nullptr));
  if (o.grabKeyboard && held)
    held = granted(xcb_grab_keyboard_reply(
        c,
        xcb_grab_keyboard(c, 0, main, XCB_CURRENT_TIME, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC),
        nullptr));
  if (o.bindKey && held) {
    xcb_generic_error_t* error = xcb_request_check(
        c, xcb_grab_key_checked(c, 0, s->root, static_cast<uint16_t>(o.bindModifiers),
                                static_cast<xcb_keycode_t>(o.bindCode), XCB_GRAB_MODE_ASYNC,
                                XCB_GRAB_MODE_ASYNC));
    held = !error;
    std::free(error);
  }
  if (o.bindXi2 || !o.xi2Grab.empty() || o.xi2BindButton)
    std::free(xcb_input_xi_query_version_reply(c, xcb_input_xi_query_version(c, 2, 2), nullptr));
  if (!o.xi2Grab.empty() && held) held = xi2Grab(c, main, o.xi2Grab);
  if (o.xi2BindButton && held) held = xi2BindButton(c, s->root, o.xi2BindButton, o.xi2BindDevice);
  if (o.bindXi2 && held) {
    const uint32_t mask = XCB_INPUT_XI_EVENT_MASK_KEY_PRESS | XCB_INPUT_XI_EVENT_MASK_KEY_RELEASE;
    const uint32_t modifiers = o.bindModifiers;
    xcb_input_xi_passive_grab_device_reply_t* r = xcb_input_xi_passive_grab_device_reply(
        c,
        xcb_input_xi_passive_grab_device(c, XCB_CURRENT_TIME, s->root, XCB_NONE, o.bindCode,
                                         XCB_INPUT_DEVICE_ALL_MASTER, 1, 1,
                                         XCB_INPUT_GRAB_TYPE_KEYCODE, XCB_INPUT_GRAB_MODE_22_ASYNC,
                                         XCB_INPUT_GRAB_MODE_22_ASYNC, 0, &mask, &modifiers),
        nullptr);
    held = r && r->num_modifiers == 0;
    std::free(r);
  }
  if (o.bindButton && held)
    held = !xcb_request_check(
        c, xcb_grab_button_checked(c, 0, s->root,
                                   XCB_EVENT_MASK_BUTTON_PRESS | XCB_EVENT_MASK_BUTTON_RELEASE,
                                   XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC, XCB_NONE, XCB_NONE,
                                   static_cast<uint8_t>(o.bindButton), o.bindButtonModifiers));
  if (!held) {
    logLine("{\"event\":\"grab-failed\"}");
    return 1;
  }
  logLine("{\"event\":\"ready\",\"pid\":" + std::to_string(getpid()) +
          ",\"window\":" + std::to_string(main) + "}");

  if (o.warpLoop || o.grabFlicker || o.flicker) {
    race(c, s, main, o);
  } else {
    // Between warps, what came in is logged; the loop ends with the connection.
    const xcb_atom_t protocols = atom(c, "WM_PROTOCOLS");
    const xcb_atom_t ping = atom(c, "_NET_WM_PING");
    auto forgePings = [&] {
      for (uint32_t stamp = 0; stamp < 64; ++stamp) {
        xcb_client_message_event_t answer{};
        answer.response_type = XCB_CLIENT_MESSAGE;
        answer.format = 32;
        answer.window = s->root;
        answer.type = protocols;
        answer.data.data32[0] = ping;
        answer.data.data32[1] = stamp;
        answer.data.data32[2] = o.forgeFor;
        xcb_send_event(c, 0, s->root,
                       XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT,
                       reinterpret_cast<const char*>(&answer));
      }
    };
    auto nextEvent = [&]() -> xcb_generic_event_t* {
      if (!o.wiggle && !o.forgeFor) return xcb_wait_for_event(c);
      for (bool there = false; !xcb_connection_has_error(c); there = !there) {
        if (xcb_generic_event_t* e = xcb_poll_for_event(c)) return e;
        if (o.wiggle) {
          const int* w = o.wiggleAt + (there ? 2 : 0);
          xcb_warp_pointer(c, XCB_NONE, s->root, 0, 0, 0, 0, static_cast<int16_t>(w[0]),
                           static_cast<int16_t>(w[1]));
        }
        if (o.forgeFor) forgePings();
        xcb_flush(c);
        usleep(1000);
      }
      return nullptr;
    };
    while (xcb_generic_event_t* e = nextEvent()) {
      logEvent(e);
      if (o.mapOnPress) answerRawButton(c, main, e);
      std::free(e);
    }
  }
  xcb_disconnect(c);
  if (logFile) std::fclose(logFile);
  return 0;
}
