// The simulator's fault modes: how a port, or the port count, misbehaves.
#ifndef VIRTUALINPUT_SIMULATOR_FAULTS_H
#define VIRTUALINPUT_SIMULATOR_FAULTS_H

#include <gio/gio.h>

#include <map>
#include <memory>
#include <string>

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
  std::shared_ptr<GVariant> reply;  // kReply: a tuple, the whole reply body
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

// The faults in force, per target: the configured ones, then as changed.
class FaultTable {
 public:
  explicit FaultTable(std::map<FaultTarget, Fault> configured)
      : configured_(configured), current_(std::move(configured)) {}

  const Fault &operator[](const FaultTarget &target) const;
  void set(const FaultTarget &target, Fault fault);  // a fault of kind none removes it
  void reset() { current_ = configured_; }

 private:
  std::map<FaultTarget, Fault> configured_;
  std::map<FaultTarget, Fault> current_;
};

// Reads "count" or a port number.
bool parse_fault_target(const char *text, FaultTarget *target, GError **error);

// Reads one of: none, error[=NAME], wrong-type, reply=GVARIANT, delay=MS,
// no-reply, exit. The reply of wrong-type depends on the target.
bool parse_fault(const char *text, const FaultTarget &target, Fault *fault, GError **error);

// Reads the command line's "TARGET:FAULT".
bool parse_fault_option(const char *text, FaultTarget *target, Fault *fault, GError **error);

// The fault as the log shows it.
std::string describe_fault(const Fault &fault);

}  // namespace vi::sim

#endif
