/*
 * Prints usage errors in one form, reads integers within a range, and separates a subcommand's
 * options from its positional arguments. parse_subcommand lets GOption take the options it knows,
 * then sorts the rest itself. Problems are printed where they are found, so callers only pass on
 * the status or stop on false.
 */
#include "arguments.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace vi::cli {

namespace {

// "-5" passes; "-x" and a lone "-" do not. Only the first digit is checked, so "-5x" passes too,
// though parse_number would refuse it.
bool is_negative_number(const char *arg) {
  return arg[0] == '-' && g_ascii_isdigit(arg[1]);
}

}  // namespace

int usage_error(const char *format, ...) {
  va_list args;
  va_start(args, format);
  char *message = g_strdup_vprintf(format, args);
  va_end(args);
  std::fprintf(stderr, "virtual-input: %s\n", message);
  g_free(message);
  return kExitUsage;
}

bool parse_number(const char *name, const char *text, gint64 min, gint64 max, gint64 *value) {
  GError *error = nullptr;
  gint64 number = 0;
  // Parsed wide first, so that a number out of range is told from no number.
  if (!g_ascii_string_to_signed(text, 10, G_MININT64, G_MAXINT64, &number, &error) &&
      g_error_matches(error, G_NUMBER_PARSER_ERROR, G_NUMBER_PARSER_ERROR_INVALID)) {
    g_error_free(error);
    usage_error("%s must be a decimal integer, not '%s'", name, text);
    return false;
  }
  // An error left here means that the text overflows 64 bits, so it gets the same range message as
  // a number outside [min, max]. `*value` is untouched on failure.
  if (error || number < min || number > max) {
    g_clear_error(&error);
    usage_error("%s must be from %" G_GINT64_FORMAT " to %" G_GINT64_FORMAT ", not '%s'", name,
                min, max, text);
    return false;
  }
  *value = number;
  return true;
}

int parse_subcommand(std::vector<char *> args, const char *parameters, const char *summary,
                     const GOptionEntry *entries, std::vector<std::string> *positional) {
  std::string name = std::string("virtual-input ") + args[0];
  // GOption shows this name in its help and keeps one that is already set.
  g_set_prgname(name.c_str());
  GOptionContext *context = g_option_context_new(parameters);
  g_option_context_set_summary(context, summary);
  g_option_context_add_main_entries(context, entries, nullptr);
  // Unknown options are left for the check below: GOption would take a
  // negative port number for one.
  g_option_context_set_ignore_unknown_options(context, TRUE);

  int argc = static_cast<int>(args.size());
  args.push_back(nullptr);
  char **argv = args.data();
  GError *error = nullptr;
  // Removes the options it handled from argv and lowers argc; args[0] stays in place.
  bool parsed = g_option_context_parse(context, &argc, &argv, &error);
  g_option_context_free(context);
  if (!parsed) {
    int status = usage_error("%s: %s", args[0], error->message);
    g_error_free(error);
    return status;
  }

  bool options_ended = false;
  for (int i = 1; i < argc; ++i) {
    const char *arg = argv[i];
    // Only the first "--" is dropped; after it, even "-x" is positional.
    if (!options_ended && std::strcmp(arg, "--") == 0) {
      options_ended = true;
    } else if (!options_ended && arg[0] == '-' && arg[1] != '\0' && !is_negative_number(arg)) {
      return usage_error("%s: unknown option '%s'", args[0], arg);
    } else {
      positional->push_back(arg);
    }
  }
  return -1;
}

}  // namespace vi::cli
