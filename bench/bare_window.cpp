// The baseline of the start-up benchmark: a bare WebKitGTK window that loads the embedded
// interface from the same scheme, through the same asset table and scheme handler as the
// application, with the same renderer, and nothing else (no application object, no bus name, no
// bridge, no manifest thread). Runs until its window closes or it gets SIGTERM. Built a second
// time as the empty page (BARE_EMPTY_PAGE): the same engine and window showing nothing, the floor
// of the memory figures.

#include <glib-unix.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "lib/manifest.h"
#include "shell/asset_scheme.h"
#include "shell/gobject.h"

int main(int argc, char** argv) {
  // The renderer the application chooses before its first web process (App::run): shared memory
  // in place of DMA-BUF buffers, unless the user set the variable. Without it the two would not
  // be drawing, nor holding memory, the same way.
  g_setenv("WEBKIT_DISABLE_DMABUF_RENDERER", "1", FALSE);
  gtk_init(&argc, &argv);
  shell::Manifest manifest = nirab::build_manifest();
  const shell::WindowConfig& config = manifest.windows.front();
  shell::AssetScheme scheme(*manifest.assets, manifest.asset_scheme, manifest.asset_host,
                            manifest.csp, {});

  // Website data where the application keeps its own, so both start from the same kind of store.
  shell::GFree<char> data_dir(
      g_build_filename(g_get_user_data_dir(), "nirab-bare-window", "webview", nullptr));
  shell::GFree<char> cache_dir(g_build_filename(g_get_user_cache_dir(), "nirab-bare-window", nullptr));
  WebKitWebsiteDataManager* storage = webkit_website_data_manager_new(
      "base-data-directory", data_dir.get(), "base-cache-directory", cache_dir.get(), nullptr);
  WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(storage);
  g_object_unref(storage);
  scheme.register_with(context);

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "Nirab (bare window)");
  gtk_window_set_default_size(GTK_WINDOW(window), config.width, config.height);
  GtkWidget* view = webkit_web_view_new_with_context(context);
  // The same rendering choice as the shell's windows, so the comparison shows the application's
  // own start-up work and not a difference of renderer.
  webkit_settings_set_hardware_acceleration_policy(webkit_web_view_get_settings(WEBKIT_WEB_VIEW(view)),
                                                   WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  gtk_container_add(GTK_CONTAINER(window), view);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  g_unix_signal_add(SIGTERM, +[](gpointer) -> gboolean {
    gtk_main_quit();
    return G_SOURCE_REMOVE;
  }, nullptr);

#ifdef BARE_EMPTY_PAGE
  std::string address = "about:blank";
#else
  std::string address = scheme.origin() + "/" + config.url;
#endif
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), address.c_str());
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
