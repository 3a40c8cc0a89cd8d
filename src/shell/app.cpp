#include "shell/app.h"

#include <glib-unix.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string_view>

#include "shell/app_icons.h"
#include "shell/asset_scheme.h"
#include "shell/bridge.h"
#include "shell/gobject.h"
#include "shell/main_thread.h"
#include "shell/languages.h"
#include "shell/opener.h"
#include "shell/permissions.h"
#include "shell/services/services.h"
#include "shell/resources.h"
#include "shell/spawn.h"

namespace shell {

namespace {

std::string lowercase(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(g_ascii_tolower(c)); });
  return text;
}

bool is_loopback_page(const char* address) {
  GUri* uri = g_uri_parse(address, G_URI_FLAGS_NONE, nullptr);
  if (!uri) return false;
  std::string scheme = g_uri_get_scheme(uri);
  std::string host = g_uri_get_host(uri) ? g_uri_get_host(uri) : "";
  g_uri_unref(uri);
  return (scheme == "http" || scheme == "https") && (host == "127.0.0.1" || host == "localhost");
}

// The network process WebKit started for us (its command name is cut to 15 characters).
std::vector<pid_t> web_helper_processes() {
  std::vector<pid_t> found;
  GFree<char> listing;
  std::string path = "/proc/self/task/" + std::to_string(getpid()) + "/children";
  if (!g_file_get_contents(path.c_str(), listing.out(), nullptr, nullptr)) return found;
  for (char* cursor = listing.get(); *cursor;) {
    char* end = nullptr;
    long pid = std::strtol(cursor, &end, 10);
    if (end == cursor) break;
    cursor = end;
    GFree<char> comm;
    std::string comm_path = "/proc/" + std::to_string(pid) + "/comm";
    if (g_file_get_contents(comm_path.c_str(), comm.out(), nullptr, nullptr) &&
        g_str_has_prefix(comm.get(), "WebKitNetwork"))
      found.push_back(static_cast<pid_t>(pid));
  }
  return found;
}

bool process_alive(pid_t pid) {
  std::string path = "/proc/" + std::to_string(pid) + "/stat";
  GFree<char> stat;
  if (!g_file_get_contents(path.c_str(), stat.out(), nullptr, nullptr)) return false;
  const char* close = std::strrchr(stat.get(), ')');
  return close && close[1] == ' ' && close[2] != 'Z';
}

// Where the page saying that a view keeps failing is shown.
constexpr const char* kViewFailedAddress = "about:blank";

// `address` with `flag` among its query's parameters (once).
std::string with_query_flag(const std::string& address, const char* flag) {
  GUri* uri = g_uri_parse(address.c_str(), G_URI_FLAGS_ENCODED, nullptr);
  if (!uri) return address;
  std::string query = g_uri_get_query(uri) ? g_uri_get_query(uri) : "";
  bool present = false;
  GStrv parameters = g_strsplit(query.c_str(), "&", -1);
  for (GStrv parameter = parameters; *parameter; ++parameter) {
    std::string_view name = *parameter;
    present = present || name.substr(0, name.find('=')) == flag;
  }
  g_strfreev(parameters);
  if (!present) query += (query.empty() ? "" : "&") + std::string(flag);
  GUri* flagged = g_uri_build(G_URI_FLAGS_ENCODED, g_uri_get_scheme(uri), g_uri_get_userinfo(uri),
                              g_uri_get_host(uri), g_uri_get_port(uri), g_uri_get_path(uri),
                              query.c_str(), g_uri_get_fragment(uri));
  GFree<char> text(g_uri_to_string(flagged));
  g_uri_unref(flagged);
  g_uri_unref(uri);
  return text.get();
}

// "tr-TR" -> "tr".
std::string primary_language(const std::string& tag) {
  return lowercase(tag.substr(0, tag.find_first_of("-_")));
}

std::string escaped(const std::string& text) {
  GFree<char> markup(g_markup_escape_text(text.c_str(), -1));
  return markup.get();
}

