#include "shell/bridge.h"

#include <glib.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string_view>
#include <vector>

#include "shell/bridge_js.h"
#include "shell/gobject.h"
#include "shell/main_thread.h"
#include "shell/permissions.h"
#include "shell/text.h"

namespace shell {

namespace {

std::string replace_all(std::string text, const std::string& from, const std::string& to) {
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

std::string compact(const Json& value) {
  return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

// Parsing is flat, but writing a value out, copying it and comparing it recurse once per level:
// a call a hundred thousand levels deep would overflow the main thread's stack in whichever
// command walks its arguments. No call of ours comes near this depth.
constexpr std::size_t kMaxCallDepth = 512;

// Whether the arrays and objects of a JSON text nest deeper than `limit`; brackets inside
// strings are text. The text need not be valid JSON: the parser judges that afterwards.
bool nests_deeper_than(std::string_view text, std::size_t limit) {
  std::size_t depth = 0;
  bool in_string = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (in_string) {
      if (c == '\\')
        ++i;
      else if (c == '"')
        in_string = false;
    } else if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      if (++depth > limit) return true;
    } else if ((c == ']' || c == '}') && depth > 0) {
      --depth;
    }
  }
  return false;
}

// An answer longer than this leaves in pieces of at most this size, which the page fetches and
// joins: turning text into a page value and sending it costs the main thread about a millisecond
// per megabyte, so one answer of tens of megabytes would hold it for far longer than a frame.
constexpr std::size_t kReplyPieceBytes = 512 * 1024;

// An answer's text, whole, and where its pieces of at most kReplyPieceBytes lie in it, each
// ending on a whole UTF-8 character. The pieces are handed over as views of the one text, which
// lives as long as a piece of it is still on its way.
struct PiecedText {
  std::shared_ptr<const std::string> text;
  std::vector<std::pair<std::size_t, std::size_t>> ranges;  // offset, length
};

PiecedText cut_into_pieces(std::string text) {
  PiecedText pieced{std::make_shared<const std::string>(std::move(text)), {}};
  const std::string& whole = *pieced.text;
  std::size_t at = 0;
  while (at < whole.size()) {
    std::size_t end = std::min(whole.size(), at + kReplyPieceBytes);
    while (end < whole.size() && end > at + 1 &&
           (static_cast<unsigned char>(whole[end]) & 0xC0) == 0x80)
      --end;
    pieced.ranges.emplace_back(at, end - at);
    at = end;
  }
  return pieced;
}

// Bytes of `text` from `offset`, sharing the text instead of copying it.
GBytesRef bytes_of(const std::shared_ptr<const std::string>& text, std::size_t offset,
                   std::size_t length) {
  auto* owner = new std::shared_ptr<const std::string>(text);
  return GBytesRef::adopt(g_bytes_new_with_free_func(
      text->data() + offset, length,
      +[](gpointer held) { delete static_cast<std::shared_ptr<const std::string>*>(held); },
      owner));
}

}  // namespace

// Answers waiting in pieces for the page to fetch them, by number. Main thread only. Each piece
// is handed out once; the page of a new document will never ask for the rest.
class ReplyPieces {
 public:
  std::uint64_t add(PiecedText pieced) {
    std::uint64_t id = ++last_id_;
    std::size_t count = pieced.ranges.size();
    waiting_.emplace(id, Entry{std::move(pieced), std::vector<bool>(count, false), count});
    return id;
  }
  // The piece, or none when there is no such piece (already fetched, or of an earlier page).
  GBytesRef take(std::uint64_t id, std::size_t index) {
    auto it = waiting_.find(id);
    if (it == waiting_.end() || index >= it->second.taken.size() || it->second.taken[index])
      return {};
    Entry& entry = it->second;
    entry.taken[index] = true;
    auto [offset, length] = entry.pieced.ranges[index];
    GBytesRef piece = bytes_of(entry.pieced.text, offset, length);
    if (--entry.left == 0) waiting_.erase(it);
    return piece;
  }
  void clear() { waiting_.clear(); }

