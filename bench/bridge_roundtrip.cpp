// Command round trip through the real bridge: the application's manifest, shell, web view and
// dispatcher, with the page calling a trivial command (`read_env` of a name off the allow-list)
// in a sequential loop. The page's clock is coarsened to a millisecond, so each call is timed on
// the native side: the interval between two consecutive arrivals at the command handler is one
// whole round trip (answer to the page, the page's await, the next call back to native code).
//
//   bench_bridge_roundtrip [calls=1000] [warm-up calls=100]

#include <glib.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "lib/dispatcher.h"
#include "lib/manifest.h"
#include "shell/app.h"
#include "shell/gobject.h"

namespace {

struct Run {
  int calls = 1000;
  int warmup = 100;
  std::vector<gint64> arrivals;  // microseconds, monotonic
  std::vector<gint64> handling;  // time inside the dispatcher, answer included
  shell::App* app = nullptr;
  bool started = false;
};

double percentile(std::vector<double> values, double p) {
  std::sort(values.begin(), values.end());
  std::size_t at = static_cast<std::size_t>(p * (values.size() - 1) + 0.5);
  return values[at];
}

constexpr const char* kLoop = R"js(
  const bridge = window.__NIRAB__;
  const args = { name: "NIRAB_BENCH_UNLISTED" };
  for (let i = 0; i < warmup; i++) await bridge.invoke("read_env", args);
  const started = performance.now();
  for (let i = 0; i < calls; i++) await bridge.invoke("read_env", args);
  return performance.now() - started;
)js";

void report(Run& run, double page_total_ms) {
  // Arrival warmup-1 is the last warm-up call; each later interval is one measured round trip.
  std::vector<double> trips;
  for (int i = run.warmup - 1; i + 1 < static_cast<int>(run.arrivals.size()); ++i)
    trips.push_back((run.arrivals[i + 1] - run.arrivals[i]) / 1000.0);
  std::vector<double> native;
  for (int i = run.warmup; i < static_cast<int>(run.handling.size()); ++i)
    native.push_back(run.handling[i] / 1000.0);
  if (trips.empty() || native.empty()) {
    std::fprintf(stderr, "bench_bridge_roundtrip: no calls arrived\n");
    run.app->exit(1);
    return;
  }
  std::printf("bridge round trip, %zu sequential invoke calls of read_env from the page:\n",
              trips.size());
  std::printf("  p50 %.3f ms   p99 %.3f ms   (per call, native clock between arrivals)\n",
              percentile(trips, 0.50), percentile(trips, 0.99));
  std::printf("  page mean %.3f ms   (page clock over the whole loop)\n",
              page_total_ms / run.calls);
  std::printf("  of which native dispatch and answer: p50 %.3f ms   p99 %.3f ms\n",
              percentile(native, 0.50), percentile(native, 0.99));
  std::fflush(stdout);
  run.app->exit(0);
}

void on_loop_done(GObject* view, GAsyncResult* result, gpointer data) {
  auto* run = static_cast<Run*>(data);
  shell::GErrorHolder error;
  auto value = shell::GRef<JSCValue>::adopt(
      webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result,
                                                            error.out()));
  if (!value) {
    std::fprintf(stderr, "bench_bridge_roundtrip: the page's loop failed: %s\n",
                 error ? error.message() : "?");
    run->app->exit(1);
    return;
  }
  report(*run, jsc_value_to_double(value.get()));
}

void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
  auto* run = static_cast<Run*>(data);
  if (event != WEBKIT_LOAD_FINISHED || run->started) return;
  run->started = true;
  GVariantDict arguments;
  g_variant_dict_init(&arguments, nullptr);
  g_variant_dict_insert(&arguments, "calls", "i", run->calls);
  g_variant_dict_insert(&arguments, "warmup", "i", run->warmup);
  // The web view only reads its arguments and never takes them: the holder gives them back.
  auto loop_arguments = shell::GVariantRef::adopt(g_variant_dict_end(&arguments));
  webkit_web_view_call_async_javascript_function(view, kLoop, -1, loop_arguments.get(), nullptr,
                                                 nullptr, nullptr, on_loop_done, run);
}

}  // namespace

int main(int argc, char** argv) {
  Run run;
  if (argc > 1) run.calls = std::max(2, std::atoi(argv[1]));
  if (argc > 2) run.warmup = std::max(1, std::atoi(argv[2]));
  run.arrivals.reserve(run.calls + run.warmup);
  run.handling.reserve(run.calls + run.warmup);

  shell::Builder builder;
  builder
      .invoke_handler([&run](shell::App& app, shell::Invocation& call) {
        gint64 arrived = g_get_monotonic_time();
        bool measured = call.command() == "read_env";
        bool handled = nirab::invoke_dispatch(app, call);
        if (measured) {
          run.arrivals.push_back(arrived);
          run.handling.push_back(g_get_monotonic_time() - arrived);
        }
        return handled;
      })
      .setup([&run](shell::App& app) {
        g_signal_connect(app.web_view("main"), "load-changed", G_CALLBACK(on_load_changed), &run);
      });
  auto built = builder.build(nirab::build_manifest());
  if (!built.ok()) {
    std::fprintf(stderr, "bench_bridge_roundtrip: %s\n", built.error().text().c_str());
    return 1;
  }
  run.app = built.value().get();
  // Only the program's name: the shell treats further arguments as a launch's own.
  return run.app->run(1, argv, nullptr);
}
