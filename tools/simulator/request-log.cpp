#include "request-log.h"

#include <cstdio>
#include <utility>

namespace vi::sim {

void RequestLog::record(Request request) {
  note(request.subject + " -> " + request.answer);
  kept_.push_back(std::move(request));
}

void RequestLog::note(const std::string &line) const {
  if (quiet_)
    return;
  // Marked, to stand out among the lines of a program run under --private.
  std::fputs("[simulator] ", stdout);
  std::fputs(line.c_str(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

std::vector<Request> RequestLog::take() { return std::exchange(kept_, {}); }

}  // namespace vi::sim
