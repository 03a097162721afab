#include "service.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <utility>

#include <unistd.h>

#include "bus-connection.h"
#include "messages.h"
#include "simulator-names.h"

namespace vi::sim {

namespace {

// The service's interfaces (data/com.velm.VirtualInput.xml), compiled in so
// that the simulator runs from the build tree and the installed tree alike.
constexpr char kServiceXml[] =
#include "com.velm.VirtualInput.xml.inc"
    ;

// Enumerating a port count near 2^32 would never end; introspection lists
// the first ones, and every port below the count answers all the same.
constexpr guint32 kMaxListedPorts = 1024;

// The node name under the port base path, or null for any other path.
const char *port_node(const char *path) {
  size_t base = std::strlen(names::kPortBasePath);
  if (!path || std::strncmp(path, names::kPortBasePath, base) != 0 || path[base] != '/')
    return nullptr;
  return path + base + 1;
}

// A port request as the log names it: "port 3: ActivateWithDuration 20 ms".
std::string port_request_subject(const char *node, const char *method, bool timed,
                                 guint32 duration) {
  std::string subject = std::string("port ") + node + ": " + method;
  if (timed)
    subject += " " + std::to_string(duration) + " ms";
  return subject;
}

// What a request takes in the record. Requests share their answers' values
// where they can (a port's true or false, a fault's body); each counts its
// value in full all the same.
size_t bytes_of(const Request &request) {
  GVariant *value = request.answer.value.get();
  return sizeof(Request) + request.path.size() + request.method.size() +
         (value ? g_variant_get_size(value) : 0);
}

}  // namespace

Service::Service(ServiceOptions options, std::function<void()> lost)
    : configured_count_(options.ports),
      control_enabled_(options.control),
      quiet_(options.quiet),
      exit_fault_leaves_bus_(options.exit_fault_leaves_bus),
      lost_(std::move(lost)),
      main_context_(g_main_context_get_thread_default()),
      count_(options.ports),
      timed_ends_([this](guint32 port, guint32 ms) { end_activation(port, ms); }),
      faults_(std::move(options.faults)),
      true_(g_variant_ref_sink(g_variant_new_boolean(TRUE))),
      false_(g_variant_ref_sink(g_variant_new_boolean(FALSE))),
      unknown_object_(g_variant_ref_sink(g_variant_new_string(names::kUnknownObjectError))) {}

Service::~Service() {
  if (connection_ && !g_dbus_connection_is_closed(connection_.get()))
    g_dbus_connection_flush_sync(connection_.get(), nullptr, nullptr);
}

bool Service::start(const std::string &address, GError **error) {
  address_ = address;
  connection_.reset(connect_to_address(address.c_str(), error));
  if (!connection_) {
    g_prefix_error(error, "cannot connect to the bus: ");
    return false;
  }
  // A lost bus is ours to tell, not a reason for GLib to end the process.
  g_dbus_connection_set_exit_on_close(connection_.get(), FALSE);
  on_closed_ = OwnedHandler(connection_.get(),
                            g_signal_connect(connection_.get(), "closed", G_CALLBACK(on_closed), this));
  if (!register_objects(error) || !take_name(error)) {
    g_prefix_error(error, "cannot serve: ");
    return false;
  }
  log("serving " + std::string(names::kBusName) + " with " + std::to_string(count()) + " ports");
  return true;
}

void Service::settle() {
  ErrorSlot error;
  if (!g_dbus_connection_is_closed(connection_.get())) {
    OwnedVariant reply{g_dbus_connection_call_sync(
        connection_.get(), names::kBusDaemonName, names::kBusDaemonPath,
        names::kBusDaemonInterface, names::kGetId, nullptr, nullptr, G_DBUS_CALL_FLAGS_NONE, -1,
        nullptr, error.out())};
    // An error from the daemon is an answer too: it still holds us.
    if (reply || g_dbus_error_is_remote_error(error.get()))
      return;
  }
  // The closed signal may still be on its way to this thread, or not yet
  // queued at all: GLib fails the calls in flight and queues the signal
  // from its worker, in no order that a caller here can see. So the loss
  // is told now; the signal, when it comes, finds it told.
  tell_loss();
}

bool Service::register_objects(GError **error) {
  info_.reset(g_dbus_node_info_new_for_xml(kServiceXml, error));
  if (!info_)
    return false;
  GDBusConnection *connection = connection_.get();

  static const GDBusInterfaceVTable root_vtable = {on_root_call, nullptr, nullptr, {}};
  root_ = OwnedObjectRegistration(
      connection, g_dbus_connection_register_object(
                      connection, names::kRootPath,
                      g_dbus_node_info_lookup_interface(info_.get(), names::kRootInterface),
                      &root_vtable, this, nullptr, error));
  if (!root_)
    return false;

  static const GDBusSubtreeVTable ports_vtable = {enumerate_ports, introspect_port,
                                                  dispatch_port, {}};
  subtree_ = OwnedSubtreeRegistration(
      connection, g_dbus_connection_register_subtree(
                      connection, names::kPortBasePath, &ports_vtable,
                      G_DBUS_SUBTREE_FLAGS_DISPATCH_TO_UNENUMERATED_NODES, this, nullptr, error));
  if (!subtree_)
    return false;
  filter_ = OwnedFilter(connection, g_dbus_connection_add_filter(connection, filter_unknown_ports,
                                                                 this, nullptr));
  if (control_enabled_) {
    control_.emplace(connection, *this);
    if (!control_->register_object(error))
      return false;
  }
  return true;
}

bool Service::take_name(GError **error) {
  // Taken last, so that whoever sees the name finds every object in place.
  OwnedVariant reply{g_dbus_connection_call_sync(
      connection_.get(), names::kBusDaemonName, names::kBusDaemonPath,
      names::kBusDaemonInterface, names::kRequestName,
      g_variant_new("(su)", names::kBusName, names::kDoNotQueue), G_VARIANT_TYPE("(u)"),
      G_DBUS_CALL_FLAGS_NONE, -1, nullptr, error)};
  if (!reply)
    return false;
  guint32 outcome = 0;
  g_variant_get(reply.get(), "(u)", &outcome);
  if (outcome != names::kPrimaryOwner) {
    g_set_error(error, G_IO_ERROR, G_IO_ERROR_EXISTS, "%s is already owned on this bus",
                names::kBusName);
    return false;
  }
  return true;
}

void Service::on_closed(GDBusConnection *, gboolean, GError *, gpointer self) {
  static_cast<Service *>(self)->tell_loss();
}

void Service::tell_loss() {
  if (leaving_ || loss_told_)
    return;
  loss_told_ = true;
  // The bus daemon may have ended, or may have dropped us for a message that
  // it would not take; a connection of our own asks which.
  if (OwnedConnection probe{connect_to_address(address_.c_str(), nullptr)})
    print_error("the bus dropped the connection");
  else
    print_error("lost the bus");
  lost_();
}

bool Service::port_from_node(const char *node, guint32 *port) const {
  // Decimal without leading zeros, as the library writes it.
  if (!node || !g_ascii_isdigit(node[0]) || (node[0] == '0' && node[1] != '\0'))
    return false;
  guint64 value = 0;
  if (!g_ascii_string_to_unsigned(node, 10, 0, G_MAXUINT32, &value, nullptr))
    return false;
  if (value >= count())
    return false;
  *port = static_cast<guint32>(value);
  return true;
}

GDBusMessage *Service::filter_unknown_ports(GDBusConnection *, GDBusMessage *message,
                                            gboolean incoming, gpointer self) {
  // GLib answers calls to unregistered paths with UnknownMethod; a service
  // answers calls to a port it does not have with UnknownObject. This runs in
  // GDBus's worker thread: it reads only the atomic port count and hands the
  // answer to the main thread, where all requests are recorded.
  auto *service = static_cast<Service *>(self);
  if (!incoming || g_dbus_message_get_message_type(message) != G_DBUS_MESSAGE_TYPE_METHOD_CALL)
    return message;
  const char *path = g_dbus_message_get_path(message);
  // A test that forgot --control is told so, not only that nothing is there.
  bool control_off = !service->control_enabled_ && g_strcmp0(path, names::kControlPath) == 0;
  const char *node = port_node(path);
  guint32 port = 0;
  if (!control_off && (!node || service->port_from_node(node, &port)))
    return message;

  struct Unknown {
    Service *service;
    OwnedMessage call;
    bool control_off;
  };
  g_main_context_invoke_full(
      service->main_context_, G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        auto *unknown = static_cast<Unknown *>(data);
        if (unknown->control_off)
          unknown->service->answer_without_control(unknown->call.get());
        else
          unknown->service->answer_unknown_object(unknown->call.get());
        return G_SOURCE_REMOVE;
      },
      new Unknown{service, OwnedMessage{message}, control_off},
      [](gpointer data) { delete static_cast<Unknown *>(data); });
  return nullptr;
}

