// Calls each of the library's functions through the header-only C++
// interface, as an application on the booted system does, and checks every
// answer and the error for a port that the service does not have; exits 0
// when all are right. It leaves the service's ports as it found them.
#include <cstdio>
#include <virtualinput.hpp>

int main() {
  int wrong = 0;
  auto check = [&wrong](bool right, const char *what) {
    std::printf("%s%s\n", what, right ? "" : ", which is wrong");
    wrong += !right;
  };
  try {
    const std::uint32_t count = virtual_input::number_of_ports();
    std::printf("number_of_ports: %u\n", count);
    if (count == 0)
      return 1;
    const auto port = static_cast<std::int32_t>(count - 1);
    check(virtual_input::port_activate(port), "port_activate: true");
    check(virtual_input::port_deactivate(port), "port_deactivate: true");
    check(!virtual_input::port_deactivate(port), "port_deactivate: false");
    check(virtual_input::port_activate_duration(port, 60000), "port_activate_duration: true");
    check(virtual_input::port_deactivate(port), "port_deactivate: true");
    try {
      (void)virtual_input::port_activate(static_cast<std::int32_t>(count));
      check(false, "port_activate (count): no error");
    } catch (const virtual_input::Error &e) {
      check(e.remote_name() == "org.freedesktop.DBus.Error.UnknownObject",
            "port_activate (count): org.freedesktop.DBus.Error.UnknownObject");
    }
  } catch (const virtual_input::Error &e) {
    std::printf("a call failed: %s\n", e.what());
    return 1;
  }
  return wrong ? 1 : 0;
}
