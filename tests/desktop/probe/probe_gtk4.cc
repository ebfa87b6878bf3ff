// A GTK 4 application of our own that logs, as JSON lines, what its two
// fields receive: the desktop tests type into it through the helper.
// GTK 4 exposes its widgets without the accessibility Collection interface.
//
// probe_gtk4 --log FILE [--id APP_ID] [--title T] [--dialog yes|password|unfocusable]
//            [--text-view T]
//
// Starts with the text field focused; Tab moves to the
// password field. With --dialog, a modal dialog of the application opens
// over the window, as a save prompt does: a window not added to the
// application, so it carries only the program's class, never the
// application id; it logs every key it receives and which of its buttons
// has the focus. "password" puts a password field in it, focused;
// "unfocusable" makes its buttons take no focus, so nothing in it is
// focused and the window itself takes the keys.
// With --text-view, a text view holding T fills the window below the
// fields; the probe logs what of it is selected whenever that changes, and
// once drawn, where the view lies in its X window (and that window's id).

#include <gdk/x11/gdkx.h>
#include <gtk/gtk.h>
#include <unistd.h>

#include <cstdio>
#include <string>

namespace {

std::string logPath;
std::string appId = "dev.desktophelper.ProbeGtk4";
std::string title = "Probe GTK 4";
std::string dialogKind;  // empty: no dialog
std::string viewText;    // empty: no text view
FILE* logFile = nullptr;

std::string quote(const char* s) {
  std::string out = "\"";
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(s); *p; ++p) {
    if (*p == '"' || *p == '\\') {
      out += '\\';
      out += static_cast<char>(*p);
    } else if (*p < 0x20) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\u%04x", *p);
      out += buf;
    } else {
      out += static_cast<char>(*p);
    }
  }
  return out + "\"";
}

void writeLine(const std::string& json) {
  if (!logFile) return;
  std::fputs((json + "\n").c_str(), logFile);
  std::fflush(logFile);
}

void logText(const char* field, const char* text) {
  writeLine("{\"event\":\"text\",\"field\":" + quote(field) + ",\"text\":" + quote(text) + "}");
}

void textChanged(GtkEditable* editable, gpointer field) {
  logText(static_cast<const char*>(field), gtk_editable_get_text(editable));
}

gboolean dialogKey(GtkEventControllerKey*, guint keyval, guint, GdkModifierType, gpointer) {
  const char* name = gdk_keyval_name(keyval);
  writeLine("{\"event\":\"key\",\"window\":\"dialog\",\"key\":" + quote(name ? name : "") +
            "}");
  return FALSE;  // the dialog still acts on it: Tab moves the focus
}

void buttonFocus(GtkEventControllerFocus* controller, gpointer) {
  GtkWidget* button = gtk_event_controller_get_widget(GTK_EVENT_CONTROLLER(controller));
  writeLine("{\"event\":\"focus\",\"window\":\"dialog\",\"button\":" +
            quote(gtk_button_get_label(GTK_BUTTON(button))) + "}");
}

void buttonClicked(GtkButton* button, gpointer) {
  writeLine("{\"event\":\"clicked\",\"window\":\"dialog\",\"button\":" +
            quote(gtk_button_get_label(button)) + "}");
}

void openDialog(GtkWindow* parent) {
  // Announced as a dialog, as stock prompts are (libadwaita's message
  // dialog): GTK 4 then marks neither it active nor anything in it focused.
  GtkWidget* dialog =
      GTK_WIDGET(g_object_new(GTK_TYPE_WINDOW, "accessible-role", GTK_ACCESSIBLE_ROLE_DIALOG, nullptr));
  gtk_window_set_title(GTK_WINDOW(dialog), "Save changes?");
  gtk_window_set_transient_for(GTK_WINDOW(dialog), parent);
  gtk_window_set_modal(GTK_WINDOW(dialog), TRUE);
  gtk_window_set_default_size(GTK_WINDOW(dialog), 300, 120);
  GtkWidget* box = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 8);
  for (const char* label : {"Cancel", "Discard", "Save"}) {
    GtkWidget* button = gtk_button_new_with_label(label);
    gtk_widget_set_focusable(button, dialogKind != "unfocusable");
    g_signal_connect(button, "clicked", G_CALLBACK(buttonClicked), nullptr);
    GtkEventController* focus = gtk_event_controller_focus_new();
    g_signal_connect(focus, "enter", G_CALLBACK(buttonFocus), nullptr);
    gtk_widget_add_controller(button, focus);
    gtk_box_append(GTK_BOX(box), button);
  }
  if (dialogKind == "password") {
    GtkWidget* password = gtk_password_entry_new();
    g_signal_connect(password, "changed", G_CALLBACK(textChanged),
                     const_cast<char*>("dialog password"));
    gtk_box_prepend(GTK_BOX(box), password);
    gtk_window_set_focus(GTK_WINDOW(dialog), password);
  }
  gtk_window_set_child(GTK_WINDOW(dialog), box);
  GtkEventController* keys = gtk_event_controller_key_new();
  gtk_event_controller_set_propagation_phase(keys, GTK_PHASE_CAPTURE);
  g_signal_connect(keys, "key-pressed", G_CALLBACK(dialogKey), nullptr);
  gtk_widget_add_controller(dialog, keys);
  gtk_window_present(GTK_WINDOW(dialog));
}

