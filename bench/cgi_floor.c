/* The least a page request can cost on this machine: a program linked as the
   real one is (non-PIE, the C library its only shared library) that sends a
   prepared answer, the file named by its own path and ".page". The page
   bench serves it from the same lighttpd beside the program, so what the
   program costs above the machine's cost of a process shows on its own. */
#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

int main(int argc, char** argv) {
  char path[4096];
  char block[65536];
  int n = argc > 0 ? snprintf(path, sizeof path, "%s.page", argv[0]) : -1;
  int fd = n > 0 && n < (int)sizeof path ? open(path, O_RDONLY | O_CLOEXEC) : -1;
  if (fd < 0) return 1;
  ssize_t got;
  while ((got = read(fd, block, sizeof block)) > 0) {
    if (write(STDOUT_FILENO, block, (size_t)got) != got) return 1;
  }
  return got == 0 ? 0 : 1;
}
