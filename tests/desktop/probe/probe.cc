// A small GTK application of our own that logs, as JSON lines, every input
// event it receives, so the desktop tests can see where clicks, scrolls and
// keystrokes really landed.
//
// probe --log FILE [--id APP_ID] [--title T] [--x X] [--y Y] [--width W] [--height H]
//       [--stall-on-key MS] [--tick MS] [--photo 1] [--focus-password-at N] [--menu 1]
//       [--primary-file FILE] [--entry-text T]
// --stall-on-key: the first key press keeps the probe busy for MS
// milliseconds, as a busy application is, before it reads further events.
// --tick: a counter at the top counts up every MS milliseconds, so that no
// two screenshots are alike (benchmarks of changing screens).
// --photo: a photograph's worth of detail (smooth gradients under fine
// noise) instead of the lines of text: the slow case of every encoder.
// --focus-password-at: whenever the text entry comes to hold a multiple of N
// characters, the probe moves its own focus to the password entry, as a
// form that advances by itself does: no key asked for it, and the server
// hears nothing of it.
// --menu: a menu bar with an Edit menu above the fields, and a context menu
// on a right click in the text below them; every item activated, and every
// menu closed, is logged. No password field then.
// --primary-file: at every SIGUSR1 the probe reads FILE and makes its text
// the primary selection, held by the probe itself, and logs it.
// --entry-text: the text entry starts holding T, and the probe logs what of
// it is selected whenever that changes, and where the entry lies on the
// screen once it is drawn.

#include <glib-unix.h>
#include <gtk/gtk.h>

#include <csignal>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <string>

namespace {

struct Options {
  std::string log;
  std::string id = "dev.desktophelper.Probe";
  std::string title = "Probe";
  int x = 100;
  int y = 80;
  int width = 800;
  int height = 600;
  int stallOnKey = 0;  // ms
  bool logMotion = false;
  int tick = 0;        // ms
  bool photo = false;
  int focusPasswordAt = 0;  // characters
  bool menu = false;
  std::string primaryFile;
  std::string entryText;
};

Options options;
FILE* logFile = nullptr;

std::string quote(const char* s) {
  std::string out = "\"";
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(s); *p; ++p) {
    switch (*p) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\t': out += "\\t"; break;
      case '\r': out += "\\r"; break;
      default:
        if (*p < 0x20) {
          char buf[8];
          std::snprintf(buf, sizeof buf, "\\u%04x", *p);
          out += buf;
        } else {
          out += static_cast<char>(*p);
        }
    }
  }
  return out + "\"";
}

void writeLine(const std::string& json) {
  if (!logFile) return;
  std::fputs(json.c_str(), logFile);
  std::fputc('\n', logFile);
  std::fflush(logFile);
}

const char* scrollName(GdkScrollDirection d) {
  switch (d) {
    case GDK_SCROLL_UP: return "up";
    case GDK_SCROLL_DOWN: return "down";
    case GDK_SCROLL_LEFT: return "left";
    case GDK_SCROLL_RIGHT: return "right";
    default: return "smooth";
  }
}

