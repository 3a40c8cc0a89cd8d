#pragma once

// The one way work from other threads reaches the GTK main loop, and the pool that blocking work
// of asynchronous commands runs on.

#include <functional>

namespace shell {

// Queues `work` on the default main context; it runs on the main thread, in the order queued.
// Safe from any thread. Work queued before the loop runs waits for it.
void run_on_main(std::function<void()> work);

// True on the thread that owns the default main context (the thread that called
// `remember_main_thread`).
bool is_main_thread();
void remember_main_thread();

// Runs `work` on a pool thread. The pool grows with demand: one-shot programs can run for a long
// time, and a fixed-size pool would let a few of them starve every later call.
void run_blocking(std::function<void()> work);

}  // namespace shell
