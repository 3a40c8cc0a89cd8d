// The updater: asks the manifest's update endpoints for a newer version, downloads it, verifies
// its minisign signature against the built-in public key and, where the program runs from a
// self-contained image, replaces that image in place. Nothing on disk changes before the
// signature has verified, and the image is swapped with one rename, so an interrupted update
// leaves the old program whole. The page restarts the program afterwards (process.restart).

#include <fcntl.h>
#include <libsoup/soup.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>

#include "shell/gobject.h"
#include "shell/main_thread.h"
#include "shell/minisign.h"
#include "shell/services/services.h"
#include "shell/update_check.h"
#include "shell/watchdog.h"

namespace shell {

namespace {

namespace stdfs = std::filesystem;

// Caps on one answer: 1 << 20 bytes (1,048,576) for an update check, 1 << 30 bytes (1 GiB) for a
// download; 60 seconds bounds each single wait inside libsoup.
constexpr std::size_t kReplyLimit = 1 << 20;
constexpr std::size_t kDownloadLimit = std::size_t(1) << 30;
constexpr guint kTimeoutSeconds = 60;

struct Reply {
  int status = 0;
  std::string body;
};

using Progress = std::function<void(std::optional<std::int64_t> total, std::size_t chunk)>;

// Renders a limit in seconds with one decimal for error text: 2500 ms gives "2.5".
std::string seconds_text(std::chrono::milliseconds limit) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f", static_cast<double>(limit.count()) / 1000.0);
  return text;
}

// One GET with libsoup's blocking API, on the calling pool thread with a session of its own, ended
// after `time_limit` whatever the server does (libsoup's own "timeout" bounds each wait only).
Result<Reply> http_get(const std::string& url, const std::string& user_agent, std::size_t limit,
                       std::chrono::milliseconds time_limit, const Progress& progress = nullptr) {
  GRef<SoupSession> session = GRef<SoupSession>::adopt(soup_session_new_with_options(
      "timeout", kTimeoutSeconds, "user-agent", user_agent.c_str(), nullptr));
  SoupMessage* raw = soup_message_new("GET", url.c_str());
  if (!raw) return Error("`" + url + "` is not a valid address");
  GRef<SoupMessage> message = GRef<SoupMessage>::adopt(raw);
  GRef<GCancellable> cancellable = GRef<GCancellable>::adopt(g_cancellable_new());
  // The watchdog cancels the cancellable once time_limit has passed, making the send or the
  // current read fail; fired() tells that apart from other failures so the message names the
  // limit.
  Watchdog watchdog(cancellable.get(), time_limit);
  const std::string late =
      "no complete answer from " + url + " within " + seconds_text(time_limit) + " s";
  GErrorHolder error;
  GInputStream* raw_stream =
      soup_session_send(session.get(), message.get(), cancellable.get(), error.out());
  if (!raw_stream && watchdog.fired()) return Error(late);
  if (!raw_stream) return Error("could not reach " + url + ": " + error.message());
  GRef<GInputStream> stream = GRef<GInputStream>::adopt(raw_stream);
  Reply reply;
  reply.status = static_cast<int>(soup_message_get_status(message.get()));
  std::optional<std::int64_t> total;
  goffset length =
      soup_message_headers_get_content_length(soup_message_get_response_headers(message.get()));
  // A missing Content-Length and an explicit zero both read as 0 here, so either leaves the total
  // unknown.
  if (length > 0) total = length;
  // Progress is reported only for a 2xx answer, so an error page's bytes never count as the
  // download. The first call has chunk 0, which marks the start; inside the loop a 0-byte read
  // ends it before reporting, so later chunks are never 0.
  bool report = progress && reply.status >= 200 && reply.status < 300;
  if (report) progress(total, 0);
  char buffer[64 * 1024];
  for (;;) {
    gssize count =
        g_input_stream_read(stream.get(), buffer, sizeof buffer, cancellable.get(), error.out());
    if (count < 0 && watchdog.fired()) return Error(late);
    if (count < 0) return Error("the download from " + url + " broke off: " + error.message());
    if (count == 0) break;
    // Checked before appending: with the 1,048,576-byte limit, a body of 1,000,000 bytes plus a
    // 65,536-byte read makes 1,065,536, which fails without keeping the extra bytes.
    if (reply.body.size() + static_cast<std::size_t>(count) > limit)
      return Error("the answer from " + url + " is larger than expected");
    reply.body.append(buffer, static_cast<std::size_t>(count));
    if (report) progress(total, static_cast<std::size_t>(count));
  }
  return reply;
}

// errno is read when the call is made, so a caller must create the error before any further system
// call can change it.
Error io_error(const std::string& what, int code = errno) {
  return Error(what + ": " + Error::from_errno(code).text());
}

// Writes the new image beside the old one and renames it over it.
Result<void> replace_image(const stdfs::path& image, std::string_view bytes) {
  struct stat old {};
  // The new image keeps the old one's permission bits (07777 covers setuid, setgid, sticky and
  // rwx); if the old image cannot be stat'ed it gets 0755.
  mode_t mode = ::stat(image.c_str(), &old) == 0 ? (old.st_mode & 07777) : 0755;
  // The temporary file sits in the same directory, hidden by a leading dot, so the final rename
  // stays within one file system and replaces the image atomically; mkstemp fills in the six X's
  // in place.
  std::string temp = (image.parent_path() / ("." + image.filename().string() + ".update-XXXXXX"))
                         .string();
  UniqueFd fd(::mkstemp(temp.data()));
  if (!fd) return io_error("cannot write the update beside " + image.string());
  // The error is built before unlink so that unlink's errno does not replace the failure being
  // reported.
  auto fail = [&](const std::string& what) {
    Error error = io_error(what);
    ::unlink(temp.c_str());
    return error;
  };
  std::string_view rest = bytes;
  // write may take fewer bytes than asked, so the loop advances by what was written and retries
  // after EINTR.
  while (!rest.empty()) {
    ssize_t written = ::write(fd.get(), rest.data(), rest.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return fail("cannot write the update beside " + image.string());
    }
    rest.remove_prefix(static_cast<std::size_t>(written));
  }
  // mkstemp creates the file with mode 0600, so the old mode is applied explicitly; fsync comes
  // before the rename so the image name never points at data that has not reached the disk.
  if (::fchmod(fd.get(), mode) != 0 || ::fsync(fd.get()) != 0)
    return fail("cannot write the update beside " + image.string());
  // release hands the descriptor over so UniqueFd does not close it a second time, and a failing
  // close is still reported.
  if (::close(fd.release()) != 0) return fail("cannot write the update beside " + image.string());
  if (::rename(temp.c_str(), image.c_str()) != 0) return fail("cannot replace " + image.string());
  return {};
}

// One offered update, looked up by the rid that check handed to the page.
struct Pending {
  std::mutex work;  // one download or install of this update at a time
  UpdateOffer offer;
  // Holds the whole downloaded image in memory; set only after its signature verified and cleared
  // once installed.
  std::optional<std::string> verified;  // the downloaded image, once its signature verified
};

// Shared between the service and its pool tasks; the settings and identity fields are written once
// in initialise, while mutex guards pending and next_rid.
struct State {
  UpdaterSettings settings;
  std::string current_version;
  std::string product;
  std::optional<stdfs::path> image;
  std::mutex mutex;
  // Each check that finds an update adds one entry under a new rid, counting up from 1.
  std::map<std::int64_t, std::shared_ptr<Pending>> pending;
  std::int64_t next_rid = 1;

