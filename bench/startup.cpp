// Cold start to the first rendered frame, and resident memory at idle, for programs that open one
// window at the top-left corner of an X display without a window manager (Xvfb). The screen is
// read straight from the X server, so every program is measured the same way and none needs to
// cooperate: a program's first frame is the first moment its window shows what it shows once
// settled (captured in a reference run beforehand, from the first frame it has drawn, see
// `settle`). Runs of the programs alternate, each with a fresh HOME, so background load falls on
// all of them alike.
//
//   bench_startup [--runs N] [--idle MS] [--plain NAME]... NAME=PROGRAM...
//   --plain NAME: that program's page shows nothing (a bare engine showing an empty page), so its
//   settled frame is one colour; every other program's must show what it draws.

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <X11/extensions/Xdamage.h>
#include <poll.h>
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <unordered_set>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kWidth = 1200, kHeight = 800;

// ---- the screen ---------------------------------------------------------------------------------

class ScreenReader {
 public:
  ScreenReader() {
    display_ = XOpenDisplay(nullptr);
    if (!display_) {
      std::fprintf(stderr, "bench_startup: no X display\n");
      std::exit(1);
    }
    int screen = DefaultScreen(display_);
    root_ = RootWindow(display_, screen);
    // The server tells us when the screen changes, so it is read only then: reading it in a tight
    // loop would keep the single-threaded X server from drawing the very windows we time.
    int error_base;
    if (!XDamageQueryExtension(display_, &damage_event_, &error_base)) {
      std::fprintf(stderr, "bench_startup: the X server has no DAMAGE extension\n");
      std::exit(1);
    }
    damage_ = XDamageCreate(display_, root_, XDamageReportNonEmpty);
    shm_ = XShmQueryExtension(display_);
    if (shm_) {
      image_ = XShmCreateImage(display_, DefaultVisual(display_, screen),
                               DefaultDepth(display_, screen), ZPixmap, nullptr, &info_, kWidth,
                               kHeight);
      info_.shmid = shmget(IPC_PRIVATE, image_->bytes_per_line * image_->height, IPC_CREAT | 0600);
      info_.shmaddr = image_->data = static_cast<char*>(shmat(info_.shmid, nullptr, 0));
      info_.readOnly = False;
      XShmAttach(display_, &info_);
      XSync(display_, False);
      shmctl(info_.shmid, IPC_RMID, nullptr);
    }
  }
  ~ScreenReader() {
    if (shm_) {
      XShmDetach(display_, &info_);
      shmdt(info_.shmaddr);
      image_->data = nullptr;
      XDestroyImage(image_);
    }
    XCloseDisplay(display_);
  }

  // Waits until something was drawn since the last call, or `timeout_ms` passed.
  bool wait_for_drawing(int timeout_ms) {
    bool drawn = false;
    auto drain = [&] {
      while (XPending(display_)) {
        XEvent event;
        XNextEvent(display_, &event);
        if (event.type == damage_event_ + XDamageNotify) drawn = true;
      }
    };
    XFlush(display_);
    drain();
    if (!drawn) {
      pollfd fd{ConnectionNumber(display_), POLLIN, 0};
      if (poll(&fd, 1, timeout_ms) > 0) drain();
    }
    XDamageSubtract(display_, damage_, None, None);
    return drawn;
  }

  // The pixels of the window area, as the X server has them now.
  std::string capture() {
    if (shm_) {
      XShmGetImage(display_, root_, image_, 0, 0, AllPlanes);
      return std::string(image_->data, image_->bytes_per_line * image_->height);
    }
    XImage* image = XGetImage(display_, root_, 0, 0, kWidth, kHeight, AllPlanes, ZPixmap);
    std::string pixels(image->data, image->bytes_per_line * image->height);
    XDestroyImage(image);
    return pixels;
  }

 private:
  Display* display_;
  Window root_;
  int damage_event_ = 0;
  Damage damage_ = 0;
  bool shm_;
  XShmSegmentInfo info_{};
  XImage* image_ = nullptr;
};

// ---- processes ----------------------------------------------------------------------------------

struct Proc {
  pid_t pid;
  std::string name;
  long rss_kb;
  long pss_kb;  // shared pages split between the processes that map them
};

