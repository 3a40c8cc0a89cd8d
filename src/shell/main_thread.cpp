#include "shell/main_thread.h"

#include <glib.h>

#include <atomic>
#include <thread>

namespace shell {

namespace {

std::atomic<std::thread::id> g_main_thread_id{};

gboolean run_once(gpointer data) {
  (*static_cast<std::function<void()>*>(data))();
  return G_SOURCE_REMOVE;
}

void destroy_work(gpointer data) { delete static_cast<std::function<void()>*>(data); }

void pool_entry(gpointer data, gpointer) {
  auto* work = static_cast<std::function<void()>*>(data);
  (*work)();
  delete work;
}

GThreadPool* blocking_pool() {
  // Unbounded and shared: each thread lives while there is work and idles out afterwards.
  static GThreadPool* pool = g_thread_pool_new(pool_entry, nullptr, -1, FALSE, nullptr);
  return pool;
}

}  // namespace

void remember_main_thread() { g_main_thread_id = std::this_thread::get_id(); }

bool is_main_thread() { return g_main_thread_id.load() == std::this_thread::get_id(); }

void run_on_main(std::function<void()> work) {
  auto* boxed = new std::function<void()>(std::move(work));
  GSource* source = g_idle_source_new();
  // Above idle work of the web view, so answers and events are not starved by repaints.
  g_source_set_priority(source, G_PRIORITY_DEFAULT);
  g_source_set_callback(source, run_once, boxed, destroy_work);
  g_source_attach(source, g_main_context_default());
  g_source_unref(source);
}

void run_blocking(std::function<void()> work) {
  g_thread_pool_push(blocking_pool(), new std::function<void()>(std::move(work)), nullptr);
}

}  // namespace shell
