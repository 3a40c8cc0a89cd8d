// Swaps two entries (a folder and a link, say) with one atomic exchange, over and over until it
// is ended: a stand-in for another local process racing the application's checks, so that at
// any moment each name is one or the other and never missing.
//   flip_folder <path> <other path>

#include <fcntl.h>
#include <stdio.h>

#include <cstdio>

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: flip_folder <path> <other path>\n");
    return 2;
  }
  for (;;)
    if (renameat2(AT_FDCWD, argv[1], AT_FDCWD, argv[2], RENAME_EXCHANGE) != 0) {
      std::perror("renameat2");
      return 1;
    }
}
