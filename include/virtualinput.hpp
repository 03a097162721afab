/* libvirtualinput for C++17: each call returns the service's answer and
 * throws virtual_input::Error when it brings no reply.
 *
 * Header-only: the calls are the C functions of <virtualinput.h>, inlined
 * into the application, so the library exports nothing more and is linked
 * as before (pkg-config's virtualinput, CMake's VirtualInput::virtualinput).
 * What the calls share (blocking, errors, threads) is in the reference's
 * overview; the C functions' comments say what each one asks the service.
 *
 * SPDX-License-Identifier: MIT
 */
#ifndef VIRTUALINPUT_HPP
#define VIRTUALINPUT_HPP

#include <gio/gio.h>
#include <virtualinput.h>

#include <cstdint>
#include <exception>
#include <memory>
#include <string_view>

namespace virtual_input {

/* A call that brought no reply. It carries GLib's error as the C function
 * gives it: its domain, code and message, and the D-Bus name of an error
 * that came over the bus. Copies share it, so copying never throws. */
class Error : public std::exception {
 public:
  /* What went wrong, as an application tells failures apart. */
  enum class Kind {
    remote,     /* the service, or the bus daemon for it, answered with an
                   error: remote_name() says which (a port it lacks, the
                   service not running, the service gone during the call) */
    bad_reply,  /* the reply was not of the type the call expects */
    timed_out,  /* no answer within the bus's time-out */
    bad_port,   /* a negative port number, which has no object path:
                   nothing was sent */
    no_bus,     /* the system bus cannot be reached, or it went away */
    cancelled,  /* an asynchronous call's GCancellable was cancelled
                   (<virtualinput-async.hpp>) */
  };

  /* Takes over `error`, which must not be null. */
  explicit Error(GError *error)
      : error_(error, g_error_free),
        remote_name_(g_dbus_error_is_remote_error(error) ? g_dbus_error_get_remote_error(error)
                                                         : nullptr,
                     g_free),
        stripped_(without_remote_name(error), g_error_free) {}

  /* GLib's message, without the "GDBus.Error:NAME: " that GLib puts before
   * the service's own text of a remote error: remote_name() has the name,
   * get() the message as GLib gives it. */
  const char *what() const noexcept override { return stripped_->message; }
  GQuark domain() const noexcept { return error_->domain; }
  /* The domain's name, e.g. "g-io-error-quark". */
  std::string_view domain_name() const noexcept { return g_quark_to_string(error_->domain); }
  int code() const noexcept { return error_->code; }
  bool matches(GQuark domain, int code) const noexcept {
    return g_error_matches(error_.get(), domain, code);
  }

  /* Whether the error came over the bus. One made on this side has no
   * D-Bus name here, although GLib gives one for some of them. */
  bool is_remote() const noexcept { return remote_name_ != nullptr; }
  /* The D-Bus name of an error that came over the bus, such as
   * "org.freedesktop.DBus.Error.UnknownObject"; empty for any other. */
  std::string_view remote_name() const noexcept {
    return remote_name_ ? std::string_view(remote_name_.get()) : std::string_view();
  }

  Kind kind() const noexcept {
    if (is_remote())
      return Kind::remote;
    if (matches(G_DBUS_ERROR, G_DBUS_ERROR_INVALID_SIGNATURE))
      return Kind::bad_reply;
    if (matches(G_IO_ERROR, G_IO_ERROR_TIMED_OUT))
      return Kind::timed_out;
    if (matches(G_IO_ERROR, G_IO_ERROR_INVALID_ARGUMENT))
      return Kind::bad_port;
    if (matches(G_IO_ERROR, G_IO_ERROR_CANCELLED))
      return Kind::cancelled;
    return Kind::no_bus;
  }

  /* The GError itself, for GLib's functions; it remains the exception's. */
  const GError *get() const noexcept { return error_.get(); }

 private:
  static GError *without_remote_name(const GError *error) noexcept {
    GError *copy = g_error_copy(error);
    g_dbus_error_strip_remote_error(copy);
    return copy;
  }

  std::shared_ptr<GError> error_;
  std::shared_ptr<char> remote_name_;
  std::shared_ptr<GError> stripped_;  /* for what() */
};

namespace detail {

/* Makes one C call, which writes its answer into an `Answer`, and returns the
 * answer or throws the call's error. */
template <typename Answer, typename Call>
Answer answer_of(Call call) {
  Answer answer{};
  GError *error = nullptr;
  if (!call(&answer, &error))
    /* The library sets an error whenever no reply came; should a failure
     * ever come without one, it is still thrown as GIO's. */
    throw Error(error != nullptr
                    ? error
                    : g_error_new_literal(G_IO_ERROR, G_IO_ERROR_FAILED, "The call brought no reply"));
  return answer;
}

}  // namespace detail

/* Asks the service to activate `port` until it is deactivated; returns its
 * answer. */
inline bool port_activate(std::int32_t port) {
  return detail::answer_of<gboolean>([port](gboolean *answer, GError **error) {
    return virtual_input_port_activate(port, answer, error);
  }) != FALSE;
}

/* Asks the service to activate `port` for `duration` (the service counts it
 * in milliseconds) and to end the activation by itself; returns its answer. */
inline bool port_activate_duration(std::int32_t port, std::uint32_t duration) {
  return detail::answer_of<gboolean>([port, duration](gboolean *answer, GError **error) {
    return virtual_input_port_activate_duration(port, duration, answer, error);
  }) != FALSE;
}

/* Asks the service to deactivate `port`; returns its answer, false when the
 * port was not active. */
inline bool port_deactivate(std::int32_t port) {
  return detail::answer_of<gboolean>([port](gboolean *answer, GError **error) {
    return virtual_input_port_deactivate(port, answer, error);
  }) != FALSE;
}

/* How many ports the service offers, fresh from the service. */
[[nodiscard]] inline std::uint32_t number_of_ports() {
  return detail::answer_of<guint32>(
      [](guint32 *count, GError **error) { return virtual_input_number_of_ports(count, error); });
}

}  // namespace virtual_input

#endif /* VIRTUALINPUT_HPP */
