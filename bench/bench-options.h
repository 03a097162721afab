// The benchmarks' command lines, read as the tools read theirs: GOption for
// the options, the tools' rule for every number, and a usage error said as
// the tools say one (the program's name, one line on standard error, in the
// user's locale), with exit status 2.
#ifndef VIRTUALINPUT_BENCH_OPTIONS_H
#define VIRTUALINPUT_BENCH_OPTIONS_H

#include <glib.h>

namespace vi::bench {

constexpr int kExitUsage = 2;

// Sets the locale and the program's name, then takes the options of
// `entries` (and --help) out of `argv`. Options it does not know are usage
// errors, or with `pass_unknown` stay in `argv` for a parser of their own.
// False once it has printed a usage error.
bool parse_options(const char *program, const char *parameters, const char *summary,
                   const GOptionEntry *entries, bool pass_unknown, int *argc, char ***argv);

// Reads all of `text` as a whole number from `min` to `max` into `value`;
// `name` says in the error what the number is. False once it has printed a
// usage error.
bool parse_count(const char *name, const char *text, gint64 min, gint64 max, gint64 *value);

// Prints a usage error and returns kExitUsage.
int usage_error(const char *format, ...) G_GNUC_PRINTF(1, 2);

}  // namespace vi::bench

#endif
