// Who may call which shell-service operation: the permission check on its own, and the
// application's own capability table as the main window's page sees it.

#include <gtest/gtest.h>

#include <string>

#include "lib/manifest.h"
#include "shell/bridge.h"
#include "shell/permissions.h"

namespace {

using shell::Caller;
using shell::is_permitted;
using shell::permission_name;

// Origin of the application's own pages. It is passed to is_permitted as the own origin, so a
// caller counts as "ours" only when its origin is this exact text.
constexpr const char* kOwn = "nirab-app://localhost";

// permission_name puts the module, a colon and "allow-" before the operation, and turns camelCase
// into hyphenated lower case. For example, "downloadAndInstall" becomes "download-and-install",
// while the hyphen in "deep-link" is kept as it is.
TEST(PermissionName, FollowsTheOperationName) {
  EXPECT_EQ(permission_name("fs", "readTextFile"), "fs:allow-read-text-file");
  EXPECT_EQ(permission_name("updater", "downloadAndInstall"), "updater:allow-download-and-install");
  EXPECT_EQ(permission_name("deep-link", "getCurrent"), "deep-link:allow-get-current");
  EXPECT_EQ(permission_name("window", "destroy"), "window:allow-destroy");
}

TEST(PermissionCheck, GrantsOnlyTheNamedWindowOnOurOwnPages) {
  // The "main" entry lists no remote origins, so it can only match callers at kOwn. The "docs"
  // entry grants only the remote origin it names, and only to the "help" window.
  std::vector<shell::Capability> capabilities{
      {.identifier = "main", .windows = {"main"},
       .permissions = {"fs:allow-read-text-file", "notification:allow-all"}},
      {.identifier = "docs", .windows = {"help"}, .permissions = {"shell:allow-open"},
       .remote_origins = {"https://docs.example"}},
  };
  struct Case {
    const char* permission;
    const char* window;
    const char* origin;
    bool granted;
  };
  // Each denied row changes one field of a granted row. The wrong operation, a window other than
  // "main", a dev-server origin, an empty origin, an empty window and an empty permission each
  // lose the grant. "notification:allow-all" covers both notify and request-permission.
  const Case cases[] = {
      {"fs:allow-read-text-file", "main", kOwn, true},
      {"fs:allow-write-text-file", "main", kOwn, false},
      {"fs:allow-read-text-file", "other", kOwn, false},
      {"fs:allow-read-text-file", "main", "http://127.0.0.1:5173", false},
      {"fs:allow-read-text-file", "main", "", false},
      {"fs:allow-read-text-file", "", kOwn, false},
      {"notification:allow-notify", "main", kOwn, true},
      {"notification:allow-request-permission", "main", kOwn, true},
      {"shell:allow-open", "help", "https://docs.example", true},
      {"shell:allow-open", "help", "https://evil.example", false},
      {"shell:allow-open", "main", kOwn, false},
      {"", "main", kOwn, false},
  };
  // The streamed text names the failing row, because every row shares one assertion.
  for (const Case& c : cases)
    EXPECT_EQ(is_permitted(capabilities, c.permission, Caller{c.window, c.origin}, kOwn), c.granted)
        << c.permission << " for " << c.window << " at " << c.origin;
}

// The application's table, operation by operation, as the page would call them.
TEST(ApplicationCapabilities, MainWindowMayUseWhatTheInterfaceNeedsAndNothingThatMovesOrRuns) {
  shell::Manifest manifest = nirab::build_manifest();
  auto may = [&](const std::string& command, const std::string& window = "main",
                 const std::string& origin = kOwn) {
    // The split is at the first dot. For example, "deep-link.getCurrent" gives the module
    // "deep-link" and the operation "getCurrent".
    std::size_t dot = command.find('.');
    return is_permitted(manifest.capabilities,
                        permission_name(command.substr(0, dot), command.substr(dot + 1)),
                        Caller{window, origin}, manifest.asset_scheme + "://" + manifest.asset_host);
  };
  for (const char* command :
       {"app.version", "app.name", "app.shellVersion", "app.webStorage", "deep-link.getCurrent",
        "dialog.message",
        "dialog.confirm", "dialog.ask", "dialog.open", "event.listen", "event.unlisten",
        "event.emit", "event.emitTo", "fs.copyFile", "fs.exists", "fs.mkdir", "fs.readDir",
        "fs.readFile", "fs.readTextFile", "fs.readLink", "fs.remove", "fs.stat", "fs.lstat", "fs.writeFile",
        "fs.writeTextFile", "notification.isPermissionGranted", "notification.requestPermission",
        "notification.notify", "process.exit", "process.restart", "shell.open", "updater.check",
        "updater.download", "updater.install", "updater.downloadAndInstall", "window.isFocused",
        "window.isMaximized", "window.theme", "window.title", "window.innerSize",
        "window.scaleFactor", "window.toggleMaximize", "window.destroy"})
    EXPECT_TRUE(may(command)) << command;
  // These are operations that resize, move, hide or close windows, start or kill processes, create
  // webviews, or rename or truncate files. All must stay denied.
  for (const char* command :
       {"window.setSize", "window.setPosition", "window.setTitle", "window.hide",
        "window.minimize", "window.setFullscreen", "window.close", "window.create",
        "shell.execute", "shell.spawn", "shell.kill", "webview.create", "fs.rename",
        "fs.truncate", "process.kill"})
    EXPECT_FALSE(may(command)) << command;
  // A localhost dev server is a different origin from the asset origin, so even a granted
  // operation is refused there.
  EXPECT_FALSE(may("fs.readTextFile", "main", "http://localhost:5173"));
  EXPECT_FALSE(may("fs.readTextFile", "preview"));
}

TEST(ApplicationPolicy, SendsTheNineDirectivesInOrderWithTheInitScriptHash) {
  shell::Manifest manifest = nirab::build_manifest();
  std::vector<std::string> names;
  // The names are collected in the directives' own iteration order, so the container must keep
  // insertion order for this comparison to hold.
  for (const auto& [name, sources] : manifest.csp.directives) names.push_back(name);
  EXPECT_EQ(names, (std::vector<std::string>{"default-src", "script-src", "style-src", "img-src",
                                             "font-src", "connect-src", "object-src", "base-uri",
                                             "frame-src"}));

  std::string hash = shell::Bridge::script_hash("console.log(1)");
  // "'sha256-'" is 10 characters long, and a 32-byte SHA-256 digest in base64 takes 44 characters,
  // so a well-formed hash is 54 characters.
  ASSERT_EQ(hash.size(), std::string("'sha256-'").size() + 44);
  std::string policy = manifest.csp.with_script_sources({hash});
  // The hash must follow 'self' directly, and "; style-src" must come right after it, which
  // confirms both the directive order and the separator.
  EXPECT_NE(policy.find("script-src 'self' " + hash + "; style-src"), std::string::npos) << policy;
  EXPECT_NE(policy.find("object-src 'none'; base-uri 'self'; frame-src 'none'"), std::string::npos);
  EXPECT_NE(policy.find(" http://localhost:* ws://localhost:*"), std::string::npos);
  EXPECT_EQ(policy.find("unsafe-eval"), std::string::npos);
  // Inline scripts must not be allowed next to 'self'. Only the listed hash may run inline code.
  EXPECT_EQ(policy.find("script-src 'self' 'unsafe-inline'"), std::string::npos);
}

}  // namespace
