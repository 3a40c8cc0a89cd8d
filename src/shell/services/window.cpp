// The calling window: read-only queries, toggle maximise and destroy. Nothing here moves,
// resizes, retitles or hides a window; those operations do not exist, so the page cannot be
// granted them. The window also follows the desktop's colour scheme.

#include <gtk/gtk.h>

#include <optional>

#include "shell/desktop_theme.h"
#include "shell/main_thread.h"
#include "shell/services/services.h"

namespace shell {

namespace {

Json size_json(int width, int height) { return Json{{"width", width}, {"height", height}}; }
Json point_json(int x, int y) { return Json{{"x", x}, {"y", y}}; }

// Returns JSON null when there is no monitor. GDK gives geometry and work area in logical units,
// so each is multiplied by that monitor's own scale factor to report device pixels. For example, a
// monitor at logical x 1280 with scale 2 reports x 2560. A monitor without a model string gets a
// null name.
Json monitor_json(GdkMonitor* monitor) {
  if (!monitor) return nullptr;
  int scale = gdk_monitor_get_scale_factor(monitor);
  GdkRectangle geometry{};
  GdkRectangle work{};
  gdk_monitor_get_geometry(monitor, &geometry);
  gdk_monitor_get_workarea(monitor, &work);
  const char* model = gdk_monitor_get_model(monitor);
  return Json{{"name", model ? Json(model) : Json(nullptr)},
              {"position", point_json(geometry.x * scale, geometry.y * scale)},
              {"size", size_json(geometry.width * scale, geometry.height * scale)},
              {"workArea",
               Json{{"position", point_json(work.x * scale, work.y * scale)},
                    {"size", size_json(work.width * scale, work.height * scale)}}},
              {"scaleFactor", scale}};
}

// A widget that is not yet realised has no GdkWindow. The empty state returned then makes the
// minimised and fullscreen queries answer false.
GdkWindowState state_of(GtkWindow* window) {
  GdkWindow* surface = gtk_widget_get_window(GTK_WIDGET(window));
  return surface ? gdk_window_get_state(surface) : static_cast<GdkWindowState>(0);
}

class WindowService final : public Service {
 public:
  std::string name() const override { return "window"; }

  // Every reported scheme is applied to the window, but the theme event fires only when the scheme
  // differs from the stored one. The first report always counts as a change, because scheme_
  // starts empty.
  void initialise(App& app) override {
    watch_color_scheme([this, &app](ColorScheme scheme) {
      bool changed = scheme_ != scheme;
      scheme_ = scheme;
      apply_color_scheme(scheme);
      if (changed) app.emit(kThemeChangedEvent, theme_json());
    });
  }

  // The window is looked up by the caller's label, and a closed window rejects every operation.
  // Destroy and toggleMaximize are handled here; every other operation goes to query, whose value
  // or error is handed to the responder.
  void invoke(App& app, const std::string& operation, Invocation& call) override {
    GtkWindow* window = app.window(call.window());
    if (!window) return call.take_responder().reject("the calling window is gone");
    if (operation == "destroy") {
      // Answer first: the page's promise settles before its view goes away.
      call.take_responder().resolve(nullptr);
      // The label is captured by value because the task may run on the main thread after this call
      // has returned.
      std::string label = call.window();
      run_on_main([&app, label] { app.destroy_window(label); });
      return;
    }
    if (operation == "toggleMaximize") {
      if (gtk_window_is_maximized(window))
        gtk_window_unmaximize(window);
      else
        gtk_window_maximize(window);
      return call.take_responder().resolve(nullptr);
    }
    Args args(call);
    call.take_responder().answer(query(app, window, operation, args, call));
  }

 private:
  // Null until the watcher has reported, and null for no preference; otherwise "dark" or "light".
  Json theme_json() const {
    if (!scheme_ || *scheme_ == ColorScheme::NoPreference) return nullptr;
    return *scheme_ == ColorScheme::Dark ? "dark" : "light";
  }

