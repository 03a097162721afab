#include "option-reader.h"

#include <getopt.h>

#include <cstdarg>
#include <cstring>

#include "glib-owners.h"
#include "messages.h"

namespace vi {

namespace {

// getopt_long's code for an option without a short name: above every byte.
constexpr int kLongOnly = 0x100;

// The option that getopt_long's code `code` stands for, or -1.
int option_of(const OptionTable &table, int code) {
  if (code >= kLongOnly && code < kLongOnly + table.count)
    return code - kLongOnly;
  for (int option = 0; option < table.count; ++option) {
    if (table.options[option].short_name != 0 && table.options[option].short_name == code)
      return option;
  }
  return -1;
}

// Whether a "--name" or "--name=VALUE" argument names `option` in full.
// getopt_long takes any unambiguous beginning of a name as the name; the
// programs do not (see the tool's man page: a script that says --dur would
// break on the day another option begins with "dur").
bool written_in_full(const OptionTable &table, const char *argument, int option) {
  const char *name = table.options[option].long_name;
  size_t length = std::strlen(name);
  return std::strncmp(argument + 2, name, length) == 0 &&
         (argument[2 + length] == '\0' || argument[2 + length] == '=');
}

// The long option whose name `argument` ("--dur=5") begins, if only one.
int shortened_option(const OptionTable &table, const char *argument) {
  size_t length = std::strcspn(argument + 2, "=");
  int found = -1;
  for (int option = 0; option < table.count; ++option) {
    if (length > 0 && std::strncmp(table.options[option].long_name, argument + 2, length) == 0) {
      if (found >= 0)
        return -1;
      found = option;
    }
  }
  return found;
}

// "--dur=5", which getopt_long took for the one option that it begins.
bool not_in_full(const OptionTable &table, const char *argument, int option, GError **error) {
  return set_usage_error(error, "unknown option %s (long options are written in full: --%s)",
                         quote_argument(argument).get(), table.options[option].long_name);
}

// getopt_long's '?': `argument` is the one it stopped in.
bool unknown_option(const OptionTable &table, const char *argument, GError **error) {
  if (std::strncmp(argument, "--", 2) == 0) {
    int option = option_of(table, optopt);
    if (option >= 0 && written_in_full(table, argument, option))
      return set_usage_error(error, "option --%s takes no value", table.options[option].long_name);
    option = shortened_option(table, argument);
    if (option >= 0)
      return not_in_full(table, argument, option, error);
    return set_usage_error(error, "unknown option %s", quote_argument(argument).get());
  }
  if (const char *hint = table.hint_for_unknown ? table.hint_for_unknown(argument) : nullptr)
    return set_usage_error(error, "unknown option %s (%s)", quote_argument(argument).get(), hint);
  const char single[] = {'-', static_cast<char>(optopt), '\0'};
  if (argument[2] == '\0')
    return set_usage_error(error, "unknown option %s", quote_argument(single).get());
  return set_usage_error(error, "unknown option %s in %s", quote_argument(single).get(),
                         quote_argument(argument).get());
}

}  // namespace

bool read_options(const OptionTable &table, int argc, char *const *argv, const OptionSink &sink,
                  GError **error) {
  OwnedBlock<option> long_options{g_new0(option, table.count + 1)};
  // The leading "-" hands over operands in order (nothing is permuted, and
  // "--" ends the options whatever POSIXLY_CORRECT says); "+" ends them at
  // the first operand. The ":" reports a missing value apart from an unknown
  // option, and keeps getopt from printing.
  OwnedBlock<char> short_options{g_new0(char, 2 + 2 * table.count + 1)};
  char *next = short_options.get();
  *next++ = table.operands == Operands::kInOrder ? '-' : '+';
  *next++ = ':';
  for (int i = 0; i < table.count; ++i) {
    const OptionRow &syntax = table.options[i];
    long_options[i] = {syntax.long_name, syntax.value_name ? required_argument : no_argument,
                       nullptr, syntax.short_name ? syntax.short_name : kLongOnly + i};
    if (syntax.short_name) {
      *next++ = syntax.short_name;
      if (syntax.value_name)
        *next++ = ':';
    }
  }
  OwnedBlock<bool> given{g_new0(bool, table.count)};
  optind = 0;  // 0, not 1: glibc starts afresh, also within a group such as "-hd5"
  opterr = 0;
  for (;;) {
    // The argument that getopt_long reads now: it takes the options of a
    // group from one argument, and moves on only after the last.
    int current = optind > 0 ? optind : 1;
    int code = getopt_long(argc, argv, short_options.get(), long_options.get(), nullptr);
    if (code == -1)
      break;
    const char *argument = argv[current];
    if (code == 1) {
      sink.take_operand(sink.context, optarg);
      continue;
    }
    if (code == '?')
      return unknown_option(table, argument, error);
    int option = option_of(table, code == ':' ? optopt : code);
    if (std::strncmp(argument, "--", 2) == 0 && !written_in_full(table, argument, option))
      return not_in_full(table, argument, option, error);
    const OptionRow &syntax = table.options[option];
    if (code == ':')
      return set_usage_error(error, "option --%s needs a value (%s)", syntax.long_name,
                             syntax.value_name);
    if (given[option] && !syntax.repeatable)
      return set_usage_error(error, "option --%s given twice", syntax.long_name);
    given[option] = true;
    sink.take_option(sink.context, option, optarg);
  }
  for (int i = optind; i < argc; ++i)  // after "--", or from the first operand on
    sink.take_operand(sink.context, argv[i]);
  return true;
}

void append_option_help(GString *text, const OptionRow *options, int count, Places place,
                        int column) {
  for (int option = 0; option < count; ++option) {
    const OptionRow &row = options[option];
    if (!row.help || !stands_at(row, place))
      continue;
    gsize start = text->len;
    g_string_append(text, "  ");
    if (row.short_name)
      g_string_append_printf(text, "-%c, ", row.short_name);
    g_string_append_printf(text, "--%s", row.long_name);
    if (row.value_name)
      g_string_append_printf(text, "=%s", row.value_name);
    int width = static_cast<int>(text->len - start);
    g_string_append_printf(text, "%*s", MAX(column - width, 2), "");
    for (const char *line = row.help; *line != '\0';) {
      const char *end = std::strchr(line, '\n');
      if (line != row.help)
        g_string_append_printf(text, "%*s", column, "");
      g_string_append_len(text, line, end ? end - line : -1);
      g_string_append_c(text, '\n');
      line = end ? end + 1 : line + std::strlen(line);
    }
  }
}

bool set_usage_error(GError **error, const char *format, ...) {
  va_list args;
  va_start(args, format);
  OwnedString message{g_strdup_vprintf(format, args)};
  va_end(args);
  g_set_error_literal(error, G_OPTION_ERROR, G_OPTION_ERROR_FAILED, message.get());
  return false;
}

}  // namespace vi
