// The web-edit server on a real loopback socket: the Host check and routes, note intake with its
// refusals, the four-note limit, and the wait for the workspace's verdict.

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

#include "edit_server/panels.h"
#include "native/edit_server_support.h"

using namespace nirab::edit_server;
using namespace edit_server_support;

namespace {

struct RouteCase {
  std::string method;
  std::string target;
  std::string host;  // "<port>" stands for the server's port
  int status;
  std::string content_type;
  std::string body;  // empty: not compared
};

// Each row goes out through test_http::exchange, and its status and content type are always
// compared. The rows show that the Host check comes before routing: GET /nothing with Host
// "localhost" gets 403, not 404. They also show that the Host must match exactly, port included
// and in the same case, since "LOCALHOST:<port>" is refused.
TEST(EditServerRoutes, HostIsCheckedFirstAndOnlyTheTwoRoutesAnswer) {
  LiveServer server;
  const std::string text = "text/plain; charset=UTF-8";
  const std::string html = "text/html; charset=utf-8";
  const std::string jsonType = "application/json; charset=utf-8";
  // A port that is surely not the server's, kept inside 1..65535: a server on 40123 gives
  // "40123"+1 = "40124", and 65535 wraps to "1".
  const std::string other_port = std::to_string(server.port() == 65535 ? 1 : server.port() + 1);
  const RouteCase cases[] = {
      {"GET", "/overlay", "127.0.0.1:<port>", 200, html, ""},
      {"GET", "/overlay", "localhost:<port>", 200, html, ""},
      {"GET", "/overlay", "LOCALHOST:<port>", 403, text, "forbidden"},
      {"GET", "/overlay", "127.0.0.1", 403, text, "forbidden"},
      {"GET", "/overlay", "127.0.0.1:" + other_port, 403, text, "forbidden"},
      {"GET", "/overlay", "attacker.example:<port>", 403, text, "forbidden"},
      {"GET", "/overlay", "", 403, text, "forbidden"},
      {"POST", "/edit", "evil.example", 403, text, "forbidden"},
      {"GET", "/nothing", "localhost", 403, text, "forbidden"},
      {"HEAD", "/overlay", "127.0.0.1:<port>", 404, text, ""},
      {"GET", "/overlay/", "127.0.0.1:<port>", 404, text, "not found"},
      {"GET", "/ov%65rlay", "127.0.0.1:<port>", 404, text, "not found"},
      {"POST", "/overlay", "127.0.0.1:<port>", 404, text, "not found"},
      {"GET", "/edit", "127.0.0.1:<port>", 404, text, "not found"},
      {"PUT", "/edit", "127.0.0.1:<port>", 404, text, "not found"},
      {"GET", "/", "127.0.0.1:<port>", 404, text, "not found"},
      // A query does not change the path: this is a note (an empty one, so no token).
      {"POST", "/edit?from=cli", "127.0.0.1:<port>", 403, jsonType, R"({"status":"forbidden"})"},
      {"POST", "/edit", "localhost:<port>", 403, jsonType, R"({"status":"forbidden"})"},
  };
  for (const RouteCase& c : cases) {
    std::string host = c.host;
    if (auto at = host.find("<port>"); at != std::string::npos)
      host.replace(at, 6, std::to_string(server.port()));
    // The trace carries the resolved Host, so a failing expectation names the row it came from.
    SCOPED_TRACE(c.method + " " + c.target + " Host: " + host);
    test_http::Answer answer =
        test_http::exchange(server.port(), test_http::request(c.method, c.target, host));
    // The HEAD row expects 404 with the text content type but leaves its body uncompared, because
    // its body field is empty.
    EXPECT_EQ(answer.status, c.status);
    EXPECT_EQ(answer.headers["content-type"], c.content_type);
    if (!c.body.empty()) EXPECT_EQ(answer.body, c.body);
  }
}

// Requests written byte for byte: methods HTTP/1.1 does not name, and request lines that are no
// HTTP at all. A wrong Host is refused as such whatever the line says; with the right one, any
// method but the two routes' finds nothing.
TEST(EditServerRoutes, EveryRequestMeetsTheHostCheckFirstAndAnyOtherMethodFindsNothing) {
  // A fresh server on its own port; the heads below go out byte for byte, not through
  // test_http::request.
  LiveServer server;
  struct Case {
    std::string head;  // "<host>" stands for the server's own Host value
    int status;
    std::string body;
  };
  const Case cases[] = {
      {"PROPFIND /overlay HTTP/1.1\r\nHost: <host>\r\nDepth: 1\r\n\r\n", 404, "not found"},
      {"MKCOL /edit HTTP/1.1\r\nHost: <host>\r\n\r\n", 404, "not found"},
      {"BREW /overlay HTTP/1.1\r\nHost: <host>\r\n\r\n", 404, "not found"},
      {"get /overlay HTTP/1.1\r\nHost: <host>\r\n\r\n", 404, "not found"},
      {"post /edit HTTP/1.1\r\nHost: <host>\r\nContent-Length: 2\r\n\r\n{}", 404, "not found"},
      {"OPTIONS * HTTP/1.1\r\nHost: <host>\r\n\r\n", 404, "not found"},
      {"PROPFIND /overlay HTTP/1.1\r\nHost: evil.example\r\n\r\n", 403, "forbidden"},
      {"hello there\r\nHost: evil.example\r\n\r\n", 403, "forbidden"},
      {"GET /overlay HTTP/9.9\r\nHost: evil.example\r\n\r\n", 403, "forbidden"},
      {"\x16\x03\x01 junk\r\n\r\n", 403, "forbidden"},
      {"GET /overlay\r\n\r\n", 403, "forbidden"},
      {"G(T /overlay HTTP/1.1\r\nHost: evil.example\r\n\r\n", 403, "forbidden"},
      {"GET /overlay HTTP/1.1 extra\r\nHost: localhost\r\n\r\n", 403, "forbidden"},
      // With the right Host, a line that is no request is still none.
      {"hello there\r\nHost: <host>\r\n\r\n", 400, "bad request"},
      {"GET /overlay HTTP/9.9\r\nHost: <host>\r\n\r\n", 400, "bad request"},
      {"G(T /overlay HTTP/1.1\r\nHost: <host>\r\n\r\n", 400, "bad request"},
  };
  // Every row compares the body as well, so a refusal has to carry its exact word ("forbidden",
  // "not found" or "bad request") and not only a status.
  for (const Case& c : cases) {
    std::string head = c.head;
    // Rows that carry a foreign Host, or no Host at all, keep their head as written.
    if (auto at = head.find("<host>"); at != std::string::npos) head.replace(at, 6, server.host());
    SCOPED_TRACE(head);
    test_http::Answer answer = test_http::exchange(server.port(), head);
    EXPECT_EQ(answer.status, c.status);
    EXPECT_EQ(answer.headers["content-type"], "text/plain; charset=UTF-8");
    EXPECT_EQ(answer.body, c.body);
  }
}

// The panel page takes its language and its panel id from the query string, and it embeds the
// server's token.
TEST(EditServerRoutes, PanelPageFollowsLanguageAndPanelIdOfTheQuery) {
  LiveServer server;
  test_http::Answer english = server.get("/overlay?lang=en&s=abc123", server.host());
  ASSERT_EQ(english.status, 200);
  EXPECT_NE(english.body.find("<h1>Nirab — Edit</h1>"), std::string::npos);
  EXPECT_NE(english.body.find("var SID = \"abc123\";"), std::string::npos);
  // The page holds the server's token in its script, which is how a note sent from the page can
  // carry it back.
  EXPECT_NE(english.body.find("var TOKEN = \"" + server.token() + "\";"), std::string::npos);

  // Only the exact value "en" gives the "Edit" heading; "en-GB" gets the "Düzelt" one. When s
  // appears twice, the later value ("0a") is the one written into the page.
  test_http::Answer turkish = server.get("/overlay?lang=en-GB&s=xyz&s=0a", server.host());
  EXPECT_NE(turkish.body.find("<h1>Nirab — Düzelt</h1>"), std::string::npos);
  EXPECT_NE(turkish.body.find("var SID = \"0a\";"), std::string::npos);

  // An id that is not registered still gets its page; its notes are refused later.
  test_http::Answer unregistered = server.get("/overlay?s=" + std::string(64, 'b'), server.host());
  EXPECT_NE(unregistered.body.find("var SID = \"" + std::string(64, 'b') + "\";"),
            std::string::npos);
}

TEST(NoteIntake, AnswerAfterTwoSecondsIsSentAtThatMoment) {
  LiveServer server;
  std::string sid = *open_panel("/home/f/NirabProjects/shop");
  auto start = Clock::now();
  // post_note blocks until the server answers, and the server answers only once a verdict comes,
  // so the note runs on its own thread while this thread reads the event.
  auto reply = std::async(std::launch::async, [&] { return server.post_note("Make it blue", sid); });
  std::optional<json> event = server.next_event();
  ASSERT_TRUE(event);
  EXPECT_EQ((*event)["note"], "Make it blue");
  EXPECT_EQ((*event)["project"], "/home/f/NirabProjects/shop");
  // The id is 48 lowercase hex characters.
  std::string id = (*event)["id"];
  EXPECT_EQ(id.size(), 48u);
  EXPECT_EQ(id.find_first_not_of("0123456789abcdef"), std::string::npos);
  // Comparing the start of dump() with {"id": checks that id is the event's first member.
  EXPECT_EQ((*event).dump().rfind("{\"id\":", 0), 0u);  // members in the order id, note, project

  // The verdict is held back until two seconds after the start. The bounds below then show that
  // the answer follows the verdict at once, within two more seconds.
  std::this_thread::sleep_until(start + std::chrono::seconds(2));
  acknowledge(id, "accepted");
  test_http::Answer answer = reply.get();
  double elapsed = seconds_since(start);
  EXPECT_EQ(answer.status, 200);
  EXPECT_EQ(answer.body, R"({"status":"accepted"})");
  EXPECT_EQ(answer.headers["content-type"], "application/json; charset=utf-8");
  EXPECT_GE(elapsed, 2.0);
  EXPECT_LT(elapsed, 4.0);
}

// Four notes take the four places and wait unanswered until the server's timeout. The fifth finds
// no free place and is refused with 429 at once.
TEST(NoteIntake, FiveNotesWithoutAnswerGiveOneBusyServerAndFourTimeouts) {
  LiveServer server;
  std::string sid = *open_panel("/p");
  auto start = Clock::now();
  std::vector<std::future<std::pair<test_http::Answer, double>>> replies;
  for (int i = 0; i < 5; ++i)
    replies.push_back(std::async(std::launch::async, [&, i] {
      test_http::Answer answer = server.post_note("note " + std::to_string(i), sid);
      return std::make_pair(answer, seconds_since(start));
    }));

  // While four notes hold the places, a request that fails the token check is refused as such:
  // only a note that passed it ever takes a place.
  for (auto until = Clock::now() + std::chrono::seconds(10);
       server.events_seen() < 4 && Clock::now() < until;)
    std::this_thread::sleep_for(milliseconds(20));
  // The loop waits up to ten seconds for four events, polling every 20 ms, before the check below
  // runs with all places taken.
  ASSERT_EQ(server.events_seen(), 4u);
  // A wrong token while every place is taken gets 403, not 429, which shows the token is checked
  // before a place is sought.
  test_http::Answer wrong_token =
      server.post_body(json{{"token", "0123"}, {"note", "hi"}, {"sid", sid}}.dump());
  EXPECT_EQ(wrong_token.status, 403);
  EXPECT_EQ(status_word(wrong_token), "forbidden");

  int busy = 0, timeouts = 0;
  for (auto& reply : replies) {
    auto [answer, at] = reply.get();
    if (answer.status == 429) {
      ++busy;
      EXPECT_EQ(status_word(answer), "busy_server");
      EXPECT_LT(at, 2.0) << "the fifth note must be refused at once, not queued";
    } else {
      ++timeouts;
      EXPECT_EQ(answer.status, 504);
      EXPECT_EQ(status_word(answer), "timeout");
      // The waiting notes end between 25 and 28 seconds after the start, which means the server's
      // wait for a verdict lasts about 25 seconds.
      EXPECT_GE(at, 25.0);
      EXPECT_LT(at, 28.0);
    }
  }
  EXPECT_EQ(busy, 1);
  EXPECT_EQ(timeouts, 4);

  // Late answers change nothing; the places are free again for the next note.
  std::vector<std::string> late;
  while (auto event = server.next_event(milliseconds(100))) late.push_back((*event)["id"]);
  EXPECT_EQ(late.size(), 4u);
  // Acknowledging ids whose requests already timed out must not disturb anything. The next note
  // then gets a place and receives its own verdict ("duplicate") as the body.
  for (const std::string& id : late) acknowledge(id, "accepted");
  auto next = std::async(std::launch::async, [&] { return server.post_note("again", sid); });
  std::optional<json> event = server.next_event();
  ASSERT_TRUE(event);
  acknowledge((*event)["id"], "duplicate");
  EXPECT_EQ(next.get().body, R"({"status":"duplicate"})");
}

// Each workspace verdict maps to an HTTP status and word. A verdict the server does not know, such
// as "ok", becomes 500 "unknown".
TEST(NoteIntake, VerdictsOfTheWorkspaceBecomeTheHttpAnswer) {
  const std::pair<std::string, std::pair<int, std::string>> cases[] = {
      {"needs_confirm", {202, "needs_confirm"}},
      {"aup_blocked", {422, "aup_blocked"}},
      {"busy", {409, "busy"}},
      {"ok", {500, "unknown"}},
  };
  for (const auto& [verdict, expected] : cases) {
    SCOPED_TRACE(verdict);
    // A new server per row. No acknowledge call is made here, so the verdict given to LiveServer
    // is what decides the answer.
    LiveServer server(verdict);
    test_http::Answer answer = server.post_note("x", *open_panel("/p"));
    EXPECT_EQ(answer.status, expected.first);
    EXPECT_EQ(status_word(answer), expected.second);
  }
}

struct RefusalCase {
  std::string what;
  std::string body;  // "<token>" and "<sid>" stand for the real ones
  std::string headers;
  int status;
  std::string word;
};

TEST(NoteIntake, RefusalsComeBeforeTheEventAndGoodNotesPass) {
  LiveServer server("accepted");
  std::string sid = *open_panel("/p");
  // A random id that was never registered, standing in for a panel the server no longer knows.
  std::string stale_sid = *random_hex_id();
  std::string own = "Origin: " + server.origin() + "\r\n";
  // A 70,000-byte note makes the body larger than 64 KiB. Per the row below, the server cuts the
  // body at that size, and the cut body then fails as forbidden.
  std::string long_note(70000, 'x');
  // The rows fix the order of the checks. Token, origin and body shape come first (403), then the
  // note text (400, so an empty note with a stale panel still answers "empty"), and then the panel
  // id (409).
  const RefusalCase cases[] = {
      {"right token, no origin (a command-line client)",
       R"({"token":"<token>","note":"hi","sid":"<sid>"})", "", 200, "accepted"},
      {"own origin", R"({"token":"<token>","note":"hi","sid":"<sid>"})", own, 200, "accepted"},
      {"wrong token", R"({"token":"0123","note":"hi","sid":"<sid>"})", "", 403, "forbidden"},
      {"token of another case", R"({"token":"<TOKEN>","note":"hi","sid":"<sid>"})", "", 403,
       "forbidden"},
      {"no token", R"({"note":"hi","sid":"<sid>"})", "", 403, "forbidden"},
      {"token not a string", R"({"token":1,"note":"hi","sid":"<sid>"})", "", 403, "forbidden"},
      {"not JSON", "token=<token>&note=hi", "", 403, "forbidden"},
      {"JSON but no object", R"(["<token>"])", "", 403, "forbidden"},
      {"body not UTF-8", "{\"token\":\"<token>\",\"note\":\"h\xff\",\"sid\":\"<sid>\"}", "", 403,
       "forbidden"},
      {"page opened under localhost",
       R"({"token":"<token>","note":"hi","sid":"<sid>"})",
       "Origin: http://localhost:" + std::to_string(server.port()) + "\r\n", 403, "forbidden"},
      {"a second, foreign origin", R"({"token":"<token>","note":"hi","sid":"<sid>"})",
       own + "Origin: https://attacker.example\r\n", 403, "forbidden"},
      {"empty origin", R"({"token":"<token>","note":"hi","sid":"<sid>"})", "Origin: \r\n", 403,
       "forbidden"},
      {"empty origin without a space", R"({"token":"<token>","note":"hi","sid":"<sid>"})",
       "Origin:\r\n", 403, "forbidden"},
      {"empty origin beside the own one", R"({"token":"<token>","note":"hi","sid":"<sid>"})",
       own + "origin:  \r\n", 403, "forbidden"},
      {"percent-encoded own origin",
       R"({"token":"<token>","note":"hi","sid":"<sid>"})",
       "Origin: http%3A%2F%2F127.0.0.1:" + std::to_string(server.port()) + "\r\n", 403,
       "forbidden"},
      {"body after a byte-order mark",
       "\xEF\xBB\xBF" R"({"token":"<token>","note":"hi","sid":"<sid>"})", "", 403, "forbidden"},
      {"70 KB body, cut to 64 KiB", R"({"token":"<token>","note":")" + long_note + R"(","sid":"<sid>"})",
       "", 403, "forbidden"},
      {"empty note", R"({"token":"<token>","note":"","sid":"<sid>"})", "", 400, "empty"},
      {"white space only", R"({"token":"<token>","note":" \n\t\u3000","sid":"<sid>"})", "", 400,
       "empty"},
      {"4,000 spaces then text", R"({"token":"<token>","note":")" + std::string(4000, ' ') +
                                     R"(tail","sid":"<sid>"})",
       "", 400, "empty"},
      {"note not a string", R"({"token":"<token>","note":5,"sid":"<sid>"})", "", 400, "empty"},
      {"empty note with a stale panel (the note is judged first)",
       R"({"token":"<token>","note":" ","sid":"<stale>"})", "", 400, "empty"},
      {"stale panel", R"({"token":"<token>","note":"hi","sid":"<stale>"})", "", 409,
       "stale_panel"},
      {"no panel id", R"({"token":"<token>","note":"hi"})", "", 409, "stale_panel"},
  };
  for (const RefusalCase& c : cases) {
    SCOPED_TRACE(c.what);
    std::string body = c.body;
    auto fill = [&body](const std::string& placeholder, const std::string& value) {
      if (auto at = body.find(placeholder); at != std::string::npos)
        body.replace(at, placeholder.size(), value);
    };
    // The token with its letters upper-cased, used by the row that tests whether the token match
    // is case sensitive.
    std::string upper = server.token();
    for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    fill("<token>", server.token());
    fill("<TOKEN>", upper);
    fill("<sid>", sid);
    fill("<stale>", stale_sid);
    // The event count is taken before and after the request, to check that only a 200 answer
    // raised an event.
    std::size_t before = server.events_seen();
    test_http::Answer answer = server.post_body(body, c.headers);
    EXPECT_EQ(answer.status, c.status);
    EXPECT_EQ(status_word(answer), c.word);
    bool raised = server.events_seen() > before;
    EXPECT_EQ(raised, c.status == 200) << "an event is raised only for a note that passes";
    // Leftover events are drained with zero wait, so one row's event cannot be counted by the next
    // row.
    while (server.next_event(milliseconds(0))) {
    }
  }
}