  // Each branch reads live GTK state rather than anything cached. Logical sizes and positions are
  // multiplied by the widget's scale, so a width of 800 at scale 2 is reported as 1600. An
  // operation matching no branch falls through to a not-found error built from the command.
  Result<Json> query(App& app, GtkWindow* window, const std::string& operation, const Args& args,
                     const Invocation& call) {
    GtkWidget* widget = GTK_WIDGET(window);
    int scale = gtk_widget_get_scale_factor(widget);
    GdkWindow* surface = gtk_widget_get_window(widget);
    GdkDisplay* display = gtk_widget_get_display(widget);

    if (operation == "isFocused") return Json(static_cast<bool>(gtk_window_is_active(window)));
    if (operation == "isMaximized") return Json(static_cast<bool>(gtk_window_is_maximized(window)));
    if (operation == "isMinimized")
      return Json((state_of(window) & GDK_WINDOW_STATE_ICONIFIED) != 0);
    if (operation == "isFullscreen")
      return Json((state_of(window) & GDK_WINDOW_STATE_FULLSCREEN) != 0);
    if (operation == "isVisible") return Json(static_cast<bool>(gtk_widget_get_visible(widget)));
    if (operation == "isDecorated")
      return Json(static_cast<bool>(gtk_window_get_decorated(window)));
    // Maximisable is reported as the resizable flag; there is no separate query for it.
    if (operation == "isResizable" || operation == "isMaximizable")
      return Json(static_cast<bool>(gtk_window_get_resizable(window)));
    if (operation == "isMinimizable") return Json(true);
    if (operation == "isClosable") return Json(static_cast<bool>(gtk_window_get_deletable(window)));
    if (operation == "isEnabled") return Json(static_cast<bool>(gtk_widget_get_sensitive(widget)));
    if (operation == "title") {
      const char* title = gtk_window_get_title(window);
      return Json(title ? title : "");
    }
    if (operation == "scaleFactor") return Json(scale);
    if (operation == "theme") return theme_json();
    if (operation == "innerSize") {
      // The child's allocation is the content area. When the window has no child, the window
      // widget's own allocation is used instead.
      GtkWidget* child = gtk_bin_get_child(GTK_BIN(window));
      GtkAllocation allocation{};
      gtk_widget_get_allocation(child ? child : widget, &allocation);
      return size_json(allocation.width * scale, allocation.height * scale);
    }
    if (operation == "outerSize" || operation == "outerPosition") {
      GdkRectangle frame{};
      // Without a surface the frame stays zero-filled, so the outer size and position both read 0.
      if (surface) gdk_window_get_frame_extents(surface, &frame);
      if (operation == "outerSize") return size_json(frame.width * scale, frame.height * scale);
      return point_json(frame.x * scale, frame.y * scale);
    }
    if (operation == "innerPosition") {
      int x = 0;
      int y = 0;
      // The origin is the client area's corner in root coordinates; it stays 0,0 when there is no
      // surface.
      if (surface) gdk_window_get_origin(surface, &x, &y);
      return point_json(x * scale, y * scale);
    }
    if (operation == "currentMonitor")
      return surface ? monitor_json(gdk_display_get_monitor_at_window(display, surface))
                     : Json(nullptr);
    if (operation == "primaryMonitor") return monitor_json(gdk_display_get_primary_monitor(display));
    if (operation == "availableMonitors") {
      Json list = Json::array();
      for (int i = 0; i < gdk_display_get_n_monitors(display); ++i)
        list.push_back(monitor_json(gdk_display_get_monitor(display, i)));
      return list;
    }
    if (operation == "monitorFromPoint") {
      // The point arrives in device pixels and is divided by this window's scale, not the target
      // monitor's. Integer division truncates, so x 2561 at scale 2 becomes 1280.
      std::int64_t x = TRY(args.i64("x"));
      std::int64_t y = TRY(args.i64("y"));
      return monitor_json(gdk_display_get_monitor_at_point(display, static_cast<int>(x / scale),
                                                           static_cast<int>(y / scale)));
    }
    if (operation == "cursorPosition") {
      // Reads the default seat's pointer; with no pointer device the result is 0,0.
      GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(display));
      int x = 0;
      int y = 0;
      if (pointer) gdk_device_get_position(pointer, nullptr, &x, &y);
      return point_json(x * scale, y * scale);
    }
    if (operation == "getAllWindows") {
      Json labels = Json::array();
      // Labels come out in manifest order, and only for windows currently open. A window not
      // declared in the manifest is never listed.
      for (const WindowConfig& config : app.manifest().windows)
        if (app.window(config.label)) labels.push_back(config.label);
      return labels;
    }
    return Error(not_found_text(call.command()));
  }

  // Stays empty until the colour-scheme watcher first reports.
  std::optional<ColorScheme> scheme_;
};

}  // namespace

// Each call builds a new service, which holds no scheme until its initialise runs.
std::unique_ptr<Service> window_service() { return std::make_unique<WindowService>(); }

}  // namespace shell