char **Service::enumerate_ports(GDBusConnection *, const char *, const char *, gpointer self) {
  guint32 listed = MIN(static_cast<Service *>(self)->count(), kMaxListedPorts);
  char **nodes = g_new0(char *, listed + 1);
  for (guint32 i = 0; i < listed; ++i)
    nodes[i] = g_strdup_printf("%u", i);
  return nodes;
}

GDBusInterfaceInfo **Service::introspect_port(GDBusConnection *, const char *, const char *,
                                              const char *node, gpointer self) {
  auto *service = static_cast<Service *>(self);
  guint32 port = 0;
  if (!service->port_from_node(node, &port))
    return nullptr;
  GDBusInterfaceInfo **interfaces = g_new0(GDBusInterfaceInfo *, 2);
  interfaces[0] = g_dbus_interface_info_ref(
      g_dbus_node_info_lookup_interface(service->info_.get(), names::kPortInterface));
  return interfaces;
}

const GDBusInterfaceVTable *Service::dispatch_port(GDBusConnection *, const char *, const char *,
                                                   const char *, const char *,
                                                   gpointer *user_data, gpointer self) {
  static const GDBusInterfaceVTable port_vtable = {on_port_call, nullptr, nullptr, {}};
  *user_data = self;
  return &port_vtable;
}