Result<void> validate(const Manifest& manifest) {
  if (!g_application_id_is_valid(manifest.identity.identifier.c_str()))
    return Error("invalid application identifier `" + manifest.identity.identifier + "`");
  if (manifest.identity.product_name.empty()) return Error("the product name is empty");
  if (!manifest.assets) return Error("no embedded assets");
  if (manifest.asset_scheme.empty() || !g_uri_is_valid((manifest.asset_scheme + "://x/").c_str(),
                                                       G_URI_FLAGS_NONE, nullptr))
    return Error("invalid asset scheme `" + manifest.asset_scheme + "`");
  std::set<std::string> labels;
  for (const WindowConfig& window : manifest.windows) {
    if (window.label.empty()) return Error("a window without a label");
    if (!labels.insert(window.label).second)
      return Error("two windows labelled `" + window.label + "`");
    if (window.width <= 0 || window.height <= 0 || window.min_width < 0 || window.min_height < 0)
      return Error("window `" + window.label + "` has an invalid size");
  }
  for (const Capability& capability : manifest.capabilities)
    for (const std::string& label : capability.windows)
      if (!labels.count(label))
        return Error("capability `" + capability.identifier + "` names the unknown window `" +
                     label + "`");
  return {};
}

}  // namespace

std::string Service::permission_for(const std::string& operation) const {
  return permission_name(name(), operation);
}

// ---- Builder ---------------------------------------------------------------------------------

Builder& Builder::service(std::unique_ptr<Service> service) {
  services_.push_back(std::move(service));
  return *this;
}

Builder& Builder::single_instance(std::function<void(App&, const SecondLaunch&)> callback) {
  single_instance_ = true;
  on_second_instance_ = std::move(callback);
  return *this;
}

Builder& Builder::invoke_handler(CommandHandler handler) {
  handler_ = std::move(handler);
  return *this;
}

Builder& Builder::setup(std::function<void(App&)> hook) {
  setup_ = std::move(hook);
  return *this;
}

Builder& Builder::allow_automation(bool allowed) {
  automation_ = allowed;
  return *this;
}

Result<std::unique_ptr<App>> Builder::build(Manifest manifest) {
  TRY(validate(manifest));
  // The shell's own core services, after the ones the application registered.
  services_.push_back(app_info_service());
  services_.push_back(event_service());
  services_.push_back(window_service());
  return std::unique_ptr<App>(new App(std::move(*this), std::move(manifest)));
}

// ---- App -------------------------------------------------------------------------------------

App::App(Builder builder, Manifest manifest)
    : manifest_(std::move(manifest)),
      services_(std::move(builder.services_)),
      single_instance_(builder.single_instance_),
      on_second_instance_(std::move(builder.on_second_instance_)),
      handler_(std::move(builder.handler_)),
      setup_(std::move(builder.setup_)),
      automation_(builder.automation_) {
  init_script_ = Bridge::init_script(manifest_.bridge_global, manifest_.page_config) +
                 navigator_languages_script(system_languages());
  assets_ = std::make_unique<AssetScheme>(*manifest_.assets, manifest_.asset_scheme,
                                          manifest_.asset_host, manifest_.csp,
                                          std::vector<std::string>{Bridge::script_hash(init_script_)});

  GApplicationFlags flags = G_APPLICATION_HANDLES_COMMAND_LINE;
  if (!single_instance_) flags = static_cast<GApplicationFlags>(flags | G_APPLICATION_NON_UNIQUE);
  gtk_app_ = gtk_application_new(manifest_.identity.identifier.c_str(), flags);
  g_signal_connect(gtk_app_, "startup", G_CALLBACK(on_startup), this);
  g_signal_connect(gtk_app_, "command-line", G_CALLBACK(on_command_line), this);
  g_signal_connect(gtk_app_, "shutdown", G_CALLBACK(on_shutdown), this);
}

App::~App() {
  for (auto& slot : windows_) slot->bridge.reset();
  if (gtk_app_) g_object_unref(gtk_app_);
}

std::string App::origin() const { return manifest_.asset_scheme + "://" + manifest_.asset_host; }

namespace {

// WebKit's DMA-BUF renderer shares each frame with the application through graphics buffers it
// keeps for the whole life of the web process; our windows draw without hardware acceleration
// anyway, and the shared-memory renderer draws the same pixels for several megabytes less. Must
// be set before WebKit starts its first web process; a value the user set wins.
void use_shared_memory_renderer() { g_setenv("WEBKIT_DISABLE_DMABUF_RENDERER", "1", FALSE); }

}  // namespace

