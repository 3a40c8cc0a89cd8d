#pragma once

// The shell's application: a GtkApplication (single instance over D-Bus when asked for), the
// windows of the manifest with their web views, the asset scheme, the command bridge and the
// services. It knows nothing of the host's commands: those reach the command handler.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <filesystem>
#include <functional>
#include <cstdint>
#include <atomic>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "shell/invoke.h"
#include "shell/manifest.h"
#include "shell/result.h"

namespace shell {

class App;
class AssetScheme;
class Bridge;

struct SecondLaunch {
  std::vector<std::string> args;  // program path first
  std::string cwd;
};

// A shell service: a named group of page-callable operations ("fs.readTextFile") and whatever it
// sets up when the application starts. Services are initialised in registration order.
class Service {
 public:
  virtual ~Service() = default;
  // Prefix of the operations it answers ("fs" answers "fs.*"); empty for none.
  virtual std::string name() const = 0;
  // After the web context exists, before any window.
  virtual void initialise(App&) {}
  // Once for each window's web view, before its page loads.
  virtual void on_view_created(App&, const std::string& label, WebKitWebView* view) {
    (void)label;
    (void)view;
  }
  // A second launch of the program handed over to this one.
  virtual void on_second_launch(App&, const SecondLaunch& launch) { (void)launch; }
  // Called on the main thread for an operation already cleared by the permission check;
  // `call.window()` names the calling window.
  virtual void invoke(App&, const std::string& operation, Invocation& call) {
    (void)operation;
    call.take_responder().reject(not_found_text(call.command()));
  }
  // The permission an operation needs; empty refuses it. By default the operation's own name:
  // "fs.readTextFile" needs "fs:allow-read-text-file".
  virtual std::string permission_for(const std::string& operation) const;
  // A last word on an operation's arguments, on the main thread before `invoke`. The default
  // accepts every call that holds the permission.
  virtual Result<void> check_scope(App&, const std::string& operation, const Invocation& call) {
    (void)operation;
    (void)call;
    return {};
  }
};

// The version of this shell, answered by the application-information service.
inline constexpr const char* kShellVersion = "1.0.0";

// App events the shell itself raises for a window's page.
inline constexpr const char* kCloseRequestedEvent = "window://close-requested";
inline constexpr const char* kWindowDestroyedEvent = "window://destroyed";
inline constexpr const char* kThemeChangedEvent = "window://theme-changed";

// A page loaded again because its web process died (a crash, the system's memory killer) finds
// this flag in its address's query ("index.html?view-restarted"); a normal load never carries it.
inline constexpr const char* kViewRestartedMarker = "view-restarted";

enum class RunEvent { Ready, ExitRequested, Exit };

// Returns false when the command name is not its own; the shell then answers the not-found text.
// A handler that keeps the call beyond its return moves it out of `call`.
using CommandHandler = std::function<bool(App&, Invocation&)>;

class Builder {
 public:
  Builder& service(std::unique_ptr<Service> service);
  // One running instance per user: a second launch hands its arguments over and ends.
  Builder& single_instance(std::function<void(App&, const SecondLaunch&)> on_second_instance);
  Builder& invoke_handler(CommandHandler handler);
  Builder& setup(std::function<void(App&)> hook);
  // Lets WebKitWebDriver drive the main window (test builds only).
  Builder& allow_automation(bool allowed);

  Result<std::unique_ptr<App>> build(Manifest manifest);

 private:
  friend class App;
  std::vector<std::unique_ptr<Service>> services_;
  bool single_instance_ = false;
  std::function<void(App&, const SecondLaunch&)> on_second_instance_;
  CommandHandler handler_;
  std::function<void(App&)> setup_;
  bool automation_ = false;
};

class App {
 public:
  ~App();
  App(const App&) = delete;
  App& operator=(const App&) = delete;

  // Runs the event loop until the application exits; answers the process's exit status.
  int run(int argc, char** argv, std::function<void(App&, RunEvent)> on_run_event);

  const Manifest& manifest() const { return manifest_; }

  // App events: to every web view showing one of our pages and every native listener,
  // delivered on the main thread. Safe from any thread. Answers false when the event cannot be
  // delivered: before the windows exist, once the application is exiting, or after its last
  // window has gone.
  bool emit(const std::string& event, const Json& payload);
  // The same, for one window's page only (native listeners hear it too).
  void emit_to(const std::string& label, const std::string& event, const Json& payload);
  void listen(const std::string& event, std::function<void(const Json&)> handler);

