// Writes N MiB into memory just mapped, and again into the same memory, printing both times in
// milliseconds: the cost of the first touch of memory on this machine. Every large answer is
// copied into fresh memory several times on its way to the page (read, handed over, made a page
// string, joined), and on a virtual machine that gives freed memory back to its host a first
// touch can cost far more than the copy itself.
// Usage: bench_fresh_memory <MiB>   prints "<fresh ms> <warm ms>"

#include <sys/mman.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

double milliseconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <MiB>\n", argv[0]);
    return 2;
  }
  std::size_t bytes = std::strtoull(argv[1], nullptr, 10) << 20;
  void* memory = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (memory == MAP_FAILED) return 1;
  auto* data = static_cast<volatile char*>(memory);
  auto start = std::chrono::steady_clock::now();
  std::memset(memory, 1, bytes);
  double fresh = milliseconds_since(start);
  start = std::chrono::steady_clock::now();
  std::memset(memory, 2, bytes);
  double warm = milliseconds_since(start);
  std::printf("%.2f %.2f %d\n", fresh, warm, data[bytes / 2]);
  munmap(memory, bytes);
  return 0;
}
