#pragma once

// A time limit over one blocking request: cancels its GCancellable when the limit passes first;
// the request's own end (the watchdog going out of scope) stops it. GIO's and libsoup's own
// timeouts bound each wait for the network, not the whole request, so a server that drips a byte
// now and then would otherwise hold a blocking call for as long as it liked. The watchdog waits on
// a thread of its own: the request blocks the calling thread, and the main loop may be busy.

#include <gio/gio.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "shell/gobject.h"

namespace shell {

class Watchdog {
 public:
  Watchdog(GCancellable* cancellable, std::chrono::milliseconds limit)
      : cancellable_(GRef<GCancellable>::retain(cancellable)) {
    thread_ = std::thread([this, limit] {
      std::unique_lock lock(mutex_);
      if (!done_changed_.wait_for(lock, limit, [this] { return done_; }))
        g_cancellable_cancel(cancellable_.get());
    });
  }
  Watchdog(const Watchdog&) = delete;
  Watchdog& operator=(const Watchdog&) = delete;
  ~Watchdog() {
    {
      std::lock_guard lock(mutex_);
      done_ = true;
    }
    done_changed_.notify_one();
    thread_.join();
  }

  // The limit passed before the request ended.
  bool fired() const { return g_cancellable_is_cancelled(cancellable_.get()); }

 private:
  GRef<GCancellable> cancellable_;
  std::mutex mutex_;
  std::condition_variable done_changed_;
  bool done_ = false;
  std::thread thread_;
};

}  // namespace shell