void Service::on_root_call(GDBusConnection *, const char *, const char *, const char *interface,
                           const char *method, GVariant *, GDBusMethodInvocation *invocation,
                           gpointer self) {
  auto *service = static_cast<Service *>(self);
  OwnedInvocation owned{invocation};
  if (std::strcmp(method, names::kGetAll) == 0) {
    GVariantBuilder all;
    g_variant_builder_init(&all, G_VARIANT_TYPE("a{sv}"));
    g_variant_builder_add(&all, "{sv}", names::kMaxPorts, g_variant_new_uint32(service->count()));
    g_dbus_method_invocation_return_value(owned.release(), g_variant_new("(a{sv})", &all));
    return;
  }
  // GLib has matched the property's interface and name to the introspection
  // data already: MaxPorts is the only one.
  if (std::strcmp(interface, names::kPropertiesInterface) != 0 ||
      std::strcmp(method, names::kGet) != 0) {
    g_dbus_method_invocation_return_dbus_error(owned.release(), names::kInvalidArgsError,
                                               "Unsupported");
    return;
  }
  service->answer_count_read(std::move(owned));
}

void Service::on_port_call(GDBusConnection *, const char *, const char *path, const char *,
                           const char *method, GVariant *parameters,
                           GDBusMethodInvocation *invocation, gpointer self) {
  auto *service = static_cast<Service *>(self);
  OwnedInvocation owned{invocation};
  guint32 port = 0;
  if (!service->port_from_node(port_node(path), &port)) {  // the port count shrank meanwhile
    g_dbus_method_invocation_return_dbus_error(owned.release(), names::kUnknownObjectError,
                                               "No such object");
    return;
  }
  service->answer_port_call(port, method, parameters, std::move(owned));
}