// The cut is made by characters, not bytes. 'a' is one byte and "ş" is two in UTF-8, so the first
// 4,000 characters are 2,000 pairs, or 6,000 bytes.
TEST(NoteIntake, LongNoteArrivesCutToFourThousandCharacters) {
  LiveServer server("accepted");
  std::string note;
  for (int i = 0; i < 5000; ++i) note += (i % 2 ? "ş" : "a");
  test_http::Answer answer = server.post_note(note, *open_panel("/p"));
  EXPECT_EQ(answer.status, 200);
  std::optional<json> event = server.next_event();
  ASSERT_TRUE(event);
  std::string carried = (*event)["note"];
  EXPECT_EQ(carried, note.substr(0, 2000 * (1 + 2)));  // 4,000 characters, 6,000 bytes
}

// An Expect: 100-continue request is answered with a final 403 when the Host is wrong. Only a
// request with the right Host receives the interim "100 Continue".
TEST(NoteIntake, ExpectContinueGetsTheInterimAnswerOnlyAfterTheHostCheck) {
  LiveServer server("accepted");
  std::string body = json{{"token", server.token()}, {"note", "hi"}, {"sid", *open_panel("/p")}}.dump();
  struct Case {
    std::string host;
    std::string first_line;  // of the first answer, before any body was sent
    int status;
  };
  const Case cases[] = {
      {server.host(), "HTTP/1.1 100 Continue", 200},
      {"attacker.example:" + std::to_string(server.port()), "HTTP/1.1 403 Forbidden", 403},
      {"127.0.0.1", "HTTP/1.1 403 Forbidden", 403},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.host);
    // Headers first; the body only after "100 Continue", as curl does for larger bodies.
    int fd = test_http::connect_loopback(server.port());
    ASSERT_GE(fd, 0);
    std::string head = "POST /edit HTTP/1.1\r\nHost: " + c.host +
                       "\r\nExpect: 100-continue\r\nContent-Length: " +
                       std::to_string(body.size()) + "\r\n\r\n";
    ASSERT_EQ(::send(fd, head.data(), head.size(), 0), static_cast<ssize_t>(head.size()));
    std::string raw;
    char buffer[4096];
    // The first recv reads whatever the server sends before any body exists. For the right Host
    // that is the interim line; for a wrong one it is already the final 403.
    ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
    ASSERT_GT(got, 0);
    raw.assign(buffer, static_cast<std::size_t>(got));
    EXPECT_EQ(raw.substr(0, raw.find("\r\n")), c.first_line);
    // The interim answer is cleared so that parse sees only the final answer. In the 403 rows, the
    // first chunk stays and the rest of the response is appended to it.
    if (c.status == 200) {
      ASSERT_EQ(::send(fd, body.data(), body.size(), 0), static_cast<ssize_t>(body.size()));
      raw.clear();
    }
    while ((got = ::recv(fd, buffer, sizeof buffer, 0)) > 0) raw.append(buffer, got);
    ::close(fd);
    test_http::Answer answer = test_http::parse(raw);
    EXPECT_EQ(answer.status, c.status);
    if (c.status == 200) {
      EXPECT_EQ(status_word(answer), "accepted");
    }
  }
}

