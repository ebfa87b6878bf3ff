// A bare X client of our own that draws late, as a slow application does:
// its window is mapped at once, with no background (the server paints
// nothing there), and filled with its colour only after a delay. A click
// into it opens a second window, a dialog, that also draws only after a
// delay. It logs, as JSON lines, when it started and what it has drawn.
//
// late_painter --log FILE --id ID [--at X,Y,W,H] [--paint-after MS]
//              [--dialog-paint-after MS]
// --id: the window class (and so the application's identifier).
// Main window red (0xcc2222), dialog blue (0x2222cc).

#include <poll.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

namespace {

using Clock = std::chrono::steady_clock;

struct Options {
  std::string log;
  std::string id = "dev.desktophelper.LatePainter";
  int x = 200, y = 150, width = 400, height = 300;
  int paintAfter = 1500;        // ms
  int dialogPaintAfter = 1200;  // ms
};

FILE* logFile = nullptr;

void writeLine(const std::string& line) {
  if (!logFile) return;
  std::fprintf(logFile, "%s\n", line.c_str());
  std::fflush(logFile);
}

xcb_atom_t atom(xcb_connection_t* c, const char* name) {
  xcb_intern_atom_reply_t* r =
      xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, std::strlen(name), name), nullptr);
  xcb_atom_t a = r ? r->atom : XCB_NONE;
  std::free(r);
  return a;
}

// A window that draws when it is due: red or blue, once its time has come.
struct LateWindow {
  xcb_window_t id = 0;
  uint32_t colour = 0;
  int width = 0, height = 0;
  std::optional<Clock::time_point> due;  // from its map on
  bool painted = false;
  const char* name = "";
};

xcb_window_t createWindow(xcb_connection_t* c, const xcb_screen_t* s, const Options& o,
                          const std::string& title, int x, int y, int w, int h) {
  xcb_window_t window = xcb_generate_id(c);
  const uint32_t values[] = {XCB_BACK_PIXMAP_NONE, XCB_EVENT_MASK_EXPOSURE |
                                                       XCB_EVENT_MASK_BUTTON_PRESS |
                                                       XCB_EVENT_MASK_STRUCTURE_NOTIFY};
  xcb_create_window(c, XCB_COPY_FROM_PARENT, window, s->root, static_cast<int16_t>(x),
                    static_cast<int16_t>(y), static_cast<uint16_t>(w), static_cast<uint16_t>(h),
                    0, XCB_WINDOW_CLASS_INPUT_OUTPUT, s->root_visual,
                    XCB_CW_BACK_PIXMAP | XCB_CW_EVENT_MASK, values);
  std::string wmClass = o.id + '\0' + o.id + '\0';
  xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8,
                      static_cast<uint32_t>(wmClass.size()), wmClass.data());
  xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8,
                      static_cast<uint32_t>(title.size()), title.data());
  const uint32_t pid = static_cast<uint32_t>(getpid());
  xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, atom(c, "_NET_WM_PID"), XCB_ATOM_CARDINAL,
                      32, 1, &pid);
  // Placed where asked, as the probe is.
  const uint32_t hints[18] = {1 | 4 | 8, 0, 0, 0, 0};  // USPosition, PPosition, PSize
  xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_NORMAL_HINTS,
                      XCB_ATOM_WM_SIZE_HINTS, 32, 18, hints);
  xcb_map_window(c, window);
  return window;
}

void paint(xcb_connection_t* c, LateWindow& w) {
  xcb_gcontext_t gc = xcb_generate_id(c);
  xcb_create_gc(c, gc, w.id, XCB_GC_FOREGROUND, &w.colour);
  const xcb_rectangle_t all = {0, 0, static_cast<uint16_t>(w.width),
                               static_cast<uint16_t>(w.height)};
  xcb_poly_fill_rectangle(c, w.id, gc, 1, &all);
  xcb_free_gc(c, gc);
  xcb_flush(c);
  if (!w.painted) writeLine(std::string("{\"event\":\"painted\",\"window\":\"") + w.name + "\"}");
  w.painted = true;
}

bool parse(int argc, char** argv, Options& o) {
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string key = argv[i], value = argv[i + 1];
    if (key == "--log")
      o.log = value;
    else if (key == "--id")
      o.id = value;
    else if (key == "--at") {
      if (std::sscanf(value.c_str(), "%d,%d,%d,%d", &o.x, &o.y, &o.width, &o.height) != 4)
        return false;
    } else if (key == "--paint-after")
      o.paintAfter = std::atoi(value.c_str());
    else if (key == "--dialog-paint-after")
      o.dialogPaintAfter = std::atoi(value.c_str());
    else
      return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  if (!parse(argc, argv, o)) {
    std::fprintf(stderr,
                 "usage: late_painter --log FILE --id ID [--at X,Y,W,H] [--paint-after MS] "
                 "[--dialog-paint-after MS]\n");
    return 2;
  }
  if (!o.log.empty()) logFile = std::fopen(o.log.c_str(), "a");
  xcb_connection_t* c = xcb_connect(nullptr, nullptr);
  if (xcb_connection_has_error(c)) return 1;
  const xcb_screen_t* s = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
  LateWindow main;
  main.id = createWindow(c, s, o, "Late painter", o.x, o.y, o.width, o.height);
  main.colour = 0xcc2222, main.width = o.width, main.height = o.height;
  main.name = "main";
  LateWindow dialog;
  dialog.name = "dialog";
  xcb_flush(c);
  writeLine("{\"event\":\"started\",\"pid\":" + std::to_string(getpid()) + "}");

  for (;;) {
    // Sleeps until the next window is due, or an event comes.
    int timeout = -1;
    for (LateWindow* w : {&main, &dialog}) {
      if (!w->due || w->painted) continue;
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(*w->due - Clock::now());
      const int ms = static_cast<int>(std::max<int64_t>(0, left.count()));
      timeout = timeout < 0 ? ms : std::min(timeout, ms);
    }
    pollfd fd{xcb_get_file_descriptor(c), POLLIN, 0};
    poll(&fd, 1, timeout);
    for (LateWindow* w : {&main, &dialog})
      if (w->due && !w->painted && Clock::now() >= *w->due) paint(c, *w);
    while (xcb_generic_event_t* e = xcb_poll_for_event(c)) {
      const uint8_t type = e->response_type & 0x7f;
      if (type == XCB_MAP_NOTIFY) {
        const auto* m = reinterpret_cast<xcb_map_notify_event_t*>(e);
        if (m->window == main.id && !main.due)
          main.due = Clock::now() + std::chrono::milliseconds(o.paintAfter);
        if (m->window == dialog.id && !dialog.due)
          dialog.due = Clock::now() + std::chrono::milliseconds(o.dialogPaintAfter);
      } else if (type == XCB_EXPOSE) {
        // Once drawn, a window draws again whenever asked.
        const auto* x = reinterpret_cast<xcb_expose_event_t*>(e);
        for (LateWindow* w : {&main, &dialog})
          if (x->window == w->id && w->painted) paint(c, *w);
      } else if (type == XCB_BUTTON_PRESS) {
        const auto* b = reinterpret_cast<xcb_button_press_event_t*>(e);
        if (b->event == main.id && !dialog.id) {
          dialog.id = createWindow(c, s, o, "Late dialog", o.x + 50, o.y + 50, 200, 150);
          dialog.colour = 0x2222cc, dialog.width = 200, dialog.height = 150;
          xcb_flush(c);
          writeLine("{\"event\":\"dialog\"}");
        }
      }
      std::free(e);
    }
    if (xcb_connection_has_error(c)) return 0;
  }
}