// Every event passes here before GTK dispatches it: nothing a widget
// swallows escapes the log.
void logEvent(GdkEvent* event, gpointer) {
  char buf[512];
  switch (event->type) {
    case GDK_BUTTON_PRESS:
    case GDK_2BUTTON_PRESS:
    case GDK_BUTTON_RELEASE: {
      GdkEventButton* b = &event->button;
      const char* kind = event->type == GDK_BUTTON_PRESS    ? "press"
                         : event->type == GDK_2BUTTON_PRESS ? "double"
                                                            : "release";
      std::snprintf(buf, sizeof buf,
                    "{\"event\":\"button\",\"kind\":\"%s\",\"button\":%u,\"x\":%.2f,\"y\":%.2f,"
                    "\"rootX\":%.2f,\"rootY\":%.2f,\"state\":%u}",
                    kind, b->button, b->x, b->y, b->x_root, b->y_root, b->state);
      writeLine(buf);
      break;
    }
    case GDK_SCROLL: {
      GdkEventScroll* s = &event->scroll;
      std::snprintf(buf, sizeof buf,
                    "{\"event\":\"scroll\",\"direction\":\"%s\",\"dx\":%.2f,\"dy\":%.2f,"
                    "\"rootX\":%.2f,\"rootY\":%.2f}",
                    scrollName(s->direction), s->delta_x, s->delta_y, s->x_root, s->y_root);
      writeLine(buf);
      break;
    }
    case GDK_MOTION_NOTIFY: {
      // Only when asked: other tests count the lines that follow an action.
      if (!options.logMotion) break;
      GdkEventMotion* m = &event->motion;
      std::snprintf(buf, sizeof buf, "{\"event\":\"motion\",\"rootX\":%.2f,\"rootY\":%.2f}",
                    m->x_root, m->y_root);
      writeLine(buf);
      break;
    }
    case GDK_KEY_PRESS: {
      GdkEventKey* k = &event->key;
      const char* name = gdk_keyval_name(k->keyval);
      std::snprintf(buf, sizeof buf, "{\"event\":\"key\",\"keyval\":%u,\"name\":%s,\"state\":%u}",
                    k->keyval, quote(name ? name : "").c_str(), k->state);
      writeLine(buf);
      if (options.stallOnKey > 0) {
        g_usleep(static_cast<gulong>(options.stallOnKey) * 1000);
        options.stallOnKey = 0;
      }
      break;
    }
    default: break;
  }
  gtk_main_do_event(event);
}

void focusPasswordAt(GtkEditable* editable, gpointer password) {
  gchar* text = gtk_editable_get_chars(editable, 0, -1);
  const glong length = g_utf8_strlen(text, -1);
  if (length > 0 && length % options.focusPasswordAt == 0) {
    gtk_widget_grab_focus(GTK_WIDGET(password));
    writeLine("{\"event\":\"focus\",\"field\":\"password\"}");
  }
  g_free(text);
}

void textChanged(GtkEditable* editable, gpointer field) {
  gchar* text = gtk_editable_get_chars(editable, 0, -1);
  writeLine("{\"event\":\"text\",\"field\":" + quote(static_cast<const char*>(field)) +
            ",\"text\":" + quote(text) + "}");
  g_free(text);
}

gboolean takePrimary(gpointer) {
  gchar* text = nullptr;
  if (g_file_get_contents(options.primaryFile.c_str(), &text, nullptr, nullptr)) {
    gtk_clipboard_set_text(gtk_clipboard_get(GDK_SELECTION_PRIMARY), text, -1);
    writeLine("{\"event\":\"primary\",\"text\":" + quote(text) + "}");
    g_free(text);
  }
  return G_SOURCE_CONTINUE;
}

void logEntrySelection(GObject* entry, GParamSpec*, gpointer) {
  static std::string last;
  int start = 0, end = 0;
  gtk_editable_get_selection_bounds(GTK_EDITABLE(entry), &start, &end);
  gchar* text = gtk_editable_get_chars(GTK_EDITABLE(entry), start, end);
  const std::string line = "{\"event\":\"selection\",\"field\":\"entry\",\"start\":" +
                           std::to_string(start) + ",\"end\":" + std::to_string(end) +
                           ",\"text\":" + quote(text) + "}";
  g_free(text);
  if (line == last) return;
  last = line;
  writeLine(line);
}

void reportEntry(GtkWidget* entry) {
  int x = 0, y = 0;
  gdk_window_get_origin(gtk_widget_get_window(gtk_widget_get_toplevel(entry)), &x, &y);
  int ex = 0, ey = 0;
  gtk_widget_translate_coordinates(entry, gtk_widget_get_toplevel(entry), 0, 0, &ex, &ey);
  char buf[256];
  std::snprintf(buf, sizeof buf,
                "{\"event\":\"layout\",\"field\":\"entry\",\"x\":%d,\"y\":%d,\"width\":%d,"
                "\"height\":%d}",
                x + ex, y + ey, gtk_widget_get_allocated_width(entry),
                gtk_widget_get_allocated_height(entry));
  writeLine(buf);
}

