// The simulator's faults: how a port, or the port count, misbehaves. Their
// text, from the command line or the control interface, is read here; the
// faults in force are kept here; and the replies they make, late or never
// included, are sent from here.
#ifndef VIRTUALINPUT_SIMULATOR_FAULTS_H
#define VIRTUALINPUT_SIMULATOR_FAULTS_H

#include <gio/gio.h>

#include <functional>
#include <list>
#include <map>
#include <string>

#include "answer.h"
#include "glib-owners.h"

namespace vi::sim {

enum class FaultKind {
  kNone,     // answer normally
  kError,    // answer with a D-Bus error
  kReply,    // answer with a fixed reply body, usually of the wrong type
  kDelay,    // answer normally, but only after a delay
  kNoReply,  // never answer
  kExit,     // leave the bus in the middle of the call, without answering
};

struct Fault {
  FaultKind kind = FaultKind::kNone;
  std::string error_name;  // kError
  OwnedVariant reply;      // kReply: a tuple, the whole reply body
  guint delay_ms = 0;      // kDelay
};

// What a fault applies to: one port, or the MaxPorts property.
struct FaultTarget {
  bool is_count = false;
  guint32 port = 0;

  bool operator<(const FaultTarget &other) const {
    return is_count != other.is_count ? is_count < other.is_count : port < other.port;
  }
};

// The parsers of what a user or a test writes. Each reads all of `text`,
// or sets `error` (G_OPTION_ERROR_BAD_VALUE, one line that quotes the text)
// and returns false; none prints, exits or touches anything but its out
// parameters.

// Reads "count" or a port number.
bool parse_fault_target(const char *text, FaultTarget *target, GError **error);
// Reads one of: none, error[=NAME], wrong-type, reply=GVARIANT, delay=MS,
// no-reply, exit. The reply of wrong-type depends on the target. A reply
// body that D-Bus cannot carry is refused here, not when it would be sent.
bool parse_fault(const char *text, const FaultTarget &target, Fault *fault, GError **error);
// Reads the command line's "TARGET:FAULT".
bool parse_fault_option(const char *text, FaultTarget *target, Fault *fault, GError **error);

// The fault as the log shows it.
std::string describe_fault(const Fault &fault);

// The faults in force, and the calls that they hold unanswered.
class Faults {
 public:
  // At most this many calls are held (late, or never to be answered); past
  // it the oldest is let go unanswered, so that no caller can make the
  // simulator hold more. Its caller sees the time-out that it would have
  // seen for a call never answered.
  static constexpr size_t kMaxHeldCalls = 1000;

  explicit Faults(std::map<FaultTarget, Fault> configured) : configured_(std::move(configured)) {}
  Faults(const Faults &) = delete;
  Faults &operator=(const Faults &) = delete;

  const Fault &operator[](const FaultTarget &target) const;
  // Over the configured fault; one of kind none makes the target answer normally.
  void set(const FaultTarget &target, Fault fault) { set_[target] = std::move(fault); }
  // Back to the faults of the command line. The calls held stay held.
  void reset() { set_.clear(); }

  // The answer that `target`'s fault gives, where `value` (floating or not)
  // is the normal one, as the record keeps it: held, for the delay fault.
  Answer answer(const FaultTarget &target, GVariant *value) const;
  // Answers `invocation` with `body` (floating or not), or as `target`'s
  // fault says instead. The exit fault, like no-reply, leaves the call
  // unanswered: leaving the bus is the caller's part. A call that the delay
  // fault holds calls `ending(true)` just before its answer goes, or
  // `ending(false)` when it is let go unanswered (past kMaxHeldCalls).
  void reply(const FaultTarget &target, OwnedInvocation invocation, GVariant *body,
             std::function<void(bool answered)> ending = {});

 private:
  // A call answered late (with `body`, when `timer` fires) or never.
  struct HeldCall {
    Faults *faults;
    std::list<HeldCall>::iterator self;
    OwnedInvocation invocation;
    OwnedVariant body;
    OwnedSourceId timer;
    std::function<void(bool answered)> ending;
  };
  HeldCall &hold(OwnedInvocation invocation);
  static gboolean send_late(gpointer call);

  std::map<FaultTarget, Fault> configured_;  // from the command line
  std::map<FaultTarget, Fault> set_;         // through the control interface
  std::list<HeldCall> held_;                 // oldest first
};

}  // namespace vi::sim

#endif
