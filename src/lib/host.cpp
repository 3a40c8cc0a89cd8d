/*
 * Assembles the desktop application on the shell and runs it. The manifest is built first on a
 * helper thread with an 8 MiB stack, which is joined before the builder, already holding the
 * services, handlers and automation flag, receives it. Each start-up failure ends differently: no
 * thread aborts, a failed manifest exits with status 101, and a failed build returns 1.
 */
#include "lib/host.h"

#include <pthread.h>
#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <optional>

#include "lib/dispatcher.h"
#include "lib/manifest.h"
#include "lib/process_registry.h"
#include "lib/second_instance.h"
#include "lib/setup.h"
#include "shell/app.h"
#include "shell/services/services.h"

namespace nirab {

namespace {

constexpr std::size_t kManifestThreadStack = 8 * 1024 * 1024;

// Filled by the thread: `manifest` stays empty when building throws, and `failure` then holds the
// exception's text.
struct ManifestJob {
  std::optional<shell::Manifest> manifest;
  std::string failure;
};

// Only std::exception is caught; its message becomes the reason printed before exiting.
void* context_thread_body(void* data) {
  auto* job = static_cast<ManifestJob*>(data);
  try {
    job->manifest = build_manifest();
  } catch (const std::exception& error) {
    job->failure = error.what();
  }
  return nullptr;
}

// The manifest is built on a thread of its own with a large stack and joined at once.
shell::Manifest produce_manifest() {
  ManifestJob job;
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  pthread_attr_setstacksize(&attributes, kManifestThreadStack);
  pthread_t thread;
  int code = pthread_create(&thread, &attributes, context_thread_body, &job);
  pthread_attr_destroy(&attributes);
  if (code != 0) {
    std::fprintf(stderr, "unable to create thread with 8MiB stack: %s\n", std::strerror(code));
    std::abort();
  }
  // The job lives on this frame, so the thread must have ended before it is read or destroyed.
  pthread_join(thread, nullptr);
  if (!job.manifest) {
    std::fprintf(stderr, "could not build the application manifest: %s\n", job.failure.c_str());
    std::exit(101);
  }
  return std::move(*job.manifest);
}

// Only builds with NIRAB_TESTING look for "--automation"; any other build answers false.
bool wants_automation(int argc, char** argv) {
#ifdef NIRAB_TESTING
  for (int i = 1; i < argc; ++i)
    if (std::strcmp(argv[i], "--automation") == 0) return true;
#else
  (void)argc;
  (void)argv;
#endif
  return false;
}

}  // namespace

int run(int argc, char** argv) {
  // A child that exits while we write to it must give us EPIPE, not end the application.
  signal(SIGPIPE, SIG_IGN);

  shell::Builder builder;
  builder.single_instance(on_second_instance)
      .service(shell::opener_service())
      .service(shell::fs_service())
      .service(shell::dialog_service())
      .service(shell::updater_service())
      .service(shell::process_service())
      .service(shell::notification_service())
      .service(shell::deep_link_service())
      .invoke_handler(invoke_dispatch)
      .setup(setup_app)
      .allow_automation(wants_automation(argc, argv));

  shell::Manifest manifest = produce_manifest();
  // Copied before the manifest is moved into the build, because the error message still needs it.
  std::string product = manifest.identity.product_name;
  auto app = builder.build(std::move(manifest));
  if (!app.ok()) {
    std::fprintf(stderr, "error while building %s application: %s\n", product.c_str(),
                 app.error().text().c_str());
    return 1;
  }
  return app.value()->run(argc, argv, on_run_event);
}

}  // namespace nirab