gboolean reportReady(gpointer data) {
  GtkWidget* window = GTK_WIDGET(data);
  GdkWindow* gdkWindow = gtk_widget_get_window(window);
  int x = 0, y = 0;
  gdk_window_get_origin(gdkWindow, &x, &y);
  char buf[256];
  std::snprintf(buf, sizeof buf,
                "{\"event\":\"ready\",\"pid\":%d,\"id\":%s,\"originX\":%d,\"originY\":%d,"
                "\"width\":%d,\"height\":%d}",
                static_cast<int>(getpid()), quote(options.id.c_str()).c_str(), x, y,
                gtk_widget_get_allocated_width(window), gtk_widget_get_allocated_height(window));
  writeLine(buf);
  if (!options.entryText.empty())
    if (GtkWidget* entry = static_cast<GtkWidget*>(g_object_get_data(G_OBJECT(window), "entry")))
      reportEntry(entry);
  return G_SOURCE_REMOVE;
}

void mapped(GtkWidget* window, GdkEvent*, gpointer) {
  // After the first frame has been drawn, so a screenshot taken once the
  // test reads "ready" shows the contents.
  g_timeout_add(200, reportReady, window);
}

GtkWidget* labelled(GtkWidget* box, const char* label, GtkWidget* widget) {
  GtkWidget* row = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 8);
  gtk_box_pack_start(GTK_BOX(row), gtk_label_new(label), FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(row), widget, TRUE, TRUE, 0);
  gtk_box_pack_start(GTK_BOX(box), row, FALSE, FALSE, 0);
  return widget;
}

gboolean tick(gpointer data) {
  static unsigned count = 0;
  gtk_label_set_text(GTK_LABEL(data), std::to_string(++count).c_str());
  return G_SOURCE_CONTINUE;
}

// Gradients under noise, deterministic.
GtkWidget* photoLike(int width, int height) {
  GdkPixbuf* pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, width, height);
  guchar* pixels = gdk_pixbuf_get_pixels(pixbuf);
  const int stride = gdk_pixbuf_get_rowstride(pixbuf);
  uint32_t seed = 17;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      guchar* p = pixels + y * stride + x * 3;
      for (int c = 0; c < 3; ++c) {
        seed = seed * 1664525u + 1013904223u;
        const int base = (x * (c + 1) * 255 / width + y * (3 - c) * 255 / height) / 2;
        p[c] = static_cast<guchar>(std::clamp(base + static_cast<int>(seed >> 28) - 8, 0, 255));
      }
    }
  GtkWidget* image = gtk_image_new_from_pixbuf(pixbuf);
  g_object_unref(pixbuf);
  return image;
}

void itemActivated(GtkMenuItem* item, gpointer) {
  writeLine("{\"event\":\"activate\",\"item\":" + quote(gtk_menu_item_get_label(item)) + "}");
}

void menuClosed(GtkWidget*, gpointer name) {
  writeLine("{\"event\":\"menu-closed\",\"menu\":" + quote(static_cast<const char*>(name)) +
            "}");
}

GtkWidget* menuOf(const char* name, std::initializer_list<const char*> items) {
  GtkWidget* menu = gtk_menu_new();
  for (const char* label : items) {
    GtkWidget* item = gtk_menu_item_new_with_label(label);
    g_signal_connect(item, "activate", G_CALLBACK(itemActivated), nullptr);
    gtk_menu_shell_append(GTK_MENU_SHELL(menu), item);
  }
  // Hidden however it closes: a menu bar's menu that Escape leaves
  // through the bar is not deactivated itself.
  g_signal_connect(menu, "hide", G_CALLBACK(menuClosed), const_cast<char*>(name));
  gtk_widget_show_all(menu);
  return menu;
}

