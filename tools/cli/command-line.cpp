#include "command-line.h"

#include <cstdarg>
#include <cstring>

#include "parse-number.h"
#include "messages.h"

namespace vi::cli {

namespace {

enum Option { kHelp, kVersion, kDuration, kTimeout, kBatch, kKeepGoing, kOptionCount };

struct OptionSpec {
  const char *long_name;
  char short_name;         // 0: none
  const char *value_name;  // nullptr: the option takes no value
};

constexpr OptionSpec kOptions[kOptionCount] = {
    {"help", 'h', nullptr},
    {"version", 0, nullptr},
    {"duration", 'd', "MS"},
    {"timeout", 0, "SECONDS"},
    {"batch", 0, "FILE"},
    {"keep-going", 0, nullptr},
};

// What only the command line may say: a batch's line is one command.
constexpr Option kRunOptions[] = {kHelp, kVersion, kTimeout, kBatch, kKeepGoing};

constexpr guint32 kMaxTimeoutSeconds = 86400;

// The command line taken apart, before anything in it is read as a number.
struct Words {
  bool given[kOptionCount] = {};
  const char *value[kOptionCount] = {};
  // The command, its argument, and the first one too many, if any.
  const char *operands[3] = {};
  int operand_count = 0;
};

bool fail(GError **error, const char *format, ...) G_GNUC_PRINTF(2, 3);

bool fail(GError **error, const char *format, ...) {
  va_list args;
  va_start(args, format);
  OwnedString message{g_strdup_vprintf(format, args)};
  va_end(args);
  g_set_error_literal(error, G_OPTION_ERROR, G_OPTION_ERROR_FAILED, message.get());
  return false;
}

bool is_negative_number(const char *arg) {
  if (arg[0] != '-' || arg[1] == '\0')
    return false;
  for (const char *p = arg + 1; *p; ++p) {
    if (!g_ascii_isdigit(*p))
      return false;
  }
  return true;
}

int find_long_option(const char *name, size_t length) {
  for (int option = 0; option < kOptionCount; ++option) {
    if (std::strlen(kOptions[option].long_name) == length &&
        std::strncmp(kOptions[option].long_name, name, length) == 0)
      return option;
  }
  return -1;
}

int find_short_option(char name) {
  for (int option = 0; option < kOptionCount; ++option) {
    if (kOptions[option].short_name != 0 && kOptions[option].short_name == name)
      return option;
  }
  return -1;
}

bool take_option(int option, const char *value, Words *words, GError **error) {
  if (words->given[option])
    return fail(error, "option --%s given twice", kOptions[option].long_name);
  words->given[option] = true;
  words->value[option] = value;
  return true;
}

bool missing_value(int option, GError **error) {
  return fail(error, "option --%s needs a value (%s)", kOptions[option].long_name,
              kOptions[option].value_name);
}

// "--name", "--name=VALUE", or "--name VALUE" (the next argument, whatever it is).
bool take_long_option(int argc, char **argv, int *i, Words *words, GError **error) {
  const char *name = argv[*i] + 2;
  const char *equals = std::strchr(name, '=');
  int option = find_long_option(name, equals ? equals - name : std::strlen(name));
  if (option < 0)
    return fail(error, "unknown option %s", quote_argument(argv[*i]).get());
  if (!kOptions[option].value_name) {
    if (equals)
      return fail(error, "option --%s takes no value", kOptions[option].long_name);
    return take_option(option, nullptr, words, error);
  }
  if (equals)
    return take_option(option, equals + 1, words, error);
  if (*i + 1 >= argc)
    return missing_value(option, error);
  return take_option(option, argv[++*i], words, error);
}

// A group of short options: "-hd5" is -h, then -d with the value 5; a value
// is the rest of the group, or else the next argument.
bool take_short_options(int argc, char **argv, int *i, Words *words, GError **error) {
  const char *group = argv[*i];
  for (const char *p = group + 1; *p; ++p) {
    int option = find_short_option(*p);
    if (option < 0) {
      const char single[] = {'-', *p, '\0'};
      if (group[2] == '\0')
        return fail(error, "unknown option %s", quote_argument(single).get());
      return fail(error, "unknown option %s in %s", quote_argument(single).get(),
                  quote_argument(group).get());
    }
    if (!kOptions[option].value_name) {
      if (!take_option(option, nullptr, words, error))
        return false;
      continue;
    }
    if (p[1] != '\0')
      return take_option(option, p + 1, words, error);
    if (*i + 1 >= argc)
      return missing_value(option, error);
    return take_option(option, argv[++*i], words, error);
  }
  return true;
}

bool split_words(int argc, char **argv, Words *words, GError **error) {
  bool options_ended = false;
  for (int i = 0; i < argc; ++i) {
    const char *arg = argv[i];
    if (options_ended || arg[0] != '-' || arg[1] == '\0' || is_negative_number(arg)) {
      if (words->operand_count < static_cast<int>(G_N_ELEMENTS(words->operands)))
        words->operands[words->operand_count] = arg;
      ++words->operand_count;
    } else if (std::strcmp(arg, "--") == 0) {
      options_ended = true;
    } else if (arg[1] == '-') {
      if (!take_long_option(argc, argv, &i, words, error))
        return false;
    } else if (!take_short_options(argc, argv, &i, words, error)) {
      return false;
    }
  }
  return true;
}

bool find_command(const char *name, Command *command) {
  static const struct {
    const char *name;
    Command command;
  } commands[] = {
      {"ports", Command::kPorts},
      {"activate", Command::kActivate},
      {"deactivate", Command::kDeactivate},
  };
  for (const auto &known : commands) {
    if (std::strcmp(name, known.name) == 0) {
      *command = known.command;
      return true;
    }
  }
  return false;
}

// Whole seconds, or seconds with up to three decimals ("2.5"): the timer
// counts milliseconds.
bool parse_seconds(const char *text, guint32 *milliseconds, GError **error) {
  constexpr char kDigits[] = "0123456789";
  size_t whole_digits = std::strspn(text, kDigits);
  const char *point = text + whole_digits;
  size_t decimals = *point == '.' ? std::strspn(point + 1, kDigits) : 0;
  const char *end = decimals > 0 ? point + 1 + decimals : point;
  if (whole_digits == 0 || *end != '\0')
    return fail(error, "SECONDS must be a number of seconds such as 5 or 0.25, not %s",
                quote_argument(text).get());
  if (decimals > 3)
    return fail(error, "SECONDS has at most three decimals, not %s", quote_argument(text).get());
  guint64 whole = 0;
  for (const char *p = text; p < point; ++p)  // stops growing once out of range
    whole = MIN(whole * 10 + (*p - '0'), guint64{kMaxTimeoutSeconds} + 1);
  guint64 total = whole * 1000;
  for (size_t d = 0, scale = 100; d < 3; ++d, scale /= 10)
    total += d < decimals ? (point[1 + d] - '0') * scale : 0;
  if (total > guint64{kMaxTimeoutSeconds} * 1000)
    return fail(error, "SECONDS must be from 0 to %u, not %s", kMaxTimeoutSeconds,
                quote_argument(text).get());
  *milliseconds = static_cast<guint32>(total);
  return true;
}

bool read_port(const char *command, const Words &words, gint32 *port, GError **error) {
  if (words.operand_count < 2)
    return fail(error, "%s: missing PORT", command);
  if (words.operand_count > 2)
    return fail(error, "%s: unexpected argument %s", command,
                quote_argument(words.operands[2]).get());
  gint64 value = 0;
  if (!parse_number("PORT", words.operands[1], G_MININT32, G_MAXINT32, &value, error))
    return false;
  *port = static_cast<gint32>(value);
  return true;
}

// The command and its PORT and duration.
bool read_command(const Words &words, Invocation *invocation, GError **error) {
  const char *command = words.operands[0];
  if (words.given[kDuration] && invocation->command != Command::kActivate)
    return fail(error, "%s: unknown option --duration (only activate has it)", command);
  if (invocation->command == Command::kPorts) {
    if (words.operand_count > 1)
      return fail(error, "ports: unexpected argument %s", quote_argument(words.operands[1]).get());
    return true;
  }
  if (!read_port(command, words, &invocation->port, error))
    return false;
  if (words.given[kDuration]) {
    gint64 duration = 0;
    if (!parse_number("MS", words.value[kDuration], 0, G_MAXUINT32, &duration, error))
      return false;
    invocation->timed = true;
    invocation->duration_ms = static_cast<guint32>(duration);
  }
  return true;
}

bool find_command_of(const Words &words, Invocation *invocation, GError **error) {
  const char *command = words.operand_count > 0 ? words.operands[0] : nullptr;
  if (command && !find_command(command, &invocation->command))
    return fail(error, "unknown command %s (see 'virtual-input --help')",
                quote_argument(command).get());
  return true;
}

// With --batch the commands are in the file, not on the command line.
bool read_batch_options(const Words &words, Invocation *invocation, GError **error) {
  if (words.operand_count > 0)
    return fail(error, "unexpected argument %s: with --batch the commands are in FILE",
                quote_argument(words.operands[0]).get());
  if (words.given[kDuration])
    return fail(error, "option --duration belongs to a command in FILE, not to --batch");
  invocation->batch = words.value[kBatch];
  invocation->keep_going = words.given[kKeepGoing];
  return true;
}

}  // namespace

bool parse_command_line(int argc, char **argv, Invocation *invocation, GError **error) {
  Words words;
  if (!split_words(argc, argv, &words, error) || !find_command_of(words, invocation, error))
    return false;
  invocation->help = words.given[kHelp];
  invocation->version = words.given[kVersion];
  if (invocation->help || invocation->version)
    return true;
  if (words.given[kTimeout] &&
      !parse_seconds(words.value[kTimeout], &invocation->timeout_ms, error))
    return false;
  if (words.given[kBatch])
    return read_batch_options(words, invocation, error);
  if (words.given[kKeepGoing])
    return fail(error, "option --keep-going goes with --batch");
  if (words.operand_count == 0)
    return fail(error, "missing command (see 'virtual-input --help')");
  return read_command(words, invocation, error);
}

bool parse_batch_line(int argc, char **argv, Invocation *invocation, GError **error) {
  Words words;
  if (!split_words(argc, argv, &words, error))
    return false;
  for (Option option : kRunOptions) {
    if (words.given[option])
      return fail(error, "option --%s belongs on the command line, not in a batch",
                  kOptions[option].long_name);
  }
  if (words.operand_count == 0)
    return fail(error, "missing command");
  return find_command_of(words, invocation, error) && read_command(words, invocation, error);
}

}  // namespace vi::cli
