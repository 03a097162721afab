#include "command-line.h"

#include <cstring>

#include "messages.h"
#include "option-reader.h"
#include "parse-number.h"

namespace vi::cli {

namespace {

constexpr guint32 kMaxTimeoutSeconds = 86400;

// The command line's arguments sorted into options, with their values, and
// operands, before anything in them is read as a number.
struct SortedArguments {
  // Both arrays are indexed by an option's row in kOptions, which is also what kBatch, kTimeout
  // and the like count.
  bool given[kOptionCount] = {};
  const char *value[kOptionCount] = {};
  // The command, its argument, and the first one too many, if any.
  const char *operands[3] = {};
  // Counts the operands that found no room too, so it can exceed the array's size.
  int operand_count = 0;
};

// "-5" is more likely a negative PORT than an option.
const char *hint_for_unknown(const char *argument) {
  // For "-5" the digits end at the terminator, so the hint is given; "-5x" stops at the x, and a
  // lone "-" fails the first test.
  bool minus_and_digits =
      argument[1] != '\0' && argument[1 + std::strspn(argument + 1, "0123456789")] == '\0';
  return minus_and_digits ? "a PORT is never negative" : nullptr;
}

constexpr OptionTable kOptionTable = {kOptions, kOptionCount, Operands::kInOrder,
                                      hint_for_unknown};

// Keeps the pointer, not a copy: the argument's text must outlive what is read from it.
void take_option(void *context, int option, const char *value) {
  auto *arguments = static_cast<SortedArguments *>(context);
  arguments->given[option] = true;
  arguments->value[option] = value;
}

void take_operand(void *context, const char *argument) {
  auto *arguments = static_cast<SortedArguments *>(context);
  // "activate 1 2 3" stores three operands and counts four, which is enough for read_port() to
  // name "2" as the first one too many.
  if (arguments->operand_count < static_cast<int>(G_N_ELEMENTS(arguments->operands)))
    arguments->operands[arguments->operand_count] = argument;
  ++arguments->operand_count;
}

bool sort_arguments(int argc, char *const *argv, SortedArguments *arguments, GError **error) {
  return read_options(kOptionTable, argc, argv, {arguments, take_option, take_operand}, error);
}

bool read_port(const char *command, const SortedArguments &arguments, gint32 *port,
               GError **error) {
  if (arguments.operand_count < 2)
    return set_usage_error(error, "%s: missing PORT", command);
  // The bounds given to parse_number() are what lets the cast to gint32 below keep the value. A
  // bad PORT is reported before a surplus argument, and `port` is written only once both checks
  // have passed.
  gint64 value = 0;
  if (!parse_number("PORT", arguments.operands[1], 0, G_MAXINT32, &value, error))
    return false;
  if (arguments.operand_count > 2)
    return set_usage_error(error, "%s: unexpected argument %s", command,
                           quote_argument(arguments.operands[2]).get());
  *port = static_cast<gint32>(value);
  return true;
}

// The commands that take `option`: "activate", "activate or deactivate".
OwnedString commands_taking(int option) {
  OwnedGString names{g_string_new(nullptr)};
  for (const auto &known : kCommands) {
    if (stands_at(kOptions[option], after(known.command)))
      g_string_append_printf(names.get(), "%s%s", names->len > 0 ? " or " : "", known.name);
  }
  return OwnedString{g_string_free(names.release(), FALSE)};
}

// The command and its PORT and options.
bool read_command(const SortedArguments &arguments, CommandLine *command_line, GError **error) {
  const char *command = arguments.operands[0];
  for (int option = 0; option < kOptionCount; ++option) {
    if (arguments.given[option] && !takes_option(command_line->command, option))
      return set_usage_error(error, "%s: unknown option --%s (only %s has it)", command,
                             kOptions[option].long_name, commands_taking(option).get());
  }
  if (!find_command(command_line->command)->takes_port) {
    if (arguments.operand_count > 1)
      return set_usage_error(error, "%s: unexpected argument %s", command,
                             quote_argument(arguments.operands[1]).get());
    return true;
  }
  if (!read_port(command, arguments, &command_line->port, error))
    return false;
  if (arguments.given[kDuration]) {
    gint64 duration = 0;
    if (!parse_number("MS", arguments.value[kDuration], 0, G_MAXUINT32, &duration, error))
      return false;
    command_line->timed = true;
    command_line->duration_ms = static_cast<guint32>(duration);
  }
  return true;
}

bool find_command_of(const SortedArguments &arguments, CommandLine *command_line,
                     GError **error) {
  const char *command = arguments.operand_count > 0 ? arguments.operands[0] : nullptr;
  const CommandRow *row = command ? find_command(command) : nullptr;
  if (row)
    command_line->command = row->command;
  else if (command)
    return set_usage_error(error, "unknown command %s (see 'virtual-input --help')",
                           quote_argument(command).get());
  return true;
}

// With neither option `output` keeps the value it came with.
bool read_output(const SortedArguments &arguments, CommandLine *command_line, GError **error) {
  if (arguments.given[kJson] && arguments.given[kQuiet])
    return set_usage_error(error, "options --json and --quiet do not go together");
  if (arguments.given[kJson])
    command_line->output = Output::kJson;
  else if (arguments.given[kQuiet])
    command_line->output = Output::kQuiet;
  return true;
}

// With --batch the commands are in the file, not on the command line.
bool read_batch_options(const SortedArguments &arguments, CommandLine *command_line,
                        GError **error) {
  if (arguments.operand_count > 0)
    return set_usage_error(error, "unexpected argument %s: with --batch the commands are in FILE",
                           quote_argument(arguments.operands[0]).get());
  for (int option = 0; option < kOptionCount; ++option) {
    if (arguments.given[option] && !stands_at(kOptions[option], kBeforeCommand))
      return set_usage_error(error, "option --%s belongs to a command in FILE, not to --batch",
                             kOptions[option].long_name);
  }
  command_line->batch = arguments.value[kBatch];
  command_line->keep_going = arguments.given[kKeepGoing];
  return true;
}

// --complete's words, all that follows "--", and the --timeout for the
// ports' count.
bool read_words(int argc, char *const *argv, const SortedArguments &arguments,
                CommandLine *command_line, GError **error) {
  command_line->complete = true;
  if (arguments.given[kTimeout] &&
      !parse_seconds(arguments.value[kTimeout], &command_line->timeout_ms, error))
    return false;
  if (arguments.operand_count == 0)
    return true;
  int first = argc - arguments.operand_count;
  if (first < 2 || std::strcmp(argv[first - 1], "--") != 0 ||
      argv[first] != arguments.operands[0])
    return set_usage_error(error, "option --complete takes the words to complete after '--'");
  command_line->words = argv + first;
  command_line->word_count = arguments.operand_count;
  return true;
}

}  // namespace

// Counts in whole milliseconds, without floating point, so nothing is rounded and the decimal
// point is "." in every locale: "2.5" gives 2 * 1000 + 5 * 100 = 2500.
bool parse_seconds(const char *text, guint32 *milliseconds, GError **error) {
  constexpr char kDigits[] = "0123456789";
  size_t whole_digits = std::strspn(text, kDigits);
  const char *point = text + whole_digits;
  size_t decimals = *point == '.' ? std::strspn(point + 1, kDigits) : 0;
  // For "5." there are no decimals, so `end` stays on the point and the text is refused; ".5" is
  // refused for want of a whole digit.
  const char *end = decimals > 0 ? point + 1 + decimals : point;
  if (whole_digits == 0 || *end != '\0')
    return set_usage_error(error, "SECONDS must be a number of seconds such as 5 or 0.25, not %s",
                           quote_argument(text).get());
  if (decimals > 3)
    return set_usage_error(error, "SECONDS has at most three decimals, not %s",
                           quote_argument(text).get());
  // Held at 86401, so that no number of digits can overflow it, while the total still fails the
  // range check: "100000" ends as 86401, or 86401000 ms.
  guint64 whole = 0;
  for (const char *p = text; p < point; ++p)  // stops growing once out of range
    whole = MIN(whole * 10 + (*p - '0'), guint64{kMaxTimeoutSeconds} + 1);
  guint64 total = whole * 1000;
  // Decimals not given count as zeros, and are not read from the text: "0.25" adds 200, 50 and 0.
  for (size_t d = 0, scale = 100; d < 3; ++d, scale /= 10)
    total += d < decimals ? (point[1 + d] - '0') * scale : 0;
  // Checks the total, not the whole part, so that "86400.001" is refused as well.
  if (total > guint64{kMaxTimeoutSeconds} * 1000)
    return set_usage_error(error, "SECONDS must be from 0 to %u, not %s", kMaxTimeoutSeconds,
                           quote_argument(text).get());
  *milliseconds = static_cast<guint32>(total);
  return true;
}

OwnedString format_seconds(guint32 milliseconds) {
  if (milliseconds % 1000 == 0)
    return OwnedString{g_strdup_printf("%u", milliseconds / 1000)};
  // Padded to three digits to keep leading zeros: 50 ms becomes "0.050", then "0.05". The decimals
  // are not all zeros in this branch, so the trimming stops before it reaches the point.
  char *text = g_strdup_printf("%u.%03u", milliseconds / 1000, milliseconds % 1000);
  for (char *last = text + std::strlen(text) - 1; *last == '0'; --last)  // 2.500 -> 2.5
    *last = '\0';
  return OwnedString{text};
}

const CommandRow *find_command(const char *name) {
  for (const CommandRow &row : kCommands) {
    if (std::strcmp(name, row.name) == 0)
      return &row;
  }
  return nullptr;
}

bool takes_option(Command command, int option) {
  return stands_at(kOptions[option], kBeforeCommand) ||
         (command != Command::kNone && stands_at(kOptions[option], after(command)));
}

const CommandRow *find_command(Command command) {
  for (const CommandRow &row : kCommands) {
    if (row.command == command)
      return &row;
  }
  return nullptr;
}

const char *command_name(Command command) {
  const CommandRow *row = find_command(command);
  return row ? row->name : "";
}

bool parse_command_line(int argc, char *const *argv, CommandLine *command_line, GError **error) {
  SortedArguments arguments;
  if (!sort_arguments(argc, argv, &arguments, error))
    return false;
  if (arguments.given[kComplete])
    return read_words(argc, argv, arguments, command_line, error);
  if (!find_command_of(arguments, command_line, error))
    return false;
  command_line->help = arguments.given[kHelp];
  command_line->version = arguments.given[kVersion];
  if (command_line->help || command_line->version)
    return true;
  if (arguments.given[kTimeout] &&
      !parse_seconds(arguments.value[kTimeout], &command_line->timeout_ms, error))
    return false;
  if (!read_output(arguments, command_line, error))
    return false;
  if (arguments.given[kBatch])
    return read_batch_options(arguments, command_line, error);
  if (arguments.given[kKeepGoing])
    return set_usage_error(error, "option --keep-going goes with --batch");
  if (arguments.operand_count == 0)
    return set_usage_error(error, "missing command (see 'virtual-input --help')");
  return read_command(arguments, command_line, error);
}

bool parse_batch_line(int argc, char *const *argv, CommandLine *command_line, GError **error) {
  SortedArguments arguments;
  if (!sort_arguments(argc, argv, &arguments, error))
    return false;
  for (int option = 0; option < kOptionCount; ++option) {
    if (arguments.given[option] && stands_at(kOptions[option], kBeforeCommand))
      return set_usage_error(error, "option --%s belongs on the command line, not in a batch",
                             kOptions[option].long_name);
  }
  if (arguments.operand_count == 0)
    return set_usage_error(error, "missing command");
  return find_command_of(arguments, command_line, error) &&
         read_command(arguments, command_line, error);
}

}  // namespace vi::cli
