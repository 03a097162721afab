// What every fuzz target checks besides "no crash, no leak": a broken rule
// aborts with the input that broke it, so that libFuzzer keeps it.
#ifndef VIRTUALINPUT_FUZZ_CHECK_H
#define VIRTUALINPUT_FUZZ_CHECK_H

#include <glib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "glib-owners.h"

namespace vi::fuzz {

[[noreturn]] inline void fail(const std::string &input, const char *what, const char *file,
                              int line) {
  OwnedString shown{g_strescape(input.c_str(), nullptr)};
  std::fprintf(stderr, "%s:%d: %s, for \"%s\"\n", file, line, what, shown.get());
  std::abort();
}

// An error that a program would print as one line: set, valid UTF-8, no newline.
inline bool is_one_line(const GError *error) {
  return error && error->message && g_utf8_validate(error->message, -1, nullptr) &&
         !std::strchr(error->message, '\n');
}

}  // namespace vi::fuzz

#define VI_FUZZ_CHECK(condition, input, what) \
  ((condition) ? (void)0 : vi::fuzz::fail((input), (what), __FILE__, __LINE__))

#endif