  std::string user_agent() const { return product + "/" + current_version; }

  // Returns a shared pointer so the Pending stays alive after the map's lock is released, while a
  // long download runs under the Pending's own work mutex.
  std::shared_ptr<Pending> find(std::int64_t rid) {
    std::lock_guard lock(mutex);
    auto it = pending.find(rid);
    return it == pending.end() ? nullptr : it->second;
  }
};

// Tries the endpoints in order and stops at the first that answers and parses. Every failure is
// remembered and the loop moves on, so when all endpoints fail, last is set and the last failure
// is reported.
Result<Json> check(State& state) {
  if (state.settings.endpoints.empty()) return Error("no update endpoint is configured");
  std::string platform = std::string(kUpdateTarget) + "-" + update_arch();
  std::optional<Error> last;
  for (const std::string& endpoint : state.settings.endpoints) {
    std::string url = fill_endpoint(endpoint, kUpdateTarget, update_arch(), state.current_version);
    if (!is_acceptable_update_address(url)) {
      last = Error("the update endpoint `" + url + "` is not an https address");
      continue;
    }
    auto reply = http_get(url, state.user_agent(), kReplyLimit, state.settings.check_limit);
    if (!reply.ok()) {
      last = reply.release_error();
      continue;
    }
    auto offer = parse_update_reply(reply->status, reply->body, platform, state.current_version);
    if (!offer.ok()) {
      last = offer.release_error();
      continue;
    }
    // A valid answer with no newer version ends the search with null instead of asking later
    // endpoints.
    if (!offer.value()) return Json(nullptr);
    auto pending = std::make_shared<Pending>();
    pending->offer = std::move(*offer.value());
    std::lock_guard lock(state.mutex);
    // The rid is how the page names this offer in later download and install calls.
    std::int64_t rid = state.next_rid++;
    state.pending[rid] = pending;
    return Json{{"rid", rid},
                {"version", pending->offer.version},
                {"currentVersion", state.current_version},
                {"body", pending->offer.notes},
                {"date", pending->offer.date ? Json(*pending->offer.date) : Json(nullptr)}};
  }
  return Error("update check failed: " + last->text());
}

// Checks the preconditions of replace_image: a known image path, a regular file there, and a
// writable parent directory, since the temporary file is created and renamed there.
Result<void> require_replaceable_image(const State& state) {
  const std::string manual = "; download the new version instead";
  if (!state.image)
    return Error("this installation of " + state.product +
                 " cannot update itself: only a program that runs from a self-contained "
                 "AppImage can be replaced in place" + manual);
  struct stat info {};
  if (::stat(state.image->c_str(), &info) != 0 || !S_ISREG(info.st_mode))
    return Error("this installation of " + state.product + " cannot update itself: its image " +
                 state.image->string() + " is not a file" + manual);
  if (::access(state.image->parent_path().c_str(), W_OK) != 0)
    return Error("this installation of " + state.product + " cannot update itself: " +
                 state.image->parent_path().string() + " is not writable" + manual);
  return {};
}

// An offer already verified is not fetched again; the page still receives Finished. Only after the
// key, the signature and the https address check out is anything downloaded.
Result<void> download(State& state, Pending& pending, const std::shared_ptr<Channel>& events) {
  if (pending.verified) {
    if (events) events->send(Json{{"event", "Finished"}});
    return {};
  }
  auto key = decode_base64(state.settings.public_key);
  if (!key.ok() || key->empty()) return Error("no valid update signing key is built in");
  auto signature = decode_base64(pending.offer.signature);
  if (!signature.ok()) return Error("the update's signature is not valid base64");
  if (!is_acceptable_update_address(pending.offer.url))
    return Error("the update's download address `" + pending.offer.url +
                 "` is not an https address");
  // Turns http_get's progress calls into channel events: chunk 0 becomes Started with the content
  // length or null, and every other chunk becomes Progress with its size.
  Progress progress = [&events](std::optional<std::int64_t> total, std::size_t chunk) {
    if (!events) return;
    if (chunk == 0)
      events->send(Json{{"event", "Started"},
                        {"data", {{"contentLength", total ? Json(*total) : Json(nullptr)}}}});
    else
      events->send(Json{{"event", "Progress"}, {"data", {{"chunkLength", chunk}}}});
  };
  Reply reply = TRY(http_get(pending.offer.url, state.user_agent(), kDownloadLimit,
                             state.settings.download_limit, progress));
  // A non-2xx answer is refused even though its body was read, so an error page is never passed to
  // signature verification.
  if (reply.status < 200 || reply.status > 299)
    return Error("the update download answered with status " + std::to_string(reply.status));
  auto verified = verify_minisign(reply.body, signature.value(), key.value());
  if (!verified.ok())
    return Error("the update was refused: its signature does not verify (" +
                 verified.error().text() + ")");
  // Nothing has been written to disk at this point; the verified bytes wait in memory for install.
  pending.verified = std::move(reply.body);
  if (events) events->send(Json{{"event", "Finished"}});
  return {};
}

// The verified bytes are cleared only after a successful replacement, so a failed install can be
// retried without downloading again, while a second install after success needs a fresh download.
Result<void> install(State& state, Pending& pending) {
  if (!pending.verified) return Error("the update has not been downloaded yet");
  TRY(require_replaceable_image(state));
  TRY(replace_image(*state.image, *pending.verified));
  pending.verified.reset();
  return {};
}

class UpdaterService final : public Service {
 public:
  std::string name() const override { return "updater"; }