int App::run(int argc, char** argv, std::function<void(App&, RunEvent)> on_run_event) {
  use_shared_memory_renderer();
  on_run_event_ = std::move(on_run_event);
  remember_main_thread();
  launch_args_.assign(argv, argv + argc);
  GFree<char> exe(g_file_read_link("/proc/self/exe", nullptr));
  executable_ = exe ? exe.get() : (argc > 0 ? argv[0] : "");

  // A signal asks for the same orderly exit as closing the window, so the exit hook runs.
  auto quit_on_signal = +[](gpointer self) -> gboolean {
    static_cast<App*>(self)->exit(0);
    return G_SOURCE_CONTINUE;
  };
  g_unix_signal_add(SIGTERM, quit_on_signal, this);
  g_unix_signal_add(SIGINT, quit_on_signal, this);
  g_unix_signal_add(SIGHUP, quit_on_signal, this);

  int status = g_application_run(G_APPLICATION(gtk_app_), argc, argv);
  return exited_ ? exit_code_ : status;
}

void App::on_startup(GApplication*, gpointer data) {
  auto* self = static_cast<App*>(data);
  GFree<char> data_dir(g_build_filename(g_get_user_data_dir(),
                                        self->manifest_.identity.identifier.c_str(), "webview",
                                        nullptr));
  GFree<char> cache_dir(g_build_filename(g_get_user_cache_dir(),
                                         self->manifest_.identity.identifier.c_str(), nullptr));
  WebKitWebsiteDataManager* storage = webkit_website_data_manager_new(
      "base-data-directory", data_dir.get(), "base-cache-directory", cache_dir.get(), nullptr);
  // Local storage goes into the folder of that name beneath the base (one database per origin).
  self->web_storage_folders_ = {data_dir.get(),
                                std::filesystem::path(data_dir.get()) / "localstorage"};
  self->context_ = webkit_web_context_new_with_website_data_manager(storage);
  g_object_unref(storage);

  self->assets_->register_with(self->context_);

  if (self->automation_) {
    webkit_web_context_set_automation_allowed(self->context_, TRUE);
    g_signal_connect(self->context_, "automation-started", G_CALLBACK(on_automation_started),
                     self);
  }
  apply_language_preferences(self->context_, system_languages());
  for (auto& service : self->services_) service->initialise(*self);
}

int App::on_command_line(GApplication*, GApplicationCommandLine* command_line, gpointer data) {
  auto* self = static_cast<App*>(data);
  if (g_application_command_line_get_is_remote(command_line)) {
    SecondLaunch launch;
    int argc = 0;
    gchar** argv = g_application_command_line_get_arguments(command_line, &argc);
    for (int i = 0; i < argc; ++i) launch.args.emplace_back(argv[i]);
    g_strfreev(argv);
    const gchar* cwd = g_application_command_line_get_cwd(command_line);
    launch.cwd = cwd ? cwd : "";
    for (auto& service : self->services_) service->on_second_launch(*self, launch);
    if (self->on_second_instance_) self->on_second_instance_(*self, launch);
    return 0;
  }
  if (!self->started_) {
    self->started_ = true;
    self->create_windows();
    self->accepting_events_ = !self->windows_.empty();
    if (self->on_run_event_) self->on_run_event_(*self, RunEvent::Ready);
    if (self->setup_) self->setup_(*self);
  }
  return 0;
}

void App::on_shutdown(GApplication*, gpointer data) {
  auto* self = static_cast<App*>(data);
  self->accepting_events_ = false;
  if (self->on_run_event_) self->on_run_event_(*self, RunEvent::Exit);
  self->settle_web_storage();
}

// WebKit's storage lives in its network process, which writes local storage in batches and is
// killed the moment this process ends (its parent-death signal). A write still pending at exit
// would be lost: a preference changed or a product saved just before the window closed. So the
// exit closes the pages and the web context first, which makes WebKit close its storage and let
// the network process end, and waits for that process to be gone, two seconds at most.
void App::settle_web_storage() {
  for (auto& slot : windows_)
    if (slot->window) gtk_widget_destroy(GTK_WIDGET(slot->window));
  std::vector<pid_t> helpers = web_helper_processes();
  if (context_) {
    g_object_unref(context_);
    context_ = nullptr;
  }
  gint64 deadline = g_get_monotonic_time() + 2 * G_USEC_PER_SEC;
  auto any_alive = [&] {
    for (pid_t pid : helpers)
      if (process_alive(pid)) return true;
    return false;
  };
  while (any_alive() && g_get_monotonic_time() < deadline) {
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    g_usleep(5000);
  }
}

