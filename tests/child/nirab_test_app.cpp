// Stands in for the application in tests that end it abruptly: starts one streamed run the way
// the page's `exec_streamed` does, prints its events as JSON lines, and waits to be killed.
//
//   nirab-test-app <default|network|no-network|unattended> <cwd or -> <program> [args...]
//
// `default` asks nothing of the sandbox; the others ask for the network, none, or an unattended
// run.
//
// First line: "pid <n>", the run's process id (the sandbox's own when sandboxed).

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>

#include "lib/streamed_runner.h"

namespace {

class PrintingChannel final : public shell::Channel {
 public:
  void send(const shell::Json& message) override { send_serialized(message.dump()); }
  void send_serialized(std::string message) override {
    std::lock_guard lock(mutex_);
    std::printf("%s\n", message.c_str());
    std::fflush(stdout);
  }

 private:
  std::mutex mutex_;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: nirab-test-app <default|network|no-network|unattended> <cwd|-> <program> ...\n");
    return 2;
  }
  nirab::ExecRequest request;
  std::string sandbox = argv[1];
  if (sandbox == "network") request.sandbox = nirab::Sandbox{.network = true};
  if (sandbox == "no-network") request.sandbox = nirab::Sandbox{.network = false};
  if (sandbox == "unattended") request.sandbox = nirab::Sandbox{.unattended = true};
  if (std::strcmp(argv[2], "-") != 0) request.cwd = argv[2];
  request.program = argv[3];
  for (int i = 4; i < argc; ++i) request.args.emplace_back(argv[i]);
  shell::Result<std::uint32_t> pid =
      nirab::exec_streamed(request, std::make_shared<PrintingChannel>());
  if (!pid.ok()) {
    std::fprintf(stderr, "%s\n", pid.error().text().c_str());
    return 1;
  }
  std::printf("pid %u\n", pid.value());
  std::fflush(stdout);
  for (;;) pause();
}
