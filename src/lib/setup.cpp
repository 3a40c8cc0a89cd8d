/*
 * Prepares the application at start-up: setup_app finds the bundled Node runtime and proxy script
 * under the resource folder, puts Node's bin folder first on PATH, registers the link schemes and
 * starts the loopback edit server on a detached thread. The proxy script path and the server port
 * live in file-level globals that these steps write and the accessors read, so the accessors
 * answer nothing before setup_app has run. A failed step is skipped quietly, except a thread that
 * cannot be created.
 */
#include "lib/setup.h"

#include <cstdio>
#include <cstdlib>
#include <system_error>
#include <thread>
#include <vector>

#include "edit_server/edit_server.h"
#include "edit_server/random_id.h"
#include "shell/app_icons.h"
#include "shell/deep_link.h"

namespace nirab {

namespace fs = std::filesystem;

namespace {

// Set once by the hook, read by the commands afterwards.
std::optional<fs::path> g_proxy_script_path;
std::optional<std::uint16_t> g_edit_server_port;

// Any kind of entry counts; links are followed, so a dangling one does not.
bool entry_exists(const fs::path& path) {
  std::error_code error;
  // The error_code overload makes an unreadable path count as absent instead of throwing.
  return fs::exists(path, error);
}

std::optional<fs::path> first_existing(const std::vector<fs::path>& candidates) {
  for (const fs::path& candidate : candidates)
    if (entry_exists(candidate)) return candidate;
  return std::nullopt;
}

struct PathComponents {
  bool absolute = false;
  std::vector<std::string_view> parts;
  bool operator==(const PathComponents&) const = default;
};

// Empty components and "." disappear, so "/a/b", "/a/b/" and "/a//./b" are the same folder.
PathComponents components_of(std::string_view path) {
  PathComponents components;
  components.absolute = path.starts_with('/');
  std::size_t start = 0;
  // The `<=` lets the part after the last slash be read. For "/a//./b" this gives absolute with
  // parts a and b; ".." is kept, so "/a/../b" does not equal "/b".
  while (start <= path.size()) {
    std::size_t slash = path.find('/', start);
    std::string_view part = path.substr(start, slash == std::string_view::npos ? slash : slash - start);
    if (!part.empty() && part != ".") components.parts.push_back(part);
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  return components;
}

void put_node_first_on_path(const fs::path& bin) {
  const char* current = std::getenv("PATH");
  std::optional<std::string> updated =
      path_with_bin_first(current ? std::optional<std::string>(current) : std::nullopt, bin);
  // PATH is left alone when the folder is already on it or contains a colon, because
  // path_with_bin_first then answers nothing.
  if (updated) setenv("PATH", updated->c_str(), 1);
}

void register_url_schemes(shell::App& app) {
  // The entries name the icon from the user's icon theme, so it goes there first; without it the
  // desktop shows its generic icon and the link still works.
  const shell::Manifest& manifest = app.manifest();
  if (!manifest.icons.empty())
    (void)shell::install_theme_icons(g_get_user_data_dir(), manifest.identity.identifier, manifest.icons);
  for (const std::string& scheme : app.manifest().services.deep_link_schemes)
    if (!shell::register_scheme_handler(shell::scheme_handler_for(app, scheme)).ok()) return;
}

void start_edit_server(shell::App& app) {
  std::optional<std::string> token = edit_server::random_hex_id();
  // Without a token or a loopback socket no server runs, and edit_server_port stays empty.
  if (!token) return;
  auto server = edit_server::LoopbackHttpServer::listen_on_loopback();
  if (!server.ok()) return;
  g_edit_server_port = server.value()->port();
  // The callback holds a reference to `app`, so `app` must outlive the detached serving thread.
  edit_server::EmitNote emit = [&app](const std::string& id, const std::string& note,
                                      const std::string& project) {
    return app.emit("nirab-web-edit", shell::Json{{"id", id}, {"note", note}, {"project", project}});
  };
  edit_server::EditServerState state =
      edit_server::make_edit_server_state(server.release_value(), std::move(*token), emit);
  try {
    std::thread(edit_server::serve_edit_requests, std::move(state)).detach();
  } catch (const std::system_error&) {
    std::fprintf(stderr, "failed to spawn thread\n");
    std::abort();
  }
}

}  // namespace

std::optional<fs::path> proxy_script_path() { return g_proxy_script_path; }

std::optional<std::uint16_t> edit_server_port() { return g_edit_server_port; }

std::optional<fs::path> find_node_bin_dir(const fs::path& resource_dir) {
  // The packaged layout with a resources subfolder is tried before the flat one; the answer is the
  // bin folder, not the node executable.
  for (const fs::path& runtime : {resource_dir / "resources" / "node", resource_dir / "node"})
    if (entry_exists(runtime / "bin" / "node")) return runtime / "bin";
  return std::nullopt;
}

std::optional<fs::path> find_proxy_script(const fs::path& resource_dir) {
  return first_existing(
      {resource_dir / "resources" / "nirab-proxy.mjs", resource_dir / "nirab-proxy.mjs"});
}

std::optional<std::string> path_with_bin_first(const std::optional<std::string>& path,
                                               const fs::path& bin) {
  const std::string& folder = bin.native();
  // A PATH entry cannot hold a colon, so such a folder gets no answer at all.
  if (folder.find(':') != std::string::npos) return std::nullopt;
  std::vector<std::string_view> entries;
  // An absent PATH gives no entries, so the answer is the folder alone. An empty PATH gives one
  // empty entry, so "/opt/node/bin" becomes "/opt/node/bin:".
  if (path) {
    std::string_view rest = *path;
    while (true) {
      std::size_t colon = rest.find(':');
      entries.push_back(rest.substr(0, colon));
      if (colon == std::string_view::npos) break;
      rest.remove_prefix(colon + 1);
    }
  }
  PathComponents wanted = components_of(folder);
  // Entries are compared by components, so "/opt/node/bin/" already on PATH counts as the folder
  // and nothing changes.
  for (std::string_view entry : entries)
    if (components_of(entry) == wanted) return std::nullopt;
  // For example, folder /n/bin with PATH /usr/bin:/bin gives /n/bin:/usr/bin:/bin; the existing
  // entries keep their order and text.
  std::string joined = folder;
  for (std::string_view entry : entries) {
    joined += ':';
    joined += entry;
  }
  return joined;
}

void setup_app(shell::App& app) {
  std::optional<fs::path> resource_dir = app.resource_dir();
  std::optional<fs::path> node_bin = resource_dir ? find_node_bin_dir(*resource_dir) : std::nullopt;
  g_proxy_script_path = resource_dir ? find_proxy_script(*resource_dir) : std::nullopt;
  // No child program has been started yet, so every one of them inherits the new PATH.
  if (node_bin) put_node_first_on_path(*node_bin);
  register_url_schemes(app);
  start_edit_server(app);
}

}  // namespace nirab