void App::create_windows() {
  for (const WindowConfig& config : manifest_.windows) {
    auto slot = std::make_unique<WindowSlot>();
    slot->label = config.label;
    GtkWidget* window = gtk_application_window_new(gtk_app_);
    gtk_window_set_title(GTK_WINDOW(window), config.title.c_str());
    gtk_window_set_default_size(GTK_WINDOW(window), config.width, config.height);
    if (config.min_width > 0 || config.min_height > 0) {
      GdkGeometry hints{};
      hints.min_width = config.min_width;
      hints.min_height = config.min_height;
      gtk_window_set_geometry_hints(GTK_WINDOW(window), nullptr, &hints, GDK_HINT_MIN_SIZE);
    }
    gtk_window_set_resizable(GTK_WINDOW(window), config.resizable);
    gtk_window_set_decorated(GTK_WINDOW(window), config.decorated);
    gtk_window_set_keep_above(GTK_WINDOW(window), config.always_on_top);
    if (config.maximized) gtk_window_maximize(GTK_WINDOW(window));
    if (config.fullscreen) gtk_window_fullscreen(GTK_WINDOW(window));
    set_window_icons(GTK_WINDOW(window), manifest_.icons);

    WebKitUserContentManager* content = webkit_user_content_manager_new();
    WebKitUserScript* script = webkit_user_script_new(
        init_script_.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
        WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, script);
    webkit_user_script_unref(script);

    bool automated = automation_ && config.label == manifest_.windows.front().label;
    GtkWidget* view = GTK_WIDGET(g_object_new(
        WEBKIT_TYPE_WEB_VIEW, "web-context", context_, "user-content-manager", content,
        "is-controlled-by-automation", automated ? TRUE : FALSE, nullptr));
    g_object_unref(content);
    WebKitSettings* settings = webkit_web_view_get_settings(WEBKIT_WEB_VIEW(view));
    webkit_settings_set_enable_developer_extras(settings, automation_);
    // The shell's pages are flat application screens: compositing them through GL buys nothing
    // visible, while the web process then keeps a GL context and its layer buffers (about 85 MB
    // more resident with Mesa's software renderer, as on machines without a GPU driver and under
    // Xvfb) and the first frame comes later (about 1.5 s against 1.1 s there). Pages are
    // rendered on the CPU.
    webkit_settings_set_hardware_acceleration_policy(settings,
                                                     WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    // Under automation the page's console goes to standard output, into the test's log.
    webkit_settings_set_enable_write_console_messages_to_stdout(settings, automation_);
    webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
    webkit_settings_set_enable_back_forward_navigation_gestures(settings, FALSE);
    g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), this);
    gtk_container_add(GTK_CONTAINER(window), view);
    g_signal_connect(window, "delete-event", G_CALLBACK(on_delete_event), this);

    slot->window = GTK_WINDOW(window);
    slot->view = WEBKIT_WEB_VIEW(view);
    WebKitWebView* raw_view = slot->view;
    slot->bridge = std::make_unique<Bridge>(
        raw_view, origin(), [this, raw_view](Invocation& call) { route(raw_view, call); });
    g_signal_connect(window, "destroy", G_CALLBACK(+[](GtkWidget* widget, gpointer data) {
                       auto* app = static_cast<App*>(data);
                       bool any_left = false;
                       for (auto& slot : app->windows_) {
                         if (GTK_WIDGET(slot->window) == widget) {
                           slot->bridge.reset();
                           slot->window = nullptr;
                           slot->view = nullptr;
                           slot->page_listeners.clear();
                           app->emit(kWindowDestroyedEvent, Json{{"label", slot->label}});
                         }
                         any_left = any_left || slot->bridge;
                       }
                       if (!any_left) app->accepting_events_ = false;
                     }),
                     this);
    // Listeners belong to one document: a reload or a crashed web process leaves none behind, so
    // a close request never waits for a page that no longer listens.
    g_signal_connect(view, "load-changed",
                     G_CALLBACK(+[](WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
                       if (event == WEBKIT_LOAD_COMMITTED)
                         static_cast<App*>(data)->forget_page_listeners(view);
                     }),
                     this);
    g_signal_connect(view, "web-process-terminated", G_CALLBACK(on_web_process_terminated), this);

    for (auto& service : services_) service->on_view_created(*this, config.label, slot->view);

    slot->start_page = origin() + "/" + config.url;
    webkit_web_view_load_uri(slot->view, slot->start_page.c_str());
    if (config.visible) gtk_widget_show_all(window);
    windows_.push_back(std::move(slot));
  }
}

