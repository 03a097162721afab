#include "standard-streams.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>

#include "messages.h"

namespace vi::cli {

void prepare_standard_streams() {
  // /dev/null opened the other way round: reads from 0 and writes to 1 and 2
  // fail with EBADF, as they would on the closed descriptor.
  const int modes[] = {O_WRONLY, O_RDONLY, O_RDONLY};
  for (int fd = 0; fd < 3; ++fd) {
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF)
      continue;
    // The lowest free descriptor, and those below are held already: fd itself.
    open("/dev/null", modes[fd]);
  }
  signal(SIGPIPE, SIG_IGN);
}

bool flush_output(const char *where) {
  bool failed = std::fflush(stdout) != 0;
  int reason = errno;
  if (!failed && !std::ferror(stdout))
    return true;
  if (failed)
    print_error("%scannot write to standard output: %s", where, g_strerror(reason));
  else
    print_error("%scannot write to standard output", where);
  std::clearerr(stdout);  // said once; a later write may fail again and say so
  return false;
}

}  // namespace vi::cli