  void initialise(App& app) override {
    state_->settings = app.manifest().services.updater;
    state_->current_version = app.manifest().identity.version;
    state_->product = app.manifest().identity.product_name;
    state_->image = app.image_path();
  }

  // Unknown operations are rejected on the calling thread; the rest move the invocation into
  // shared ownership and run on the pool through run_blocking, with a copy of the state pointer so
  // the State stays alive for the task.
  void invoke(App&, const std::string& operation, Invocation& call) override {
    if (operation != "check" && operation != "download" && operation != "install" &&
        operation != "downloadAndInstall")
      return call.take_responder().reject(not_found_text(call.command()));
    auto owned = std::make_shared<Invocation>(std::move(call));
    auto state = state_;
    run_blocking([owned, operation, state] {
      Args args(*owned);
      owned->take_responder().answer(run(*state, operation, args));
    });
  }

 private:
  // Every operation but check needs a rid from an earlier check. The work mutex lets only one
  // operation on the same offer proceed at a time, while different offers do not wait for each
  // other. An absent or null onEvent means no progress events are sent.
  static Result<Json> run(State& state, const std::string& operation, const Args& args) {
    if (operation == "check") return check(state);
    std::int64_t rid = TRY(args.i64("rid"));
    std::shared_ptr<Pending> pending = state.find(rid);
    if (!pending) return Error("unknown update " + std::to_string(rid) + "; check for updates again");
    std::lock_guard lock(pending->work);
    std::shared_ptr<Channel> events;
    if (operation == "download" || operation == "downloadAndInstall")
      if (!args.value("onEvent").is_null()) events = TRY(args.channel("onEvent"));
    if (operation == "download") {
      TRY(download(state, *pending, events));
    } else if (operation == "install") {
      TRY(install(state, *pending));
    } else {
      // Where the image cannot be replaced, say so before spending a download on it.
      TRY(require_replaceable_image(state));
      TRY(download(state, *pending, events));
      TRY(install(state, *pending));
    }
    return Json(nullptr);
  }

  std::shared_ptr<State> state_ = std::make_shared<State>();
};

}  // namespace

std::unique_ptr<Service> updater_service() { return std::make_unique<UpdaterService>(); }

}  // namespace shell
