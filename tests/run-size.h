// How much a long test does: its full number of calls, replies or requests,
// or, for a slow run such as valgrind's or qemu's, the smaller number that
// the run's preset sets in an environment variable. A value that is not a
// number from 1 to the full one fails the test: a run that quietly made no
// call at all would pass every check.
#ifndef VIRTUALINPUT_TESTS_RUN_SIZE_H
#define VIRTUALINPUT_TESTS_RUN_SIZE_H

#include <glib.h>
#include <gtest/gtest.h>

namespace vi::test {

inline int run_size(const char *variable, int full) {
  const char *text = g_getenv(variable);
  if (!text)
    return full;
  guint64 value = 0;
  if (!g_ascii_string_to_unsigned(text, 10, 1, static_cast<guint64>(full), &value, nullptr)) {
    ADD_FAILURE() << variable << "=" << text << " is not a number from 1 to " << full;
    return full;
  }
  return static_cast<int>(value);
}

}  // namespace vi::test

#endif