 private:
  struct Entry {
    PiecedText pieced;
    std::vector<bool> taken;
    std::size_t left;
  };
  std::map<std::uint64_t, Entry> waiting_;
  std::uint64_t last_id_ = 0;
};

// The channels the shown document made and has not yet handed to a call. The page announces
// each one as it makes it, before any call can carry it (one page's messages arrive in the order
// it posted them), and a call may name only one of these: any other number would be taken for a
// channel, and a run started whose events reach no one. Each is handed to one call, since the
// page closes its side once that call lets go of it. Locked: a call on the blocking pool reads
// its arguments there.
class PageChannels {
 public:
  void add(std::int64_t id) {
    std::lock_guard lock(mutex_);
    ids_.insert(id);
  }
  // True, once, for a channel the page made.
  bool claim(std::int64_t id) {
    std::lock_guard lock(mutex_);
    return ids_.erase(id) > 0;
  }
  void clear() {
    std::lock_guard lock(mutex_);
    ids_.clear();
  }

 private:
  std::mutex mutex_;
  std::set<std::int64_t> ids_;
};

// Everything native code sends to the page: channel messages, channel ends and app events, in
// one queue so their relative order is kept. The main thread hands batches to the web view, a few
// in flight at a time (`kMaxInFlight`): the page runs one while the next are on their way, and
// another leaves only when the page has run the first, which keeps a flood of lines from piling up
// inside the web process. The page runs the batches strictly one after the other. A batch travels as
// two text arguments: its items as one JSON text (JSON.parse is far cheaper than compiling the same
// text as a script), and the texts of its runs of messages as they are, joined by line feeds, which
// the page cuts into pieces of that one string instead of decoding them from escaped JSON. The
// page works through a batch in short slices, yielding between them, so its frames are never
// starved; the batch counts as delivered when the page's promise for it settles.
//
// The queue itself is bounded for the senders that can wait: a child printing as fast as it can
// outruns any page, and every line it writes would otherwise wait here in memory. Such a sender
// calls `wait_for_room` before it produces more; past `kPauseBytes` it sleeps until the page has
// caught up to `kResumeBytes` (the gap between the two keeps it from waking for every batch).
// Nothing is dropped or reordered: the sender merely stops reading, and the pipe's own buffer
// then holds the child. Senders that cannot wait (app events, the main thread) are never held.
class Outbox : public std::enable_shared_from_this<Outbox> {
 public:
  explicit Outbox(WebKitWebView* view) : view_(view) {}

  // `document` is the page load a channel item belongs to (0 for app events, which go to
  // whatever page is shown). Items of an earlier load are dropped: channel ids start again in
  // every new document, so they would reach, or close, the new page's channels.
  void push(std::string item, std::uint64_t document = 0) {
    push_item(Item{document, std::move(item), std::string(), false});
  }
  // A run of messages: `item` is its JSON entry, `texts` its texts joined by line feeds.
  void push_run(std::string item, std::string texts, std::uint64_t document) {
    push_item(Item{document, std::move(item), std::move(texts), true});
  }

  // Main thread only.
  void detach() {
    {
      std::lock_guard lock(mutex_);
      view_ = nullptr;
      queue_.clear();
      queued_bytes_ = 0;
    }
    room_.notify_all();
  }

  // Blocks while the queue is past `kPauseBytes`, until it is down to `kResumeBytes`, the view is
  // gone, or `document` is no longer shown (its items would be dropped, so they take no room).
  void wait_for_room(std::uint64_t document) {
    std::unique_lock lock(mutex_);
    if (queued_bytes_ < kPauseBytes) return;
    room_.wait(lock, [&] {
      return queued_bytes_ <= kResumeBytes || !view_ || document != document_;
    });
  }