void Service::answer_port_call(guint32 port, const char *method, GVariant *parameters,
                               OwnedInvocation invocation) {
  Request request{g_dbus_method_invocation_get_object_path(invocation.get()), method, 0, {}};
  bool timed = std::strcmp(method, names::kActivateWithDuration) == 0;
  if (timed)
    g_variant_get(parameters, "(u)", &request.duration);
  std::string subject =
      port_request_subject(std::to_string(port).c_str(), method, timed, request.duration);
  // Only a call that is answered normally, early or late, changes the port.
  FaultTarget target{false, port};
  FaultKind kind = faults_[target].kind;
  bool answer = false;
  if (kind == FaultKind::kNone || kind == FaultKind::kDelay) {
    if (timed)
      answer = activate_for(port, request.duration);
    else if (std::strcmp(method, names::kActivate) == 0)
      answer = activate(port);
    else
      answer = deactivate(port);
  }
  respond(target, std::move(invocation), g_variant_new("(b)", answer),
          answer ? true_.get() : false_.get(), subject, std::move(request));
}

void Service::answer_count_read(OwnedInvocation invocation) {
  guint32 ports = count();
  respond(FaultTarget{true, 0}, std::move(invocation),
          g_variant_new("(v)", g_variant_new_uint32(ports)), g_variant_new_uint32(ports),
          std::string("count: ") + names::kGet + " " + names::kMaxPorts,
          Request{names::kRootPath, names::kGet, 0, {}});
}

void Service::answer_unknown_object(GDBusMessage *call) {
  const char *path = g_dbus_message_get_path(call);
  OwnedString text{g_strdup_printf("No such object path '%s'", path)};
  send_error(call, names::kUnknownObjectError, text.get());
  // Only the port methods count as requests; not the property fetch of a new proxy.
  const char *interface = g_dbus_message_get_interface(call);
  if (!interface || std::strcmp(interface, names::kPortInterface) != 0)
    return;
  const char *method = g_dbus_message_get_member(call);
  method = method ? method : "";
  // A timed activation keeps its duration, whatever the answer.
  guint32 duration = 0;
  GVariant *body = g_dbus_message_get_body(call);
  bool timed = std::strcmp(method, names::kActivateWithDuration) == 0 && body &&
               g_variant_is_of_type(body, G_VARIANT_TYPE("(u)"));
  if (timed)
    g_variant_get(body, "(u)", &duration);
  record(port_request_subject(port_node(path), method, timed, duration),
         Request{path, method, duration,
                 Answer{AnswerKind::kError, OwnedVariant{g_variant_ref(unknown_object_.get())}}});
}

void Service::answer_without_control(GDBusMessage *call) {
  // The error that a path without an object gets, as before; its text says
  // what is missing.
  OwnedString text{g_strdup_printf(
      "No object at path '%s': the simulator's control interface is there only when the "
      "simulator runs with --control",
      names::kControlPath)};
  send_error(call, names::kUnknownMethodError, text.get());
}

void Service::send_error(GDBusMessage *call, const char *name, const char *text) {
  OwnedMessage reply{g_dbus_message_new_method_error_literal(call, name, text)};
  g_dbus_connection_send_message(connection_.get(), reply.get(), G_DBUS_SEND_MESSAGE_FLAGS_NONE,
                                 nullptr, nullptr);
}

