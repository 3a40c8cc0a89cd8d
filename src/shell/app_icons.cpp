/*
 * Copies the application's icons from resources compiled into the program into the user's hicolor
 * theme folder, and gives windows their raster icon sizes. For each icon, install_theme_icons
 * reads the resource bytes, compares them with the file already on disk, and writes only when they
 * differ. Icons missing from the resources are gathered into one error, while the remaining icons
 * are still copied.
 */
#include "shell/app_icons.h"

#include <gio/gio.h>

#include <string_view>

#include "shell/gobject.h"

namespace shell {

namespace fs = std::filesystem;

namespace {

// Holds null when no registered resource has this path; the lookup's error detail is dropped.
GBytesRef resource_bytes(const std::string& resource) {
  return GBytesRef::adopt(
      g_resources_lookup_data(resource.c_str(), G_RESOURCE_LOOKUP_FLAGS_NONE, nullptr));
}

// A null data pointer becomes an empty view, so empty bytes still compare and write.
std::string_view view_of(GBytes* bytes) {
  gsize size = 0;
  const auto* data = static_cast<const char*>(g_bytes_get_data(bytes, &size));
  return {data ? data : "", size};
}

}  // namespace

// Name "demo", size "48x48", resource "…/app.png" gives <data>/icons/hicolor/48x48/apps/demo.png.
fs::path theme_icon_path(const fs::path& data_dir, const std::string& name, const IconFile& icon) {
  return data_dir / "icons" / "hicolor" / icon.theme_size / "apps" /
         (name + fs::path(icon.resource).extension().string());
}

Result<void> install_theme_icons(const fs::path& data_dir, const std::string& name,
                                 const std::vector<IconFile>& icons) {
  std::string missing;
  for (const IconFile& icon : icons) {
    GBytesRef bytes = resource_bytes(icon.resource);
    if (!bytes) {
      missing += (missing.empty() ? "" : ", ") + icon.resource;
      continue;
    }
    std::string_view contents = view_of(bytes.get());
    fs::path target = theme_icon_path(data_dir, name, icon);
    GFree<char> existing;
    gsize length = 0;
    // An identical file is left untouched, so each start does not rewrite it.
    if (g_file_get_contents(target.c_str(), existing.out(), &length, nullptr) &&
        std::string_view(existing.get(), length) == contents)
      continue;
    std::error_code error;
    fs::create_directories(target.parent_path(), error);
    // A folder or write failure returns at once: later icons stay uncopied and missing ones
    // unreported.
    if (error) return Error::from_errno(error.value());
    GErrorHolder write_error;
    if (!g_file_set_contents(target.c_str(), contents.data(), static_cast<gssize>(contents.size()),
                             write_error.out()))
      return Error(write_error.message());
  }
  // Reported only after every present icon was handled.
  if (!missing.empty()) return Error("icons not among the resources: " + missing);
  return {};
}

void set_window_icons(GtkWindow* window, const std::vector<IconFile>& icons) {
  GList* list = nullptr;
  for (const IconFile& icon : icons) {
    if (icon.theme_size == "scalable") continue;
    // A resource that does not load as an image is skipped without a word.
    GdkPixbuf* pixbuf = gdk_pixbuf_new_from_resource(icon.resource.c_str(), nullptr);
    if (pixbuf) list = g_list_append(list, pixbuf);
  }
  if (!list) return;
  gtk_window_set_icon_list(window, list);
  gtk_window_set_default_icon_list(list);
  // Drops this function's own references once GTK has been handed the list.
  g_list_free_full(list, g_object_unref);
}

}  // namespace shell