GtkWidget* menuBar() {
  GtkWidget* bar = gtk_menu_bar_new();
  GtkWidget* edit = gtk_menu_item_new_with_label("Edit");
  gtk_menu_item_set_submenu(GTK_MENU_ITEM(edit), menuOf("edit", {"Select All", "Copy", "Paste"}));
  gtk_menu_shell_append(GTK_MENU_SHELL(bar), edit);
  return bar;
}

gboolean contextMenu(GtkWidget*, GdkEventButton* event, gpointer menu) {
  if (event->type != GDK_BUTTON_PRESS || event->button != 3) return FALSE;
  gtk_menu_popup_at_pointer(GTK_MENU(menu), reinterpret_cast<GdkEvent*>(event));
  return TRUE;
}

void activate(GtkApplication* app, gpointer) {
  GtkWidget* window = gtk_application_window_new(app);
  gtk_window_set_title(GTK_WINDOW(window), options.title.c_str());
  gtk_window_set_default_size(GTK_WINDOW(window), options.width, options.height);
  gtk_window_move(GTK_WINDOW(window), options.x, options.y);

  GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 8);
  gtk_container_set_border_width(GTK_CONTAINER(box), 12);
  if (options.tick > 0) {
    GtkWidget* counter = gtk_label_new("0");
    gtk_box_pack_start(GTK_BOX(box), counter, FALSE, FALSE, 0);
    g_timeout_add(static_cast<guint>(options.tick), tick, counter);
  }
  GtkWidget* entry = labelled(box, "Text", gtk_entry_new());
  gtk_widget_set_name(entry, "entry");
  g_signal_connect(entry, "changed", G_CALLBACK(textChanged), const_cast<char*>("entry"));
  g_object_set_data(G_OBJECT(window), "entry", entry);
  if (!options.entryText.empty()) {
    gtk_entry_set_text(GTK_ENTRY(entry), options.entryText.c_str());
    g_signal_connect(entry, "notify::selection-bound", G_CALLBACK(logEntrySelection), nullptr);
    g_signal_connect(entry, "notify::cursor-position", G_CALLBACK(logEntrySelection), nullptr);
  }
  // While a menu holds the keyboard no element is marked focused: the
  // focus check then looks at the whole window, where a password field
  // leaves the focus unknown. The menus' window has none.
  GtkWidget* password = gtk_entry_new();
  if (!options.menu) labelled(box, "Password", password);
  gtk_entry_set_visibility(GTK_ENTRY(password), FALSE);
  gtk_entry_set_input_purpose(GTK_ENTRY(password), GTK_INPUT_PURPOSE_PASSWORD);
  g_signal_connect(password, "changed", G_CALLBACK(textChanged), const_cast<char*>("password"));
  if (options.focusPasswordAt > 0)
    g_signal_connect(entry, "changed", G_CALLBACK(focusPasswordAt), password);
  gtk_box_pack_start(GTK_BOX(box), gtk_button_new_with_label("Press"), FALSE, FALSE, 0);

  GtkWidget* scrolled = gtk_scrolled_window_new(nullptr, nullptr);
  if (options.photo) {
    gtk_container_add(GTK_CONTAINER(scrolled), photoLike(options.width, options.height));
  } else {
    GtkWidget* lines = gtk_label_new(nullptr);
    std::string text;
    for (int i = 1; i <= 200; ++i)
      text += "Line " + std::to_string(i) + " of a long, wide text that scrolls both ways\n";
    gtk_label_set_text(GTK_LABEL(lines), text.c_str());
    gtk_container_add(GTK_CONTAINER(scrolled), lines);
  }
  gtk_box_pack_start(GTK_BOX(box), scrolled, TRUE, TRUE, 0);

  if (options.menu) {
    GtkWidget* outer = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    gtk_box_pack_start(GTK_BOX(outer), menuBar(), FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(outer), box, TRUE, TRUE, 0);
    box = outer;
    GtkWidget* context = menuOf("context", {"Context One", "Context Two"});
    gtk_menu_attach_to_widget(GTK_MENU(context), window, nullptr);
    gtk_widget_add_events(window, GDK_BUTTON_PRESS_MASK);
    g_signal_connect(window, "button-press-event", G_CALLBACK(contextMenu), context);
  }
  gtk_container_add(GTK_CONTAINER(window), box);
  g_signal_connect(window, "map-event", G_CALLBACK(mapped), nullptr);
  if (options.logMotion) gtk_widget_add_events(window, GDK_POINTER_MOTION_MASK);
  gtk_widget_show_all(window);
  gtk_widget_grab_focus(entry);
}

