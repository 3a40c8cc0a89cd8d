// Desktop notifications through the desktop's notification service
// (org.freedesktop.Notifications on the session bus). The page may use the service directly or
// the web platform's Notification API: the web view's permission request is granted to our own
// pages and every notification it shows is handed to the same desktop service. Clicking one
// brings its window forward.

#include <gio/gio.h>
#include <webkit2/webkit2.h>

#include <map>
#include <memory>

#include "shell/gobject.h"
#include "shell/services/services.h"

namespace shell {

namespace {

// The bus name, object path and interface of the freedesktop notification specification; the two
// signal subscriptions match on all three, so only that service's ActionInvoked and
// NotificationClosed signals reach on_action and on_closed.
constexpr const char* kBusName = "org.freedesktop.Notifications";
constexpr const char* kObjectPath = "/org/freedesktop/Notifications";
constexpr const char* kInterface = "org.freedesktop.Notifications";

// Keeps one session-bus connection, obtained lazily on the first show, and a map from the
// desktop's notification id to the web notification it stands for, so a click or close reported by
// the desktop can be routed back to the view that raised it.
class NotificationService final : public Service {
 public:
  // Both subscriptions carry this object as user data, so they are dropped before the connection
  // reference; each step is guarded because bus_ stays null until a first notification has reached
  // the bus.
  ~NotificationService() override {
    if (bus_ && action_subscription_)
      g_dbus_connection_signal_unsubscribe(bus_, action_subscription_);
    if (bus_ && closed_subscription_)
      g_dbus_connection_signal_unsubscribe(bus_, closed_subscription_);
    if (bus_) g_object_unref(bus_);
  }

  std::string name() const override { return "notification"; }

  void initialise(App& app) override {
    app_ = &app;
    // Our own pages start with the permission granted, so Notification.permission reads
    // "granted" there and nowhere else.
    std::string own = app.origin() + "/";
    // The allowed list holds only the application's own origin and the denied list is empty, so
    // every other origin starts undecided and goes through on_permission_request.
    WebKitSecurityOrigin* origin = webkit_security_origin_new_for_uri(own.c_str());
    GList* allowed = g_list_append(nullptr, origin);
    webkit_web_context_initialize_notification_permissions(app.web_context(), allowed, nullptr);
    g_list_free(allowed);
    webkit_security_origin_unref(origin);
  }

  // One heap binding per view serves both handlers; only the show-notification connection carries
  // a destroy notifier, so the binding is deleted exactly once, when that handler is disconnected
  // or the view is finalised.
  void on_view_created(App&, const std::string& label, WebKitWebView* view) override {
    auto* binding = new ViewBinding{this, label};
    g_signal_connect_data(view, "permission-request", G_CALLBACK(on_permission_request), binding,
                          nullptr, GConnectFlags(0));
    g_signal_connect_data(
        view, "show-notification", G_CALLBACK(on_show_notification), binding,
        +[](gpointer data, GClosure*) { delete static_cast<ViewBinding*>(data); },
        GConnectFlags(0));
  }

  void invoke(App&, const std::string& operation, Invocation& call) override {
    // Permission is reported as granted without asking, matching what initialise grants our own
    // pages.
    if (operation == "isPermissionGranted") return call.take_responder().resolve(true);
    if (operation == "requestPermission") return call.take_responder().resolve("granted");
    if (operation == "notify") {
      Args args(call);
      auto title = args.text("title");
      if (!title.ok()) return call.take_responder().reject(title.error().text());
      auto body = args.optional_text("body");
      if (!body.ok()) return call.take_responder().reject(body.error().text());
      // std::function needs a copyable callable, so the one-shot responder is kept behind a shared
      // pointer that the completion callback copies.
      auto responder = std::make_shared<Responder>(call.take_responder());
      // No web notification is passed, so nothing is recorded in shown_ and a click on a
      // notification made this way is ignored by on_action; the page hears only whether the
      // desktop accepted it.
      show(title.value(), body.value().value_or(""), call.window(), nullptr,
           [responder](Result<std::uint32_t> shown) {
             if (shown.ok())
               responder->resolve(nullptr);
             else
               responder->reject(shown.error().text());
           });
      return;
    }
    call.take_responder().reject(not_found_text(call.command()));
  }