  // A new document was committed in the view. A batch the old one was working through may
  // never be answered (its promise went with it), so nothing waits for it any longer.
  void new_document() {
    bool schedule = false;
    {
      std::lock_guard lock(mutex_);
      ++document_;
      std::erase_if(queue_, [](const Item& item) { return item.document != 0; });
      queued_bytes_ = 0;
      for (const Item& item : queue_) queued_bytes_ += cost_of(item);
      in_flight_ = 0;
      if (!queue_.empty() && !flush_scheduled_) schedule = flush_scheduled_ = true;
    }
    room_.notify_all();
    if (schedule) {
      auto self = shared_from_this();
      run_on_main([self] { self->flush(); });
    }
  }
  std::uint64_t document() {
    std::lock_guard lock(mutex_);
    return document_;
  }

 private:
  struct Item {
    std::uint64_t document;
    std::string text;   // the item's JSON
    std::string texts;  // a run's texts, joined by line feeds
    bool run;
  };

  void push_item(Item item) {
    bool schedule = false;
    {
      std::lock_guard lock(mutex_);
      if (item.document != 0 && item.document != document_) return;
      queued_bytes_ += cost_of(item);
      queue_.push_back(std::move(item));
      if (!flush_scheduled_ && in_flight_ < kMaxInFlight) schedule = flush_scheduled_ = true;
    }
    if (schedule) {
      auto self = shared_from_this();
      run_on_main([self] { self->flush(); });
    }
  }

  static constexpr std::size_t kMaxBatchItems = 4096;
  // The page runs a batch in about a millisecond, far less than a batch's trip from here takes;
  // with two in flight it spent most of a flood waiting for the next one. Four carried a third
  // more lines a second with the same frame gaps; six made the gaps longer.
  static constexpr std::size_t kMaxInFlight = 4;
  // A batch is copied several times on its way (into the call's arguments, through both
  // processes, into the page's strings) and then parsed and cut whole, none of which yields to the
  // page's frames; what is in flight adds up in front of the next frame. Under a flood, batches of a
  // megabyte left frames waiting 50-200 ms, batches of 128 KiB (two reads' lines) 25-45 ms, with
  // as many lines a second; smaller ones made the fixed cost of each trip show.
  static constexpr std::size_t kMaxBatchBytes = 128 * 1024;
  // The queue's bound, in bytes of queued text and bookkeeping (see the class comment). Even the
  // lower mark is several full batches, so the page never runs dry while a paused sender wakes up; a
  // small queue also keeps the flood's allocations few, which made it faster, not slower.
  static constexpr std::size_t kPauseBytes = 1024 * 1024;
  static constexpr std::size_t kResumeBytes = 512 * 1024;
  static constexpr const char* kDeliverBody =
      "return window.__shellDeliver ? window.__shellDeliver(batch, texts) : null;";

  // What one queued item costs in memory: its texts' allocations and its place in the queue.
  static std::size_t cost_of(const Item& item) {
    return item.text.capacity() + item.texts.capacity() + sizeof(Item);
  }

  void flush() {
    while (send_batch()) {
    }
  }