// Seventeen panels are opened, and the server keeps only the sixteen newest. The oldest becomes
// stale, while each of the others still maps to its own project.
TEST(NoteIntake, SeventeenPanelsLeaveTheFirstStale) {
  LiveServer server("accepted");
  std::vector<std::string> panels;
  for (int i = 0; i < 17; ++i) panels.push_back(*open_panel("/products/" + std::to_string(i)));
  EXPECT_EQ(status_word(server.post_note("hi", panels[0])), "stale_panel");
  for (int i = 1; i < 17; ++i) {
    SCOPED_TRACE(i);
    test_http::Answer answer = server.post_note("hi", panels[i]);
    EXPECT_EQ(answer.status, 200);
    std::optional<json> event = server.next_event();
    ASSERT_TRUE(event);
    EXPECT_EQ((*event)["project"], "/products/" + std::to_string(i));
  }
}

// With no desktop, a note that passes every check cannot be raised as an event, and it is answered
// 503 "no_desktop".
TEST(NoteIntake, NoteThatCannotBeRaisedIsAnsweredNoDesktop) {
  LiveServer server(std::nullopt, /*desktop=*/false);
  test_http::Answer answer = server.post_note("hi", *open_panel("/p"));
  EXPECT_EQ(answer.status, 503);
  EXPECT_EQ(status_word(answer), "no_desktop");
}

}  // namespace