bool parse(int argc, char** argv) {
  if (const char* env = std::getenv("PROBE_LOG")) options.log = env;
  for (int i = 1; i + 1 < argc; i += 2) {
    std::string key = argv[i], value = argv[i + 1];
    if (key == "--log")
      options.log = value;
    else if (key == "--id")
      options.id = value;
    else if (key == "--title")
      options.title = value;
    else if (key == "--x")
      options.x = std::atoi(value.c_str());
    else if (key == "--y")
      options.y = std::atoi(value.c_str());
    else if (key == "--width")
      options.width = std::atoi(value.c_str());
    else if (key == "--height")
      options.height = std::atoi(value.c_str());
    else if (key == "--log-motion")
      options.logMotion = value == "yes";
    else if (key == "--stall-on-key")
      options.stallOnKey = std::atoi(value.c_str());
    else if (key == "--tick")
      options.tick = std::atoi(value.c_str());
    else if (key == "--photo")
      options.photo = std::atoi(value.c_str()) != 0;
    else if (key == "--focus-password-at")
      options.focusPasswordAt = std::atoi(value.c_str());
    else if (key == "--menu")
      options.menu = std::atoi(value.c_str()) != 0;
    else if (key == "--primary-file")
      options.primaryFile = value;
    else if (key == "--entry-text")
      options.entryText = value;
    else
      return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (!parse(argc, argv)) {
    std::fprintf(stderr,
                 "usage: probe --log FILE [--id ID] [--title T] [--x X] [--y Y] "
                 "[--width W] [--height H] [--stall-on-key MS] [--log-motion yes] [--tick MS] "
                 "[--photo 1] [--focus-password-at N] [--menu 1] [--primary-file FILE]"
                 " [--entry-text T]\n");
    return 2;
  }
  if (!options.log.empty()) logFile = std::fopen(options.log.c_str(), "a");
  // A native Wayland window gets its app_id from the program name (GTK 3
  // has no other way to say it): named by its id, as GNOME's applications
  // name themselves. Under X11 the window class stays the program's.
  const char* backend = std::getenv("GDK_BACKEND");
  if (std::getenv("WAYLAND_DISPLAY") && !(backend && std::string(backend) == "x11"))
    g_set_prgname(options.id.c_str());
  gtk_init(nullptr, nullptr);
  gdk_event_handler_set(logEvent, nullptr, nullptr);
  if (!options.primaryFile.empty()) g_unix_signal_add(SIGUSR1, takePrimary, nullptr);
  // Each instance is its own application: a second one must not hand its
  // window over to the first.
  GtkApplication* app = gtk_application_new(options.id.c_str(), G_APPLICATION_NON_UNIQUE);
  g_signal_connect(app, "activate", G_CALLBACK(activate), nullptr);
  char* appArgv[] = {argv[0], nullptr};
  int status = g_application_run(G_APPLICATION(app), 1, appArgv);
  g_object_unref(app);
  if (logFile) std::fclose(logFile);
  return status;
}