void App::route(WebKitWebView* view, Invocation& call) {
  const std::string& command = call.command();
  std::string label = window_label_of(view);
  call.set_window(label);
  std::size_t dot = command.find('.');
  if (dot != std::string::npos) {
    std::string prefix = command.substr(0, dot);
    std::string operation = command.substr(dot + 1);
    for (auto& service : services_) {
      if (service->name().empty() || service->name() != prefix) continue;
      std::string permission = service->permission_for(operation);
      Caller caller{label, origin_of(webkit_web_view_get_uri(view))};
      if (!is_permitted(manifest_.capabilities, permission, caller, origin())) {
        call.take_responder().reject(refusal_text(command, permission));
        return;
      }
      Result<void> scope = service->check_scope(*this, operation, call);
      if (!scope.ok()) {
        call.take_responder().reject(scope.error().text());
        return;
      }
      service->invoke(*this, operation, call);
      return;
    }
  }
  if (handler_ && handler_(*this, call)) return;
  call.take_responder().reject(not_found_text(command));
}

gboolean App::on_delete_event(GtkWidget* widget, GdkEvent*, gpointer data) {
  auto* self = static_cast<App*>(data);
  for (auto& slot : self->windows_) {
    if (GTK_WIDGET(slot->window) != widget) continue;
    // A page that listens for the close request decides: it destroys the window itself unless
    // one of its handlers prevents the close.
    if (self->shows_own_page(slot->label) && self->page_listens(slot->label, kCloseRequestedEvent)) {
      self->emit_to(slot->label, kCloseRequestedEvent, nullptr);
      return TRUE;
    }
  }
  return FALSE;
}

void App::forget_page_listeners(WebKitWebView* view) {
  for (auto& slot : windows_)
    if (slot->view == view) slot->page_listeners.clear();
}

// A web process that dies on its own (a crash, the system's memory killer, the engine's memory
// limit) takes the page with it and leaves the window blank for good; the engine starts a new one
// only when something is loaded. So the window loads its page again, flagged so the page can say
// what happened. What the pages had stored is kept: local storage lives in the network process,
// which goes on. Everything else of the dead document ends as at a reload, when the new one is
// committed: the bridge drops its channel items and answer pieces, and a streamed run it started
// goes on to its end with its output dropped, since no page is left to show it and the new one
// never asked for it. A web process that keeps dying right after each restart is not restarted
// forever: the window then says so and stays.
void App::on_web_process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason,
                                    gpointer data) {
  auto* self = static_cast<App*>(data);
  self->forget_page_listeners(view);
  // Ended on request (this shell makes none), or while the application closes: nothing to bring
  // back.
  if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API || !self->accepting_events_) return;
  for (auto& slot : self->windows_)
    if (slot->view == view) self->restart_page(*slot);
}

void App::restart_page(WindowSlot& slot) {
  constexpr gint64 kRestartSpan = 60 * G_USEC_PER_SEC;
  constexpr std::size_t kRestartsPerSpan = 3;
  gint64 now = g_get_monotonic_time();
  std::erase_if(slot.restarts, [now](gint64 at) { return now - at > kRestartSpan; });
  if (slot.restarts.size() >= kRestartsPerSpan) {
    std::fprintf(stderr, "the web process of window `%s` keeps ending; it is not restarted again\n",
                 slot.label.c_str());
    // Not of our origin: the bridge takes no call from it and no event goes to it.
    slot.view_failed_page_due = true;
    webkit_web_view_load_html(slot.view, view_failed_page().c_str(), kViewFailedAddress);
    return;
  }
  slot.restarts.push_back(now);
  const char* shown = webkit_web_view_get_uri(slot.view);
  std::string page = shown && origin_of(shown) == origin() ? shown : slot.start_page;
  std::fprintf(stderr, "the web process of window `%s` ended; loading %s again\n",
               slot.label.c_str(), page.c_str());
  webkit_web_view_load_uri(slot.view, with_query_flag(page, kViewRestartedMarker).c_str());
}

