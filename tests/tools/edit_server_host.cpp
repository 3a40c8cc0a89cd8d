// The web-edit server on its own, for suites that drive it from outside (the panel page in a
// browser, the web-edit proxy): the real server, with this program standing in for the
// application window. Line protocol:
//   stdout  "PORT <port>" once it listens; "NOTE <json>" for every note event it raises;
//           "PANEL <id>" after each "open"
//   stdin   "open <product folder>"   registers a panel
//           "ack <note id> <verdict>" answers a note
//   End of input ends the program.

#include <cstdio>
#include <iostream>
#include <mutex>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

#include "edit_server/edit_server.h"
#include "edit_server/panels.h"
#include "edit_server/pending.h"
#include "edit_server/random_id.h"

using namespace nirab::edit_server;

namespace {

std::mutex g_output;

void say(const std::string& line) {
  std::lock_guard lock(g_output);
  std::cout << line << std::endl;
}

}  // namespace

int main() {
  std::optional<std::string> token = random_hex_id();
  auto server = LoopbackHttpServer::listen_on_loopback();
  if (!token || !server.ok()) {
    std::fprintf(stderr, "edit server: cannot start: %s\n",
                 server.ok() ? "no random id" : server.error().text().c_str());
    return 1;
  }
  std::uint16_t port = server.value()->port();
  EmitNote emit = [](const std::string& id, const std::string& note, const std::string& project) {
    say("NOTE " + nlohmann::json{{"id", id}, {"note", note}, {"project", project}}.dump());
    return true;
  };
  std::thread(serve_edit_requests,
              make_edit_server_state(server.release_value(), std::move(*token), emit))
      .detach();
  say("PORT " + std::to_string(port));

  std::string line;
  while (std::getline(std::cin, line)) {
    if (line.rfind("open ", 0) == 0) {
      say("PANEL " + open_panel(line.substr(5)).value_or(""));
    } else if (line.rfind("ack ", 0) == 0) {
      std::size_t space = line.find(' ', 4);
      if (space == std::string::npos) continue;
      acknowledge(line.substr(4, space - 4), line.substr(space + 1));
    }
  }
  return 0;
}