std::vector<Proc> descendants(pid_t root) {
  std::map<pid_t, pid_t> parent;
  std::map<pid_t, std::string> names;
  for (const auto& entry : fs::directory_iterator("/proc")) {
    std::string id = entry.path().filename();
    if (id.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream stat(entry.path() / "stat");
    std::string text((std::istreambuf_iterator<char>(stat)), {});
    std::size_t open = text.find('('), close = text.rfind(')');
    if (open == std::string::npos || close == std::string::npos) continue;
    std::istringstream rest(text.substr(close + 2));
    char state;
    pid_t ppid;
    rest >> state >> ppid;
    parent[std::stoi(id)] = ppid;
    names[std::stoi(id)] = text.substr(open + 1, close - open - 1);
  }
  auto field = [](pid_t pid, const char* file, const char* key) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/" + file);
    std::string line;
    while (std::getline(in, line))
      if (line.rfind(key, 0) == 0) return std::atol(line.c_str() + std::strlen(key));
    return 0L;
  };
  auto proc = [&](pid_t pid) {
    return Proc{pid, names[pid], field(pid, "status", "VmRSS:"),
                field(pid, "smaps_rollup", "Pss:")};
  };
  std::vector<Proc> found{proc(root)};
  for (std::size_t i = 0; i < found.size(); ++i)
    for (const auto& [pid, ppid] : parent)
      if (ppid == found[i].pid) found.push_back(proc(pid));
  return found;
}

bool alive(pid_t pid) { return kill(pid, 0) == 0; }

