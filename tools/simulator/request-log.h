// The record of the requests that reached the service: one entry per
// request, written to the log as it comes and kept until TakeRequests.
#ifndef VIRTUALINPUT_SIMULATOR_REQUEST_LOG_H
#define VIRTUALINPUT_SIMULATOR_REQUEST_LOG_H

#include <glib.h>

#include <string>
#include <vector>

namespace vi::sim {

struct Request {
  std::string subject;  // as the log names it: "port 3: ActivateWithDuration 50 ms"
  std::string path, method;
  guint32 duration;     // 0 for the methods without one
  std::string answer;   // as the log shows it: "true", "error NAME", "no reply" ...
};

class RequestLog {
 public:
  explicit RequestLog(bool quiet) : quiet_(quiet) {}

  // Logs the request's line and keeps the request.
  void record(Request request);
  // Logs a line about something other than a request.
  void note(const std::string &line) const;
  // The requests kept so far, forgotten here.
  std::vector<Request> take();
  void clear() { kept_.clear(); }

 private:
  bool quiet_;
  std::vector<Request> kept_;
};

}  // namespace vi::sim

#endif
