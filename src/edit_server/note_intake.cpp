#include "edit_server/note_intake.h"

#include <nlohmann/json.hpp>

#include <array>

#include "edit_server/panels.h"
#include "edit_server/pending.h"
#include "edit_server/random_id.h"
#include "shell/text.h"

namespace nirab::edit_server {

namespace {

struct VerdictStatus {
  std::string_view word;
  int http_status;
};

// The workspace's answers and what each becomes for the panel.
constexpr std::array<VerdictStatus, 10> kVerdicts = {{
    {"accepted", 200},
    {"duplicate", 200},
    {"needs_confirm", 202},
    {"busy", 409},
    {"wrong_project", 409},
    {"no_auth", 409},
    {"no_claude", 409},
    {"no_node", 409},
    {"empty", 400},
    {"aup_blocked", 422},
}};

const NoteReply kForbidden{403, "forbidden"};

// Holds one of the note places for as long as the note is handled; gives it back on every path.
class NotePlace {
 public:
  explicit NotePlace(std::shared_ptr<std::atomic<int>> in_flight)
      : in_flight_(std::move(in_flight)) {
    taken_ = in_flight_->fetch_add(1) < kMaxNotesInFlight;
    if (!taken_) in_flight_->fetch_sub(1);
  }
  ~NotePlace() {
    if (taken_) in_flight_->fetch_sub(1);
  }
  NotePlace(const NotePlace&) = delete;
  NotePlace& operator=(const NotePlace&) = delete;
  bool taken() const { return taken_; }

 private:
  std::shared_ptr<std::atomic<int>> in_flight_;
  bool taken_;
};

// A string member, or the empty text when it is missing or not a string.
std::string text_member(const nlohmann::json& object, const char* key) {
  auto it = object.find(key);
  return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

}  // namespace

std::string first_characters(std::string_view text, std::size_t count) {
  std::size_t at = 0;
  for (std::size_t seen = 0; at < text.size(); ++at) {
    bool starts_character = (static_cast<unsigned char>(text[at]) & 0xC0) != 0x80;
    if (starts_character && seen++ == count) break;
  }
  return std::string(text.substr(0, at));
}

bool same_secret(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  unsigned char difference = 0;
  for (std::size_t i = 0; i < a.size(); ++i)
    difference |= static_cast<unsigned char>(a[i] ^ b[i]);
  return difference == 0;
}

NoteReply verdict_reply(const std::optional<std::string>& verdict) {
  if (!verdict) return {504, "timeout"};
  for (const VerdictStatus& known : kVerdicts)
    if (*verdict == known.word) return {known.http_status, std::string(known.word)};
  return {500, "unknown"};
}

NoteReply take_note(const NoteRequest& request, const NoteContext& context) {
  bool foreign_origin = false;
  for (const std::string& origin : request.origins)
    if (origin != context.own_origin) foreign_origin = true;

  // A body that is not UTF-8 counts as empty, and so fails to parse like any other non-JSON body.
  std::string_view body = shell::is_valid_utf8(request.body) ? std::string_view(request.body)
                                                             : std::string_view();
  // JSON has no byte-order mark; the parser would pass over one, so it is refused here.
  if (body.starts_with("\xEF\xBB\xBF")) return kForbidden;
  nlohmann::json parsed = nlohmann::json::parse(body, nullptr, /*allow_exceptions=*/false);
  if (parsed.is_discarded() || !parsed.is_object()) return kForbidden;
  auto token = parsed.find("token");
  if (token == parsed.end() || !token->is_string() ||
      !same_secret(token->get_ref<const std::string&>(), context.token) || foreign_origin)
    return kForbidden;

  NotePlace place(context.in_flight);
  if (!place.taken()) return {429, "busy_server"};

  std::string note = first_characters(text_member(parsed, "note"), kNoteLengthLimit);
  if (shell::trim_unicode_whitespace(note).empty()) return {400, "empty"};

  std::optional<std::string> project = panel_project(text_member(parsed, "sid"));
  if (!project) return {409, "stale_panel"};

  std::optional<std::string> id = random_hex_id();
  if (!id) return {500, "unknown"};

  std::shared_ptr<ReplySlot> slot = add_pending(*id);
  if (!context.emit || !context.emit(*id, note, *project)) {
    remove_pending(*id);
    return {503, "no_desktop"};
  }
  std::optional<std::string> verdict = slot->wait_for(context.acknowledgement_wait);
  remove_pending(*id);
  return verdict_reply(verdict);
}

}  // namespace nirab::edit_server
