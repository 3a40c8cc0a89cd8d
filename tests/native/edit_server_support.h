/*
 * Starts the edit server on its own loopback port in a detached thread and lets a test talk to it
 * over raw HTTP while playing the window that receives notes. The server hands each note to the
 * EmitNote lambda. The lambda queues it as a JSON event under the mutex, wakes any waiter in
 * next_event, and with an auto verdict answers it through acknowledge straight away. A test sends
 * requests with get, post_body or post_note, then drains the queue with next_event, which waits up
 * to a timeout.
 */
#pragma once

// The web-edit server on a real loopback socket for the native suites, with the test standing in
// for the application window.

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

#include "edit_server/edit_server.h"
#include "edit_server/pending.h"
#include "edit_server/random_id.h"
#include "native/raw_http.h"

namespace edit_server_support {

using namespace nirab::edit_server;
using nlohmann::json;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// A server of its own per test, with this test standing in for the application window: every
// note event is recorded and, when `auto_verdict` is set, answered at once.
class LiveServer {
 public:
  explicit LiveServer(std::optional<std::string> auto_verdict = std::nullopt, bool desktop = true)
      : auto_verdict_(std::move(auto_verdict)), desktop_(desktop) {
    // A fresh random token per server; post_note puts it into every body it sends.
    token_ = *random_hex_id();
    auto server = LoopbackHttpServer::listen_on_loopback();
    if (!server.ok()) throw std::runtime_error(server.error().text());
    port_ = server.value()->port();
    EmitNote emit = [this](const std::string& id, const std::string& note,
                           const std::string& project) {
      // With desktop_ off the callback queues nothing and returns false, so a test sees how the
      // server answers when no note is taken.
      if (!desktop_) return false;
      {
        std::lock_guard lock(mutex_);
        events_.push_back(json{{"id", id}, {"note", note}, {"project", project}});
      }
      // Notified after the lock scope closes, so a thread woken in next_event can take the mutex
      // at once.
      arrived_.notify_all();
      // The verdict goes out only after the event is queued, and outside the lock, so a test can
      // read the event whether or not the verdict has been handled yet.
      if (auto_verdict_) acknowledge(id, *auto_verdict_);
      return true;
    };
    // The callback captures `this`, so every note the server thread emits lands in this object's
    // queue.
    std::thread(serve_edit_requests, make_edit_server_state(server.release_value(), token_, emit))
        .detach();
  }

  std::uint16_t port() const { return port_; }
  const std::string& token() const { return token_; }
  std::string host() const { return "127.0.0.1:" + std::to_string(port_); }
  std::string origin() const { return "http://" + host(); }

  std::optional<json> next_event(milliseconds wait = milliseconds(5000)) {
    std::unique_lock lock(mutex_);
    // With a predicate, wait_for rechecks after spurious wakeups and returns false only when the
    // timeout ends with the queue still empty.
    if (!arrived_.wait_for(lock, wait, [this] { return !events_.empty(); })) return std::nullopt;
    json event = events_.front();
    events_.pop_front();
    return event;
  }
  // Counts events queued and not yet taken by next_event.
  std::size_t events_seen() {
    std::lock_guard lock(mutex_);
    return events_.size();
  }

  // The Host header is a parameter, so a test can send one other than host().
  test_http::Answer get(const std::string& target, const std::string& host) {
    return test_http::exchange(port_, test_http::request("GET", target, host));
  }

  test_http::Answer post_body(const std::string& body, const std::string& headers = "") {
    return test_http::exchange(port_, test_http::request("POST", "/edit", host(),
                                                         "Content-Type: application/json\r\n" +
                                                             headers,
                                                         body));
  }

  test_http::Answer post_note(const std::string& note, const std::string& sid,
                              const std::string& headers = "") {
    return post_body(json{{"token", token_}, {"note", note}, {"sid", sid}}.dump(), headers);
  }

 private:
  std::optional<std::string> auto_verdict_;
  bool desktop_;
  std::string token_;
  std::uint16_t port_ = 0;
  std::mutex mutex_;
  std::condition_variable arrived_;
  std::deque<json> events_;
};

// Parsing with exceptions off turns a non-JSON body into a discarded value, so such a body yields
// "" instead of throwing.
inline std::string status_word(const test_http::Answer& answer) {
  json body = json::parse(answer.body, nullptr, false);
  return body.is_object() && body.contains("status") ? body["status"].get<std::string>() : "";
}

inline double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

}  // namespace edit_server_support
