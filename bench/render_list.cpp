// A whole process that renders the list of a store file for one dialect and
// writes the text to a file, as a deployment renders a stored list. The
// render benchmark times it beside Capirca's aclgen on the same policy.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

#include "acl/ACLList.h"
#include "bench/RenderDialects.h"

int main(int argc, char** argv) {
  const bench::RenderDialect* dialect = argc == 4 ? bench::FindRenderDialect(argv[1]) : nullptr;
  if (dialect == nullptr) {
    fprintf(stderr, "usage: %s ios|junos|junos_combined|iptables STORE OUTPUT\n", argv[0]);
    return 2;
  }
  ACLList list;
  if (!list.ReadFromFile(argv[2])) {
    fprintf(stderr, "%s: %s\n", argv[2], list.ReadError().c_str());
    return 1;
  }
  bench::RenderedText out;
  if (!dialect->render(list, out)) {
    fprintf(stderr, "%s: the list does not render for %s\n", argv[2], argv[1]);
    return 1;
  }
  int fd = open(argv[3], O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0 || !out.WriteTo(fd) || close(fd) != 0) {
    perror(argv[3]);
    return 1;
  }
  return 0;
}