  // Sends the next batch when one may leave; true when another may follow at once.
  bool send_batch() {
    std::string batch;
    std::string texts;
    bool room = false;
    bool more = false;
    std::uint64_t document = 0;
    {
      std::lock_guard lock(mutex_);
      flush_scheduled_ = false;
      if (in_flight_ >= kMaxInFlight || queue_.empty()) return false;
      if (!view_) {
        queue_.clear();
        queued_bytes_ = 0;
        return false;
      }
      // Sized first: growing a batch of a megabyte would copy it several times over.
      std::size_t size = 2, texts_size = 0, count = 0;
      for (const Item& item : queue_) {
        if (count == kMaxBatchItems || size + texts_size >= kMaxBatchBytes) break;
        size += item.text.size() + 1;
        if (item.run) texts_size += item.texts.size() + 1;
        ++count;
      }
      batch.reserve(size + 1);
      texts.reserve(texts_size);
      batch += '[';
      std::size_t items = 0;
      bool has_run = false;
      while (items < count) {
        Item& item = queue_.front();
        if (items++) batch += ',';
        batch += item.text;
        if (item.run) {
          if (has_run) texts += '\n';
          texts += item.texts;
          has_run = true;
        }
        queued_bytes_ -= cost_of(item);
        queue_.pop_front();
      }
      batch += ']';
      ++in_flight_;
      document = document_;
      room = queued_bytes_ <= kResumeBytes;
      more = in_flight_ < kMaxInFlight && !queue_.empty();
    }
    if (room) room_.notify_all();
    // A GVariant string must be UTF-8; a sender's invalid bytes become U+FFFD, not a lost batch.
    // A replacement is never a line feed, so a run keeps its number of texts.
    if (!is_valid_utf8(batch)) batch = utf8_lossy(batch);
    if (!is_valid_utf8(texts)) texts = utf8_lossy(texts);
    // The web view only reads the arguments, turning them into the page's values before the
    // call returns, and never takes them: they are ours to give back then. Its reading makes
    // GLib lay the whole batch out flat in a buffer of the variant's own, so a batch left
    // floating here stayed in memory for good.
    GVariantRef arguments = batch_arguments(std::move(batch), std::move(texts));
    auto* pending = new Pending{shared_from_this(), document};
    webkit_web_view_call_async_javascript_function(view_, kDeliverBody, -1, arguments.get(),
                                                   nullptr, nullptr, nullptr, on_delivered,
                                                   pending);
    return more;
  }

  // The arguments of a batch's call, {"batch": items, "texts": texts of its runs}.
  static GVariantRef batch_arguments(std::string batch, std::string texts) {
    GVariantRef items = take_as_variant(std::move(batch));
    GVariantRef run_texts = take_as_variant(std::move(texts));
    GVariantBuilder arguments;
    g_variant_builder_init(&arguments, G_VARIANT_TYPE_VARDICT);
    g_variant_builder_add(&arguments, "{sv}", "batch", items.get());
    g_variant_builder_add(&arguments, "{sv}", "texts", run_texts.get());
    return GVariantRef::adopt(g_variant_builder_end(&arguments));
  }

  // The text as a GVariant string that owns it, without copying it (untrusted, so a stray NUL
  // byte cannot make it malformed).
  static GVariantRef take_as_variant(std::string text) {
    auto* owned = new std::string(std::move(text));
    return GVariantRef::adopt(g_variant_new_from_data(
        G_VARIANT_TYPE_STRING, owned->c_str(), owned->size() + 1, FALSE,
        [](gpointer data) { delete static_cast<std::string*>(data); }, owned));
  }

  struct Pending {
    std::shared_ptr<Outbox> outbox;
    std::uint64_t document;  // the page load the batch went to
  };

  static void on_delivered(GObject* view, GAsyncResult* result, gpointer data) {
    std::unique_ptr<Pending> pending(static_cast<Pending*>(data));
    GErrorHolder error;
    // The page's answer is not needed, only that it came.
    GRef<JSCValue> answer = GRef<JSCValue>::adopt(
        webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result,
                                                              error.out()));
    Outbox& outbox = *pending->outbox;
    bool again;
    {
      std::lock_guard lock(outbox.mutex_);
      // The answer of a batch given up on at a new document changes nothing.
      if (outbox.document_ != pending->document || outbox.in_flight_ == 0) return;
      --outbox.in_flight_;
      again = !outbox.queue_.empty();
    }
    if (again) outbox.flush();
  }

  WebKitWebView* view_;
  std::mutex mutex_;
  std::condition_variable room_;  // the queue went down to kResumeBytes, or its page went away
  std::deque<Item> queue_;
  std::size_t queued_bytes_ = 0;  // the sum of `cost_of` over the queue
  std::uint64_t document_ = 1;
  bool flush_scheduled_ = false;
  std::size_t in_flight_ = 0;  // batches sent to the current document and not yet run by it
};

