/*
 * Reads the benchmarks' options and numbers through GLib, and sends every failure through
 * usage_error, which prints one line under the program's name.
 */
#include "bench-options.h"

#include <clocale>
#include <cstdarg>

#include "glib-owners.h"
#include "messages.h"
#include "parse-number.h"

namespace vi::bench {

bool parse_options(const char *program, const char *parameters, const char *summary,
                   const GOptionEntry *entries, bool pass_unknown, int *argc, char ***argv) {
  // The locale and the name come first because parsing can already fail, and usage_error prints
  // both translated text and g_get_prgname().
  std::setlocale(LC_ALL, "");
  g_set_prgname(program);
  OwnedOptionContext context{g_option_context_new(parameters)};
  g_option_context_set_summary(context.get(), summary);
  g_option_context_add_main_entries(context.get(), entries, nullptr);
  g_option_context_set_ignore_unknown_options(context.get(), pass_unknown);
  ErrorSlot error;
  if (g_option_context_parse(context.get(), argc, argv, error.out()))
    return true;
  usage_error("%s", error.get()->message);
  return false;
}

bool parse_count(const char *name, const char *text, gint64 min, gint64 max, gint64 *value) {
  ErrorSlot error;
  if (parse_number(name, text, min, max, value, error.out()))
    return true;
  // The message goes in as an argument, since it may quote user text in which a percent sign would
  // be read as a format.
  usage_error("%s", error.get()->message);
  return false;
}

int usage_error(const char *format, ...) {
  va_list args;
  va_start(args, format);
  OwnedString message{g_strdup_vprintf(format, args)};
  va_end(args);
  print_error("%s (see '%s --help')", message.get(), g_get_prgname());
  return kExitUsage;
}

}  // namespace vi::bench
