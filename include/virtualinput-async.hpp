/* libvirtualinput-async for C++17: each asynchronous call hands its
 * callback a virtual_input::Result, which holds the service's answer or the
 * virtual_input::Error that the synchronous call would have thrown.
 *
 * Header-only over the C functions of <virtualinput-async.h>: link the
 * companion library (pkg-config's virtualinput-async, CMake's
 * VirtualInput::virtualinput-async). The callback runs once, in the main
 * context that was thread-default for the caller when it made the call, as
 * in C; it must not throw, since it is called from GLib's C code (an
 * exception that leaves it ends the program). An empty callback (nullptr,
 * an empty std::function) is taken as C takes a NULL callback: the call is
 * made and its answer dropped. A cancelled call's Error is of
 * Error::Kind::cancelled. What the calls share is in the reference's page
 * "Calling from a main loop".
 *
 * SPDX-License-Identifier: MIT
 */
#ifndef VIRTUALINPUT_ASYNC_HPP
#define VIRTUALINPUT_ASYNC_HPP

#include <virtualinput-async.h>
#include <virtualinput.hpp>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

namespace virtual_input {

/* What one asynchronous call brought: the answer, or the error. */
template <typename Answer>
class Result {
 public:
  explicit Result(Answer answer) : answer_(answer) {}
  explicit Result(Error error) : error_(std::move(error)) {}

  bool ok() const noexcept { return answer_.has_value(); }
  /* The answer; throws the call's Error when there is none. */
  Answer value() const {
    if (!answer_)
      throw *error_;
    return *answer_;
  }
  /* The call's error, or null when the service answered. */
  const Error *error() const noexcept { return error_ ? &*error_ : nullptr; }

 private:
  std::optional<Answer> answer_;
  std::optional<Error> error_;
};

namespace detail {

/* The callback, kept until the C call's callback hands it its Result. */
template <typename Answer, typename CAnswer>
struct PendingCall {
  std::function<void(Result<Answer>)> callback;
  gboolean (*finish)(GAsyncResult *, CAnswer *, GError **);

  static void done(GObject *, GAsyncResult *result, gpointer data) noexcept {
    std::unique_ptr<PendingCall> call(static_cast<PendingCall *>(data));
    CAnswer answer{};
    GError *error = nullptr;
    if (call->finish(result, &answer, &error))
      call->callback(Result<Answer>(static_cast<Answer>(answer)));
    else
      call->callback(Result<Answer>(
          Error(error != nullptr ? error
                                 : g_error_new_literal(G_IO_ERROR, G_IO_ERROR_FAILED,
                                                       "The call brought no reply"))));
  }
};

template <typename Answer, typename CAnswer, typename Start>
void start(Start start_call, gboolean (*finish)(GAsyncResult *, CAnswer *, GError **),
           std::function<void(Result<Answer>)> callback) {
  using Call = PendingCall<Answer, CAnswer>;
  if (!callback) {
    /* As C's NULL callback: nobody wants the answer. */
    start_call(nullptr, nullptr);
    return;
  }
  auto *call = new Call{std::move(callback), finish};
  start_call(&Call::done, static_cast<gpointer>(call));
}

}  // namespace detail

/* Asks the service to activate `port` until it is deactivated; `callback`
 * gets its answer. `cancellable` (may be null) ends the call with
 * G_IO_ERROR_CANCELLED. */
inline void port_activate_async(std::int32_t port, std::function<void(Result<bool>)> callback,
                                GCancellable *cancellable = nullptr) {
  detail::start<bool, gboolean>(
      [&](GAsyncReadyCallback done, gpointer data) {
        virtual_input_port_activate_async(port, cancellable, done, data);
      },
      virtual_input_port_activate_finish, std::move(callback));
}

/* Asks the service to activate `port` for `duration` (the service counts it
 * in milliseconds); `callback` gets its answer. */
inline void port_activate_duration_async(std::int32_t port, std::uint32_t duration,
                                         std::function<void(Result<bool>)> callback,
                                         GCancellable *cancellable = nullptr) {
  detail::start<bool, gboolean>(
      [&](GAsyncReadyCallback done, gpointer data) {
        virtual_input_port_activate_duration_async(port, duration, cancellable, done, data);
      },
      virtual_input_port_activate_duration_finish, std::move(callback));
}

/* Asks the service to deactivate `port`; `callback` gets its answer, false
 * when the port was not active. */
inline void port_deactivate_async(std::int32_t port, std::function<void(Result<bool>)> callback,
                                  GCancellable *cancellable = nullptr) {
  detail::start<bool, gboolean>(
      [&](GAsyncReadyCallback done, gpointer data) {
        virtual_input_port_deactivate_async(port, cancellable, done, data);
      },
      virtual_input_port_deactivate_finish, std::move(callback));
}

/* How many ports the service offers; `callback` gets the count. */
inline void number_of_ports_async(std::function<void(Result<std::uint32_t>)> callback,
                                  GCancellable *cancellable = nullptr) {
  detail::start<std::uint32_t, guint32>(
      [&](GAsyncReadyCallback done, gpointer data) {
        virtual_input_number_of_ports_async(cancellable, done, data);
      },
      virtual_input_number_of_ports_finish, std::move(callback));
}

}  // namespace virtual_input

#endif /* VIRTUALINPUT_ASYNC_HPP */