namespace {

class OutboxChannel final : public Channel {
 public:
  OutboxChannel(std::shared_ptr<Outbox> outbox, std::int64_t id)
      : outbox_(std::move(outbox)),
        prefix_("[0," + std::to_string(id) + ","),
        run_prefix_("[3," + std::to_string(id) + ","),
        id_(id),
        document_(outbox_->document()) {}
  ~OutboxChannel() override { outbox_->push("[2," + std::to_string(id_) + "]", document_); }

  void send(const Json& message) override { send_serialized(compact(message)); }
  void send_serialized(std::string message_json) override {
    std::string item;
    item.reserve(prefix_.size() + message_json.size() + 1);
    item += prefix_;
    item += message_json;
    item += ']';
    outbox_->push(std::move(item), document_);
  }
  // Travels as [3, channel, fields, key, number of texts], its texts beside the batch's items;
  // the page makes each message itself.
  void send_text_run(std::string_view fields_json, std::string_view key,
                     std::string_view texts) override {
    // The batch's text of lines is a string that ends at a NUL, so a run holding one (`git
    // ls-files -z`, say) carries its texts in its own entry, escaped: [3, ..., "text\ntext..."].
    if (texts.find('\0') != std::string_view::npos) {
      std::string item(run_prefix_);
      item += fields_json;
      item += ',';
      append_json_string(item, key);
      item += ',';
      append_json_string(item, texts);
      item += ']';
      outbox_->push(std::move(item), document_);
      return;
    }
    std::string item;
    item.reserve(run_prefix_.size() + fields_json.size() + key.size() + 32);
    item += run_prefix_;
    item += fields_json;
    item += ',';
    append_json_string(item, key);
    item += ',';
    item += std::to_string(std::count(texts.begin(), texts.end(), '\n') + 1);
    item += ']';
    outbox_->push_run(std::move(item), std::string(texts), document_);
  }
  void wait_for_room() override { outbox_->wait_for_room(document_); }

 private:
  std::shared_ptr<Outbox> outbox_;
  std::string prefix_;
  std::string run_prefix_;
  std::int64_t id_;
  std::uint64_t document_;
};

}  // namespace

Bridge::Bridge(WebKitWebView* view, std::string origin, Router router)
    : view_(view),
      origin_(std::move(origin)),
      router_(std::move(router)),
      outbox_(std::make_shared<Outbox>(view)),
      pieces_(std::make_shared<ReplyPieces>()),
      page_channels_(std::make_shared<PageChannels>()) {
  WebKitUserContentManager* manager = webkit_web_view_get_user_content_manager(view);
  webkit_user_content_manager_register_script_message_handler_with_reply(manager, handler_name(),
                                                                        nullptr);
  handler_id_ = g_signal_connect(manager,
                                 (std::string("script-message-with-reply-received::") +
                                  handler_name())
                                     .c_str(),
                                 G_CALLBACK(on_message), this);
  load_handler_id_ = g_signal_connect(
      view, "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer self) {
        if (event != WEBKIT_LOAD_COMMITTED) return;
        auto* bridge = static_cast<Bridge*>(self);
        bridge->outbox_->new_document();
        bridge->pieces_->clear();
        bridge->page_channels_->clear();
      }),
      this);
}

Bridge::~Bridge() {
  outbox_->detach();
  if (load_handler_id_) g_signal_handler_disconnect(view_, load_handler_id_);
  WebKitUserContentManager* manager = webkit_web_view_get_user_content_manager(view_);
  if (handler_id_) g_signal_handler_disconnect(manager, handler_id_);
  webkit_user_content_manager_unregister_script_message_handler(manager, handler_name());
}

