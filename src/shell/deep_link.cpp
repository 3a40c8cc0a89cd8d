#include "shell/deep_link.h"

#include <glib.h>

#include <cerrno>

#include "shell/app.h"
#include "shell/gobject.h"
#include "shell/resources.h"
#include "shell/spawn.h"

namespace shell {

namespace fs = std::filesystem;

namespace {

// Characters that make an Exec argument need quotes.
constexpr std::string_view kReservedInExec = " \t\n\"'\\><~|&;$*?#()`";
// Characters that must be escaped with a backslash inside a quoted Exec argument.
constexpr std::string_view kEscapedInQuotes = "\"`$\\";

Result<void> start_tool(std::vector<std::string> argv) {
  SpawnOptions tool;
  tool.program = argv.front();
  tool.args.assign(argv.begin() + 1, argv.end());
  tool.out = Stdio::Null;
  tool.err = Stdio::Null;
  Result<Child> child = spawn(tool);
  if (!child.ok()) return Error(argv.front() + ": " + child.error().text());
  reap_in_background(child->pid());
  return {};
}

}  // namespace

std::string desktop_exec_argument(std::string_view argument) {
  std::string quoted;
  bool needs_quotes = argument.empty() || argument.find_first_of(kReservedInExec) != std::string_view::npos;
  if (needs_quotes) quoted += '"';
  for (char c : argument) {
    // A literal percent sign is doubled so it is not taken for a field code such as %u.
    if (c == '%') {
      quoted += "%%";
      continue;
    }
    if (needs_quotes && kEscapedInQuotes.find(c) != std::string_view::npos) quoted += '\\';
    quoted += c;
  }
  if (needs_quotes) quoted += '"';
  // The Exec value is itself a string value, whose own escapes apply on top.
  std::string value;
  for (char c : quoted) {
    switch (c) {
      case '\\': value += "\\\\"; break;
      case '\n': value += "\\n"; break;
      case '\t': value += "\\t"; break;
      case '\r': value += "\\r"; break;
      default: value += c;
    }
  }
  return value;
}

std::string scheme_handler_entry(const SchemeHandler& handler) {
  return "[Desktop Entry]\n"
         "Type=Application\n"
         "Name=" + handler.display_name + "\n"
         "Exec=" + desktop_exec_argument(handler.program) + " %u\n"
         "Terminal=false\n"
         "NoDisplay=true\n"
         "MimeType=x-scheme-handler/" + handler.scheme + ";\n" +
         (handler.icon_name.empty() ? "" : "Icon=" + handler.icon_name + "\n");
}

Result<void> register_scheme_handler(const SchemeHandler& handler) {
  if (handler.scheme.empty() || handler.program.empty())
    return Error("no scheme or no program to register");
  std::error_code error;
  fs::create_directories(handler.applications_dir, error);
  if (error) return Error::from_errno(error.value());
  fs::path file = handler.applications_dir / handler.desktop_id;
  std::string contents = scheme_handler_entry(handler);

  GFree<char> existing;
  gsize length = 0;
  bool unchanged = g_file_get_contents(file.c_str(), existing.out(), &length, nullptr) &&
                   std::string_view(existing.get(), length) == contents;
  if (!unchanged) {
    GErrorHolder write_error;
    if (!g_file_set_contents(file.c_str(), contents.data(), static_cast<gssize>(contents.size()),
                             write_error.out()))
      return Error(write_error.message());
  }
  TRY(start_tool({"update-desktop-database", "-q", handler.applications_dir.string()}));
  TRY(start_tool({"xdg-mime", "default", handler.desktop_id, "x-scheme-handler/" + handler.scheme}));
  return {};
}

SchemeHandler scheme_handler_for(const App& app, const std::string& scheme) {
  const Identity& identity = app.manifest().identity;
  AppImageEnvironment appimage = AppImageEnvironment::from_process();
  // Inside an AppImage the program's own path is a temporary mount; the desktop must run the
  // image file instead.
  std::string program =
      runs_from_appimage(app.executable(), appimage) ? appimage.appimage : app.executable();
  return SchemeHandler{
      .scheme = scheme,
      .desktop_id = identity.identifier + "." + scheme + "-handler.desktop",
      .display_name = identity.product_name,
      .program = program,
      .icon_name = app.manifest().icons.empty() ? "" : identity.identifier,
      .applications_dir = fs::path(g_get_user_data_dir()) / "applications",
  };
}

}  // namespace shell
