// The C++ header on its own: it compiles warning-free, and what cannot fail
// is declared not to throw.
#include <virtualinput.hpp>

#include <cstdint>
#include <exception>
#include <string_view>
#include <type_traits>

using virtual_input::Error;

static_assert(std::is_base_of_v<std::exception, Error>);
// An exception's copy must not throw while it is being thrown.
static_assert(std::is_nothrow_copy_constructible_v<Error>);
static_assert(std::is_nothrow_move_constructible_v<Error>);
static_assert(noexcept(std::declval<const Error &>().what()));
static_assert(noexcept(std::declval<const Error &>().domain()));
static_assert(noexcept(std::declval<const Error &>().domain_name()));
static_assert(noexcept(std::declval<const Error &>().code()));
static_assert(noexcept(std::declval<const Error &>().matches(0, 0)));
static_assert(noexcept(std::declval<const Error &>().is_remote()));
static_assert(noexcept(std::declval<const Error &>().remote_name()));
static_assert(noexcept(std::declval<const Error &>().kind()));
static_assert(noexcept(std::declval<const Error &>().get()));

// The calls answer with C++ types, and may throw.
static_assert(std::is_same_v<decltype(virtual_input::port_activate(0)), bool>);
static_assert(std::is_same_v<decltype(virtual_input::port_activate_duration(0, 0)), bool>);
static_assert(std::is_same_v<decltype(virtual_input::port_deactivate(0)), bool>);
static_assert(std::is_same_v<decltype(virtual_input::number_of_ports()), std::uint32_t>);
static_assert(!noexcept(virtual_input::port_activate(0)));
static_assert(!noexcept(virtual_input::number_of_ports()));