std::string Bridge::init_script(const std::string& global_name, const Json& config) {
  std::string script = kBridgeScript;
  script = replace_all(script, "__BRIDGE_HANDLER__", handler_name());
  // The delivery hook is a plain global so the shell can call it without touching the frozen
  // bridge object; it only ever forwards to the bridge.
  script += "\nObject.defineProperty(window,'__shellDeliver',{value:function(b,t){return window[" +
            compact(Json(global_name)) + "].__deliver(b,t);},writable:false,configurable:false});\n";
  script = replace_all(script, "__BRIDGE_GLOBAL__", compact(Json(global_name)));
  script = replace_all(script, "__BRIDGE_CONFIG__", compact(config));
  return script;
}

std::string Bridge::script_hash(const std::string& script) {
  GChecksum* checksum = g_checksum_new(G_CHECKSUM_SHA256);
  g_checksum_update(checksum, reinterpret_cast<const guchar*>(script.data()),
                    static_cast<gssize>(script.size()));
  guint8 digest[32];
  gsize length = sizeof digest;
  g_checksum_get_digest(checksum, digest, &length);
  g_checksum_free(checksum);
  GFree<gchar> encoded(g_base64_encode(digest, length));
  return std::string("'sha256-") + encoded.get() + "'";
}

void Bridge::emit_event(const std::string& name, const Json& payload) {
  outbox_->push("[1," + compact(Json(name)) + "," + compact(payload) + "]");
}

bool Bridge::accepts_calls_from(const char* page_uri) const { return origin_of(page_uri) == origin_; }

gboolean Bridge::on_message(WebKitUserContentManager*, JSCValue* value,
                            WebKitScriptMessageReply* reply, gpointer self) {
  static_cast<Bridge*>(self)->handle(value, reply);
  return TRUE;
}