void Service::respond(const FaultTarget &target, OwnedInvocation invocation, GVariant *body,
                      GVariant *value, const std::string &subject, Request request) {
  // Logged before the reply goes out, so that the log's line comes before
  // whatever the caller prints of the answer.
  request.answer = faults_.answer(target, value);
  // A held answer is logged again, and its request marked, when it goes or
  // is let go: the record and the log tell a held request from an answered
  // one, and from one that will never be answered.
  std::string sent_line;
  if (request.answer.kind == AnswerKind::kHeld)
    sent_line = subject + " -> " + describe_answer(request.answer, true);
  guint64 serial = record(subject, std::move(request));
  std::function<void(bool)> ending;
  if (!sent_line.empty()) {
    ending = [this, serial, sent_line, subject](bool answered) {
      held_call_ended(serial, answered,
                      answered ? sent_line
                               : subject + " -> let go unanswered, " +
                                     std::to_string(Faults::kMaxHeldCalls) + " calls held");
    };
  }
  faults_.reply(target, std::move(invocation), body, std::move(ending));
  if (faults_[target].kind == FaultKind::kExit)
    leave_bus();
}

void Service::leave_bus() {
  if (exit_fault_leaves_bus_) {
    leaving_ = true;
    g_dbus_connection_close(connection_.get(), nullptr, nullptr, nullptr);
    return;
  }
  std::fflush(stdout);
  _exit(kExitFault);
}

bool Service::activate(guint32 port) {
  active_.insert(port);
  timed_ends_.cancel(port);  // a timed activation becomes one without end
  return true;
}

bool Service::activate_for(guint32 port, guint32 ms) {
  active_.insert(port);
  timed_ends_.set(port, ms);
  return true;
}

bool Service::deactivate(guint32 port) {
  timed_ends_.cancel(port);
  return active_.erase(port) > 0;
}

void Service::end_activation(guint32 port, guint32 ms) {
  active_.erase(port);
  log("port " + std::to_string(port) + ": activation ended after " + std::to_string(ms) + " ms");
}

bool Service::is_active(guint32 port) const { return active_.count(port) > 0; }

void Service::reset() {
  active_.clear();
  timed_ends_.clear();
  count_.store(configured_count_);
  faults_.reset();
  record_ = {};
}

void Service::log(const std::string &line) const {
  if (quiet_)
    return;
  // Marked, to stand out among the lines of a program run under --private;
  // on one line whatever a reply body holds (GVariant's text form, whose
  // escapes are its own, leaves a line separator as it is).
  std::fputs("[simulator] ", stdout);
  std::fputs(escape_text(line.c_str(), Backslashes::kKept).get(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

guint64 Service::record(const std::string &subject, Request request) {
  log(subject + " -> " + describe_answer(request.answer));
  request.serial = ++last_serial_;
  // Kept only for the control interface, the record's one reader.
  if (!control_enabled_)
    return request.serial;
  guint64 serial = request.serial;
  record_.bytes += bytes_of(request);
  record_.requests.push_back(std::move(request));
  while (record_.requests.size() > 1 && (record_.requests.size() > RequestRecord::kMaxRequests ||
                                         record_.bytes > RequestRecord::kMaxBytes)) {
    record_.bytes -= bytes_of(record_.requests.front());
    record_.requests.pop_front();
    ++record_.dropped;
  }
  return serial;
}

void Service::held_call_ended(guint64 serial, bool answered, const std::string &line) {
  log(line);
  // Serials grow from the record's front to its back; the request may have
  // been taken, dropped or reset since.
  auto it = std::lower_bound(
      record_.requests.begin(), record_.requests.end(), serial,
      [](const Request &request, guint64 wanted) { return request.serial < wanted; });
  if (it == record_.requests.end() || it->serial != serial)
    return;
  if (answered) {
    it->answer.kind = AnswerKind::kAnswer;
  } else {
    // As the no-reply fault's: its caller waits out its time-out.
    record_.bytes -= bytes_of(*it);
    it->answer = Answer{AnswerKind::kNoReply, nullptr, 0};
    record_.bytes += bytes_of(*it);
  }
}

}  // namespace vi::sim
