// The simulated virtual input service on one bus connection: its objects
// and their calls, the ports' state, the answers as the faults make them,
// the log and the record of the requests, and, for tests, the control
// interface.
#ifndef VIRTUALINPUT_SIMULATOR_SERVICE_H
#define VIRTUALINPUT_SIMULATOR_SERVICE_H

#include <gio/gio.h>

#include <atomic>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>

#include "answer.h"
#include "control.h"
#include "faults.h"
#include "glib-owners.h"
#include "timed-ends.h"

namespace vi::sim {

// The simulator's exit statuses, besides a command's under --private.
constexpr int kExitCannotServe = 1;  // the bus lost, the name taken
constexpr int kExitUsage = 2;
constexpr int kExitFault = 3;  // the exit fault, outside --private

struct ServiceOptions {
  guint32 ports = 8;
  bool control = false;  // export the control interface, and keep the record for it
  bool quiet = false;    // no log
  std::map<FaultTarget, Fault> faults;
  // The exit fault ends the simulator, or (under --private) only takes the
  // service off the bus.
  bool exit_fault_leaves_bus = false;
};

// A request, as the control interface's TakeRecord gives it.
struct Request {
  std::string path, method;
  guint32 duration;  // 0 for the methods without one
  Answer answer;
  guint64 serial = 0;  // in the order of arrival, from 1: a held answer finds its request so
};

// The requests kept since the last take, the latest ones: a caller may
// send without end, so the record keeps at most kMaxRequests of them, in at
// most kMaxBytes (an unknown object's path is the caller's to choose), and
// counts the older ones that it dropped.
struct RequestRecord {
  static constexpr size_t kMaxRequests = 10000;
  static constexpr size_t kMaxBytes = 2 * 1024 * 1024;

  std::deque<Request> requests;  // oldest first
  size_t bytes = 0;
  guint32 dropped = 0;
};

class Service {
 public:
  // `lost` is called once the bus has gone or dropped the connection, and
  // the service has said so.
  Service(ServiceOptions options, std::function<void()> lost);
  Service(const Service &) = delete;
  Service &operator=(const Service &) = delete;
  ~Service();  // what was answered is sent first

  // Connects to the bus at `address`, exports the objects, then takes the
  // name. The error says which of these failed.
  bool start(const std::string &address, GError **error);
  // Learns by a round trip on the connection whether the bus still holds
  // it; if not, `lost` has been called (unless the exit fault closed it)
  // by the time this returns. The bus closes a connection it drops before
  // it answers the calls that were waiting on it, so a caller that has had
  // such an answer is told for certain.
  void settle();

  // What the control interface does.
  void set_fault(const FaultTarget &target, Fault fault) { faults_.set(target, std::move(fault)); }
  void set_port_count(guint32 count) { count_.store(count); }
  bool is_active(guint32 port) const;
  RequestRecord take_record() { return std::exchange(record_, {}); }
  // Back to how it started: the faults and the port count of the command
  // line, no port active, no request kept.
  void reset();

 private:
  // The objects' callbacks. Property reads arrive as calls too (there is
  // no get_property handler), so that the count's faults can delay or
  // withhold them like any other reply.
  static void on_root_call(GDBusConnection *, const char *, const char *path,
                           const char *interface, const char *method, GVariant *parameters,
                           GDBusMethodInvocation *invocation, gpointer self);
  static char **enumerate_ports(GDBusConnection *, const char *, const char *, gpointer self);
  static GDBusInterfaceInfo **introspect_port(GDBusConnection *, const char *, const char *,
                                              const char *node, gpointer self);
  static const GDBusInterfaceVTable *dispatch_port(GDBusConnection *, const char *, const char *,
                                                   const char *, const char *node,
                                                   gpointer *user_data, gpointer self);
  static void on_port_call(GDBusConnection *, const char *, const char *path, const char *,
                           const char *method, GVariant *parameters,
                           GDBusMethodInvocation *invocation, gpointer self);
  static GDBusMessage *filter_unknown_ports(GDBusConnection *, GDBusMessage *message,
                                            gboolean incoming, gpointer self);
  static void on_closed(GDBusConnection *, gboolean, GError *, gpointer self);

  bool register_objects(GError **error);
  bool take_name(GError **error);
  guint32 count() const { return count_.load(); }
  // A port number from a node name under the port base path, if the port exists.
  bool port_from_node(const char *node, guint32 *port) const;

  void answer_port_call(guint32 port, const char *method, GVariant *parameters,
                        OwnedInvocation invocation);
  void answer_count_read(OwnedInvocation invocation);
  void answer_unknown_object(GDBusMessage *call);
  // A call to the control interface's path when it is off.
  void answer_without_control(GDBusMessage *call);
  // Answers `call`, which the filter took before GDBus could, with the
  // D-Bus error `name` saying `text`.
  void send_error(GDBusMessage *call, const char *name, const char *text);
  // Answers as `target`'s fault says, then logs and records the request.
  // `value` is what `body` answers, as the record keeps it.
  void respond(const FaultTarget &target, OwnedInvocation invocation, GVariant *body,
               GVariant *value, const std::string &subject, Request request);
  void leave_bus();
  // Says once that the bus has gone or dropped us, and calls `lost`.
  void tell_loss();

  bool activate(guint32 port);
  bool activate_for(guint32 port, guint32 ms);
  bool deactivate(guint32 port);
  void end_activation(guint32 port, guint32 ms);

  void log(const std::string &line) const;
  // Logs the request and keeps it in the record; returns its serial.
  guint64 record(const std::string &subject, Request request);
  // A held call answered late, or let go unanswered: logged as `line`, and
  // its request, if still in the record, marked so.
  void held_call_ended(guint64 serial, bool answered, const std::string &line);

  const guint32 configured_count_;
  const bool control_enabled_, quiet_, exit_fault_leaves_bus_;
  std::function<void()> lost_;
  std::string address_;
  GMainContext *main_context_;  // where the calls are handled
  OwnedConnection connection_;
  bool leaving_ = false;  // the exit fault closes the connection: no loss
  bool loss_told_ = false;
  // Read from any thread: GDBus's worker checks the count for every call.
  std::atomic<guint32> count_;
  // The active ports, and the ends of those activated for a time. Only
  // they have an entry: however many ports a caller names, these hold no
  // more than are active.
  std::set<guint32> active_;
  TimedEnds timed_ends_;
  Faults faults_;
  // The answers that most requests share, made once.
  const OwnedVariant true_, false_, unknown_object_;
  RequestRecord record_;
  guint64 last_serial_ = 0;
  OwnedNodeInfo info_;
  // Last, so that they go first: nothing reaches a half-destroyed service.
  OwnedHandler on_closed_;
  OwnedObjectRegistration root_;
  OwnedSubtreeRegistration subtree_;
  OwnedFilter filter_;
  std::optional<Control> control_;
};

}  // namespace vi::sim

#endif
