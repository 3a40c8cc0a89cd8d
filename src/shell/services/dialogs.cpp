// Native GTK dialogs: messages with one button, questions with two (custom labels), and the
// file-open picker with filters and multiple selection. Each is modal to the calling window and
// answered from its response signal, so the main loop keeps running while it is open.

#include <gtk/gtk.h>

#include <memory>

#include "shell/gobject.h"
#include "shell/services/services.h"

namespace shell {

namespace {

// An absent or unrecognised kind gives an information dialog.
GtkMessageType message_type(const std::optional<std::string>& kind) {
  if (kind == "warning") return GTK_MESSAGE_WARNING;
  if (kind == "error") return GTK_MESSAGE_ERROR;
  return GTK_MESSAGE_INFO;
}

// "png" -> "*.[pP][nN][gG]": the picker's globs are case-sensitive, names on disk are not
// always lower case.
std::string case_insensitive_glob(const std::string& extension) {
  // Letters become a bracket of both cases, and glob metacharacters are bracketed so they match
  // literally. For example, "tar.gz" becomes "*.[tT][aA][rR].[gG][zZ]".
  std::string glob = "*.";
  for (unsigned char c : extension) {
    if (g_ascii_isalpha(c)) {
      glob += '[';
      glob += static_cast<char>(g_ascii_tolower(c));
      glob += static_cast<char>(g_ascii_toupper(c));
      glob += ']';
    } else if (c == '*' || c == '?' || c == '[' || c == ']') {
      glob += '[';
      glob += static_cast<char>(c);
      glob += ']';
    } else {
      glob += static_cast<char>(c);
    }
  }
  return glob;
}

// Allocated per message dialog and owned from then on by its response handler. two_buttons decides
// whether the page gets a boolean or null.
struct PendingAnswer {
  Responder responder;
  bool two_buttons = false;
};

// Takes ownership of the PendingAnswer passed at connect time and destroys the dialog at once, so
// the handler runs a single time. Only the accept button counts as yes: closing the window answers
// a question with false.
void on_message_response(GtkDialog* dialog, int response, gpointer data) {
  std::unique_ptr<PendingAnswer> pending(static_cast<PendingAnswer*>(data));
  gtk_widget_destroy(GTK_WIDGET(dialog));
  if (pending->two_buttons)
    pending->responder.resolve(response == GTK_RESPONSE_ACCEPT);
  else
    pending->responder.resolve(nullptr);
}

// A cancelled picker answers null, and an accepted one answers an array of local paths. A file
// without a local path is left out. The final unref releases the reference that
// gtk_file_chooser_native_new returned.
void on_open_response(GtkNativeDialog* dialog, int response, gpointer data) {
  std::unique_ptr<Responder> responder(static_cast<Responder*>(data));
  Json answer = nullptr;
  if (response == GTK_RESPONSE_ACCEPT) {
    answer = Json::array();
    GSList* files = gtk_file_chooser_get_files(GTK_FILE_CHOOSER(dialog));
    for (GSList* item = files; item; item = item->next) {
      GFree<char> path(g_file_get_path(G_FILE(item->data)));
      if (path) answer.push_back(path.get());
    }
    g_slist_free_full(files, g_object_unref);
  }
  responder->resolve(answer);
  g_object_unref(dialog);
}

class DialogService final : public Service {
 public:
  std::string name() const override { return "dialog"; }

  // The responder is taken either by a shown dialog or, when show fails, by the rejection here.
  // None of the failing paths in show takes it first.
  void invoke(App& app, const std::string& operation, Invocation& call) override {
    Args args(call);
    Result<void> shown = show(app, operation, args, call);
    if (!shown.ok()) call.take_responder().reject(shown.error().text());
  }

 private:
  Result<void> show(App& app, const std::string& operation, const Args& args, Invocation& call) {
    GtkWindow* parent = app.window(call.window());
    if (operation == "message" || operation == "ask" || operation == "confirm")
      return show_message(parent, operation, args, call);
    if (operation == "open") return show_open(parent, args, call);
    return Error(not_found_text(call.command()));
  }