 private:
  // Tells a view's signal handlers which service and which window label they belong to.
  struct ViewBinding {
    NotificationService* service;
    std::string label;
  };

  // A web notification on screen, by the desktop's id.
  struct Shown {
    GRef<WebKitNotification> notification;
    std::string label;
  };

  // Returning FALSE for other permission kinds leaves them to other handlers; notification
  // permission follows whether the view currently shows our own page, so a view navigated
  // elsewhere is denied.
  static gboolean on_permission_request(WebKitWebView*, WebKitPermissionRequest* request,
                                        gpointer data) {
    if (!WEBKIT_IS_NOTIFICATION_PERMISSION_REQUEST(request)) return FALSE;
    auto* binding = static_cast<ViewBinding*>(data);
    if (binding->service->app_->shows_own_page(binding->label))
      webkit_permission_request_allow(request);
    else
      webkit_permission_request_deny(request);
    return TRUE;
  }

  static gboolean on_show_notification(WebKitWebView*, WebKitNotification* notification,
                                       gpointer data) {
    auto* binding = static_cast<ViewBinding*>(data);
    // TRUE is returned in every case so the web view never shows a notification by other means;
    // for foreign pages nothing is shown at all, and the outcome callback ignores the result
    // because the page is not told.
    if (!binding->service->app_->shows_own_page(binding->label)) return TRUE;
    const char* title = webkit_notification_get_title(notification);
    const char* body = webkit_notification_get_body(notification);
    binding->service->show(title ? title : "", body ? body : "", binding->label, notification,
                           [](Result<std::uint32_t>) {});
    return TRUE;
  }

  using Done = std::function<void(Result<std::uint32_t>)>;

  // Everything one show needs across its asynchronous hops (getting the bus, then the Notify
  // call); it lives on the heap as the callbacks' user data and is deleted by whichever callback
  // ends the request.
  struct Request {
    NotificationService* service;
    std::string title;
    std::string body;
    std::string label;
    GRef<WebKitNotification> notification;
    Done done;
  };

  // The web notification may be null; when given it is retained so it outlives the reply. Shows
  // made before any connection exists each ask for the bus, and on_bus keeps only the first
  // connection.
  void show(const std::string& title, const std::string& body, const std::string& label,
            WebKitNotification* notification, Done done) {
    auto* request = new Request{this, title, body, label, GRef<WebKitNotification>::retain(notification),
                                std::move(done)};
    if (bus_) return send(request);
    g_bus_get(G_BUS_TYPE_SESSION, nullptr, on_bus, request);
  }

  // On failure the caller's callback gets the error and the request is freed by the unique
  // pointer. The first connection to arrive is kept and subscribed; any later one from a
  // concurrent show is only released.
  static void on_bus(GObject*, GAsyncResult* result, gpointer data) {
    std::unique_ptr<Request> request(static_cast<Request*>(data));
    GErrorHolder error;
    GDBusConnection* bus = g_bus_get_finish(result, error.out());
    if (!bus) {
      request->done(Error(std::string("no desktop notification service: ") + error.message()));
      return;
    }
    NotificationService* self = request->service;
    if (!self->bus_) {
      self->bus_ = bus;
      self->action_subscription_ = g_dbus_connection_signal_subscribe(
          bus, kBusName, kInterface, "ActionInvoked", kObjectPath, nullptr,
          G_DBUS_SIGNAL_FLAGS_NONE, on_action, self, nullptr);
      self->closed_subscription_ = g_dbus_connection_signal_subscribe(
          bus, kBusName, kInterface, "NotificationClosed", kObjectPath, nullptr,
          G_DBUS_SIGNAL_FLAGS_NONE, on_closed, self, nullptr);
    } else {
      g_object_unref(bus);
    }
    // Ownership passes on to send, which hands the request to on_notified as user data.
    self->send(request.release());
  }

