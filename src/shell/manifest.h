#pragma once

// What the shell needs to know about an application before anything runs. The host builds one
// Manifest at start-up; the shell validates it when the application is built and keeps it for the
// life of the process.

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstddef>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace shell {

struct IconFile {
  std::string resource;    // the file's path among the program's resources
  std::string theme_size;  // its folder in an icon theme: "16x16" ... "512x512", or "scalable"
};

struct Identity {
  std::string product_name;
  std::string version;
  std::string identifier;  // also the D-Bus name of the single instance
  std::string package_name;
  std::string description;
  std::string author;
};

struct WindowConfig {
  std::string label;
  std::string url;  // relative to the asset scheme's root
  std::string title;
  int width = 800;
  int height = 600;
  int min_width = 0;
  int min_height = 0;
  bool resizable = true;
  bool decorated = true;
  bool visible = true;
  bool maximized = false;
  bool fullscreen = false;
  bool always_on_top = false;
};

struct BuildSettings {
  std::string dev_url;
  std::string frontend_dist;
  std::vector<std::string> icons;
};

// Directives in the order they are sent, e.g. {"script-src", "'self'"}.
struct ContentSecurityPolicy {
  std::vector<std::pair<std::string, std::string>> directives;
  std::string to_string() const;
  // The policy with `extra_sources` appended to script-src.
  std::string with_script_sources(const std::vector<std::string>& extra_sources) const;
};

struct AssetEntry {
  const char* key;  // "/index.html"
  const unsigned char* data;  // Brotli stream
  std::size_t size;
};

struct AssetTable {
  const AssetEntry* entries = nullptr;
  std::size_t count = 0;
  // Hashes of inline scripts per HTML key, in hash-source form; the shell adds its own
  // initialisation script's hash to every HTML document it serves.
  std::map<std::string, std::vector<std::string>> inline_script_hashes;
};

// A permission names a service operation ("fs:allow-read-text-file") and who may use it: the
// windows listed, while they show a page of our own origin or of one of `remote_origins`.
struct Capability {
  std::string identifier;
  std::vector<std::string> windows;
  std::vector<std::string> permissions;
  std::vector<std::string> remote_origins;  // none: our own pages only
};

// Path patterns of the file-system service: "*" and "?" within one name, "**" for any number of
// names, "$HOME" for the user's home folder (expanded at check time). A path is allowed when its
// canonical form matches an allowed pattern and no denied one.
struct FileSystemScope {
  std::vector<std::string> allow;
  std::vector<std::string> deny;
  // When set, a wildcard does not match the leading dot of a hidden name.
  bool require_literal_leading_dot = true;
  // Folders whose contents are outside input ("$HOME/Projects/*": each folder in Projects),
  // named by a pattern whose last name is "*". A path at or beneath one of them is resolved from
  // the folder's own descriptor without following a link at any step, the last name included,
  // and without "..": it never reaches a sibling folder nor anything outside. A read of a link
  // is refused; a write replaces the link with the file.
  std::vector<std::string> confined;
};

struct UpdaterSettings {
  std::vector<std::string> endpoints;
  std::string public_key;  // base64 of a minisign public key file
  // Limits over a whole request, the reply's body included: the check's small answer, and the
  // download of a new image.
  std::chrono::milliseconds check_limit{30'000};
  std::chrono::milliseconds download_limit{30 * 60'000};
};

struct ServiceSettings {
  std::vector<std::string> deep_link_schemes;
  FileSystemScope fs_scope;
  UpdaterSettings updater;
};

struct Manifest {
  Identity identity;
  std::vector<WindowConfig> windows;
  // The application's icon in its sizes, among the program's resources; none: the desktop's
  // generic one.
  std::vector<IconFile> icons;
  BuildSettings build;
  ContentSecurityPolicy csp;
  ServiceSettings services;
  std::vector<Capability> capabilities;
  const AssetTable* assets = nullptr;
  std::string asset_scheme = "app";
  std::string asset_host = "localhost";
  // Name of the page's bridge object (window.<name>).
  std::string bridge_global = "__SHELL__";
  // Handed to the page as window.<bridge_global>.config.
  nlohmann::json page_config = nlohmann::json::object();
  // What a window says once its web process has died again and again right after being restarted
  // and the shell stops restarting it: pairs of a language ("en") and the text, shown in the
  // user's languages first. None: the shell's own English text.
  std::vector<std::pair<std::string, std::string>> view_failed_texts;
};

}  // namespace shell
