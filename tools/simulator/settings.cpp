/*
 * Turns argv into a Settings in two passes. The option reader first calls back for each option and
 * operand, and the callbacks merely file them in a Words; read_settings then parses the values,
 * fills the Settings and checks which options go together. Help and version are therefore answered
 * before a bad port count or fault can be noticed, but not before a mistake that the reader itself
 * reports. The Settings is filled step by step, so after a bad usage status it may be partly
 * written.
 */
#include "settings.h"

#include <cstdio>
#include <utility>

#include "glib-owners.h"
#include "messages.h"
#include "option-reader.h"
#include "parse-number.h"

namespace vi::sim {

namespace {

// The values index kOptions and the arrays of Words alike, so a new option goes before
// kOptionCount, with its row at the same place in the table.
enum Option { kHelp, kVersion, kAddress, kPorts, kFault, kControl, kQuiet, kPrivate, kOptionCount };

// The simulator's options, in the form of the tool's (tools/cli/surface.h),
// in the order of enum Option and of the help. The first operand ends the
// options: COMMAND's arguments are its own, as after "--".
constexpr OptionRow kOptions[kOptionCount] = {
    // name     short  value           places  its line in the help
    {"help",    'h',   nullptr,        0,      "Print this help and exit"},
    {"version", 0,     nullptr,        0,      "Print the version and exit"},
    {"address", 0,     "ADDR",         0,      "Serve on the bus at ADDR instead of the system bus"},
    {"ports",   0,     "N",            0,      "Offer N ports (default 8)"},
    {"fault",   0,     "TARGET:FAULT", 0,      "Make TARGET misbehave (repeatable; see below)", true},
    {"control", 0,     nullptr,        0,      "Export the control interface for tests"},
    {"quiet",   0,     nullptr,        0,      "Log no requests (for benchmarks)"},
    {"private", 0,     nullptr,        0,      "Start a bus of its own and run COMMAND against it"},
};

constexpr OptionTable kOptionTable = {kOptions, kOptionCount, Operands::kEndOptions, nullptr};

// The help's column of the options' lines.
constexpr int kHelpColumn = 27;

constexpr char kUsage[] = "[OPTION...] [--private -- COMMAND [ARG...]]";

// The record's limit and the exit statuses are written out here by hand: a change to
// RequestRecord::kMaxRequests or to the kExit constants needs one here too.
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
  // Kept as the reader hands them over, not copied: they must stay valid until read_settings has
  // parsed them.
  std::vector<const char *> values[kOptionCount];
  std::vector<std::string> operands;  // COMMAND and its arguments
};

// `option` is an index from enum Option. An option without a value arrives with a null one, so
// only `given` shows that it was there.
void take_option(void *context, int option, const char *value) {
  auto *words = static_cast<Words *>(context);
  words->given[option] = true;
  if (value)
    words->values[option].push_back(value);
}

void take_operand(void *context, const char *operand) {
  static_cast<Words *>(context)->operands.push_back(operand);
}

void print_help() {
  OwnedGString options{g_string_new(nullptr)};
  append_option_help(options.get(), kOptions, kOptionCount, 0, kHelpColumn);
  std::printf("Usage:\n  %s %s\n\nA simulator of the virtual input service.\n\nOptions:\n%s\n%s",
              kProgram, kUsage, options->str, kDescription);
}

// Returns the status so that a caller can report and leave in one statement. The message is passed
// through "%s", so a percent sign in it is printed as it stands.
int bad_usage(const char *message) {
  print_error("%s", message);
  return kExitUsage;
}

}  // namespace

int read_settings(int argc, char **argv, Settings *settings) {
  Words words;
  ErrorSlot error;
  if (!read_options(kOptionTable, argc, argv, {&words, take_option, take_operand}, error.out()))
    return bad_usage(error.get()->message);
  // With both --help and --version, help wins.
  if (words.given[kHelp]) {
    print_help();
    return 0;
  }
  if (words.given[kVersion]) {
    std::printf("%s %s\n", kProgram, VI_VERSION);
    return 0;
  }

  ServiceOptions &options = settings->options;
  // Without --ports, the default in ServiceOptions stands.
  if (words.given[kPorts]) {
    gint64 count = 0;
    if (!parse_number("--ports", words.values[kPorts][0], 0, G_MAXUINT32, &count, error.out()))
      return bad_usage(error.get()->message);
    // Loses nothing, as the range given to parse_number ends at G_MAXUINT32; 0 is accepted too.
    options.ports = static_cast<guint32>(count);
  }
  // In the order given, so a later fault for the same target replaces the earlier: 3:no-reply and
  // then 3:delay=50 leaves port 3 with the delay.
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

  // Asked of the settings, because words.operands has just been moved from.
  bool has_command = !settings->command.empty();
  if (settings->private_bus && !has_command)
    return bad_usage("--private needs a command to run: --private -- COMMAND [ARG...]");
  // Also reached when --private comes after the first operand: in "foo --private" both words are
  // operands, so private_bus is false and the command has two words.
  if (!settings->private_bus && has_command)
    return bad_usage("a command is run only with --private");
  if (settings->private_bus && settings->address)
    return bad_usage("--private and --address exclude each other");
  // Not 0, which already means that help or version was printed and the program is to end.
  return -1;
}

}  // namespace vi::sim