  // The actions list holds key/label pairs: the key "default" is the one on_action treats as a
  // click, labelled with the product name.
  void send(Request* request) {
    GVariantBuilder actions;
    g_variant_builder_init(&actions, G_VARIANT_TYPE("as"));
    g_variant_builder_add(&actions, "s", "default");
    g_variant_builder_add(&actions, "s", app_->manifest().identity.product_name.c_str());
    GVariantBuilder hints;
    g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
    g_variant_builder_add(&hints, "{sv}", "desktop-entry",
                          g_variant_new_string(app_->manifest().identity.identifier.c_str()));
    // Notify's arguments in order: application name, replaces id 0 (a new notification), an empty
    // icon, summary, body, actions, hints, and an expiry of -1, which leaves the timeout to the
    // desktop.
    GVariantRef parameters = GVariantRef::adopt(g_variant_new(
        "(susssasa{sv}i)", app_->manifest().identity.product_name.c_str(), 0u, "",
        request->title.c_str(), request->body.c_str(), &actions, &hints, -1));
    g_dbus_connection_call(bus_, kBusName, kObjectPath, kInterface, "Notify", parameters.get(),
                           G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, 10000, nullptr,
                           on_notified, request);
  }

  // The reply's single unsigned value is the desktop's id; only web notifications are remembered
  // under it, with their own reference and view label, and the caller's callback receives the id.
  static void on_notified(GObject* source, GAsyncResult* result, gpointer data) {
    std::unique_ptr<Request> request(static_cast<Request*>(data));
    GErrorHolder error;
    GVariantRef reply = GVariantRef::adopt(
        g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, error.out()));
    if (!reply) {
      request->done(Error(std::string("the desktop did not show the notification: ") +
                          error.message()));
      return;
    }
    std::uint32_t id = 0;
    g_variant_get(reply.get(), "(u)", &id);
    if (request->notification) {
      NotificationService* self = request->service;
      self->shown_[id] = Shown{GRef<WebKitNotification>::retain(request->notification.get()),
                               request->label};
    }
    request->done(id);
  }

  // ActionInvoked carries the id and the action key. Ids not in shown_ are ignored; "default"
  // focuses the notification's window and reports the click to the page; every action ends the
  // entry.
  static void on_action(GDBusConnection*, const char*, const char*, const char*, const char*,
                        GVariant* parameters, gpointer data) {
    auto* self = static_cast<NotificationService*>(data);
    std::uint32_t id = 0;
    const char* action = nullptr;
    g_variant_get(parameters, "(u&s)", &id, &action);
    auto it = self->shown_.find(id);
    if (it == self->shown_.end()) return;
    if (action && std::string(action) == "default") {
      self->app_->focus_window(it->second.label);
      webkit_notification_clicked(it->second.notification.get());
    }
    self->shown_.erase(it);
  }

  // The close reason is read to match the signal's signature but not used; erasing drops the web
  // notification's reference, and an unknown id erases nothing.
  static void on_closed(GDBusConnection*, const char*, const char*, const char*, const char*,
                        GVariant* parameters, gpointer data) {
    std::uint32_t id = 0;
    std::uint32_t reason = 0;
    g_variant_get(parameters, "(uu)", &id, &reason);
    static_cast<NotificationService*>(data)->shown_.erase(id);
  }

  App* app_ = nullptr;
  GDBusConnection* bus_ = nullptr;
  guint action_subscription_ = 0;
  guint closed_subscription_ = 0;
  // Entries exist only for web notifications the desktop accepted, and go when the desktop reports
  // an action or a close.
  std::map<std::uint32_t, Shown> shown_;
};

}  // namespace

std::unique_ptr<Service> notification_service() {
  return std::make_unique<NotificationService>();
}

}  // namespace shell