  Result<void> show_message(GtkWindow* parent, const std::string& operation, const Args& args,
                            Invocation& call) {
    std::string text = TRY(args.text("message"));
    std::optional<std::string> title = TRY(args.optional_text("title"));
    std::optional<std::string> kind = TRY(args.optional_text("kind"));
    std::optional<std::string> ok_label = TRY(args.optional_text("okLabel"));
    std::optional<std::string> cancel_label = TRY(args.optional_text("cancelLabel"));
    // "ask" and "confirm" both have two buttons and differ only in their default labels. "ask"
    // gets No/Yes and "confirm" gets Cancel/OK.
    bool two_buttons = operation != "message";

    GtkWidget* dialog = gtk_message_dialog_new(
        parent, static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
        message_type(kind), GTK_BUTTONS_NONE, "%s", text.c_str());
    gtk_window_set_title(GTK_WINDOW(dialog), title ? title->c_str() : "");
    if (two_buttons) {
      std::string no = cancel_label.value_or(operation == "ask" ? "No" : "Cancel");
      std::string yes = ok_label.value_or(operation == "ask" ? "Yes" : "OK");
      gtk_dialog_add_button(GTK_DIALOG(dialog), no.c_str(), GTK_RESPONSE_REJECT);
      gtk_dialog_add_button(GTK_DIALOG(dialog), yes.c_str(), GTK_RESPONSE_ACCEPT);
    } else {
      gtk_dialog_add_button(GTK_DIALOG(dialog), ok_label.value_or("OK").c_str(),
                            GTK_RESPONSE_ACCEPT);
    }
    // Pressing Enter activates the yes or OK button.
    gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
    auto* pending = new PendingAnswer{call.take_responder(), two_buttons};
    g_signal_connect(dialog, "response", G_CALLBACK(on_message_response), pending);
    gtk_widget_show_all(dialog);
    // Success here only means the dialog is on screen; the answer comes later from
    // on_message_response.
    return {};
  }

  Result<void> show_open(GtkWindow* parent, const Args& args, Invocation& call) {
    std::optional<std::string> title = TRY(args.optional_text("title"));
    bool multiple = TRY(args.optional_flag("multiple", false));
    bool directory = TRY(args.optional_flag("directory", false));
    std::optional<std::string> default_path = TRY(args.optional_text("defaultPath"));
    Json filters = args.value("filters");
    // Missing filters are allowed, but any other non-array value is refused before a dialog
    // exists.
    if (!filters.is_null() && !filters.is_array())
      return Error("invalid args `filters` for command `" + call.command() +
                   "`: invalid type: " + describe_json(filters) + ", expected a sequence");

    GtkFileChooserAction action =
        directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER : GTK_FILE_CHOOSER_ACTION_OPEN;
    // A null title lets GTK choose one, and null button labels give GTK's defaults.
    GtkFileChooserNative* dialog = gtk_file_chooser_native_new(
        title ? title->c_str() : nullptr, parent, action, nullptr, nullptr);
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
    gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
    gtk_file_chooser_set_select_multiple(chooser, multiple);
    gtk_file_chooser_set_local_only(chooser, TRUE);
    // An existing folder opens as the current folder; any other path preselects that file name.
    if (default_path && !default_path->empty()) {
      if (g_file_test(default_path->c_str(), G_FILE_TEST_IS_DIR))
        gtk_file_chooser_set_current_folder(chooser, default_path->c_str());
      else
        gtk_file_chooser_set_filename(chooser, default_path->c_str());
    }
    // Filters are skipped when picking a folder.
    if (filters.is_array() && !directory) {
      for (const Json& filter : filters) {
        // One malformed filter refuses the whole call. The dialog is released first, and the
        // responder is still untaken for the rejection in invoke. Extensions that are not strings
        // are skipped silently.
        if (!filter.is_object() || !filter.contains("name") || !filter["name"].is_string() ||
            !filter.contains("extensions") || !filter["extensions"].is_array()) {
          g_object_unref(dialog);
          return Error("invalid args `filters` for command `" + call.command() +
                       "`: each filter needs a `name` and a list of `extensions`");
        }
        GtkFileFilter* file_filter = gtk_file_filter_new();
        gtk_file_filter_set_name(file_filter, filter["name"].get<std::string>().c_str());
        for (const Json& extension : filter["extensions"])
          if (extension.is_string())
            gtk_file_filter_add_pattern(
                file_filter, case_insensitive_glob(extension.get<std::string>()).c_str());
        gtk_file_chooser_add_filter(chooser, file_filter);  // takes the floating reference
      }
    }
    // Freed by on_open_response when the picker answers.
    auto* responder = new Responder(call.take_responder());
    g_signal_connect(dialog, "response", G_CALLBACK(on_open_response), responder);
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
    return {};
  }
};

}  // namespace

std::unique_ptr<Service> dialog_service() { return std::make_unique<DialogService>(); }

}  // namespace shell
