// The library's four functions behind one signature, for tables of cases.
#ifndef VIRTUALINPUT_TESTS_LIBRARY_CALLS_H
#define VIRTUALINPUT_TESTS_LIBRARY_CALLS_H

#include <gio/gio.h>
#include <gtest/gtest.h>
#include <virtualinput.h>

#include <ostream>
#include <string>

#include "glib-owners.h"

namespace vi::test {

// What an out-location holds when the library has not written it.
constexpr guint32 kUntouched = 0xDEADBEEF;
// The duration the table's timed activation asks for.
constexpr guint32 kTableDuration = 60000;

struct Function {
  const char *name;
  const char *method;  // as the service sees it
  bool is_count;
  // Calls the function for `port` (the count has none); `out` receives the
  // answer or the count, and may be null.
  gboolean (*call)(gint32 port, guint32 *out, GError **error);
};

inline gboolean call_activate(gint32 port, guint32 *out, GError **error) {
  gboolean answer = static_cast<gboolean>(kUntouched);
  gboolean ok = virtual_input_port_activate(port, out ? &answer : nullptr, error);
  if (out)
    *out = static_cast<guint32>(answer);
  return ok;
}

inline gboolean call_activate_duration(gint32 port, guint32 *out, GError **error) {
  gboolean answer = static_cast<gboolean>(kUntouched);
  gboolean ok =
      virtual_input_port_activate_duration(port, kTableDuration, out ? &answer : nullptr, error);
  if (out)
    *out = static_cast<guint32>(answer);
  return ok;
}

inline gboolean call_deactivate(gint32 port, guint32 *out, GError **error) {
  gboolean answer = static_cast<gboolean>(kUntouched);
  gboolean ok = virtual_input_port_deactivate(port, out ? &answer : nullptr, error);
  if (out)
    *out = static_cast<guint32>(answer);
  return ok;
}

inline gboolean call_count(gint32, guint32 *out, GError **error) {
  guint32 count = kUntouched;
  gboolean ok = virtual_input_number_of_ports(out ? &count : nullptr, error);
  if (out)
    *out = count;
  return ok;
}

inline const Function kPortFunctions[] = {
    {"activate", "Activate", false, call_activate},
    {"activate_duration", "ActivateWithDuration", false, call_activate_duration},
    {"deactivate", "Deactivate", false, call_deactivate},
};

inline const Function kAllFunctions[] = {
    kPortFunctions[0],
    kPortFunctions[1],
    kPortFunctions[2],
    {"number_of_ports", "Get", true, call_count},
};

// Calls `function` for `port` and checks that it failed as every failure
// must: FALSE, the out-location untouched, an error of `domain` and `code`.
// Returns the error, for checks of its own.
inline OwnedError expect_call_fails(const Function &function, gint32 port, GQuark domain,
                                    int code) {
  guint32 out = kUntouched;
  GError *error = nullptr;
  EXPECT_FALSE(function.call(port, &out, &error)) << function.name << " succeeded";
  EXPECT_EQ(out, kUntouched) << function.name << " wrote its out-location";
  EXPECT_TRUE(g_error_matches(error, domain, code))
      << function.name << ": "
      << (error ? std::string(g_quark_to_string(error->domain)) + " " +
                      std::to_string(error->code) + ": " + error->message
                : std::string("no error"));
  return OwnedError{error};
}

inline std::ostream &operator<<(std::ostream &out, const Function &function) {
  return out << function.name;
}

// A parameterised case's name: its table entry's.
template <typename Case>
std::string case_name(const ::testing::TestParamInfo<Case> &info) {
  return info.param.name;
}
inline constexpr auto function_name = case_name<Function>;

}  // namespace vi::test

#endif