void logViewSelection(GtkTextBuffer* buffer, const GtkTextIter*, GtkTextMark*, gpointer) {
  static std::string last;
  GtkTextIter start, end;
  gtk_text_buffer_get_selection_bounds(buffer, &start, &end);
  gchar* text = gtk_text_buffer_get_text(buffer, &start, &end, FALSE);
  const std::string line = "{\"event\":\"selection\",\"field\":\"view\",\"start\":" +
                           std::to_string(gtk_text_iter_get_offset(&start)) + ",\"end\":" +
                           std::to_string(gtk_text_iter_get_offset(&end)) + ",\"text\":" +
                           quote(text) + "}";
  g_free(text);
  if (line == last) return;
  last = line;
  writeLine(line);
}

void reportView(GtkWidget* view) {
  GtkNative* native = gtk_widget_get_native(view);
  graphene_point_t at;
  if (!native || !gtk_widget_compute_point(view, GTK_WIDGET(native), graphene_point_init(&at, 0, 0), &at))
    return;
  double dx = 0, dy = 0;
  gtk_native_get_surface_transform(native, &dx, &dy);
  GdkSurface* surface = gtk_native_get_surface(native);
  if (!GDK_IS_X11_SURFACE(surface)) return;
  char buf[256];
  std::snprintf(buf, sizeof buf,
                "{\"event\":\"layout\",\"field\":\"view\",\"window\":%lu,\"x\":%d,\"y\":%d,"
                "\"width\":%d,\"height\":%d}",
                static_cast<unsigned long>(gdk_x11_surface_get_xid(surface)),
                static_cast<int>(at.x + dx), static_cast<int>(at.y + dy),
                gtk_widget_get_width(view), gtk_widget_get_height(view));
  writeLine(buf);
}

gboolean reportReady(gpointer view) {
  writeLine("{\"event\":\"ready\",\"pid\":" + std::to_string(getpid()) + "}");
  if (view) reportView(GTK_WIDGET(view));
  return G_SOURCE_REMOVE;
}

void activate(GtkApplication* app, gpointer) {
  GtkWidget* window = gtk_application_window_new(app);
  gtk_window_set_title(GTK_WINDOW(window), title.c_str());
  gtk_window_set_default_size(GTK_WINDOW(window), 500, 200);
  GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 8);
  GtkWidget* entry = gtk_entry_new();
  g_signal_connect(entry, "changed", G_CALLBACK(textChanged), const_cast<char*>("entry"));
  GtkWidget* password = gtk_password_entry_new();
  g_signal_connect(password, "changed", G_CALLBACK(textChanged), const_cast<char*>("password"));
  gtk_box_append(GTK_BOX(box), entry);
  gtk_box_append(GTK_BOX(box), password);
  GtkWidget* view = nullptr;
  if (!viewText.empty()) {
    view = gtk_text_view_new();
    GtkTextBuffer* buffer = gtk_text_view_get_buffer(GTK_TEXT_VIEW(view));
    gtk_text_buffer_set_text(buffer, viewText.c_str(), -1);
    g_signal_connect(buffer, "mark-set", G_CALLBACK(logViewSelection), nullptr);
    gtk_widget_set_vexpand(view, TRUE);
    gtk_box_append(GTK_BOX(box), view);
  }
  gtk_window_set_child(GTK_WINDOW(window), box);
  gtk_window_present(GTK_WINDOW(window));
  gtk_widget_grab_focus(entry);
  if (!dialogKind.empty()) openDialog(GTK_WINDOW(window));
  g_timeout_add(500, reportReady, view);
}

}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i + 1 < argc; i += 2) {
    std::string key = argv[i];
    if (key == "--log")
      logPath = argv[i + 1];
    else if (key == "--id")
      appId = argv[i + 1];
    else if (key == "--title")
      title = argv[i + 1];
    else if (key == "--dialog")
      dialogKind = argv[i + 1];
    else if (key == "--text-view")
      viewText = argv[i + 1];
  }
  if (!logPath.empty()) logFile = std::fopen(logPath.c_str(), "a");
  GtkApplication* app = gtk_application_new(appId.c_str(), G_APPLICATION_NON_UNIQUE);
  g_signal_connect(app, "activate", G_CALLBACK(activate), nullptr);
  char* appArgv[] = {argv[0], nullptr};
  int status = g_application_run(G_APPLICATION(app), 1, appArgv);
  g_object_unref(app);
  return status;
}
