#include "settings.h"

#include <getopt.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <utility>

#include "glib-owners.h"
#include "messages.h"
#include "parse-number.h"

namespace vi::sim {

namespace {

enum Option { kHelp, kVersion, kAddress, kPorts, kFault, kControl, kQuiet, kPrivate, kOptionCount };

struct OptionSpec {
  const char *long_name;
  char short_name;         // 0: none
  const char *value_name;  // nullptr: the option takes no value
  bool repeatable;
  const char *help;
};

constexpr OptionSpec kOptions[kOptionCount] = {
    {"help", 'h', nullptr, false, "Print this help and exit"},
    {"version", 0, nullptr, false, "Print the version and exit"},
    {"address", 0, "ADDR", false, "Serve on the bus at ADDR instead of the system bus"},
    {"ports", 0, "N", false, "Offer N ports (default 8)"},
    {"fault", 0, "TARGET:FAULT", true, "Make TARGET misbehave (repeatable; see below)"},
    {"control", 0, nullptr, false, "Export the control interface for tests"},
    {"quiet", 0, nullptr, false, "Log no requests (for benchmarks)"},
    {"private", 0, nullptr, false, "Start a bus of its own and run COMMAND against it"},
};

// getopt_long's code for an option without a short name: above every byte.
constexpr int kLongOnly = 0x100;

// The leading "+" ends the options at the first operand, COMMAND, whose
// arguments are its own (as after "--"); the ":" reports a missing value
// apart from an unknown option, and keeps getopt from printing.
constexpr char kShortOptions[] = "+:h";

constexpr char kUsage[] = "[OPTION...] [--private -- COMMAND [ARG...]]";

constexpr char kDescription[] =
    "Serves com.velm.VirtualInput on the system bus (DBUS_SYSTEM_BUS_ADDRESS is\n"
    "honoured), on the bus at --address, or on a bus of its own with --private,\n"
    "where it runs COMMAND with DBUS_SYSTEM_BUS_ADDRESS pointing at that bus, and\n"
    "stops once COMMAND has ended. Logs one line per request on standard output.\n"
    "\n"
    "Faults, per TARGET (a port number, or \"count\" for the MaxPorts property):\n"
    "  error[=NAME]     answer with a D-Bus error (com.velm.VirtualInput.Error.Failed)\n"
    "  wrong-type       answer with a reply of the wrong type\n"
    "  reply=GVARIANT   answer with this reply body, e.g. reply=(<int32 5>,), if\n"
    "                   D-Bus can carry it\n"
    "  delay=MS         answer normally, MS milliseconds late\n"
    "  no-reply         never answer\n"
    "  exit             exit in the middle of the call, with status 3; under\n"
    "                   --private the service leaves the bus and COMMAND runs on\n"
    "  none             answer normally\n"
    "\n"
    "With --control, the interface com.velm.VirtualInput.Simulator on\n"
    "/com/velm/VirtualInput/Simulator sets faults and the port count at run time,\n"
    "and gives the latest requests (10000 at most).\n"
    "\n"
    "Exit status: 0 after SIGTERM or SIGINT; COMMAND's under --private; 1 when the\n"
    "bus is lost, drops the simulator or has the name taken; 2 for bad usage; 3\n"
    "for the exit fault.\n";

// The command line taken apart, before anything in it is read.
struct Words {
  bool given[kOptionCount] = {};
  std::vector<const char *> values[kOptionCount];
  std::vector<std::string> operands;  // COMMAND and its arguments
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

// The option that getopt_long's code `code` stands for, or -1.
int option_of(int code) {
  if (code >= kLongOnly && code < kLongOnly + kOptionCount)
    return code - kLongOnly;
  for (int option = 0; option < kOptionCount; ++option) {
    if (kOptions[option].short_name != 0 && kOptions[option].short_name == code)
      return option;
  }
  return -1;
}

// Whether a "--name" or "--name=VALUE" argument names `option` in full:
// getopt_long would take any unambiguous beginning of a name, as the tool
// does not.
bool written_in_full(const char *argument, int option) {
  const char *name = kOptions[option].long_name;
  size_t length = std::strlen(name);
  return std::strncmp(argument + 2, name, length) == 0 &&
         (argument[2 + length] == '\0' || argument[2 + length] == '=');
}

// The long option whose name `argument` ("--por=5") begins, if only one.
int shortened_option(const char *argument) {
  size_t length = std::strcspn(argument + 2, "=");
  int found = -1;
  for (int option = 0; option < kOptionCount; ++option) {
    if (length > 0 && std::strncmp(kOptions[option].long_name, argument + 2, length) == 0) {
      if (found >= 0)
        return -1;
      found = option;
    }
  }
  return found;
}

// getopt_long's '?': `argument` is the one it stopped in.
bool unknown_option(const char *argument, GError **error) {
  if (std::strncmp(argument, "--", 2) == 0) {
    int option = option_of(optopt);
    if (option >= 0 && written_in_full(argument, option))
      return fail(error, "option --%s takes no value", kOptions[option].long_name);
    option = shortened_option(argument);
    if (option >= 0)
      return fail(error, "unknown option %s (long options are written in full: --%s)",
                  quote_argument(argument).get(), kOptions[option].long_name);
    return fail(error, "unknown option %s", quote_argument(argument).get());
  }
  const char single[] = {'-', static_cast<char>(optopt), '\0'};
  if (argument[2] == '\0')
    return fail(error, "unknown option %s", quote_argument(single).get());
  return fail(error, "unknown option %s in %s", quote_argument(single).get(),
              quote_argument(argument).get());
}

bool split_options(int argc, char **argv, Words *words, GError **error) {
  option long_options[kOptionCount + 1] = {};
  for (int i = 0; i < kOptionCount; ++i)
    long_options[i] = {kOptions[i].long_name,
                       kOptions[i].value_name ? required_argument : no_argument, nullptr,
                       kOptions[i].short_name ? kOptions[i].short_name : kLongOnly + i};
  optind = 0;  // 0, not 1: glibc starts afresh
  opterr = 0;
  for (;;) {
    // The argument that getopt_long reads now: it takes the options of a
    // group from one argument, and moves on only after the last.
    int current = optind > 0 ? optind : 1;
    int code = getopt_long(argc, argv, kShortOptions, long_options, nullptr);
    if (code == -1)
      break;
    const char *argument = argv[current];
    if (code == '?')
      return unknown_option(argument, error);
    int option = option_of(code == ':' ? optopt : code);
    if (std::strncmp(argument, "--", 2) == 0 && !written_in_full(argument, option))
      return fail(error, "unknown option %s (long options are written in full: --%s)",
                  quote_argument(argument).get(), kOptions[option].long_name);
    if (code == ':')
      return fail(error, "option --%s needs a value (%s)", kOptions[option].long_name,
                  kOptions[option].value_name);
    if (words->given[option] && !kOptions[option].repeatable)
      return fail(error, "option --%s given twice", kOptions[option].long_name);
    words->given[option] = true;
    if (optarg)
      words->values[option].push_back(optarg);
  }
  for (int i = optind; i < argc; ++i)
    words->operands.push_back(argv[i]);
  return true;
}

void print_help() {
  std::printf("Usage:\n  %s %s\n\nA simulator of the virtual input service.\n\nOptions:\n",
              kProgram, kUsage);
  for (const OptionSpec &spec : kOptions) {
    std::string names = spec.short_name ? std::string("-") + spec.short_name + ", " : "";
    names += std::string("--") + spec.long_name;
    if (spec.value_name)
      names += std::string("=") + spec.value_name;
    std::printf("  %-24s %s\n", names.c_str(), spec.help);
  }
  std::printf("\n%s", kDescription);
}

int bad_usage(const char *message) {
  print_error("%s", message);
  return kExitUsage;
}

}  // namespace

int read_settings(int argc, char **argv, Settings *settings) {
  Words words;
  ErrorSlot error;
  if (!split_options(argc, argv, &words, error.out()))
    return bad_usage(error.get()->message);
  if (words.given[kHelp]) {
    print_help();
    return 0;
  }
  if (words.given[kVersion]) {
    std::printf("%s %s\n", kProgram, VI_VERSION);
    return 0;
  }

  ServiceOptions &options = settings->options;
  if (words.given[kPorts]) {
    gint64 count = 0;
    if (!parse_number("--ports", words.values[kPorts][0], 0, G_MAXUINT32, &count, error.out()))
      return bad_usage(error.get()->message);
    options.ports = static_cast<guint32>(count);
  }
  for (const char *fault : words.values[kFault]) {
    FaultTarget target;
    Fault parsed_fault;
    if (!parse_fault_option(fault, &target, &parsed_fault, error.out()))
      return bad_usage(error.get()->message);
    options.faults[target] = std::move(parsed_fault);
  }
  options.control = words.given[kControl];
  options.quiet = words.given[kQuiet];
  if (words.given[kAddress])
    settings->address = words.values[kAddress][0];
  settings->private_bus = words.given[kPrivate];
  settings->command = std::move(words.operands);

  bool has_command = !settings->command.empty();
  if (settings->private_bus && !has_command)
    return bad_usage("--private needs a command to run: --private -- COMMAND [ARG...]");
  if (!settings->private_bus && has_command)
    return bad_usage("a command is run only with --private");
  if (settings->private_bus && settings->address)
    return bad_usage("--private and --address exclude each other");
  return -1;
}

}  // namespace vi::sim
