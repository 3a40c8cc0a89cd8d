// The web-edit server logic that needs no socket: reading the request target, the panel page's
// filling and texts, note cutting, verdict mapping, ids and the panel registry, the request head
// as the intake reads it, the request line and body as they are answered, and the peer's owner in
// a reply of the kernel's socket diagnostics.

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "edit_server/http_exchange.h"
#include "edit_server/note_intake.h"
#include "edit_server/overlay_page.h"
#include "edit_server/panels.h"
#include "edit_server/peer_owner.h"
#include "edit_server/random_id.h"
#include "edit_server/request_head.h"
#include "edit_server/request_target.h"

using namespace nirab::edit_server;

namespace {

// One row of the table below: the raw request target, the path expected from it, whether the panel
// should come out in English, and the panel id expected, empty when none is read.
struct TargetCase {
  std::string target;
  std::string path;
  bool english;
  std::string panel_id;
};

// The rows show how lang and s are read. Only the exact pair lang=en gives English; EN and en-GB
// do not. An s value of 64 characters is kept and one of 65 gives no id. An empty s gives none.
// Mixed case such as DeadBeef passes. With two s pairs the id comes out as the later 0a.
TEST(RequestTarget, PathQueryLanguageAndPanelIdAreReadAsRawText) {
  // 64 characters is the longest id the rows accept; the row that appends one more "b" gets no id
  // at all.
  const std::string hex64(64, 'a');
  const TargetCase cases[] = {
      {"/overlay", "/overlay", false, ""},
      {"/overlay?lang=en&s=abc123", "/overlay", true, "abc123"},
      {"/overlay?lang=EN&s=abc123", "/overlay", false, "abc123"},
      {"/overlay?lang=en-GB", "/overlay", false, ""},
      {"/overlay?s=xyz&s=0a", "/overlay", false, "0a"},
      {"/overlay?s=" + hex64 + "&lang=en", "/overlay", true, hex64},
      {"/overlay?s=" + hex64 + "b", "/overlay", false, ""},
      {"/overlay?s=", "/overlay", false, ""},
      {"/overlay?s=DeadBeef", "/overlay", false, "DeadBeef"},
      // Nothing is percent-decoded: %65 is not "e", and an encoded separator is no separator.
      {"/overlay?lang=%65n", "/overlay", false, ""},
      {"/overlay?lang%3Den", "/overlay", false, ""},
      {"/overlay?a=1%26lang=en", "/overlay", false, ""},
      // The query ends at the next "?".
      {"/overlay?s=ab?lang=en", "/overlay", false, "ab"},
      {"/overlay?lang=en?", "/overlay", true, ""},
      {"/overlay??lang=en", "/overlay", false, ""},
      {"/ov%65rlay?lang=en", "/ov%65rlay", true, ""},
      {"/edit?x=1", "/edit", false, ""},
      {"", "", false, ""},
  };
  // Each row goes through the same chain the server uses: split the target, cut its query into
  // pairs, then read both the language and the panel id from that one list of pairs.
  for (const TargetCase& c : cases) {
    SCOPED_TRACE(c.target);
    // The path ends at the first "?" and keeps its escapes as sent, as the /ov%65rlay row shows,
    // so a route comparing paths sees the encoded form.
    RequestTarget target = split_request_target(c.target);
    EXPECT_EQ(target.path, c.path);
    // The pairs are string views, so they rely on target still being alive within this iteration
    // while the two readers look at them.
    std::vector<std::string_view> pairs = query_pairs(target.query);
    EXPECT_EQ(overlay_wants_english(pairs), c.english);
    EXPECT_EQ(overlay_panel_id(pairs), c.panel_id);
  }
}

// Splitting is plain: n ampersands in non-empty text give n + 1 pairs, empty ones included, while
// empty text gives no pairs at all rather than one empty pair.
TEST(RequestTarget, QuerySplitsAtEveryAmpersandKeepingEmptyPairs) {
  EXPECT_TRUE(query_pairs("").empty());
  EXPECT_EQ(query_pairs("a=1&&b"), (std::vector<std::string_view>{"a=1", "", "b"}));
  EXPECT_EQ(query_pairs("&"), (std::vector<std::string_view>{"", ""}));
}

// Escaping & first means the & of each later &lt;, &gt; or &quot; is not escaped again; the second
// check shows text that already looks escaped gets escaped once more. The apostrophe is left as it
// is, so only double quotes are covered among quote characters.
TEST(PanelPage, HtmlEscapeReplacesAmpersandFirstAndLeavesTheApostrophe) {
  EXPECT_EQ(html_escape(R"(<a href="x">Tom & 'Jerry'</a>)"),
            "&lt;a href=&quot;x&quot;&gt;Tom &amp; 'Jerry'&lt;/a&gt;");
  EXPECT_EQ(html_escape("&lt;"), "&amp;lt;");
  EXPECT_EQ(html_escape("plain"), "plain");
}

// Traced: the token goes in first, and its __NIRAB_SID__ is then filled by the SID step, giving
// toksid__NIRAB_TOKEN__. The SID's own __NIRAB_TOKEN__ stays, since that step is already done.
// __T_START__ appears only inside the title, so it is filled after the title is.
TEST(PanelPage, PlaceholdersAreFilledInOrderEachOnThePreviousResult) {
  PanelTexts texts;
  texts.title = "__T_START__ & title";
  texts.start = "start";
  texts.hint = "hint";
  texts.general_placeholder = "ph";
  texts.send = "<send>";
  // The JSON step writes these sorted by key, a before b, whatever order they were given in.
  texts.script_texts = nlohmann::json{{"b", 1}, {"a", "x"}};
  // A value that holds a later placeholder is filled again by that later step; one that holds an
  // earlier placeholder is not.
  std::string page = fill_overlay(
      "[__NIRAB_TOKEN__][__NIRAB_SID__][__T_JSON__][__T_TITLE__][__T_SEND__][__T_HINT__]"
      "[__T_GENERAL_PH__][__T_TITLE__]",
      "tok__NIRAB_SID__", "sid__NIRAB_TOKEN__", texts);
  // Title and send text come out HTML-escaped (& to &amp;, <send> to &lt;send&gt;). Both
  // [__T_TITLE__] slots are filled, so every occurrence is replaced, not just the first.
  EXPECT_EQ(page,
            "[toksid__NIRAB_TOKEN__][sid__NIRAB_TOKEN__][{\"a\":\"x\",\"b\":1}][start &amp; title]"
            "[&lt;send&gt;][hint][ph][start &amp; title]");
}

// The 48-character token matches the length random_hex_id produces, and an empty panel id is
// written as an empty script string.
TEST(PanelPage, FilledPageCarriesTokenPanelIdAndTheLanguagesTexts) {
  std::string token(48, 'f');
  std::string english = overlay_html(token, "abc123", PanelLanguage::English);
  EXPECT_NE(english.find("var TOKEN = \"" + token + "\";"), std::string::npos);
  EXPECT_NE(english.find("var SID = \"abc123\";"), std::string::npos);
  EXPECT_NE(english.find("<h1>Nirab — Edit</h1>"), std::string::npos);
  EXPECT_NE(english.find(">🖍 Start marking</button>"), std::string::npos);
  EXPECT_NE(english.find("placeholder=\"General note (optional): what should change?\""),
            std::string::npos);
  // Every placeholder starts with a double underscore, so this check also demands that the English
  // page has no double underscore anywhere else.
  EXPECT_EQ(english.find("__"), std::string::npos) << "a placeholder was left unfilled";

  std::string turkish = overlay_html(token, "", PanelLanguage::Turkish);
  EXPECT_NE(turkish.find("var SID = \"\";"), std::string::npos);
  EXPECT_NE(turkish.find("<h1>Nirab — Düzelt</h1>"), std::string::npos);
  EXPECT_NE(turkish.find(">Düzelt / geliştir</button>"), std::string::npos);
  EXPECT_NE(turkish.find("Ürününde bir öğeye tıkla → aşağıda not alanı açılır."),
            std::string::npos);
}

// An nlohmann::json object keeps its keys sorted, and dump() without arguments writes no spaces
// and leaves non-ASCII text as raw UTF-8 bytes; these checks fix that form for the Turkish texts.
TEST(PanelPage, TextObjectIsCompactSortedJsonWithUnescapedUtf8) {
  std::string json = panel_texts(PanelLanguage::Turkish).script_texts.dump();
  // rfind with position 0 can only match at the start, so comparing its result with 0 is a
  // starts-with test.
  EXPECT_EQ(json.rfind("{\"failed\":\"Gönderilemedi\",\"markPh\":", 0), 0u) << json;
  const char* order[] = {"\"failed\"", "\"markPh\"", "\"markWord\"", "\"markedHdr\"",
                         "\"need\"", "\"res\"", "\"sending\"", "\"sent\"", "\"start\"",
                         "\"stop\"", "\"textWord\""};
  // at moves to each key's position as it is found, so the loop passes only if the keys appear in
  // exactly this order.
  std::size_t at = 0;
  for (const char* key : order) {
    std::size_t found = json.find(key, at);
    ASSERT_NE(found, std::string::npos) << key;
    at = found;
  }
  EXPECT_EQ(json.find("\\u"), std::string::npos);
  EXPECT_NE(json.find("\"markWord\":\"İşaret\""), std::string::npos);

  // res is an object nested in the texts; iterating it yields its 17 keys in sorted order, one
  // panel message per verdict word.
  const nlohmann::json& res = panel_texts(PanelLanguage::English).script_texts["res"];
  std::vector<std::string> words;
  for (auto it = res.begin(); it != res.end(); ++it) words.push_back(it.key());
  EXPECT_EQ(words, (std::vector<std::string>{
                       "accepted", "aup_blocked", "busy", "busy_server", "duplicate", "empty",
                       "forbidden", "needs_confirm", "no_auth", "no_claude", "no_desktop",
                       "no_node", "offline", "stale_panel", "timeout", "unknown",
                       "wrong_project"}));
  EXPECT_EQ(res["offline"], "Couldn't reach the Nirab app — make sure it's still open, then send again.");
}

// Matching is exact and case-sensitive: Accepted and ok fall to 500 unknown. The text "timeout"
// sent as a verdict is also 500 unknown, while no verdict at all (nullopt) is the only way to get
// 504 timeout.
TEST(NoteIntake, VerdictsMapToTheirHttpStatusAndAnythingElseIsUnknown) {
  const std::pair<std::optional<std::string>, NoteReply> cases[] = {
      {"accepted", {200, "accepted"}},      {"duplicate", {200, "duplicate"}},
      {"needs_confirm", {202, "needs_confirm"}}, {"busy", {409, "busy"}},
      {"wrong_project", {409, "wrong_project"}}, {"no_auth", {409, "no_auth"}},
      {"no_claude", {409, "no_claude"}},    {"no_node", {409, "no_node"}},
      {"empty", {400, "empty"}},            {"aup_blocked", {422, "aup_blocked"}},
      {"ok", {500, "unknown"}},             {"Accepted", {500, "unknown"}},
      {"timeout", {500, "unknown"}},        {"", {500, "unknown"}},
      {std::nullopt, {504, "timeout"}},
  };
  for (const auto& [verdict, expected] : cases) {
    // The trace shows "(none)" for the nullopt row, since an empty optional has no text to print.
    SCOPED_TRACE(verdict.value_or("(none)"));
    NoteReply reply = verdict_reply(verdict);
    EXPECT_EQ(reply.http_status, expected.http_status);
    EXPECT_EQ(reply.status, expected.status);
  }
}

// Counting is by UTF-8 characters. "ğüş" is 6 bytes and two characters keep 4 of them. The 4-byte
// emoji counts as one, so "a😀" is 5 bytes. A count past the end returns the whole text, and 0
// returns nothing.
TEST(NoteIntake, NotesAreCutByCharactersNotBytes) {
  EXPECT_EQ(first_characters("abc", 2), "ab");
  EXPECT_EQ(first_characters("ab", 5), "ab");
  EXPECT_EQ(first_characters("ğüş", 2), "ğü");
  EXPECT_EQ(first_characters("a😀b", 2), "a😀");
  EXPECT_EQ(first_characters("x", 0), "");
}

// 48 hex digits hold 24 bytes. A thousand ids with no repeat is the check that they do not come
// from a short or fixed sequence.
TEST(RandomId, IsFortyEightLowercaseHexDigitsAndDoesNotRepeat) {
  std::set<std::string> seen;
  for (int i = 0; i < 1000; ++i) {
    std::optional<std::string> id = random_hex_id();
    ASSERT_TRUE(id);
    ASSERT_EQ(id->size(), 48u);
    ASSERT_EQ(id->find_first_not_of("0123456789abcdef"), std::string::npos) << *id;
    seen.insert(*id);
  }
  EXPECT_EQ(seen.size(), 1000u);
}

// The registry is shared for the whole test process, and opening a seventeenth panel drops the
// oldest one, ids[0], while the sixteen after it keep their folders.
TEST(PanelRegistry, KeepsTheSixteenNewestPanels) {
  std::vector<std::string> ids;
  for (int i = 0; i < 17; ++i) {
    std::optional<std::string> id = open_panel("/p/" + std::to_string(i));
    ASSERT_TRUE(id);
    ids.push_back(*id);
  }
  // panel_project gives an empty optional for an id it no longer or never knew, which EXPECT_FALSE
  // reads as false.
  EXPECT_FALSE(panel_project(ids[0]));
  for (int i = 1; i < 17; ++i) EXPECT_EQ(panel_project(ids[i]), "/p/" + std::to_string(i));
}

// Ids are not keyed by folder: the same folder opened twice gets two live ids. An empty folder is
// stored as a real value, which differs from the empty optional of an unknown id.
TEST(PanelRegistry, SameFolderTwiceGivesTwoIdsAndAnEmptyFolderIsStored) {
  std::optional<std::string> first = open_panel("/same");
  std::optional<std::string> second = open_panel("/same");
  std::optional<std::string> empty = open_panel("");
  ASSERT_TRUE(first && second && empty);
  EXPECT_NE(*first, *second);
  EXPECT_EQ(panel_project(*first), "/same");
  EXPECT_EQ(panel_project(*second), "/same");
  EXPECT_EQ(panel_project(*empty), "");
  // Lookups need the whole id: neither an empty id nor a 47-character prefix of a real one finds
  // anything.
  EXPECT_FALSE(panel_project(""));
  EXPECT_FALSE(panel_project(first->substr(0, 47)));
}

// One row: a label for the trace, the bytes received, the state expected, and the head length
// including the blank line that ends it.
struct HeadCase {
  std::string what;
  std::string bytes;
  HeadState state;
  std::size_t head_size;  // when Complete
};

// Traced sizes: the request line is 16 bytes. At exactly 65,536 bytes the row has 16 + 3 + 65,513
// + 4 bytes and is Complete. The "just past" row reaches 65,538 and is TooLarge. A count of 101
// header lines is refused even before the blank line arrives.
TEST(RequestHead, EndIsFoundWithinHundredHeaderLinesAnd65536BytesHoweverTheBytesArrive) {
  auto lines = [](std::size_t count) {
    std::string text;
    for (std::size_t i = 0; i < count; ++i) text += "X-" + std::to_string(i) + ": 1\r\n";
    return text;
  };
  const std::string get = "GET / HTTP/1.1\r\n";
  const HeadCase cases[] = {
      {"no end yet", get + "Host: a\r\n", HeadState::Incomplete, 0},
      {"CRLF lines", get + "Host: a\r\n\r\nbody", HeadState::Complete, get.size() + 11},
      {"bare LF lines", "GET / HTTP/1.1\nHost: a\n\nbody", HeadState::Complete, 24},
      {"100 header lines", get + lines(100) + "\r\n", HeadState::Complete,
       get.size() + lines(100).size() + 2},
      {"101 header lines", get + lines(101) + "\r\n", HeadState::TooLarge, 0},
      {"101 header lines, end not sent yet", get + lines(101), HeadState::TooLarge, 0},
      {"65,536 bytes without an end", get + "X: " + std::string(65536, 'a'), HeadState::TooLarge,
       0},
      {"an end just past 65,536 bytes",
       get + "X: " + std::string(65536 - get.size() - 5, 'a') + "\r\n\r\n", HeadState::TooLarge,
       0},
      {"an end at exactly 65,536 bytes",
       get + "X: " + std::string(65536 - get.size() - 7, 'a') + "\r\n\r\n", HeadState::Complete,
       65536},
  };
  for (const HeadCase& c : cases) {
    SCOPED_TRACE(c.what);
    HeadScanner whole;
    EXPECT_EQ(whole.scan(c.bytes), c.state);
    HeadScanner dripped;
    HeadState state = HeadState::Incomplete;
    // Each call hands the scanner everything received so far, not only the new bytes, and stops at
    // the first answer that is not Incomplete; it must match the one-shot scan.
    for (std::size_t n = 1; n <= c.bytes.size() && state == HeadState::Incomplete; ++n)
      state = dripped.scan(std::string_view(c.bytes).substr(0, n));
    EXPECT_EQ(state, c.state);
    // head_size is compared only for Complete rows, since the other states name no head end.
    if (c.state == HeadState::Complete) {
      EXPECT_EQ(whole.head_size(), c.head_size);
      EXPECT_EQ(dripped.head_size(), c.head_size);
    }
  }
}

// Names match in any case. Values are trimmed of surrounding spaces and kept raw, with no
// percent-decoding. Every Host and Origin is kept in order, empty ones too. Of two Content-Length
// lines the first, 12, is used. A line with no colon is skipped.
TEST(RequestHead, FieldsAreTheRawValuesWithEmptyOnesKept) {
  RequestHead head = parse_request_head(
      "POST /edit HTTP/1.1\r\nhost:  127.0.0.1:8080 \r\nHOST: second\r\nOrigin:\r\n"
      "origin: http%3A%2F%2F127.0.0.1:8080\r\nContent-Length: 12\r\ncontent-length: 99\r\n"
      "Expect: 100-Continue\r\nNo colon here\r\n\r\n");
  EXPECT_EQ(head.hosts, (std::vector<std::string>{"127.0.0.1:8080", "second"}));
  EXPECT_EQ(head.origins, (std::vector<std::string>{"", "http%3A%2F%2F127.0.0.1:8080"}));
  EXPECT_EQ(head.content_length, 12u);
  EXPECT_FALSE(head.chunked);
  EXPECT_TRUE(head.expects_continue);

  // A length with trailing letters gives no length at all rather than 12. "Chunked" is recognized
  // in any case, and only a 100-continue expectation counts.
  RequestHead odd = parse_request_head(
      "POST / HTTP/1.1\r\nContent-Length: 12abc\r\nTransfer-Encoding: Chunked\r\n"
      "Expect: 200-ok\r\n\r\n");
  EXPECT_FALSE(odd.content_length);
  EXPECT_TRUE(odd.chunked);
  EXPECT_FALSE(odd.expects_continue);
  EXPECT_TRUE(parse_request_head("GET / HTTP/1.1\r\n\r\n").hosts.empty());
}

// The third argument, 65536, is the cap. A stated length above it is complete once the cap has
// come. A chunked body is complete at its last chunk, or, as the final row shows, at 65,536 +
// 16,384 bytes even with no chunk framing at all.
TEST(RequestHead, BodyIsCompleteAtItsLengthAtTheCapOrAtTheLastChunk) {
  RequestHead sized;
  sized.content_length = 10;
  RequestHead huge;
  huge.content_length = 1000000;
  RequestHead chunked;
  chunked.chunked = true;
  RequestHead none;
  struct Case {
    const RequestHead* head;
    std::string body;
    bool complete;
  };
  const Case cases[] = {
      {&none, "", true},
      {&sized, "123456789", false},
      {&sized, "1234567890", true},
      {&huge, std::string(65535, 'x'), false},
      {&huge, std::string(65536, 'x'), true},
      {&chunked, "5\r\nhello\r\n", false},
      {&chunked, "5\r\nhello\r\n0\r\n\r\n", true},
      {&chunked, "0\r\n\r\n", true},
      {&chunked, std::string(65536 + 16384, 'x'), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body.substr(0, 20));
    EXPECT_EQ(body_complete(*c.head, c.body, 65536), c.complete);
  }
}

// A request as the intake delivers it: the bytes that came, the head read from them.
ReceivedRequest received(const std::string& bytes) {
  // One scan over all bytes; every caller here passes a complete head, so head_size marks where
  // the body starts.
  HeadScanner scanner;
  scanner.scan(bytes);
  ReceivedRequest request;
  request.bytes = bytes;
  request.head_size = scanner.head_size();
  // Only the head bytes are parsed, so lines of the body can never be taken for header fields; the
  // body stays in bytes after head_size.
  request.head = parse_request_head(std::string_view(bytes).substr(0, request.head_size));
  return request;
}

// The line must be three parts separated by single spaces with version HTTP/1.0 or HTTP/1.1. The
// method may be any token, lowercase and unknown ones included, and the target any text such as
// "*". A character like "(", a control byte or a non-ASCII byte in the method refuses the line.
TEST(HttpExchange, TheRequestLineNeedsAMethodATargetAndVersionOneOrOneOne) {
  struct Case {
    std::string line;
    std::optional<std::pair<std::string, std::string>> read;  // method, target
  };
  const Case cases[] = {
      {"GET /overlay?lang=en HTTP/1.1", std::pair{"GET", "/overlay?lang=en"}},
      {"POST /edit HTTP/1.0", std::pair{"POST", "/edit"}},
      {"HEAD /ov%65rlay HTTP/1.1", std::pair{"HEAD", "/ov%65rlay"}},
      {"GET /overlay HTTP/2", std::nullopt},
      {"GET /overlay", std::nullopt},
      {"GET  /overlay HTTP/1.1", std::nullopt},
      {"GET /overlay HTTP/1.1 extra", std::nullopt},
      // Any token is a method, one no route has among them.
      {"get /overlay HTTP/1.1", std::pair{"get", "/overlay"}},
      {"BREW /overlay HTTP/1.1", std::pair{"BREW", "/overlay"}},
      {"PROPFIND /overlay HTTP/1.1", std::pair{"PROPFIND", "/overlay"}},
      {"M-SEARCH * HTTP/1.1", std::pair{"M-SEARCH", "*"}},
      {"G(T /overlay HTTP/1.1", std::nullopt},
      {"GET\x01 /overlay HTTP/1.1", std::nullopt},
      {"\xc3\x87" "EK /overlay HTTP/1.1", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    // The Host line and blank line turn each bare request line into a complete head for
    // received().
    std::optional<HttpRequest> request =
        read_http_request(received(c.line + "\r\nHost: h\r\n\r\n"), 65536);
    ASSERT_EQ(request.has_value(), c.read.has_value());
    if (!request) continue;
    EXPECT_EQ(request->method, c.read->first);
    EXPECT_EQ(request->target, c.read->second);
  }
  // A line ended by a bare line feed is read too.
  EXPECT_TRUE(read_http_request(received("GET / HTTP/1.1\nHost: h\n\n"), 65536));
}

// With a limit of 8: a length takes exactly that many bytes or what came. A missing or non-numeric
// length gives no body. Chunks are unframed with extensions like ;x=y dropped, cut at 8, and kept
// up to a bad size line or a partial chunk. Chunked beats Content-Length, and a multipart type in
// any case is not read.
TEST(HttpExchange, TheBodyIsWhatCameWithinTheLimitItsChunksUnframed) {
  const std::string post = "POST /edit HTTP/1.1\r\nHost: h\r\n";
  struct Case {
    const char* what;
    std::string request;
    std::string body;
  };
  const Case cases[] = {
      {"its length", post + "Content-Length: 5\r\n\r\nhello, and more", "hello"},
      {"what came of a longer one", post + "Content-Length: 50\r\n\r\nhel", "hel"},
      {"no length: none", post + "\r\nhello", ""},
      {"a length that is no number: none", post + "Content-Length: 5x\r\n\r\nhello", ""},
      {"at most the limit", post + "Content-Length: 12\r\n\r\n0123456789ab", "01234567"},
      {"chunks", post + "Transfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n1;x=y\r\n!\r\n0\r\n\r\n",
       "hello!"},
      {"chunks cut at the limit", post + "Transfer-Encoding: chunked\r\n\r\nC\r\n0123456789ab\r\n0\r\n\r\n",
       "01234567"},
      {"chunks until a bad size line",
       post + "Transfer-Encoding: chunked\r\n\r\n2\r\nab\r\nzz\r\ncd\r\n0\r\n\r\n", "ab"},
      {"a chunk that did not all come", post + "Transfer-Encoding: chunked\r\n\r\n9\r\nabc", "abc"},
      {"chunked wins over a length",
       post + "Content-Length: 3\r\nTransfer-Encoding: chunked\r\n\r\n2\r\nab\r\n0\r\n\r\n", "ab"},
      {"multipart is not read",
       post + "Content-Type: Multipart/Form-Data; boundary=x\r\nContent-Length: 5\r\n\r\nhello", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::optional<HttpRequest> request = read_http_request(received(c.request), 8);
    ASSERT_TRUE(request);
    EXPECT_EQ(request->body, c.body);
  }
}

// The second argument says whether the body is sent. Without it, the head keeps Content-Length: 9
// of the body a GET would get, and both forms always end with Connection: close.
TEST(HttpExchange, AnAnswerClosesItsConnectionAndHeadGetsNoBody) {
  HttpAnswer answer{404, "text/plain; charset=UTF-8", "not found"};
  EXPECT_EQ(http_answer_text(answer, true),
            "HTTP/1.1 404 Not Found\r\nContent-Type: text/plain; charset=UTF-8\r\n"
            "Content-Length: 9\r\nConnection: close\r\n\r\nnot found");
  EXPECT_EQ(http_answer_text(answer, false),
            "HTTP/1.1 404 Not Found\r\nContent-Type: text/plain; charset=UTF-8\r\n"
            "Content-Length: 9\r\nConnection: close\r\n\r\n");
}

// A reply of the kernel's socket diagnostics about one socket, as the kernel writes it.
struct DiagEntry {
  // The defaults describe the peer's own socket: 0xC351 is port 50001 and 0x1F90 is port 8080,
  // matching the question built in the test below, with sequence 7 to match it too.
  std::uint8_t family = AF_INET;
  std::uint8_t state = 1;  // established
  // Ports are held in host order here; diag_reply turns them into network order as the kernel
  // writes them.
  std::uint16_t sport = 0xC351, dport = 0x1F90;
  // Addresses take the 16 bytes an IPv6 address needs; an IPv4 one fills the first four and leaves
  // the rest zero.
  std::array<std::uint8_t, 16> src{}, dst{};
  std::uint32_t uid = 0, inode = 0;
  // Rows change type to something other than SOCK_DIAG_BY_FAMILY, or sequence to something other
  // than 7, to build replies that must not be taken as the answer.
  std::uint16_t type = SOCK_DIAG_BY_FAMILY;
  std::uint32_t sequence = 7;
};

// a.b.c.d in the first four bytes and zeros after, the layout an IPv4 address has in the 16-byte
// field.
std::array<std::uint8_t, 16> ipv4(std::uint8_t a, std::uint8_t b, std::uint8_t c, std::uint8_t d) {
  return {a, b, c, d};
}
// Ten zero bytes, two 0xFF bytes, then the IPv4 address: the ::ffff:a.b.c.d form of an IPv4
// address seen by an IPv6 socket.
std::array<std::uint8_t, 16> mapped(std::uint8_t a, std::uint8_t b, std::uint8_t c,
                                    std::uint8_t d) {
  return {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, a, b, c, d};
}

// One netlink message: the header, then the entry at NLMSG_HDRLEN. nlmsg_len counts header and
// entry unpadded, while the zero-filled buffer is NLMSG_SPACE long, padded to netlink alignment.
std::vector<std::byte> diag_reply(const DiagEntry& e) {
  inet_diag_msg entry{};
  entry.idiag_family = e.family;
  entry.idiag_state = e.state;
  entry.id.idiag_sport = htons(e.sport);
  entry.id.idiag_dport = htons(e.dport);
  std::memcpy(entry.id.idiag_src, e.src.data(), 16);
  std::memcpy(entry.id.idiag_dst, e.dst.data(), 16);
  entry.idiag_uid = e.uid;
  entry.idiag_inode = e.inode;
  nlmsghdr header{};
  header.nlmsg_len = NLMSG_LENGTH(sizeof entry);
  header.nlmsg_type = e.type;
  header.nlmsg_seq = e.sequence;
  std::vector<std::byte> bytes(NLMSG_SPACE(sizeof entry));
  std::memcpy(bytes.data(), &header, sizeof header);
  std::memcpy(bytes.data() + NLMSG_HDRLEN, &entry, sizeof entry);
  return bytes;
}

// An error answer: "no such socket".
std::vector<std::byte> diag_error(std::uint32_t sequence) {
  // An NLMSG_ERROR message whose nlmsgerr carries -ENOENT and echoes the asked message's type and
  // sequence, laid out like diag_reply.
  nlmsghdr header{};
  header.nlmsg_len = NLMSG_LENGTH(sizeof(nlmsgerr));
  header.nlmsg_type = NLMSG_ERROR;
  header.nlmsg_seq = sequence;
  nlmsgerr error{};
  error.error = -ENOENT;
  error.msg.nlmsg_type = SOCK_DIAG_BY_FAMILY;
  error.msg.nlmsg_seq = sequence;
  std::vector<std::byte> bytes(NLMSG_SPACE(sizeof error));
  std::memcpy(bytes.data(), &header, sizeof header);
  std::memcpy(bytes.data() + NLMSG_HDRLEN, &error, sizeof error);
  return bytes;
}

TEST(PeerOwner, TheReplyForExactlyThePeersSocketThatAProcessHoldsNamesTheOwner) {
  // The question: the peer 127.0.0.1:50001 connected to us at 127.0.0.1:8080.
  SocketQuestion question;
  question.family = AF_INET;
  question.id.idiag_sport = htons(0xC351);
  question.id.idiag_dport = htons(0x1F90);
  question.id.idiag_src[0] = htonl(INADDR_LOOPBACK);
  question.id.idiag_dst[0] = htonl(INADDR_LOOPBACK);
  question.sequence = 7;
  const auto lo = ipv4(127, 0, 0, 1);

  struct Case {
    const char* name;
    std::vector<std::byte> reply;
    std::optional<uid_t> owner;
  };
  const Case cases[] = {
      {"the peer's socket", diag_reply({.src = lo, .dst = lo, .uid = 65534, .inode = 201}), 65534},
      {"an IPv6 socket of the peer shows ::ffff:127.0.0.1",
       diag_reply({.family = AF_INET6,
                   .src = mapped(127, 0, 0, 1),
                   .dst = mapped(127, 0, 0, 1),
                   .uid = 1000,
                   .inode = 300}),
       1000},
      {"winding down (time-wait): owner 0, inode 0 is no entry, not root's",
       diag_reply({.state = 6, .src = lo, .dst = lo, .uid = 0, .inode = 0}), std::nullopt},
      {"the server's own side of that connection is not the peer",
       diag_reply({.sport = 0x1F90, .dport = 0xC351, .src = lo, .dst = lo, .uid = 1000,
                   .inode = 202}),
       std::nullopt},
      {"a listener on the peer's port",
       diag_reply({.state = 10, .dport = 0, .src = lo, .uid = 1000, .inode = 100}), std::nullopt},
      {"another peer address",
       diag_reply({.src = ipv4(127, 0, 0, 2), .dst = lo, .uid = 1000, .inode = 203}),
       std::nullopt},
      {"an answer to another question",
       diag_reply({.src = lo, .dst = lo, .uid = 1000, .inode = 204, .sequence = 8}), std::nullopt},
      {"not an entry", diag_reply({.src = lo, .dst = lo, .uid = 1000, .inode = 205, .type = 3}),
       std::nullopt},
      {"no such socket", diag_error(7), std::nullopt},
      {"nothing", {}, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(owner_in_diag_reply(c.reply, question), c.owner);
  }

  // Cut short: the header promises more than arrived.
  std::vector<std::byte> cut = diag_reply({.src = lo, .dst = lo, .uid = 1000, .inode = 206});
  // Dropping 8 bytes leaves the buffer shorter than the header's nlmsg_len, and such a reply names
  // no owner.
  cut.resize(cut.size() - 8);
  EXPECT_EQ(owner_in_diag_reply(cut, question), std::nullopt);

  // The same peer asked about in IPv6 terms, found as an IPv4 socket.
  SocketQuestion as_ipv6 = question;
  as_ipv6.family = AF_INET6;
  std::memcpy(as_ipv6.id.idiag_src, mapped(127, 0, 0, 1).data(), 16);
  std::memcpy(as_ipv6.id.idiag_dst, mapped(127, 0, 0, 1).data(), 16);
  EXPECT_EQ(owner_in_diag_reply(diag_reply({.src = lo, .dst = lo, .uid = 1000, .inode = 207}),
                                as_ipv6),
            1000u);
}

}  // namespace
