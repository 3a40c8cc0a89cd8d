#pragma once

// The shell's application: a GtkApplication (single instance over D-Bus when asked for), the
// windows of the manifest with their web views, the asset scheme, the command bridge and the
// services. It knows nothing of the host's commands: those reach the command handler.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "shell/invoke.h"
#include "shell/manifest.h"
#include "shell/result.h"

namespace shell {

class App;
class AssetScheme;
class Bridge;

// A shell service: a named group of page-callable operations ("fs.readTextFile") and whatever it
// sets up when the application starts. Services are initialised in registration order.
class Service {
 public:
  virtual ~Service() = default;
  // Prefix of the operations it answers ("fs" answers "fs.*"); empty for none.
  virtual std::string name() const = 0;
  virtual void initialise(App&) {}
  // Called on the main thread for an operation already cleared by the permission check.
  virtual void invoke(App&, const std::string& operation, Invocation& call) {
    (void)operation;
    call.take_responder().reject(not_found_text(call.command()));
  }
  // The permission an operation needs ("fs:allow-read-text-file"); empty refuses it.
  virtual std::string permission_for(const std::string& operation) const {
    (void)operation;
    return {};
  }
  // A last word on an operation's arguments (the file-system scope, for instance). The default
  // accepts every call that holds the permission.
  virtual Result<void> check_scope(App&, const std::string& operation, const Invocation& call) {
    (void)operation;
    (void)call;
    return {};
  }
};

enum class RunEvent { Ready, ExitRequested, Exit };

// Returns false when the command name is not its own; the shell then answers the not-found text.
// A handler that keeps the call beyond its return moves it out of `call`.
using CommandHandler = std::function<bool(App&, Invocation&)>;

struct SecondLaunch {
  std::vector<std::string> args;  // program path first
  std::string cwd;
};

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

  // App events: to every web view and every native listener. Safe from any thread.
  void emit(const std::string& event, const Json& payload);
  void listen(const std::string& event, std::function<void(const Json&)> handler);

  // Gives the window the input focus when it is on screen; never shows, restores or creates it.
  // Safe from any thread.
  void focus_window(const std::string& label);

  GtkWindow* window(const std::string& label) const;
  WebKitWebView* web_view(const std::string& label) const;
  std::string window_label_of(WebKitWebView* view) const;

  // Ends the event loop; the exit event is delivered first. Main thread.
  void exit(int code);
  // Starts the program again with the same arguments, then exits.
  void restart();

  // Where the packaged application's resource files are installed, if it can be told.
  std::optional<std::filesystem::path> resource_dir() const;

  // The origin of our own pages ("app://localhost").
  std::string origin() const;

  // The launch that started this process (its arguments).
  const std::vector<std::string>& launch_args() const { return launch_args_; }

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

  void create_windows();
  void route(WebKitWebView* view, Invocation& call);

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
  };
  std::vector<std::unique_ptr<WindowSlot>> windows_;
  std::map<std::string, std::vector<std::function<void(const Json&)>>> native_listeners_;
  std::vector<std::string> launch_args_;
  bool started_ = false;
  bool exited_ = false;
  int exit_code_ = 0;
  std::string executable_;
};

}  // namespace shell