class Launch {
 public:
  explicit Launch(const std::string& program) {
    home_ = fs::temp_directory_path() / ("nirab-bench-" + std::to_string(getpid()) + "-" +
                                         std::to_string(counter_++));
    fs::create_directories(home_ / ".local" / "share");
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
      std::string entry = *e;
      for (const char* name : {"HOME=", "XDG_DATA_HOME=", "XDG_CONFIG_HOME=", "XDG_CACHE_HOME="})
        if (entry.rfind(name, 0) == 0) entry.clear();
      if (!entry.empty()) env.push_back(entry);
    }
    env.push_back("HOME=" + home_.string());
    env.push_back("XDG_DATA_HOME=" + (home_ / ".local/share").string());
    env.push_back("XDG_CONFIG_HOME=" + (home_ / ".config").string());
    env.push_back("XDG_CACHE_HOME=" + (home_ / ".cache").string());
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string path = program;
    char* argv[] = {path.data(), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    started_ = Clock::now();
    if (posix_spawn(&pid_, path.c_str(), &actions, nullptr, argv, envp.data()) != 0) {
      std::fprintf(stderr, "bench_startup: cannot start %s\n", program.c_str());
      std::exit(1);
    }
    posix_spawn_file_actions_destroy(&actions);
  }
  ~Launch() {
    std::vector<Proc> family = descendants(pid_);
    kill(pid_, SIGTERM);
    auto deadline = Clock::now() + std::chrono::seconds(10);
    int status;
    while (waitpid(pid_, &status, WNOHANG) == 0) {
      if (Clock::now() > deadline) kill(pid_, SIGKILL);
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // The helper processes end with their parent's connection; wait so the next launch starts
    // on a quiet machine.
    for (const Proc& proc : family)
      for (int i = 0; i < 400 && proc.pid != pid_ && alive(proc.pid); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    std::error_code ignored;
    fs::remove_all(home_, ignored);
  }
  pid_t pid() const { return pid_; }
  double elapsed_ms() const {
    return std::chrono::duration<double, std::milli>(Clock::now() - started_).count();
  }

 private:
  static inline int counter_ = 0;
  fs::path home_;
  pid_t pid_ = 0;
  Clock::time_point started_;
};

// ---- measuring ----------------------------------------------------------------------------------

struct Program {
  std::string name;
  std::string path;
  bool plain = false;  // its page shows nothing: its settled frame is one colour
  std::string reference;
  std::vector<double> frame_ms;
  std::vector<double> main_mb, web_mb, network_mb, other_mb, pss_mb, family_mb;
  std::vector<double> web_anonymous_mb, web_engine_mb, web_files_mb;
  std::vector<double> family_gl_mb;
};

// Mesa's GL driver (its software rasteriser and the LLVM it links): the engine opens an EGL
// display in the process and in the web process even when pages are drawn on the CPU, and the
// web process will not start without one. Loading it alone makes much of the floor.
bool gl_driver(const std::string& name) {
  return name.find("/libLLVM") != std::string::npos || name.find("/dri/") != std::string::npos;
}

// Where a web process's resident memory lies: anonymous memory (the JavaScript heap, compiled
// code, styles, layout, decoded images), the pages of the engine's own libraries its work has
// touched, and every other mapped file (other libraries, fonts).
struct WebSplit {
  double anonymous_mb = 0, engine_mb = 0, files_mb = 0;
};

WebSplit web_split(pid_t pid) {
  WebSplit split;
  std::ifstream smaps("/proc/" + std::to_string(pid) + "/smaps");
  std::string line;
  double* into = &split.anonymous_mb;
  while (std::getline(smaps, line)) {
    unsigned long start = 0, end = 0;
    char perms[8];
    int name_at = 0;
    if (std::sscanf(line.c_str(), "%lx-%lx %7s %*s %*s %*s %n", &start, &end, perms, &name_at) >= 3 &&
        name_at > 0) {
      std::string name = line.substr(static_cast<std::size_t>(name_at));
      if (name.empty() || name[0] == '[' || name.rfind("/memfd:", 0) == 0)
        into = &split.anonymous_mb;
      else if (name.find("libwebkit2gtk") != std::string::npos ||
               name.find("libjavascriptcoregtk") != std::string::npos)
        into = &split.engine_mb;
      else
        into = &split.files_mb;
    } else if (line.rfind("Rss:", 0) == 0) {
      *into += std::atol(line.c_str() + 4) / 1024.0;
    }
  }
  return split;
}

// The memory of a family of processes with every physical page counted once, however many of
// them map it: the page frames their page maps show present in memory (/proc/<pid>/pagemap,
// frame numbers need root; 0 without). Unlike proportional figures, this does not change with
// what other programs on the machine happen to share.
double distinct_pages_mb(const std::vector<pid_t>& pids,
                         bool (*only)(const std::string& name) = nullptr) {
  std::unordered_set<std::uint64_t> frames;
  constexpr std::uint64_t kPresent = 1ULL << 63, kFrame = (1ULL << 55) - 1;
  const long page = sysconf(_SC_PAGESIZE);
  std::vector<std::uint64_t> entries(4096);
  for (pid_t pid : pids) {
    std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
    int pagemap = ::open(("/proc/" + std::to_string(pid) + "/pagemap").c_str(), O_RDONLY);
    if (pagemap < 0) continue;
    std::string line;
    while (std::getline(maps, line)) {
      std::uint64_t start = 0, end = 0;
      int name_at = 0;
      if (std::sscanf(line.c_str(), "%lx-%lx %*s %*s %*s %*s %n", &start, &end, &name_at) < 2)
        continue;
      if (only && !(name_at > 0 && only(line.substr(static_cast<std::size_t>(name_at))))) continue;
      for (std::uint64_t at = start / page; at < end / page;) {
        std::size_t count = std::min<std::uint64_t>(entries.size(), end / page - at);
        ssize_t got = ::pread(pagemap, entries.data(), count * 8, static_cast<off_t>(at * 8));
        if (got <= 0) break;
        for (ssize_t i = 0; i < got / 8; ++i)
          if ((entries[i] & kPresent) && (entries[i] & kFrame)) frames.insert(entries[i] & kFrame);
        at += static_cast<std::uint64_t>(got / 8);
      }
    }
    ::close(pagemap);
  }
  return static_cast<double>(frames.size()) * page / (1024.0 * 1024.0);
}

void sleep_ms(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// Alike but for a few pixels: text antialiasing and the caret may differ by a shade between runs.
bool same_frame(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  if (a == b) return true;
  const auto* x = reinterpret_cast<const std::uint32_t*>(a.data());
  const auto* y = reinterpret_cast<const std::uint32_t*>(b.data());
  std::size_t pixels = a.size() / 4, differing = 0;
  for (std::size_t i = 0; i < pixels; ++i) differing += x[i] != y[i];
  return differing * 1000 < pixels;  // under 0.1 %
}

// Whether the frame is a plain fill: the empty screen, a window with nothing but its background,
// or a page that has painted only its background colour. A drawn interface has text, whose
// antialiasing alone gives it hundreds of shades.
bool plain_frame(const std::string& frame) {
  constexpr std::size_t kPlainColours = 16;
  const auto* pixels = reinterpret_cast<const std::uint32_t*>(frame.data());
  std::unordered_set<std::uint32_t> colours;
  for (std::size_t i = 0; i < frame.size() / 4; ++i)
    if (colours.insert(pixels[i] & 0xffffff).second && colours.size() > kPlainColours) return false;
  return true;
}

// How long a start may take before the program is given up on, and how long its window must
// stay unchanged to count as settled. On a loaded machine the window can show nothing but its
// background for many seconds, and then only the page's background for several more.
constexpr double kStartLimitMs = 60000, kSettledMs = 1000;

// What the window shows once it has settled, or nothing when it never did within the limit: the
// first drawn frame that then stays alike for a second. A frame counts as drawn once it shows
// more than a plain fill; for a program whose page is empty (`plain`), once it shows a fill
// that is neither the empty screen nor the window's own first background, which the toolkit
// puts up before the engine has painted anything. A fixed wait would take a still-empty
// window as the reference whenever the start runs slow, and every figure measured against it
// would be plausible and wrong.
std::optional<std::string> settle(ScreenReader& screen, const Launch& launch,
                                  const std::string& empty, bool plain) {
  std::string window_background;
  std::string candidate;
  double since = 0;
  while (launch.elapsed_ms() < kStartLimitMs) {
    screen.wait_for_drawing(100);
    std::string now = screen.capture();
    double at = launch.elapsed_ms();
    if (window_background.empty() && now != empty) window_background = now;
    bool drawn = plain ? now != empty && now != window_background && plain_frame(now)
                       : !plain_frame(now);
    if (!drawn) {
      candidate.clear();
      continue;
    }
    if (candidate.empty() || !same_frame(now, candidate)) {
      candidate = std::move(now);
      since = at;
    } else if (at - since >= kSettledMs) {
      return candidate;
    }
  }
  return std::nullopt;
}

// Waits until the screen is empty again before `next` starts: the window of the program before
// has gone, so it cannot be taken for the next one's.
bool wait_for_empty(ScreenReader& screen, const std::string& empty, const Program& next) {
  for (auto deadline = Clock::now() + std::chrono::seconds(10); Clock::now() < deadline;) {
    if (screen.capture() == empty) return true;
    screen.wait_for_drawing(100);
  }
  std::fprintf(stderr, "bench_startup: the window before %s stayed on the screen\n",
               next.name.c_str());
  return false;
}

// One run of the program; false when it could not be measured (said on standard error).
bool measure(ScreenReader& screen, const std::string& empty, Program& program, int idle_ms) {
  if (!wait_for_empty(screen, empty, program)) return false;
  screen.wait_for_drawing(0);
  Launch launch(program.path);
  std::optional<double> frame;
  while (!frame && launch.elapsed_ms() < kStartLimitMs) {
    screen.wait_for_drawing(100);
    std::string now = screen.capture();
    double at = launch.elapsed_ms();
    if (same_frame(now, program.reference)) frame = at;
  }
  if (!frame) {
    std::fprintf(stderr, "bench_startup: %s never showed its settled frame\n", program.name.c_str());
    return false;
  }
  program.frame_ms.push_back(*frame);
  sleep_ms(idle_ms);
  double main = 0, web = 0, network = 0, other = 0, pss = 0;
  std::vector<pid_t> family;
  for (const Proc& proc : descendants(launch.pid())) {
    double mb = proc.rss_kb / 1024.0;
    if (proc.pid == launch.pid()) {
      main += mb;
      pss += proc.pss_kb / 1024.0;
      family.push_back(proc.pid);
    } else if (proc.name.rfind("WebKitWebProces", 0) == 0) {
      web += mb;
      WebSplit split = web_split(proc.pid);
      program.web_anonymous_mb.push_back(split.anonymous_mb);
      program.web_engine_mb.push_back(split.engine_mb);
      program.web_files_mb.push_back(split.files_mb);
      pss += proc.pss_kb / 1024.0;
      family.push_back(proc.pid);
    } else if (proc.name.rfind("WebKitNetworkPr", 0) == 0) {
      network += mb;
      family.push_back(proc.pid);
    } else {
      other += mb;
    }
  }
  program.main_mb.push_back(main);
  program.web_mb.push_back(web);
  program.network_mb.push_back(network);
  program.other_mb.push_back(other);
  program.pss_mb.push_back(pss);
  program.family_mb.push_back(distinct_pages_mb(family));
  program.family_gl_mb.push_back(distinct_pages_mb(family, gl_driver));
  return true;
}

double median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  std::size_t n = values.size();
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
  constexpr const char* kUsage =
      "usage: bench_startup [--runs N] [--idle MS] [--plain NAME]... NAME=PROGRAM...\n";
  int runs = 10, idle_ms = 3000;
  std::vector<Program> programs;
  std::vector<std::string> plain;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--runs" && i + 1 < argc) {
      runs = std::max(1, std::atoi(argv[++i]));
    } else if (arg == "--idle" && i + 1 < argc) {
      idle_ms = std::max(0, std::atoi(argv[++i]));
    } else if (arg == "--plain" && i + 1 < argc) {
      plain.push_back(argv[++i]);
    } else if (std::size_t eq = arg.find('='); eq != std::string::npos) {
      programs.push_back(Program{arg.substr(0, eq), fs::absolute(arg.substr(eq + 1)).string()});
    } else {
      std::fprintf(stderr, "%s", kUsage);
      return 2;
    }
  }
  for (const std::string& name : plain) {
    auto named = std::find_if(programs.begin(), programs.end(),
                              [&](const Program& program) { return program.name == name; });
    if (named == programs.end()) {
      std::fprintf(stderr, "bench_startup: --plain %s names no program\n%s", name.c_str(), kUsage);
      return 2;
    }
    named->plain = true;
  }
  if (programs.empty()) {
    std::fprintf(stderr, "%s", kUsage);
    return 2;
  }