std::string App::view_failed_page() const {
  std::vector<std::pair<std::string, std::string>> texts = manifest_.view_failed_texts;
  if (texts.empty())
    texts = {{"en", "The view stopped unexpectedly several times in a row, so it was not "
                    "restarted again. Close the application and open it again."}};
  // The user's languages first, in their order; the rest after them.
  auto rank = [languages = system_languages()](const std::string& language) {
    for (std::size_t i = 0; i < languages.size(); ++i)
      if (primary_language(languages[i]) == primary_language(language)) return i;
    return languages.size();
  };
  std::stable_sort(texts.begin(), texts.end(),
                   [&](const auto& a, const auto& b) { return rank(a.first) < rank(b.first); });
  std::string page =
      "<!doctype html><html><head><meta charset=\"utf-8\"><title>" +
      escaped(manifest_.identity.product_name) +
      "</title><style>body{margin:0;min-height:100vh;display:flex;align-items:center;"
      "justify-content:center;font:16px/1.5 sans-serif;background:#fbfaf6;color:#1a1816}"
      "@media (prefers-color-scheme:dark){body{background:#1a1816;color:#fbfaf6}}"
      "main{max-width:36rem;padding:2rem}p{margin:0 0 1rem}</style></head><body><main>";
  for (const auto& [language, text] : texts)
    page += "<p lang=\"" + escaped(language) + "\">" + escaped(text) + "</p>";
  page += "</main></body></html>";
  return page;
}

App::WindowSlot* App::slot_of(const std::string& label) const {
  for (auto& slot : windows_)
    if (slot->label == label) return slot.get();
  return nullptr;
}

std::int64_t App::add_page_listener(const std::string& label, const std::string& event) {
  WindowSlot* slot = slot_of(label);
  if (!slot) return 0;
  std::int64_t id = next_listener_id_++;
  slot->page_listeners[event].insert(id);
  return id;
}

void App::remove_page_listener(const std::string& label, const std::string& event,
                               std::int64_t id) {
  WindowSlot* slot = slot_of(label);
  if (!slot) return;
  auto it = slot->page_listeners.find(event);
  if (it == slot->page_listeners.end()) return;
  it->second.erase(id);
  if (it->second.empty()) slot->page_listeners.erase(it);
}

bool App::page_listens(const std::string& label, const std::string& event) const {
  WindowSlot* slot = slot_of(label);
  return slot && slot->page_listeners.count(event) > 0;
}

bool App::shows_own_page(const std::string& label) const {
  WindowSlot* slot = slot_of(label);
  return slot && slot->view && origin_of(webkit_web_view_get_uri(slot->view)) == origin();
}

void App::destroy_window(const std::string& label) {
  WindowSlot* slot = slot_of(label);
  if (slot && slot->window) gtk_widget_destroy(GTK_WIDGET(slot->window));
}

gboolean App::on_decide_policy(WebKitWebView* view, WebKitPolicyDecision* decision,
                               WebKitPolicyDecisionType type, gpointer data) {
  auto* self = static_cast<App*>(data);
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
      type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION)
    return FALSE;
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  WebKitURIRequest* request = webkit_navigation_action_get_request(action);
  const char* target = webkit_uri_request_get_uri(request);
  std::string own = self->origin() + "/";
  bool ours = target && std::string(target).rfind(own, 0) == 0;
  if (ours && type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
    webkit_policy_decision_use(decision);
    return TRUE;
  }
  // The shell's own page saying that the view keeps failing, once, where it was just loaded.
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && target &&
      std::strcmp(target, kViewFailedAddress) == 0) {
    for (auto& slot : self->windows_) {
      if (slot->view != view || !slot->view_failed_page_due) continue;
      slot->view_failed_page_due = false;
      webkit_policy_decision_use(decision);
      return TRUE;
    }
  }
  // A driven window (test builds only) may be sent to a loopback page: that is how the tests put
  // a page of another origin in front of the bridge and the permission checks.
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && target &&
      webkit_web_view_is_controlled_by_automation(view) && is_loopback_page(target)) {
    webkit_policy_decision_use(decision);
    return TRUE;
  }
  webkit_policy_decision_ignore(decision);
  // The view only ever shows our own pages; a link to the web opens in the desktop's browser.
  if (target && webkit_navigation_action_is_user_gesture(action) && is_openable_address(target))
    (void)open_address(target);
  return TRUE;
}

void App::on_automation_started(WebKitWebContext*, WebKitAutomationSession* session,
                                gpointer data) {
  auto* self = static_cast<App*>(data);
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, self->manifest_.identity.product_name.c_str());
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view", G_CALLBACK(on_automation_create_view), self);
}

