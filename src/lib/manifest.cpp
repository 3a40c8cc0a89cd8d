#include "lib/manifest.h"

#include "lib/settings.h"

// Generated from icons/nirab.gresource.xml.
extern "C" void nirab_icons_register_resource(void);

namespace nirab {

namespace {

// The icon drawing and its raster sizes, all carried in the program.
std::vector<shell::IconFile> application_icons() {
  // Registered once, here: the icons are found by their resource paths from then on.
  static const bool registered = [] {
    nirab_icons_register_resource();
    return true;
  }();
  (void)registered;
  std::vector<shell::IconFile> icons = {{"/app/nirab/icons/nirab.svg", "scalable"}};
  for (int size : {16, 24, 32, 48, 64, 128, 256, 512}) {
    std::string name = std::to_string(size) + "x" + std::to_string(size);
    icons.push_back({"/app/nirab/icons/" + name + ".png", name});
  }
  return icons;
}

// Permissions of the main window's page, by shell service. Names follow the page-side operation
// names: "fs.readTextFile" needs "fs:allow-read-text-file"; "<service>:allow-all" grants every
// operation of a service. What is not listed is refused: moving, resizing, retitling or hiding
// the window, and starting programs through the shell service, among others.
const std::vector<std::string>& main_window_permissions() {
  static const std::vector<std::string> permissions = {
      // application information: the read-only queries and application listeners
      "app:allow-name", "app:allow-identifier", "app:allow-version", "app:allow-bundle-type",
      "app:allow-supports-multiple-windows", "app:allow-shell-version", "app:allow-web-storage",
      "app:allow-register-listener", "app:allow-remove-listener",
      // deep links: the link that started the application
      "deep-link:allow-get-current",
      // dialogs: message dialogs and the file-open picker
      "dialog:allow-message", "dialog:allow-ask", "dialog:allow-confirm", "dialog:allow-open",
      // events
      "event:allow-emit", "event:allow-emit-to", "event:allow-listen", "event:allow-unlisten",
      // file system, within the scope of the projects folder
      "fs:allow-copy-file", "fs:allow-exists", "fs:allow-mkdir", "fs:allow-open",
      "fs:allow-read-dir", "fs:allow-read-file", "fs:allow-read-text-file",
      "fs:allow-read-text-files", "fs:allow-read-link", "fs:allow-remove",
      "fs:allow-stat", "fs:allow-lstat", "fs:allow-write-file", "fs:allow-write-text-file",
      // images and menus: every operation (the application uses none)
      "image:allow-all", "menu:allow-all",
      // notifications: every operation
      "notification:allow-all",
      // paths
      "path:allow-basename", "path:allow-dirname", "path:allow-extname",
      "path:allow-is-absolute", "path:allow-join", "path:allow-normalize", "path:allow-resolve",
      "path:allow-resolve-directory",
      // process: exit and restart
      "process:allow-exit", "process:allow-restart",
      // resources
      "resources:allow-close",
      // shell: opening addresses with the desktop's program; starting programs is not granted
      "shell:allow-open",
      // tray: every operation (the application builds none)
      "tray:allow-all",
      // updater
      "updater:allow-check", "updater:allow-download", "updater:allow-install",
      "updater:allow-download-and-install",
      // web views: list, position and size, developer tools
      "webview:allow-get-all-webviews", "webview:allow-webview-position",
      "webview:allow-webview-size", "webview:allow-internal-toggle-devtools",
      // windows: read-only queries, toggle maximise, destroy
      "window:allow-get-all-windows", "window:allow-inner-position",
      "window:allow-outer-position", "window:allow-inner-size", "window:allow-outer-size",
      "window:allow-is-fullscreen", "window:allow-is-minimized", "window:allow-is-maximized",
      "window:allow-is-focused", "window:allow-is-decorated", "window:allow-is-resizable",
      "window:allow-is-maximizable", "window:allow-is-minimizable", "window:allow-is-closable",
      "window:allow-is-visible", "window:allow-is-enabled", "window:allow-title",
      "window:allow-current-monitor", "window:allow-primary-monitor",
      "window:allow-monitor-from-point", "window:allow-available-monitors",
      "window:allow-cursor-position", "window:allow-scale-factor", "window:allow-theme",
      "window:allow-toggle-maximize", "window:allow-destroy",
  };
  return permissions;
}

shell::ContentSecurityPolicy security_policy() {
  std::string service = setting_text("serviceBaseUrl");
  std::string second = setting_text("secondWebAddress");
  std::string connect = "'self' ipc: " + setting_text("shellIpcOrigin");
  for (const std::string& address : {service, second})
    if (!address.empty()) connect += " " + address;
  connect += " https://api.github.com http://localhost:* ws://localhost:*";
  return shell::ContentSecurityPolicy{{
      {"default-src", "'self'"},
      {"script-src", "'self'"},
      {"style-src", "'self' 'unsafe-inline'"},
      {"img-src", "'self' data: blob: asset: " + setting_text("shellAssetOrigin")},
      {"font-src", "'self' data:"},
      {"connect-src", connect},
      {"object-src", "'none'"},
      {"base-uri", "'self'"},
      {"frame-src", "'none'"},
  }};
}

}  // namespace

shell::Manifest build_manifest() {
  shell::Manifest manifest;
  manifest.identity = shell::Identity{
      .product_name = "Nirab",
      .version = "0.8.14",
      .identifier = setting_text("identifier"),
      .package_name = "nirab-desktop",
      .description = "Nirab — yönetim asistanı",
      .author = setting_text("maker"),
  };
  manifest.windows.push_back(shell::WindowConfig{
      .label = "main",
      .url = "index.html",
      .title = "Nirab",
      .width = 1200,
      .height = 800,
      .min_width = 720,
      .min_height = 480,
  });
  manifest.build = shell::BuildSettings{
      .dev_url = "http://localhost:5173/",
      .frontend_dist = "../dist",
      // Made by the build in its manifest folder, from the renders of the icon drawing
      // (tools/package_icons.cpp); the program itself carries the drawing and its sizes instead.
      .icons = {"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png", "icons/icon.icns",
                "icons/icon.ico", "icons/icon.png"},
  };
  manifest.icons = application_icons();
  manifest.csp = security_policy();
  manifest.services.deep_link_schemes = {"nirab"};
  manifest.services.fs_scope = shell::FileSystemScope{
      .allow = {"$HOME/NirabProjects/**", "$HOME/NirabProjects/**/.*"},
      .deny = {},
      .require_literal_leading_dot = false,
      // Each product's folder is written by what runs in it: nothing the page asks for in one
      // follows a link, to another product or anywhere else.
      .confined = {"$HOME/NirabProjects/*"},
  };
  manifest.services.updater = shell::UpdaterSettings{
      .endpoints = {setting_text("updateEndpointBase") + "/{{target}}-{{arch}}/{{current_version}}"},
      .public_key = setting_text("updatePublicKey"),
  };
  manifest.services.updater.check_limit = request_limit(manifest.services.updater.check_limit);
  manifest.services.updater.download_limit = request_limit(manifest.services.updater.download_limit);
  manifest.capabilities.push_back(shell::Capability{
      .identifier = "main-capability",
      .windows = {"main"},
      .permissions = main_window_permissions(),
  });
  manifest.assets = &embedded_assets();
  manifest.asset_scheme = "nirab-app";
  manifest.asset_host = "localhost";
  manifest.bridge_global = "__NIRAB__";
  manifest.page_config = settings();
  manifest.view_failed_texts = {
      {"tr", "Görünüm art arda birkaç kez beklenmedik biçimde kapandı, bu yüzden yeniden "
             "başlatılmadı. Çalışmaların duruyor: Nirab'ı kapatıp yeniden aç."},
      {"en", "The view stopped unexpectedly several times in a row, so it was not restarted "
             "again. Your work is kept: close Nirab and open it again."},
  };
  return manifest;
}

}  // namespace nirab