  ScreenReader screen;
  // The display before anything runs on it; every launch starts from it again.
  const std::string empty = screen.capture();
  for (Program& program : programs) {
    if (!wait_for_empty(screen, empty, program)) return 1;
    Launch launch(program.path);
    std::optional<std::string> settled = settle(screen, launch, empty, program.plain);
    if (!settled) {
      std::fprintf(stderr, "bench_startup: %s drew no settled frame within %.0f s\n",
                   program.name.c_str(), kStartLimitMs / 1000);
      return 1;
    }
    program.reference = std::move(*settled);
  }
  // A run that could not be measured is left out of the figures, and the exit status says so.
  int status = 0;
  for (int run = 0; run < runs; ++run)
    for (Program& program : programs)
      if (!measure(screen, empty, program, idle_ms)) status = 1;

  std::printf("cold start, %d alternating runs each (median, min-max), resident memory at idle "
              "%.1f s after the first frame (median):\n",
              runs, idle_ms / 1000.0);
  for (const Program& program : programs) {
    if (program.frame_ms.empty()) continue;
    auto [low, high] = std::minmax_element(program.frame_ms.begin(), program.frame_ms.end());
    std::printf("  %-12s first frame %7.1f ms (%.1f-%.1f)\n", program.name.c_str(),
                median(program.frame_ms), *low, *high);
    std::printf("  %-12s resident: process %.1f MB + web process %.1f MB = %.1f MB"
                "   (network process %.1f MB, others %.1f MB)\n",
                "", median(program.main_mb), median(program.web_mb),
                median(program.main_mb) + median(program.web_mb), median(program.network_mb),
                median(program.other_mb));
    std::printf("  %-12s proportional (shared libraries counted once): process + web process "
                "= %.1f MB\n",
                "", median(program.pss_mb));
    std::printf("  %-12s web process resident: anonymous %.1f MB, engine libraries %.1f MB, "
                "other files %.1f MB\n",
                "", median(program.web_anonymous_mb), median(program.web_engine_mb),
                median(program.web_files_mb));
    auto [few, most] = std::minmax_element(program.family_mb.begin(), program.family_mb.end());
    std::printf("  %-12s each page once (page maps): process + web + network process = %.1f MB "
                "(%.1f-%.1f)\n",
                "", median(program.family_mb), *few, *most);
    std::printf("  %-12s of which Mesa's GL driver (LLVM and the software rasteriser) %.1f MB\n", "",
                median(program.family_gl_mb));
  }
  // The first program beside each of the others, its baselines, in the figures the lines above
  // give for each alone.
  const Program& first = programs[0];
  for (std::size_t i = 1; i < programs.size() && !first.frame_ms.empty(); ++i) {
    const Program& baseline = programs[i];
    if (baseline.frame_ms.empty()) continue;
    std::printf("  %s beside %s: first frame %.2f times as long; each page once %+.1f MB; "
                "resident process + web process %+.1f MB\n",
                first.name.c_str(), baseline.name.c_str(),
                median(first.frame_ms) / median(baseline.frame_ms),
                median(first.family_mb) - median(baseline.family_mb),
                median(first.main_mb) + median(first.web_mb) - median(baseline.main_mb) -
                    median(baseline.web_mb));
  }
  return status;
}