  // Events the page of a window has asked to hear. The shell consults them where the page's
  // answer changes what it does (a close request goes to the page only while it listens). A new
  // document starts with none. Main thread.
  std::int64_t add_page_listener(const std::string& label, const std::string& event);
  void remove_page_listener(const std::string& label, const std::string& event, std::int64_t id);
  bool page_listens(const std::string& label, const std::string& event) const;

  // True while the window's web view shows a page of our own origin.
  bool shows_own_page(const std::string& label) const;

  // Closes the window without a close request. Main thread.
  void destroy_window(const std::string& label);

  // Gives the window the input focus when it is on screen; never shows, restores or creates it.
  // Safe from any thread.
  void focus_window(const std::string& label);

  GtkWindow* window(const std::string& label) const;
  WebKitWebView* web_view(const std::string& label) const;
  std::string window_label_of(WebKitWebView* view) const;

  // Ends the event loop; the exit event is delivered first. Main thread.
  void exit(int code);
  // Starts the program again with the same arguments, then exits. A program that runs from a
  // self-contained image is started from that image, so an image replaced in place runs anew.
  // Fails, and this process runs on, when the new one cannot be started.
  Result<void> restart();

  // The path of the self-contained image this process runs from, if it runs from one.
  std::optional<std::filesystem::path> image_path() const;

  WebKitWebContext* web_context() const { return context_; }

  // Where the packaged application's resource files are installed, if it can be told (see
  // resource_dir_for in shell/resources.h).
  std::optional<std::filesystem::path> resource_dir() const;

  // This program's own file (links resolved).
  const std::string& executable() const { return executable_; }

  // The origin of our own pages ("app://localhost").
  std::string origin() const;

  // The launch that started this process (its arguments).
  const std::vector<std::string>& launch_args() const { return launch_args_; }

  // The folders WebKit keeps the pages' local storage in. When one cannot be written WebKit
  // still takes every write, into memory only, and tells the page nothing.
  const std::vector<std::filesystem::path>& web_storage_folders() const {
    return web_storage_folders_;
  }

 private:
  friend class Builder;
  App(Builder builder, Manifest manifest);

  static void on_startup(GApplication*, gpointer self);
  static int on_command_line(GApplication*, GApplicationCommandLine*, gpointer self);
  static void on_shutdown(GApplication*, gpointer self);
  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision*, WebKitPolicyDecisionType,
                                   gpointer self);
  static void on_automation_started(WebKitWebContext*, WebKitAutomationSession*, gpointer self);
  static WebKitWebView* on_automation_create_view(WebKitAutomationSession*, gpointer self);
  static void on_web_process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason,
                                        gpointer self);

  struct WindowSlot;
  void create_windows();
  void settle_web_storage();
  void route(WebKitWebView* view, Invocation& call);
  WindowSlot* slot_of(const std::string& label) const;
  static gboolean on_delete_event(GtkWidget* window, GdkEvent*, gpointer self);
  void forget_page_listeners(WebKitWebView* view);
  void restart_page(WindowSlot& slot);
  std::string view_failed_page() const;

  Manifest manifest_;
  std::vector<std::unique_ptr<Service>> services_;
  bool single_instance_;
  std::function<void(App&, const SecondLaunch&)> on_second_instance_;
  CommandHandler handler_;
  std::function<void(App&)> setup_;
  bool automation_;
  std::function<void(App&, RunEvent)> on_run_event_;

  GtkApplication* gtk_app_ = nullptr;
  WebKitWebContext* context_ = nullptr;
  std::string init_script_;
  std::unique_ptr<AssetScheme> assets_;
  struct WindowSlot {
    std::string label;
    GtkWindow* window = nullptr;
    WebKitWebView* view = nullptr;
    std::unique_ptr<Bridge> bridge;
    // event name -> listener ids of the current document
    std::map<std::string, std::set<std::int64_t>> page_listeners;
    std::string start_page;  // the address the window opened with
    // When its page was last loaded again after its web process died (monotonic microseconds),
    // the recent ones only.
    std::vector<gint64> restarts;
    // The shell is loading the page that says the view keeps failing (the policy lets it in).
    bool view_failed_page_due = false;
  };
  std::int64_t next_listener_id_ = 1;
  std::vector<std::unique_ptr<WindowSlot>> windows_;
  std::map<std::string, std::vector<std::function<void(const Json&)>>> native_listeners_;
  std::vector<std::string> launch_args_;
  std::vector<std::filesystem::path> web_storage_folders_;
  bool started_ = false;
  // Whether app events have a page to go to; read by `emit` from any thread.
  std::atomic<bool> accepting_events_{false};
  bool exited_ = false;
  int exit_code_ = 0;
  std::string executable_;
};

}  // namespace shell