WebKitWebView* App::on_automation_create_view(WebKitAutomationSession*, gpointer data) {
  // The driver works on the main window; the application opens no others.
  auto* self = static_cast<App*>(data);
  if (self->windows_.empty()) return nullptr;
  return self->windows_.front()->view;
}

bool App::emit(const std::string& event, const Json& payload) {
  if (!accepting_events_) return false;
  if (!is_main_thread()) {
    run_on_main([this, event, payload] { emit(event, payload); });
    return true;
  }
  for (auto& slot : windows_)
    if (slot->bridge && shows_own_page(slot->label)) slot->bridge->emit_event(event, payload);
  auto it = native_listeners_.find(event);
  if (it != native_listeners_.end())
    for (auto& handler : it->second) handler(payload);
  return true;
}

void App::emit_to(const std::string& label, const std::string& event, const Json& payload) {
  if (!is_main_thread()) {
    run_on_main([this, label, event, payload] { emit_to(label, event, payload); });
    return;
  }
  WindowSlot* slot = slot_of(label);
  if (slot && slot->bridge && shows_own_page(label)) slot->bridge->emit_event(event, payload);
  auto it = native_listeners_.find(event);
  if (it != native_listeners_.end())
    for (auto& handler : it->second) handler(payload);
}

void App::listen(const std::string& event, std::function<void(const Json&)> handler) {
  native_listeners_[event].push_back(std::move(handler));
}

void App::focus_window(const std::string& label) {
  if (!is_main_thread()) {
    run_on_main([this, label] { focus_window(label); });
    return;
  }
  GtkWindow* window = this->window(label);
  if (!window || !gtk_widget_get_mapped(GTK_WIDGET(window))) return;
  GdkWindow* surface = gtk_widget_get_window(GTK_WIDGET(window));
  if (!surface || (gdk_window_get_state(surface) & GDK_WINDOW_STATE_ICONIFIED)) return;
  gdk_window_focus(surface, GDK_CURRENT_TIME);
}

GtkWindow* App::window(const std::string& label) const {
  for (auto& slot : windows_)
    if (slot->label == label) return slot->window;
  return nullptr;
}

WebKitWebView* App::web_view(const std::string& label) const {
  for (auto& slot : windows_)
    if (slot->label == label) return slot->view;
  return nullptr;
}

std::string App::window_label_of(WebKitWebView* view) const {
  for (auto& slot : windows_)
    if (slot->view == view) return slot->label;
  return {};
}

void App::exit(int code) {
  if (!is_main_thread()) {
    run_on_main([this, code] { exit(code); });
    return;
  }
  exited_ = true;
  exit_code_ = code;
  accepting_events_ = false;
  if (on_run_event_) on_run_event_(*this, RunEvent::ExitRequested);
  g_application_quit(G_APPLICATION(gtk_app_));
}

Result<void> App::restart() {
  std::string program = executable_;
  if (auto image = image_path()) program = image->string();
  std::vector<std::string> command{program};
  if (launch_args_.size() > 1) command.insert(command.end(), launch_args_.begin() + 1,
                                              launch_args_.end());
  // The new process must not find this one still holding the single-instance name, so it
  // starts only after this process has left the bus: it waits for our pid to disappear.
  std::string pid = std::to_string(getpid());
  SpawnOptions relaunch;
  relaunch.program = "/bin/sh";
  relaunch.args = {"-c", "while kill -0 \"$0\" 2>/dev/null; do sleep 0.05; done; exec \"$@\"",
                   pid};
  relaunch.args.insert(relaunch.args.end(), command.begin(), command.end());
  Result<Child> started = spawn(relaunch);
  if (!started.ok())
    return Error("could not start the program again: " + started.error().text());
  exit(0);
  return {};
}

std::optional<std::filesystem::path> App::image_path() const {
  // The image's runtime sets both; an inherited APPDIR alone says nothing about us.
  const char* appimage = std::getenv("APPIMAGE");
  const char* appdir = std::getenv("APPDIR");
  if (appimage && *appimage && appdir && *appdir) return std::filesystem::path(appimage);
  return std::nullopt;
}

std::optional<std::filesystem::path> App::resource_dir() const {
  return resource_dir_for(executable_, lowercase(manifest_.identity.product_name),
                          AppImageEnvironment::from_process());
}

}  // namespace shell
