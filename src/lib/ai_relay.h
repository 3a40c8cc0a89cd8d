#pragma once

// The agent's AI relay. The agent in a product folder runs beside code anyone may have written,
// so the key its AI requests need (the service token, or the founder's own vendor key) never
// enters its sandbox: the agent is told a loopback address inside the sandbox and a random key
// made for that one run, and the application answers that address itself. Only the requests the
// agent makes for its AI go on, and only with the run's key: `POST /v1/messages` and
// `POST /v1/messages/count_tokens` (each also with `?beta=true`), what a gateway behind the agent's
// custom base address must serve. Each goes to its path in the fixed table of the upstream's kind,
// with the real key in place of the run's, and its answer comes back as it arrives (the agent
// reads server-sent events). The real key opens every other endpoint of the account or of the
// vendor's API, so any other method or path is answered 404 and nothing goes upstream; a wrong key
// is refused as the upstream would refuse it.
//
// A connection carries the agent's requests one after another (keep-alive); the next head must
// come within `kRelayHeadLimit`. Reading the rest of a request may take `kRelayRequestReadLimit`,
// the whole exchange with the upstream, streamed answer included, `kRelayExchangeLimit`; the body
// goes on to the upstream as it comes, never held whole. An upstream that
// answers with an error status passes it on as it is; one that cannot be reached, or runs out of
// time, answers 502 or 504 in the vendor's error form. The relay ends with the run: `stop` (or
// the destructor) closes its socket and cuts every request still going.

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>

#include "lib/sandbox.h"
#include "shell/gobject.h"
#include "shell/result.h"

namespace nirab {

// The agent sends a request's head as it connects; an idle connection is closed after this.
inline constexpr std::chrono::seconds kRelayHeadLimit{5};
inline constexpr std::chrono::seconds kRelayRequestReadLimit{60};
// The agent's own limit for one AI request.
inline constexpr std::chrono::minutes kRelayExchangeLimit{10};
// A request larger than this is refused (413); an agent's whole conversation is far smaller.
inline constexpr std::size_t kRelayBodyLimit = 32 * 1024 * 1024;

// Where the relay forwards, and with what.
struct RelayUpstream {
  AiKey kind;        // which table of paths applies
  std::string base;  // absolute http(s) address; the table's paths are appended to it
  std::string key;   // sent as x-api-key
};

// The upstream for `kind`: the service (whose AI endpoint lies under `/api`) with the service
// token, or the vendor's API with the founder's own key, from this build's settings and the
// stored credential.
shell::Result<RelayUpstream> relay_upstream(AiKey kind);

class AiRelay {
 public:
  // Serves `listener`, a listening TCP socket, until stopped. Requests must carry `secret` as
  // x-api-key (or as a bearer token).
  static shell::Result<std::unique_ptr<AiRelay>> start(shell::UniqueFd listener,
                                                        RelayUpstream upstream, std::string secret);
  AiRelay(const AiRelay&) = delete;
  AiRelay& operator=(const AiRelay&) = delete;
  ~AiRelay();

  // Closes the socket and ends every request still going; returns once all have ended.
  void stop();

 private:
  struct State;
  explicit AiRelay(std::shared_ptr<State> state) : state_(std::move(state)) {}
  std::shared_ptr<State> state_;
};

}  // namespace nirab
