// The simulated virtual input service: its objects on one bus connection,
// the ports' state, the fault modes and the request log.
#ifndef VIRTUALINPUT_SIMULATOR_SERVICE_H
#define VIRTUALINPUT_SIMULATOR_SERVICE_H

#include <gio/gio.h>

#include <atomic>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "faults.h"

namespace vi::sim {

struct ServiceOptions {
  guint32 ports = 8;
  bool control = false;  // export the control interface as well
  bool quiet = false;    // no request log
  std::map<FaultTarget, Fault> faults;
};

class Service {
 public:
  // `leave_bus` is called when an exit fault strikes, in the middle of a call.
  Service(GDBusConnection *connection, ServiceOptions options, std::function<void()> leave_bus);
  Service(const Service &) = delete;
  Service &operator=(const Service &) = delete;
  ~Service();

  // Exports the objects, then takes the bus name.
  bool start(GError **error);

 private:
  struct Port {
    bool active = false;
    guint timer = 0;  // source of a timed activation's end
    guint32 duration = 0;
  };
  struct Request {
    std::string path, method;
    guint32 duration;
    std::string answer;
  };
  struct DelayedReply;
  struct TimedEnd;

  static void on_root_call(GDBusConnection *, const char *, const char *path,
                           const char *interface, const char *method, GVariant *parameters,
                           GDBusMethodInvocation *invocation, gpointer self);
  static void on_port_call(GDBusConnection *, const char *, const char *path, const char *,
                           const char *method, GVariant *parameters,
                           GDBusMethodInvocation *invocation, gpointer self);
  static void on_control_call(GDBusConnection *, const char *, const char *, const char *,
                              const char *method, GVariant *parameters,
                              GDBusMethodInvocation *invocation, gpointer self);
  static char **enumerate_ports(GDBusConnection *, const char *, const char *, gpointer self);
  static GDBusInterfaceInfo **introspect_port(GDBusConnection *, const char *, const char *,
                                              const char *node, gpointer self);
  static const GDBusInterfaceVTable *dispatch_port(GDBusConnection *, const char *, const char *,
                                                   const char *, const char *node,
                                                   gpointer *user_data, gpointer self);
  static GDBusMessage *filter_unknown_ports(GDBusConnection *, GDBusMessage *message,
                                            gboolean incoming, gpointer self);
  static gboolean end_activation(gpointer data);
  void answer_unknown_object(GDBusMessage *call);

  // A port number from a node name under the port base path, if the port exists.
  bool port_from_node(const char *node, guint32 *port) const;
  bool port_from_path(const char *path, guint32 *port) const;
  // The node name under the port base path, or null for any other path.
  static const char *port_node(const char *path);
  const Fault &fault_for(const FaultTarget &target) const;
  bool apply_port_method(guint32 port, const std::string &method, guint32 duration);
  void stop_timer(Port &port);
  // Answers `body` now, or after the target's fault (if any) is applied.
  void answer(GDBusMethodInvocation *invocation, const Fault &fault, GVariant *body,
              const std::string &what, const char *path, const char *method, guint32 duration,
              const std::string &answer_text);
  void log(const std::string &line);
  void reset();

  GDBusConnection *connection_;
  ServiceOptions configured_;
  std::function<void()> leave_bus_;

  GMainContext *main_context_;  // where the service runs
  std::atomic<guint32> max_ports_;
  std::map<FaultTarget, Fault> faults_;
  std::map<guint32, Port> ports_;
  std::vector<Request> requests_;
  std::vector<GDBusMethodInvocation *> unanswered_;  // no-reply and exit faults
  std::vector<DelayedReply *> delayed_;

  GDBusNodeInfo *service_info_ = nullptr;
  GDBusNodeInfo *control_info_ = nullptr;
  guint root_id_ = 0, ports_id_ = 0, control_id_ = 0, filter_id_ = 0;
};

}  // namespace vi::sim

#endif
