// The native cost of the product scan's many small reads, without the bridge: a product folder of
// small files (1 KB each, in folders three deep) read in batches of 64 as the page asks for them,
// five ways, each timed on the same files in turns:
//   open          a plain open of each absolute path (follows every link: the floor)
//   openat        a plain openat of the path below the product's descriptor
//   openat2       one openat2 below the product's descriptor that follows no link and takes no
//                 ".." (RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS), the product opened once a batch
//   one by one    each file resolved as a single read resolves it (its product's parent opened
//                 as the canonical folder, the product from it as no link, the file below it)
//   batch         the file service's `readTextFiles` itself: scope checks, reads, the answer's
//                 JSON text
// Prints the median of each over the rounds, in milliseconds for all the files and microseconds
// for one.
//
//   bench_batch_reads [files=4000] [rounds=9] [way: only that one]

#include <fcntl.h>
#include <linux/openat2.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "shell/files.h"
#include "shell/fs_scope.h"
#include "shell/services/fs.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr std::size_t kBatch = 64;

std::size_t read_rest(int fd) {
  char buffer[4096];
  std::size_t total = 0;
  for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;) total += static_cast<std::size_t>(n);
  return total;
}

// The bytes read, so nothing is optimised away and every way is seen to read everything.
using Way = std::function<std::size_t(const std::vector<std::string>& absolute,
                                      const std::vector<std::string>& relative)>;

}  // namespace

int main(int argc, char** argv) {
  const std::size_t files = argc > 1 ? std::stoul(argv[1]) : 4000;
  const int rounds = argc > 2 ? std::stoi(argv[2]) : 9;
  const std::string only = argc > 3 ? argv[3] : "";

  char pattern[] = "/tmp/nirab-batch-reads-XXXXXX";
  const fs::path home = mkdtemp(pattern);
  ::setenv("HOME", home.c_str(), 1);
  const fs::path projects = home / "NirabProjects";
  const fs::path product = projects / "scan-bench";
  std::vector<std::string> absolute, relative;
  const std::string text(1000, 'x');
  for (std::size_t i = 0; i < files; ++i) {
    std::string name = "src/features/f" + std::to_string(i % 40) + "/Component" +
                       std::to_string(i) + ".tsx";
    fs::create_directories((product / name).parent_path());
    std::ofstream(product / name) << "// " << i << "\n" << text << "\n";
    absolute.push_back((product / name).string());
    relative.push_back(name);
  }
  const shell::FileSystemScope scope{
      .allow = {"$HOME/NirabProjects/**", "$HOME/NirabProjects/**/.*"},
      .deny = {},
      .require_literal_leading_dot = false,
      .confined = {"$HOME/NirabProjects/*"},
  };

  auto in_batches = [](const std::vector<std::string>& paths,
                       const std::function<std::size_t(std::size_t, std::size_t)>& batch) {
    std::size_t total = 0;
    for (std::size_t start = 0; start < paths.size(); start += kBatch)
      total += batch(start, std::min(paths.size(), start + kBatch));
    return total;
  };
  std::vector<std::pair<std::string, Way>> ways = {
      {"open", [&](const auto& paths, const auto&) {
         std::size_t total = 0;
         for (const std::string& path : paths) {
           int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
           if (fd < 0) continue;
           total += read_rest(fd);
           ::close(fd);
         }
         return total;
       }},
      {"openat", [&](const auto&, const auto& names) {
         return in_batches(names, [&](std::size_t from, std::size_t to) {
           int folder = ::open(product.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
           std::size_t total = 0;
           for (std::size_t i = from; i < to; ++i) {
             int fd = ::openat(folder, names[i].c_str(), O_RDONLY | O_CLOEXEC);
             if (fd < 0) continue;
             total += read_rest(fd);
             ::close(fd);
           }
           ::close(folder);
           return total;
         });
       }},
      {"openat2", [&](const auto&, const auto& names) {
         return in_batches(names, [&](std::size_t from, std::size_t to) {
           int folder = ::open(product.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
           open_how how{};
           how.flags = O_RDONLY | O_CLOEXEC;
           how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS;
           std::size_t total = 0;
           for (std::size_t i = from; i < to; ++i) {
             long fd = ::syscall(SYS_openat2, folder, names[i].c_str(), &how, sizeof how);
             if (fd < 0) continue;
             total += read_rest(static_cast<int>(fd));
             ::close(static_cast<int>(fd));
           }
           ::close(folder);
           return total;
         });
       }},
      {"one by one", [&](const auto& paths, const auto&) {
         shell::ExpandedScope expanded = shell::expand_scope(scope);
         std::size_t total = 0;
         for (const std::string& path : paths) {
           shell::Result<std::optional<shell::ConfinedPath>> confined =
               shell::confined_path(expanded, path);
           if (!confined.ok() || !*confined || !shell::scope_allows(expanded, (*confined)->path))
             continue;
           shell::Result<shell::EntryBeneath> entry =
               shell::locate_below((*confined)->parent, (*confined)->names);
           if (!entry.ok()) continue;
           shell::Result<std::string> data =
               shell::read_beneath(entry.value().folder.get(), entry.value().name);
           if (data.ok()) total += data.value().size();
         }
         return total;
       }},
      {"batch", [&](const auto& paths, const auto&) {
         return in_batches(paths, [&](std::size_t from, std::size_t to) {
           std::vector<std::string> batch(paths.begin() + from, paths.begin() + to);
           return shell::read_text_files(scope, batch).size();
         });
       }},
  };

  if (!only.empty())
    std::erase_if(ways, [&](const auto& way) { return way.first != only; });
  if (ways.empty()) {
    std::fprintf(stderr, "no way named %s\n", only.c_str());
    return 2;
  }
  std::vector<std::vector<double>> figures(ways.size());
  std::vector<std::size_t> bytes(ways.size());
  for (int round = -1; round < rounds; ++round) {
    for (std::size_t w = 0; w < ways.size(); ++w) {
      Clock::time_point start = Clock::now();
      bytes[w] = ways[w].second(absolute, relative);
      double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
      if (round >= 0) figures[w].push_back(ms);  // the first round warms the caches
    }
  }
  std::printf("%zu files of 1 KB in batches of %zu, median of %d rounds:\n", files, kBatch, rounds);
  for (std::size_t w = 0; w < ways.size(); ++w) {
    std::vector<double>& values = figures[w];
    std::sort(values.begin(), values.end());
    double median = values[values.size() / 2];
    std::printf("  %-11s %7.1f ms  (%5.2f us a file, %zu bytes)\n", ways[w].first.c_str(), median,
                median * 1000 / static_cast<double>(files), bytes[w]);
  }
  std::error_code ignored;
  fs::remove_all(home, ignored);
  return 0;
}
