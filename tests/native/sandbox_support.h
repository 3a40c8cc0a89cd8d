#pragma once

// What the sandbox suites share: a home folder outside /tmp (so that what hides the home folder
// is what is tested, not the cover of /tmp), products in its projects folder, the test child
// outside /tmp and the home folder, and requests for runs in a product.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "lib/process_runner.h"
#include "native/process_support.h"

namespace nirab::testing {

// HOME for the whole program, outside /tmp, holding NirabProjects.
class HomeOutsideTmp : public ::testing::Environment {
 public:
  void SetUp() override {
    folder_ = std::make_unique<OutsideFolder>("sandbox-home");
    fs::create_directories(folder_->path() / "NirabProjects");
    setenv("HOME", folder_->path().c_str(), 1);
    unsetenv("USERPROFILE");
  }
  void TearDown() override { folder_.reset(); }
  static fs::path home() { return folder_->path(); }

 private:
  static inline std::unique_ptr<OutsideFolder> folder_;
};

inline fs::path home() { return HomeOutsideTmp::home(); }
inline fs::path sandbox_projects() { return home() / "NirabProjects"; }

inline fs::path product(const std::string& name = "product") {
  fs::path folder = sandbox_projects() / name;
  fs::create_directories(folder);
  return folder;
}

// A run in `folder` (the product by default) that asks nothing of the sandbox.
inline ExecRequest in_product(std::string program, std::vector<std::string> args,
                              std::optional<fs::path> folder = std::nullopt) {
  ExecRequest request;
  request.program = std::move(program);
  request.args = std::move(args);
  request.cwd = (folder ? *folder : product()).string();
  return request;
}

// The same, narrowed to `sandbox`.
inline ExecRequest sandboxed(std::string program, std::vector<std::string> args, Sandbox sandbox,
                             std::optional<fs::path> folder = std::nullopt) {
  ExecRequest request = in_product(std::move(program), std::move(args), folder);
  request.sandbox = sandbox;
  return request;
}

inline ProcessResult run(const ExecRequest& request) {
  shell::Result<ProcessResult> result = exec(request);
  EXPECT_TRUE(result.ok()) << (result.ok() ? "" : result.error().text());
  return result.ok() ? result.release_value() : ProcessResult{};
}

}  // namespace nirab::testing
