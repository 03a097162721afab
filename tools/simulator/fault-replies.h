// Answering a call as its fault says: at once, with an error or with a body
// of the fault's own, late, or never.
#ifndef VIRTUALINPUT_SIMULATOR_FAULT_REPLIES_H
#define VIRTUALINPUT_SIMULATOR_FAULT_REPLIES_H

#include <gio/gio.h>

#include <string>
#include <vector>

#include "faults.h"
#include "glib-owners.h"

namespace vi::sim {

class FaultReplies {
 public:
  FaultReplies() = default;
  FaultReplies(const FaultReplies &) = delete;
  FaultReplies &operator=(const FaultReplies &) = delete;
  ~FaultReplies();  // the replies still owed are dropped unsent

  // Answers `invocation` with `body` (floating or not), or as `fault` says
  // instead; `answer` is how the log shows the normal answer. Returns how
  // the log shows the answer given. The exit fault, like no-reply, leaves
  // the call unanswered: leaving the bus is the caller's part.
  std::string answer(OwnedInvocation invocation, const Fault &fault, GVariant *body,
                     const std::string &answer);

 private:
  struct Delayed;
  static gboolean send_delayed(gpointer data);

  std::vector<guint> delayed_;               // sources of the late replies
  std::vector<OwnedInvocation> unanswered_;  // no-reply and exit faults
};

}  // namespace vi::sim

#endif