void Bridge::handle(JSCValue* value, WebKitScriptMessageReply* reply) {
  // The reply is given on the main thread, possibly long after this handler returned. The answer
  // is made in the message's own JavaScript context, held for as long as the answer may still
  // come: a value made in a second virtual machine of our own corrupts the web view's heap once
  // answers reach a kilobyte.
  // Holds one reference to the reply for as long as an answer may still come; built in place,
  // since a copy would give the reference back twice.
  struct ReplyTarget {
    ReplyTarget(WebKitScriptMessageReply* borrowed, JSCContext* context)
        : reply(webkit_script_message_reply_ref(borrowed)),
          context(GRef<JSCContext>::retain(context)) {}
    ReplyTarget(const ReplyTarget&) = delete;
    ReplyTarget& operator=(const ReplyTarget&) = delete;
    ~ReplyTarget() { webkit_script_message_reply_unref(reply); }
    WebKitScriptMessageReply* reply;
    GRef<JSCContext> context;
  };
  auto target = std::make_shared<ReplyTarget>(reply, jsc_value_get_context(value));
  // The reply and its context may only be released on the main thread. A command answered from
  // a pool thread destroys its responder there, so the sink hands its reference over to the
  // main-thread closure instead of keeping one of its own.
  // The answer's text is made where the command answers, so a pool thread's answer of megabytes
  // costs the main thread only the hand-over to the page.
  std::weak_ptr<ReplyPieces> store = pieces_;
  Responder responder([target = std::move(target), store](Responder::Form form,
                                                          std::string body) mutable {
    // A long string value leaves as its own text, in pieces the page joins; anything else as the
    // JSON text of its envelope, in pieces the page joins and parses when it is long.
    bool as_text = form == Responder::Form::text && body.size() > kReplyPieceBytes;
    std::string envelope;
    std::optional<PiecedText> pieces;
    if (as_text) {
      pieces = cut_into_pieces(std::move(body));
    } else {
      envelope.reserve(body.size() + 24);
      envelope += form == Responder::Form::error ? "{\"ok\":false,\"error\":" : "{\"ok\":true,\"value\":";
      if (form == Responder::Form::text)
        append_json_string(envelope, body);
      else
        envelope += body;
      envelope += '}';
      if (envelope.size() > kReplyPieceBytes) pieces = cut_into_pieces(std::move(envelope));
    }
    body = std::string();
    auto give = [target = std::move(target), store, envelope = std::move(envelope),
                 pieces = std::move(pieces), as_text]() mutable {
      if (!target) return;
      if (pieces) {
        auto waiting = store.lock();
        if (!waiting) return;
        std::size_t count = pieces->ranges.size();
        std::uint64_t id = waiting->add(std::move(*pieces));
        envelope = std::string(as_text ? "{\"text\":" : "{\"pieces\":") + std::to_string(id) +
                   ",\"count\":" + std::to_string(count) + "}";
      }
      GRef<JSCValue> answer =
          GRef<JSCValue>::adopt(jsc_value_new_string(target->context.get(), envelope.c_str()));
      webkit_script_message_reply_return_value(target->reply, answer.get());
    };
    if (is_main_thread())
      give();
    else
      run_on_main(std::move(give));
  });

  if (!accepts_calls_from(webkit_web_view_get_uri(view_))) {
    responder.reject("the page's origin may not call commands");
    return;
  }
  if (!jsc_value_is_string(value)) {
    responder.reject("malformed call");
    return;
  }
  GFree<char> text(jsc_value_to_string(value));
  if (nests_deeper_than(text.get(), kMaxCallDepth)) {
    responder.reject("call nested deeper than " + std::to_string(kMaxCallDepth) + " levels");
    return;
  }
  Json message = Json::parse(text.get(), nullptr, false);
  if (message.is_object() && message.contains("piece")) {
    give_piece(message["piece"], value, reply);
    return;
  }
  if (message.is_object() && message.size() == 1 && message.contains("channel")) {
    if (message["channel"].is_number_integer()) {
      page_channels_->add(message["channel"].get<std::int64_t>());
      responder.resolve(nullptr);
    } else {
      responder.reject("malformed call");
    }
    return;
  }
  if (message.is_discarded() || !message.is_object() || !message.contains("cmd") ||
      !message["cmd"].is_string()) {
    responder.reject("malformed call");
    return;
  }
  std::string command = message["cmd"].get<std::string>();
  Json args = message.contains("args") ? std::move(message["args"]) : Json::object();
  std::weak_ptr<Outbox> outbox = outbox_;
  std::weak_ptr<PageChannels> made = page_channels_;
  Invocation call(std::move(command), std::move(args), std::move(responder),
                  [outbox, made](const Json& ref) -> Result<std::shared_ptr<Channel>> {
                    if (!ref.is_object() || ref.size() != 1 || !ref.contains("__shellChannel"))
                      return std::shared_ptr<Channel>();
                    const Json& id = ref["__shellChannel"];
                    if (!id.is_number_integer()) return std::shared_ptr<Channel>();
                    auto box = outbox.lock();
                    auto channels = made.lock();
                    if (!box || !channels) return std::shared_ptr<Channel>();
                    if (!channels->claim(id.get<std::int64_t>()))
                      return Error("channel " + id.dump() +
                                   " was not made by this page or was already used");
                    return std::shared_ptr<Channel>(
                        std::make_shared<OutboxChannel>(box, id.get<std::int64_t>()));
                  });
  router_(call);
}

void Bridge::give_piece(const Json& which, JSCValue* value, WebKitScriptMessageReply* reply) {
  GBytesRef piece;
  if (which.is_array() && which.size() == 2 && which[0].is_number_unsigned() &&
      which[1].is_number_unsigned())
    piece = pieces_->take(which[0].get<std::uint64_t>(), which[1].get<std::size_t>());
  if (!piece) {
    webkit_script_message_reply_return_error_message(reply, "no such answer piece");
    return;
  }
  // From bytes with their length: a file's own text may hold NUL characters.
  GRef<JSCValue> answer = GRef<JSCValue>::adopt(
      jsc_value_new_string_from_bytes(jsc_value_get_context(value), piece.get()));
  webkit_script_message_reply_return_value(reply, answer.get());
}

}  // namespace shell
