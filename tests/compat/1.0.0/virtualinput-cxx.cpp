// Every public member of 1.0.0's C++ interfaces (<virtualinput.hpp>,
// <virtualinput-async.hpp>), each taken with its exact type and called as
// 1.0.0's callers call it. It is only compiled, against the build's headers:
// a member removed, or its signature changed, no longer compiles here.
//
// A pointer to a function or member converts to the type that 1.0.0 gave
// it, so that a member made noexcept since, or given an overload, still
// compiles, as its callers' code still does; one that lost noexcept does not.
#include <virtualinput-async.hpp>
#include <virtualinput.hpp>

#include <cstdint>
#include <exception>
#include <functional>
#include <string_view>
#include <type_traits>

namespace vi = virtual_input;

// Calls.
[[maybe_unused]] bool (*const port_activate)(std::int32_t) = &vi::port_activate;
[[maybe_unused]] bool (*const port_activate_duration)(std::int32_t, std::uint32_t) =
    &vi::port_activate_duration;
[[maybe_unused]] bool (*const port_deactivate)(std::int32_t) = &vi::port_deactivate;
[[maybe_unused]] std::uint32_t (*const number_of_ports)() = &vi::number_of_ports;

// Asynchronous calls.
[[maybe_unused]] void (*const port_activate_async)(std::int32_t,
                                                   std::function<void(vi::Result<bool>)>,
                                                   GCancellable *) = &vi::port_activate_async;
[[maybe_unused]] void (*const port_activate_duration_async)(
    std::int32_t, std::uint32_t, std::function<void(vi::Result<bool>)>, GCancellable *) =
    &vi::port_activate_duration_async;
[[maybe_unused]] void (*const port_deactivate_async)(std::int32_t,
                                                     std::function<void(vi::Result<bool>)>,
                                                     GCancellable *) = &vi::port_deactivate_async;
[[maybe_unused]] void (*const number_of_ports_async)(std::function<void(vi::Result<std::uint32_t>)>,
                                                     GCancellable *) = &vi::number_of_ports_async;

// Error.
static_assert(std::is_base_of_v<std::exception, vi::Error>);
static_assert(std::is_constructible_v<vi::Error, GError *>);
// Copies share the error, so that copying never throws.
static_assert(std::is_nothrow_copy_constructible_v<vi::Error>);
static_assert(std::is_nothrow_copy_assignable_v<vi::Error>);
[[maybe_unused]] const char *(vi::Error::*const error_what)() const noexcept = &vi::Error::what;
[[maybe_unused]] GQuark (vi::Error::*const error_domain)() const noexcept = &vi::Error::domain;
[[maybe_unused]] std::string_view (vi::Error::*const error_domain_name)() const noexcept =
    &vi::Error::domain_name;
[[maybe_unused]] int (vi::Error::*const error_code)() const noexcept = &vi::Error::code;
[[maybe_unused]] bool (vi::Error::*const error_matches)(GQuark, int) const noexcept =
    &vi::Error::matches;
[[maybe_unused]] bool (vi::Error::*const error_is_remote)() const noexcept = &vi::Error::is_remote;
[[maybe_unused]] std::string_view (vi::Error::*const error_remote_name)() const noexcept =
    &vi::Error::remote_name;
[[maybe_unused]] vi::Error::Kind (vi::Error::*const error_kind)() const noexcept =
    &vi::Error::kind;
[[maybe_unused]] const GError *(vi::Error::*const error_get)() const noexcept = &vi::Error::get;

// Error::Kind: a scoped enumeration, each value by its name and number.
static_assert(std::is_enum_v<vi::Error::Kind> && !std::is_convertible_v<vi::Error::Kind, int>);
static_assert(static_cast<int>(vi::Error::Kind::remote) == 0);
static_assert(static_cast<int>(vi::Error::Kind::bad_reply) == 1);
static_assert(static_cast<int>(vi::Error::Kind::timed_out) == 2);
static_assert(static_cast<int>(vi::Error::Kind::bad_port) == 3);
static_assert(static_cast<int>(vi::Error::Kind::no_bus) == 4);

// Result, of each answer that the calls give.
template <typename Answer>
struct HoldsResult {
  using R = vi::Result<Answer>;
  static_assert(std::is_constructible_v<R, Answer>);
  static_assert(std::is_constructible_v<R, vi::Error>);
  static_assert(std::is_copy_constructible_v<R>);
  static constexpr bool (R::*ok)() const noexcept = &R::ok;
  static constexpr Answer (R::*value)() const = &R::value;
  static constexpr const vi::Error *(R::*error)() const noexcept = &R::error;
};
template struct HoldsResult<bool>;
template struct HoldsResult<std::uint32_t>;

// The calls as 1.0.0's callers wrote them: the cancellable left out, a
// lambda for the callback.
[[maybe_unused]] void calls() {
  [[maybe_unused]] bool answer = vi::port_activate(1) && vi::port_activate_duration(1, 500u) &&
                                 vi::port_deactivate(1);
  [[maybe_unused]] std::uint32_t count = vi::number_of_ports();
  vi::port_activate_async(1, [](vi::Result<bool> result) { (void)result.value(); });
  vi::port_activate_duration_async(1, 500u, [](vi::Result<bool> result) { (void)result.ok(); });
  vi::port_deactivate_async(1, [](vi::Result<bool> result) { (void)result.error(); });
  vi::number_of_ports_async([](vi::Result<std::uint32_t> result) { (void)result.value(); },
                            nullptr);
  try {
    (void)vi::number_of_ports();
  } catch (const vi::Error &error) {
    vi::Error copy = error;
    (void)copy.what();
    switch (copy.kind()) {
      case vi::Error::Kind::remote:
      case vi::Error::Kind::bad_reply:
      case vi::Error::Kind::timed_out:
      case vi::Error::Kind::bad_port:
      case vi::Error::Kind::no_bus:
      default:
        break;
    }
  }
  vi::Error made(g_error_new_literal(G_IO_ERROR, G_IO_ERROR_FAILED, "failed"));
  (void)made.matches(G_IO_ERROR, G_IO_ERROR_FAILED);
}
