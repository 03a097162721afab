// The virtual-input tool against the simulator: output, exit status, what
// reaches the service, and bad input refused before anything is sent.
#include <gio/gio.h>
#include <glib/gstdio.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "cli-support.h"
#include "glib-owners.h"
#include "child-process.h"
#include "fixtures.h"

namespace vi::test {
namespace {

// One run of the tool and what it must show, as a row of the tables below. CliTest sets the fault,
// opens the silent socket if asked, builds the argv from args, environment and script, and leaves
// the comparison to expect_run(). Rows are filled by position, so one that needs a late field must
// fill those before it: nullptr for no fault or no script, {} for no environment.
struct CliCase {
  // Ends up in the test's name, so it is made of letters, digits and underscores and must be
  // unique within its table.
  const char *name;
  // Without the program's own name; an empty list runs the tool bare, as the row no_command does.
  std::vector<std::string> args;
  int status;
  // Has to match from the first character to the last, the final newline included.
  const char *out;   // a regular expression for all of standard output
  // expect_run() only searches for this one, so the rows anchor it with ^ and $. Without the
  // anchors, extra lines before or after the message would go unnoticed.
  const char *err;   // a regular expression for all of standard error
  // The record is matched whole, so a request too many fails the test as surely as a missing one,
  // and an empty pattern accepts an empty record only.
  const char *sent;  // ... for all that reached the service (see describe), "" for nothing
  // A port's number as text, or "count" for the call that the ports command makes.
  const char *fault_target = nullptr;  // a fault to set first, if any
  // This field alone decides whether a fault is set: a target without a fault has no effect.
  const char *fault = nullptr;
  const char *script = nullptr;  // sh around the tool, see tool_argv
  // NAME=VALUE each, given to the tool's process through env; the test's own environment stays as
  // it is.
  std::vector<std::string> environment = {};
  // Makes CliTest open a SilentSocket for the run and add its address to the environment, after
  // the row's own entries.
  bool silent_bus = false;  // on a bus whose socket never answers
};

// GoogleTest prints a failing test's parameter with this operator; without it, it would show the
// bytes of the struct.
std::ostream &operator<<(std::ostream &out, const CliCase &c) { return out << c.name; }

// Commands that are answered. An answer of true or a count gives status 0, and false gives 1,
// which is no failure: standard error stays empty. The limits are tried from inside: 4294967295 is
// the largest 32-bit MS and goes through, and port 2147483647 is sent too, so that it is the
// service and not the tool that refuses it, with 5 instead of 2. The wait rows expect an empty
// record, since looking for the service makes no request that the record holds.
const CliCase kAnswers[] = {
    {"ports", {"ports"}, 0, "8\n", "^$", "count: Get"},
    {"activate", {"activate", "3"}, 0, "true\n", "^$", "port 3: Activate"},
    {"activate_port_0", {"activate", "0"}, 0, "true\n", "^$", "port 0: Activate"},
    {"activate_timed", {"activate", "3", "--duration", "500"}, 0, "true\n", "^$",
     "port 3: ActivateWithDuration 500"},
    {"activate_timed_max", {"activate", "--duration=4294967295", "3"}, 0, "true\n", "^$",
     "port 3: ActivateWithDuration 4294967295"},
    {"activate_port_max", {"activate", "2147483647"}, 5, "", "^virtual-input: No such object .*\n$",
     "port 2147483647: Activate"},
    {"deactivate_inactive", {"deactivate", "3"}, 1, "false\n", "^$", "port 3: Deactivate"},
    {"answers_false", {"activate", "3"}, 1, "false\n", "^$", "port 3: Activate", "3",
     "reply=(false,)"},
    // -q: nothing on standard output, the status and the messages as they were.
    {"quiet_false", {"-q", "deactivate", "3"}, 1, "", "^$", "port 3: Deactivate"},
    {"quiet_true", {"activate", "3", "--quiet"}, 0, "", "^$", "port 3: Activate"},
    {"quiet_ports", {"ports", "-q"}, 0, "", "^$", "count: Get"},
    {"quiet_failure", {"-q", "activate", "8"}, 5, "", "^virtual-input: No such object path .*\n$",
     "port 8: Activate"},
    {"quiet_grouped", {"activate", "-qd5", "3"}, 0, "", "^$", "port 3: ActivateWithDuration 5"},
    {"wait_there", {"wait"}, 0, "", "^$", ""},
    {"wait_there_at_once", {"wait", "--timeout", "0"}, 0, "", "^$", ""},
};

// Every way of writing an option and its value, each as GNU tools read it
// (getopt_long), but for shortened long options.
const CliCase kOptionForms[] = {
    {"attached_zero", {"activate", "-d0", "3"}, 0, "true\n", "^$",
     "port 3: ActivateWithDuration 0"},
    {"attached_zeros", {"activate", "-d00", "7"}, 0, "true\n", "^$",
     "port 7: ActivateWithDuration 0"},
    {"attached", {"activate", "-d500", "3"}, 0, "true\n", "^$",
     "port 3: ActivateWithDuration 500"},
    {"separate", {"activate", "3", "-d", "500"}, 0, "true\n", "^$",
     "port 3: ActivateWithDuration 500"},
    {"long_attached", {"activate", "--duration=500", "3"}, 0, "true\n", "^$",
     "port 3: ActivateWithDuration 500"},
    {"long_separate", {"activate", "--duration", "500", "3"}, 0, "true\n", "^$",
     "port 3: ActivateWithDuration 500"},
    {"before_the_command", {"-d", "5", "activate", "3"}, 0, "true\n", "^$",
     "port 3: ActivateWithDuration 5"},
    {"after_dashes", {"activate", "-d", "5", "--", "3"}, 0, "true\n", "^$",
     "port 3: ActivateWithDuration 5"},
    {"value_looks_like_option", {"activate", "-d", "-0", "3"}, 0, "true\n", "^$",
     "port 3: ActivateWithDuration 0"},
    // A PORT is never negative: nothing that looks like one is sent.
    {"negative_port", {"activate", "-d5", "-1"}, 2, "",
     "^virtual-input: unknown option '-1' \\(a PORT is never negative\\)\n$", ""},
    {"negative_port_after_dashes", {"deactivate", "--", "-7"}, 2, "",
     "^virtual-input: PORT must be from 0 to 2147483647, not '-7'\n$", ""},
    {"negative_zero_after_dashes", {"deactivate", "--", "-0"}, 1, "false\n", "^$",
     "port 0: Deactivate"},
    // A lone "-" is an operand, and no operand of the tool's may be one.
    {"lone_dash_as_port", {"activate", "-", "3"}, 2, "",
     "^virtual-input: PORT must be a decimal integer, not '-'\n$", ""},
    {"lone_dash_after_port", {"activate", "3", "-"}, 2, "",
     "^virtual-input: activate: unexpected argument '-'\n$", ""},
    {"lone_dash_as_command", {"-", "ports"}, 2, "", "^virtual-input: unknown command '-'.*\n$",
     ""},
    {"lone_dash_after_ports", {"ports", "-"}, 2, "",
     "^virtual-input: ports: unexpected argument '-'\n$", ""},
    {"lone_dash_after_batch", {"--batch", "-", "-"}, 2, "",
     "^virtual-input: unknown command '-' .*\n$", ""},
    {"digit_then_option", {"activate", "-0d", "5"}, 2, "",
     "^virtual-input: unknown option '-0' in '-0d'\n$", ""},
    {"option_then_digit", {"activate", "-5d", "3"}, 2, "",
     "^virtual-input: unknown option '-5' in '-5d'\n$", ""},
    {"attached_not_a_number", {"activate", "-d5x", "3"}, 2, "",
     "^virtual-input: MS must be a decimal integer, not '5x'\n$", ""},
    {"attached_empty", {"activate", "--duration=", "3"}, 2, "",
     "^virtual-input: MS must be a decimal integer, not ''\n$", ""},
    {"attached_negative", {"activate", "-d-500", "3"}, 2, "",
     "^virtual-input: MS must be from 0 to 4294967295, not '-500'\n$", ""},
    {"attached_missing_port", {"activate", "-d500"}, 2, "",
     "^virtual-input: activate: missing PORT\n$", ""},
    {"value_missing", {"activate", "3", "-d"}, 2, "",
     "^virtual-input: option --duration needs a value \\(MS\\)\n$", ""},
    {"long_value_missing", {"activate", "3", "--duration"}, 2, "",
     "^virtual-input: option --duration needs a value \\(MS\\)\n$", ""},
    {"given_twice", {"activate", "-d5", "-d", "6", "3"}, 2, "",
     "^virtual-input: option --duration given twice\n$", ""},
    {"given_twice_long", {"activate", "--duration=5", "3", "-d5"}, 2, "",
     "^virtual-input: option --duration given twice\n$", ""},
    {"shortened", {"activate", "--dur=5", "3"}, 2, "",
     "^virtual-input: unknown option '--dur=5' \\(long options are written in full: "
     "--duration\\)\n$",
     ""},
    {"shortened_separate", {"activate", "--dur", "5", "3"}, 2, "",
     "^virtual-input: unknown option '--dur' \\(long options are written in full: "
     "--duration\\)\n$",
     ""},
    {"shortened_flag", {"--vers"}, 2, "",
     "^virtual-input: unknown option '--vers' \\(.* --version\\)\n$", ""},
    {"shortened_value_missing", {"ports", "--time"}, 2, "",
     "^virtual-input: unknown option '--time' \\(.* --timeout\\)\n$", ""},
    {"shortened_flag_with_value", {"--hel=1"}, 2, "",
     "^virtual-input: unknown option '--hel=1' \\(.* --help\\)\n$", ""},
    {"flag_with_value", {"--version=2"}, 2, "",
     "^virtual-input: option --version takes no value\n$", ""},
    {"unknown_in_group", {"activate", "-hx", "3"}, 2, "",
     "^virtual-input: unknown option '-x' in '-hx'\n$", ""},
    {"unknown_ending_group", {"activate", "-qx", "3"}, 2, "",
     "^virtual-input: unknown option '-x' in '-qx'\n$", ""},
    {"colon_in_group", {"activate", "-q:", "3"}, 2, "",
     "^virtual-input: unknown option '-:' in '-q:'\n$", ""},
    {"duration_on_deactivate", {"deactivate", "-d0", "3"}, 2, "",
     "^virtual-input: deactivate: unknown option --duration \\(only activate has it\\)\n$", ""},
    {"duration_on_ports", {"--duration", "5", "ports"}, 2, "",
     "^virtual-input: ports: unknown option --duration.*\n$", ""},
    {"option_after_dashes", {"activate", "--", "3", "-d5"}, 2, "",
     "^virtual-input: activate: unexpected argument '-d5'\n$", ""},
    {"timeout_attached", {"--timeout=5", "activate", "3"}, 0, "true\n", "^$", "port 3: Activate"},
    {"timeout_after_command", {"deactivate", "3", "--timeout", "2.5"}, 1, "false\n", "^$",
     "port 3: Deactivate"},
    {"timeout_none", {"ports", "--timeout", "0"}, 0, "8\n", "^$", "count: Get"},
    // Options are read as far as "--" whatever the environment says.
    {"posixly_correct", {"activate", "3", "-d5"}, 0, "true\n", "^$",
     "port 3: ActivateWithDuration 5", nullptr, nullptr, nullptr, {"POSIXLY_CORRECT=1"}},
};

// Calls that fail: the status, the message, and the D-Bus name of an error
// that came over the bus.
const CliCase kFailures[] = {
    {"unknown_port", {"activate", "8"}, 5, "",
     "^virtual-input: No such object path '/com/velm/VirtualInput/Port/8' "
     "\\(org\\.freedesktop\\.DBus\\.Error\\.UnknownObject\\)\n$",
     "port 8: Activate"},
    {"service_error", {"deactivate", "3"}, 5, "",
     "^virtual-input: Simulated failure \\(com\\.velm\\.Test\\.Busy\\)\n$", "port 3: Deactivate",
     "3", "error=com.velm.Test.Busy"},
    {"service_error_known_to_glib", {"activate", "3"}, 5, "",
     "^virtual-input: Simulated failure \\(org\\.freedesktop\\.DBus\\.Error\\.InvalidSignature\\)\n$",
     "port 3: Activate", "3", "error=org.freedesktop.DBus.Error.InvalidSignature"},
    {"count_error", {"ports"}, 5, "", "^virtual-input: .*\\(com\\.velm\\.Test\\.Busy\\)\n$",
     "count: Get", "count", "error=com.velm.Test.Busy"},
    {"wrong_type", {"activate", "3"}, 5, "",
     "^virtual-input: The reply to Activate has type \"\\([^)]*\\)\"; expected \"\\(b\\)\"\n$",
     "port 3: Activate", "3", "wrong-type"},
    {"count_wrong_type", {"ports"}, 5, "",
     "^virtual-input: The reply to Get has type \"\\(v\\)\" holding \"s\"; expected \"\\(v\\)\" holding \"u\"\n$", "count: Get",
     "count", "wrong-type"},
    {"answered_in_time", {"--timeout", "20", "activate", "3"}, 0, "true\n", "^$",
     "port 3: Activate", "3", "delay=100"},
};

// Bad input: exit 2, one line, nothing sent.
const CliCase kBadUsage[] = {
    {"port_not_a_number", {"activate", "three"}, 2, "",
     "^virtual-input: PORT must be a decimal integer, not 'three'\n$", ""},
    {"port_hex", {"deactivate", "0x3"}, 2, "", "^virtual-input: PORT must be a decimal integer.*\n$",
     ""},
    {"port_empty", {"activate", ""}, 2, "", "^virtual-input: PORT must be a decimal integer.*\n$",
     ""},
    {"port_too_big", {"activate", "2147483648"}, 2, "",
     "^virtual-input: PORT must be from 0 to 2147483647, not '2147483648'\n$", ""},
    {"port_too_small", {"activate", "-2147483649"}, 2, "",
     "^virtual-input: unknown option '-2147483649' \\(a PORT is never negative\\)\n$", ""},
    {"port_too_small_after_dashes", {"activate", "--", "-2147483649"}, 2, "",
     "^virtual-input: PORT must be from 0 to 2147483647, not '-2147483649'\n$", ""},
    {"port_huge", {"activate", "99999999999999999999999"}, 2, "",
     "^virtual-input: PORT must be from .*\n$", ""},
    {"ms_not_a_number", {"activate", "3", "--duration", "soon"}, 2, "",
     "^virtual-input: MS must be a decimal integer, not 'soon'\n$", ""},
    {"ms_negative", {"activate", "3", "--duration", "-1"}, 2, "",
     "^virtual-input: MS must be from 0 to 4294967295, not '-1'\n$", ""},
    {"ms_too_big", {"activate", "3", "--duration=4294967296"}, 2, "",
     "^virtual-input: MS must be from 0 to 4294967295, not '4294967296'\n$", ""},
    {"timeout_not_a_number", {"--timeout", "soon", "ports"}, 2, "",
     "^virtual-input: SECONDS must be a number of seconds such as 5 or 0.25, not 'soon'\n$", ""},
    {"timeout_bare_fraction", {"--timeout", ".5", "ports"}, 2, "",
     "^virtual-input: SECONDS must be a number of seconds .*, not '.5'\n$", ""},
    {"timeout_negative", {"--timeout=-1", "ports"}, 2, "",
     "^virtual-input: SECONDS must be a number of seconds .*, not '-1'\n$", ""},
    {"timeout_four_decimals", {"--timeout", "0.0001", "ports"}, 2, "",
     "^virtual-input: SECONDS has at most three decimals, not '0.0001'\n$", ""},
    {"timeout_too_long", {"--timeout", "86400.001", "ports"}, 2, "",
     "^virtual-input: SECONDS must be from 0 to 86400, not '86400.001'\n$", ""},
    {"timeout_huge", {"--timeout", "99999999999999999999", "ports"}, 2, "",
     "^virtual-input: SECONDS must be from 0 to 86400.*\n$", ""},
    {"unknown_command", {"blink", "3"}, 2, "", "^virtual-input: unknown command 'blink'.*\n$", ""},
    {"no_command", {}, 2, "", "^virtual-input: missing command.*\n$", ""},
    {"unknown_option", {"activate", "3", "--force"}, 2, "",
     "^virtual-input: unknown option '--force'\n$", ""},
    {"unknown_top_option", {"--force", "ports"}, 2, "",
     "^virtual-input: unknown option '--force'\n$", ""},
    {"missing_port", {"deactivate"}, 2, "", "^virtual-input: deactivate: missing PORT\n$", ""},
    {"extra_port", {"activate", "3", "4"}, 2, "",
     "^virtual-input: activate: unexpected argument '4'\n$", ""},
    {"extra_to_ports", {"ports", "all"}, 2, "", "^virtual-input: ports: unexpected argument 'all'\n$",
     ""},
    {"keep_going_alone", {"--keep-going", "ports"}, 2, "",
     "^virtual-input: option --keep-going goes with --batch\n$", ""},
    {"duration_with_batch", {"--batch", "-", "-d5"}, 2, "",
     "^virtual-input: option --duration belongs to a command in FILE, not to --batch\n$", ""},
    {"batch_twice", {"--batch", "-", "--batch=-"}, 2, "",
     "^virtual-input: option --batch given twice\n$", ""},
    {"json_and_quiet", {"--json", "-q", "ports"}, 2, "",
     "^virtual-input: options --json and --quiet do not go together\n$", ""},
    {"quiet_twice", {"-q", "ports", "--quiet"}, 2, "",
     "^virtual-input: option --quiet given twice\n$", ""},
    {"port_to_wait", {"wait", "3"}, 2, "", "^virtual-input: wait: unexpected argument '3'\n$", ""},
    {"duration_on_wait", {"wait", "-d5"}, 2, "",
     "^virtual-input: wait: unknown option --duration \\(only activate has it\\)\n$", ""},
    {"json_takes_no_value", {"--json=yes", "ports"}, 2, "",
     "^virtual-input: option --json takes no value\n$", ""},
    // An argument is quoted on one line, whatever it holds.
    {"newline", {"activate", "3\n4"}, 2, "",
     "^virtual-input: PORT must be a decimal integer, not '3\\\\n4'\n$", ""},
    {"control_characters", {"activate", "\x1b[2J\t\r"}, 2, "",
     "^virtual-input: PORT must be a decimal integer, not '\\\\x1B\\[2J\\\\t\\\\r'\n$", ""},
    {"backslash", {"activate", "3\\n"}, 2, "",
     "^virtual-input: PORT must be a decimal integer, not '3\\\\\\\\n'\n$", ""},
    {"single_quote", {"activate", "3' or '4"}, 2, "",
     "^virtual-input: PORT must be a decimal integer, not '3\\\\' or \\\\'4'\n$", ""},
    {"newline_in_command", {"activate\nports"}, 2, "",
     "^virtual-input: unknown command 'activate\\\\nports'.*\n$", ""},
    {"newline_in_option", {"--x\ny", "ports"}, 2, "",
     "^virtual-input: unknown option '--x\\\\ny'\n$", ""},
    {"not_utf8", {"activate", "\xe9"}, 2, "",
     "^virtual-input: PORT must be a decimal integer, not '\\\\xE9'\n$", ""},
    // As it stands in a UTF-8 locale; whatever the caller's is (LANG unset,
    // or a locale that is not installed, gives C).
    {"utf8", {"activate", "\xc3\xa9"}, 2, "",
     "^virtual-input: PORT must be a decimal integer, not '\xc3\xa9'\n$", "", nullptr, nullptr,
     nullptr, {"LC_ALL=C.UTF-8"}},
};

// --complete, which the shells' completions ask: the words that fit at the
// last word, and nothing sent but the count's request at a PORT, bounded by
// --timeout.
const CliCase kComplete[] = {
    {"commands", {"--complete", "--", ""}, 0, "^ports\nactivate\ndeactivate\nwait\n$", "^$", ""},
    {"no_words", {"--complete"}, 0, "^ports\nactivate\ndeactivate\nwait\n$", "^$", ""},
    {"command_begun", {"--complete", "--", "de"}, 0, "^deactivate\n$", "^$", ""},
    {"options_of_a_command", {"--complete", "--", "activate", "--d"}, 0, "^--duration=\n$",
     "^$", ""},
    {"ports", {"--complete", "--", "activate", ""}, 0, "^0\n1\n2\n3\n4\n5\n6\n7\n$", "^$",
     "count: Get"},
    {"port_begun", {"--complete", "--", "-q", "deactivate", "1"}, 0, "^1\n$", "^$",
     "count: Get"},
    {"no_count", {"--complete", "--", "activate", ""}, 0, "^$", "^$", "count: Get", "count",
     "error"},
    {"file", {"--complete", "--", "--batch", ""}, 0, "^:file\n$", "^$", ""},
    {"file_after_equals", {"--complete", "--", "--batch=x"}, 0, "^:file\n$", "^$", ""},
    {"number", {"--complete", "--", "activate", "--duration", ""}, 0, "^$", "^$", ""},
    {"no_bus_in_time", {"--timeout", "0.3", "--complete", "--", "activate", ""}, 3, "^$",
     "^virtual-input: no answer .* within 0.3 s \\(--timeout\\)\n$", "", nullptr, nullptr,
     nullptr, {}, true},
    {"words_before_dashes", {"--complete", "activate", "--", ""}, 2, "",
     "^virtual-input: option --complete takes the words to complete after '--'\n$", ""},
    {"bad_timeout", {"--timeout", "x", "--complete", "--", ""}, 2, "",
     "^virtual-input: SECONDS must be .*\n$", ""},
};

// Failed writes: a script must be able to trust the status, so an answer
// that could not be written gives 4, whatever the service answered; a
// reader that has gone is one more failed write.
const CliCase kFailedWrites[] = {
    {"ports_full", {"ports"}, 4, "",
     "^virtual-input: cannot write to standard output: No space left on device\n$", "count: Get",
     nullptr, nullptr, "exec \"$@\" >/dev/full"},
    {"ports_closed", {"ports"}, 4, "",
     "^virtual-input: cannot write to standard output: Bad file descriptor\n$", "count: Get",
     nullptr, nullptr, "exec \"$@\" >&-"},
    {"activate_full", {"activate", "1"}, 4, "",
     "^virtual-input: cannot write to standard output: .*\n$", "port 1: Activate", nullptr,
     nullptr, "exec \"$@\" >/dev/full"},
    {"deactivate_closed", {"deactivate", "1"}, 4, "",
     "^virtual-input: cannot write to standard output: .*\n$", "port 1: Deactivate", nullptr,
     nullptr, "exec \"$@\" >&-"},
    {"version_full", {"--version"}, 4, "", "^virtual-input: cannot write to standard output: .*\n$",
     "", nullptr, nullptr, "exec \"$@\" >/dev/full"},
    {"help_closed", {"activate", "--help"}, 4, "",
     "^virtual-input: cannot write to standard output: .*\n$", "", nullptr, nullptr,
     "exec \"$@\" >&-"},
    {"json_full", {"--json", "activate", "1"}, 4, "",
     "^virtual-input: cannot write to standard output: .*\n$", "port 1: Activate", nullptr,
     nullptr, "exec \"$@\" >/dev/full"},
    {"help_reader_gone", {"--help"}, 4, "",
     "^virtual-input: cannot write to standard output: Broken pipe\n$", "", nullptr, nullptr,
     kReaderGone},
    {"command_help_reader_gone", {"wait", "-h"}, 4, "",
     "^virtual-input: cannot write to standard output: Broken pipe\n$", "", nullptr, nullptr,
     kReaderGone},
    {"version_reader_gone", {"--version"}, 4, "",
     "^virtual-input: cannot write to standard output: Broken pipe\n$", "", nullptr, nullptr,
     kReaderGone},
    {"ports_reader_gone", {"ports"}, 4, "",
     "^virtual-input: cannot write to standard output: Broken pipe\n$", "count: Get", nullptr,
     nullptr, kReaderGone},
    {"json_wait_reader_gone", {"--json", "wait"}, 4, "",
     "^virtual-input: cannot write to standard output: Broken pipe\n$", "", nullptr, nullptr,
     kReaderGone},
    // A refusal outranks a line that could not be written.
    {"json_failure_full", {"--json", "activate", "8"}, 5, "",
     "^virtual-input: No such object path .*\nvirtual-input: cannot write to standard output: "
     ".*\n$",
     "port 8: Activate", nullptr, nullptr, "exec \"$@\" >/dev/full"},
    // Nothing to write: the command's own status stands.
    {"failure_full", {"activate", "8"}, 5, "", "^virtual-input: No such object path .*\n$",
     "port 8: Activate", nullptr, nullptr, "exec \"$@\" >/dev/full"},
    {"usage_closed", {"activate", "x"}, 2, "", "^virtual-input: PORT must be .*\n$", "", nullptr,
     nullptr, "exec \"$@\" >&-"},
    {"quiet_closed", {"-q", "activate", "1"}, 0, "", "^$", "port 1: Activate", nullptr, nullptr,
     "exec \"$@\" >&-"},
    {"wait_reader_gone", {"wait"}, 0, "", "^$", "", nullptr, nullptr, kReaderGone},
    // With standard error closed too, only the status tells.
    {"ports_all_closed", {"ports"}, 4, "", "^$", "count: Get", nullptr, nullptr,
     "exec \"$@\" >&- 2>&-"},
};

// Messages come out in the user's locale: in the C locale, ASCII only, with
// GLib's own messages converted as well.
const CliCase kLocales[] = {
    {"c_utf8_argument", {"activate", "\xc3\xa9"}, 2, "",
     "^virtual-input: PORT must be a decimal integer, not '\\\\xC3\\\\xA9'\n$", "", nullptr, nullptr,
     nullptr, {"LC_ALL=C"}},
    {"c_latin1_command", {"blink\xe9"}, 2, "", "^virtual-input: unknown command 'blink\\\\xE9'.*\n$",
     "", nullptr, nullptr, nullptr, {"LC_ALL=C"}},
    {"utf8_argument", {"activate", "\xc3\xa9"}, 2, "",
     "^virtual-input: PORT must be a decimal integer, not '\xc3\xa9'\n$", "", nullptr, nullptr,
     nullptr, {"LC_ALL=C.UTF-8"}},
    // GLib's message names the address between curly quotes.
    {"c_glib_message", {"ports"}, 3, "", "^virtual-input: [ -~]*nonsense[ -~]*\n$", "", nullptr,
     nullptr, nullptr, {"LC_ALL=C", "DBUS_SYSTEM_BUS_ADDRESS=nonsense:"}},
    {"utf8_glib_message", {"ports"}, 3, "", "^virtual-input: .*\xe2\x80\x9cnonsense.*\n$", "",
     nullptr, nullptr, nullptr, {"LC_ALL=C.UTF-8", "DBUS_SYSTEM_BUS_ADDRESS=nonsense:"}},
};

// --timeout ends a call that gets no answer: from a socket that accepts and
// never answers, or from the service, which never answers port 3. Whatever
// the time-out, nothing answers there: the outcome does not depend on how
// fast the tool runs (under an emulator, a call takes seconds), except
// whether the request got out before the time ran out: natively it gets out
// well within it, so the record must show it; under an emulator it may not.
constexpr bool kUnderEmulator = sizeof(VI_TEST_EMULATOR) > 1;
// The optional group accepts an empty record as well as the one request, while a second request or
// one for another port still fails, since the whole record is matched.
constexpr const char *kSilentServiceSent =
    kUnderEmulator ? "(port 3: Activate)?" : "port 3: Activate";
// The silent_bus rows expect an empty record because their address leads to the silent socket and
// not to the test bus, so nothing they send can be recorded. The silent_service rows do reach the
// test bus, where the fault no-reply holds back port 3's answer. The message repeats the time as
// it was given: 0.2, 1 and 0.25 come back in that form.
const CliCase kTimeouts[] = {
    {"silent_bus", {"--timeout", "0.2", "ports"}, 3, "",
     "^virtual-input: no answer from the bus or the service within 0.2 s \\(--timeout\\)\n$", "",
     nullptr, nullptr, nullptr, {}, true},
    {"silent_bus_timed", {"activate", "3", "-d", "5", "--timeout=1"}, 3, "",
     "^virtual-input: no answer from the bus or the service within 1 s \\(--timeout\\)\n$", "",
     nullptr, nullptr, nullptr, {}, true},
    {"silent_bus_fraction", {"deactivate", "--timeout", "0.25", "3"}, 3, "",
     "^virtual-input: .* within 0.25 s .*\n$", "", nullptr, nullptr, nullptr, {}, true},
    {"silent_bus_wait", {"wait", "--timeout", "0.5"}, 3, "",
     "^virtual-input: no answer from the bus or the service within 0.5 s \\(--timeout\\)\n$", "",
     nullptr, nullptr, nullptr, {}, true},
    // The time-out's line cannot be written: 4, and why, as for an answer.
    {"silent_bus_json_full", {"--json", "--timeout", "0.2", "ports"}, 4, "",
     "^virtual-input: no answer from the bus or the service within 0.2 s \\(--timeout\\)\n"
     "virtual-input: cannot write to standard output: No space left on device\n$",
     "", nullptr, nullptr, "exec \"$@\" >/dev/full", {}, true},
    {"silent_bus_batch_json_closed", {"--json", "--timeout", "0.2", "--batch", "-"}, 4, "",
     "^virtual-input: line 1: no answer from the bus or the service within 0.2 s "
     "\\(--timeout\\)\nvirtual-input: line 1: cannot write to standard output: Bad file "
     "descriptor\n$",
     "", nullptr, nullptr, "printf 'ports\\n' | exec \"$@\" >&-", {}, true},
    {"silent_service", {"--timeout", "0.3", "activate", "3"}, 3, "",
     "^virtual-input: no answer from the bus or the service within 0.3 s \\(--timeout\\)\n$",
     kSilentServiceSent, "3", "no-reply"},
    {"silent_service_quiet", {"-q", "--timeout", "0.3", "activate", "3"}, 3, "",
     "^virtual-input: no answer .* within 0.3 s \\(--timeout\\)\n$", kSilentServiceSent,
     "3", "no-reply"},
};

const CliCase kHelp[] = {
    {"tool", {"--help"}, 0, "Usage: virtual-input [\\s\\S]*\n  deactivate [^\n]*PORT [\\s\\S]*", "^$", ""},
    {"before_command", {"-h", "ports"}, 0, "Usage: virtual-input ports\n[\\s\\S]*", "^$", ""},
    {"after_command", {"activate", "--help"}, 0, "[\\s\\S]*--duration=MS[\\s\\S]*", "^$", ""},
    {"grouped", {"activate", "-hd5"}, 0, "Usage: virtual-input activate [\\s\\S]*", "^$", ""},
    {"before_bad_port", {"deactivate", "--help", "x"}, 0, "Usage: virtual-input deactivate [\\s\\S]*",
     "^$", ""},
    {"wait", {"wait", "-h"}, 0, "Usage: virtual-input wait\n[\\s\\S]*", "^$", ""},
    {"quiet", {"-q", "--help"}, 0, "Usage: virtual-input [\\s\\S]*", "^$", ""},
    {"version", {"--version"}, 0, "virtual-input 1\\.[0-9.]+\n", "^$", ""},
    {"version_json", {"--json", "--version"}, 0, "virtual-input 1\\.[0-9.]+\n", "^$", ""},
};

// A listening socket that never accepts: the connection is made and its
// authentication never answered, as with a bus daemon that is stopped.
class SilentSocket {
 public:
  // Puts the socket into a new directory of its own, so that bind() cannot meet a file left by
  // another run. When the constructor returns, the socket is listening and its address can be
  // given to a client at once.
  SilentSocket() : directory_(g_dir_make_tmp("virtual-input-silent-XXXXXX", nullptr)) {
    path_ = std::string(directory_.get()) + "/socket";
    // Zeroed so that whatever follows the path in sun_path is NUL: bind() below is given the size
    // of the whole structure, not the length of the path.
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    // The path has to fit into sun_path with its NUL, since g_strlcpy() cuts what does not, while
    // address() and the destructor go by the full path_.
    g_strlcpy(address.sun_path, path_.c_str(), sizeof address.sun_path);
    // Close-on-exec keeps the socket out of the programs that the test starts. A child that
    // inherited it would hold it open after the destructor has closed it here.
    fd_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // An ASSERT_ macro contains a return statement that a constructor cannot have, so a failure is
    // recorded here and the construction goes on.
    EXPECT_EQ(bind(fd_, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
    // The kernel completes a connection as long as the backlog of 8 has room, without any
    // accept(). The client's connect() therefore succeeds, and what it waits for in vain is the
    // answer to its first line.
    EXPECT_EQ(listen(fd_, 8), 0);
  }
  // The destructor closes the descriptor and removes the files, so exactly one object may own
  // them.
  SilentSocket(const SilentSocket &) = delete;
  SilentSocket &operator=(const SilentSocket &) = delete;
  // Closing a Unix socket leaves its file in place, so the file is unlinked by name, and before
  // the directory: g_rmdir() removes an empty directory only.
  ~SilentSocket() {
    close(fd_);
    g_unlink(path_.c_str());
    g_rmdir(directory_.get());
  }
  // In the form that DBUS_SYSTEM_BUS_ADDRESS takes. It leads somewhere only while this object
  // lives.
  std::string address() const { return "unix:path=" + path_; }
  int fd() const { return fd_; }  // for a server that answers on it

 private:
  OwnedString directory_;
  std::string path_;
  // Set once in the constructor and closed in the destructor; a user of fd() must not close it.
  int fd_ = -1;
};

// A hand-made bus: a socket that answers the authentication line by line
// as a bus daemon does (or with `first_answer` to the first line), and
// after it sends `message`, bytes of any kind, on each connection; then it
// keeps the connection open until the client closes it.
class HandMadeBus {
 public:
  // An empty `first_answer` leaves the first line to the usual answers, and an empty `message`
  // sends nothing after the authentication.
  HandMadeBus(std::string first_answer, std::string message)
      : first_answer_(std::move(first_answer)), message_(std::move(message)) {
    // The socket listens before the thread runs, so a client may connect as soon as the
    // constructor is done: it waits in the backlog until serve() accepts it.
    EXPECT_EQ(listen(socket_.fd(), 8), 0);
    // Started last, when the members that serve() reads have their values.
    server_ = std::thread(&HandMadeBus::serve, this);
  }
  // The thread works on this object through its address, so the object can be neither copied nor
  // moved.
  HandMadeBus(const HandMadeBus &) = delete;
  HandMadeBus &operator=(const HandMadeBus &) = delete;
  // The flag has to come before join(): serve() and talk() leave their waits only when the client
  // is done or the flag is set, so joining first could wait for ever. The members go after the
  // join, so the socket is not closed while the thread still uses it.
  ~HandMadeBus() {
    stopped_ = true;
    server_.join();
  }
  std::string address() const { return socket_.address(); }

 private:
  // Whether `fd` is readable within 100 ms; false too once stopped.
  bool readable(int fd) {
    // Waits in turns of 100 ms for as long as it takes: a turn that brings nothing, or a poll()
    // that fails, leads to another, and only stopped_ ends the wait with false. The short turns
    // are what lets the destructor get through, as setting the flag does not wake poll(). A
    // hang-up counts as readable too, so the read() that follows sees the end of the connection.
    pollfd ready{fd, POLLIN, 0};
    while (!stopped_)
      if (poll(&ready, 1, 100) > 0)
        return true;
    return false;
  }

  // The thread's whole work: one client at a time, from accept to close. A second client waits in
  // the backlog until the first is finished with, which suffices for a tool run that uses one
  // connection after another.
  void serve() {
    while (readable(socket_.fd())) {
      int client = accept4(socket_.fd(), nullptr, nullptr, SOCK_CLOEXEC);
      // A failed accept ends only this round; the loop goes back to waiting for the next client.
      if (client < 0)
        continue;
      talk(client);
      // talk() returns from several places and closes nothing itself, so the descriptor is closed
      // here, once for each client.
      close(client);
    }
  }

  // Speaks the server's side in two phases. Until BEGIN, the input is text in lines, and each line
  // gets one answer. At BEGIN, message_ goes out once, and from then on input is dropped until the
  // client closes or the bus is stopped. A read need not end where a line ends, so `input` keeps
  // an incomplete line until the rest of it arrives.
  void talk(int client) {
    std::string input;
    // `first` holds until one line is answered and picks first_answer_ for it; `begun` is never
    // reset, so a connection cannot go back to lines.
    bool first = true, begun = false;
    char buffer[4096];
    while (readable(client)) {
      // Does not block, since readable() has just reported data or a hang-up. A result of 0 means
      // that the client closed the connection.
      ssize_t n = read(client, buffer, sizeof buffer);
      if (n <= 0)
        return;
      // The bytes have been taken from the socket all the same. Reading on is what keeps poll()
      // from reporting the same data again, and what shows the client's close.
      if (begun)
        continue;  // what the client sends once it has begun is not read
      input.append(buffer, n);
      // One read may bring several lines: "NEGOTIATE_UNIX_FD\r\nBEGIN\r\n" goes round twice,
      // giving AGREE_UNIX_FD and then message_. `begun` is tested first because whatever follows
      // BEGIN is binary and must not be searched for line ends.
      for (size_t end; !begun && (end = input.find("\r\n")) != std::string::npos;) {
        // A D-Bus client sends a NUL byte ahead of its first line, which is left out of `line`.
        // For "\0AUTH\r\n", `end` is 5, and the four characters from index 1 on are "AUTH".
        // Without the NUL, the line starts at index 0 and is `end` characters long. input[0]
        // exists, since a line end was found.
        std::string line = input.substr(input[0] == '\0' ? 1 : 0, end - (input[0] == '\0'));
        // Takes the line and its two end characters away, along with a leading NUL, so the next
        // search starts at the next line.
        input.erase(0, end + 2);
        std::string answer;
        // A given first answer goes out whatever the first line says. Otherwise a bare AUTH is
        // told that EXTERNAL is on offer, AUTH EXTERNAL without an identity is asked for it with
        // DATA, and an identity that comes either way is accepted unread with OK and 32
        // hexadecimal digits as the server's GUID. The exact comparison with "AUTH EXTERNAL" and
        // the prefix with a trailing space tell the two forms apart.
        if (first && !first_answer_.empty())
          answer = first_answer_;
        else if (line == "AUTH")
          answer = "REJECTED EXTERNAL";
        else if (line == "AUTH EXTERNAL")
          answer = "DATA";
        else if (line.rfind("AUTH EXTERNAL ", 0) == 0 || line.rfind("DATA", 0) == 0)
          answer = "OK 0123456789abcdef0123456789abcdef";
        else if (line == "NEGOTIATE_UNIX_FD")
          answer = "AGREE_UNIX_FD";
        else if (line == "BEGIN")
          begun = true;
        else
          answer = "ERROR";
        // Cleared after any line, also one that got the usual answer, so first_answer_ is used at
        // most once on a connection.
        first = false;
        // BEGIN itself gets no answer in the protocol: the next bytes the client reads are taken
        // for a message, so message_ goes out as it is, without a line end.
        std::string reply = begun ? message_ : answer + "\r\n";
        // A failed or partial write ends the talk, as the client could make no sense of what comes
        // after it.
        if (write(client, reply.data(), reply.size()) != static_cast<ssize_t>(reply.size()))
          return;
      }
    }
  }

  // Without its line end, which talk() adds; it is used again for the first line of each new
  // connection.
  std::string first_answer_;
  // Raw bytes that may include NUL, so it is written by its size and not as a C string.
  std::string message_;
  // Constructed before the thread starts and destroyed after it is joined, so its descriptor is
  // valid for all of serve().
  SilentSocket socket_;  // which this bus answers itself
  // Atomic because the test's thread sets it while the server's thread reads it.
  std::atomic<bool> stopped_{false};
  // Empty until the constructor's body assigns it. It has to be joined before it is destroyed, or
  // std::terminate() ends the program.
  std::thread server_;
};

// An error reply to the client's first call (Hello) as GDBus would write it,
// but for a byte of its message that is no UTF-8.
std::string unreadable_message() {
  // The message is made whole first and damaged afterwards, because GVariant takes only valid
  // UTF-8 for a string. Replacing one byte by one other leaves the lengths and the alignment
  // inside the message as they were, so the text is the only thing wrong with it.
  OwnedMessage message{g_dbus_message_new()};
  g_dbus_message_set_message_type(message.get(), G_DBUS_MESSAGE_TYPE_ERROR);
  g_dbus_message_set_flags(message.get(), G_DBUS_MESSAGE_FLAGS_NO_REPLY_EXPECTED);
  // D-Bus has no serial 0, so the message needs one before it can be turned into bytes.
  g_dbus_message_set_serial(message.get(), 1);
  // GDBus numbers the messages of a connection from 1, so this makes the error a reply to the
  // client's first call.
  g_dbus_message_set_reply_serial(message.get(), 1);
  // A message of type error must carry an error name, or GDBus would not write it.
  g_dbus_message_set_error_name(message.get(), "com.velm.Test.Unreadable");
  g_dbus_message_set_body(message.get(), g_variant_new("(s)", "bad ? byte"));
  gsize size = 0;
  OwnedString blob{reinterpret_cast<gchar *>(
      g_dbus_message_to_blob(message.get(), &size, G_DBUS_CAPABILITY_FLAGS_NONE, nullptr))};
  // The size is given because the bytes include NULs, at the first of which a plain C string would
  // end.
  std::string bytes(blob.get(), size);
  // The "?" stands at offset 4 of the text, after "bad ". The byte 0xff occurs nowhere in valid
  // UTF-8, so no decoder can take it for part of a character.
  bytes[bytes.find("bad ? byte") + 4] = '\xff';
  return bytes;
}

// What a bus that is no bus daemon sends reaches standard error as one
// line of the tool's, escaped: GDBus's warning about a message it cannot
// read, with its dump, becomes the reason in the command's message.
struct HandMadeBusCase {
  const char *name;
  std::vector<std::string> args;
  // Sent in reply to the client's first line; empty for the usual course of the authentication,
  // which a row must let pass if its message is to be sent.
  std::string first_answer;
  // A std::string because a D-Bus message contains NUL bytes; a const char * would lose its
  // length.
  std::string message;
  int status;
  const char *out;
  // Searched for by expect_run(), hence the anchors. [^\n]* between them keeps the match within a
  // line, so a warning or a dump on further lines fails the test.
  const char *err;
};

std::ostream &operator<<(std::ostream &out, const HandMadeBusCase &c) { return out << c.name; }

// These connections end without a usable bus, so each row expects 3, the status for what is worth
// trying again. In hostile_authentication the bus sends the control bytes 0x1b and 0x07, and the
// pattern wants them spelled out as \x1B and \x07, so that a terminal would show them and not obey
// them.
const HandMadeBusCase kHandMadeBuses[] = {
    {"not_utf8", {"ports"}, "", unreadable_message(), 3, "",
     "^virtual-input: The connection is closed: the bus sent a message that cannot be read: "
     "[^\n]*UTF-8[^\n]*\n$"},
    {"not_utf8_json", {"--json", "activate", "1"}, "", unreadable_message(), 3,
     "\\{\"command\":\"activate\",\"port\":1,\"status\":3,\"error\":\\{[^\n]*"
     "\"message\":\"The connection is closed: the bus sent a message that cannot be read: "
     "[^\n]*\\}\\}\n",
     "^virtual-input: The connection is closed: [^\n]*\n$"},
    // GLib's message repeats the bus's words.
    {"hostile_authentication", {"ports"}, "REJECTED \x1b]0;owned\x07\x1b[2J", "", 3, "",
     "^virtual-input: [^\n]*\\\\x1B\\]0;owned\\\\x07\\\\x1B\\[2J[^\n]*\n$"},
};

// A fixture apart from CliTest, since a parameterized fixture has one type of parameter.
class HandMadeBusTest : public ServiceTest,
                        public ::testing::WithParamInterface<HandMadeBusCase> {};

// `hand_made` lives until the end of the test, so it serves the tool for the whole run, and its
// thread is joined only afterwards. The run gets its address through the environment while the
// record checked is that of the test bus: the empty pattern at the end says that nothing went
// there.
TEST_P(HandMadeBusTest, GivesOneLine) {
  const HandMadeBusCase &c = GetParam();
  HandMadeBus hand_made(c.first_answer, c.message);
  expect_run(bus(), tool_argv(c.args, {"DBUS_SYSTEM_BUS_ADDRESS=" + hand_made.address()}),
             c.status, c.out, c.err, "");
}

// The lambda names each test after its row; by default GoogleTest would number them.
INSTANTIATE_TEST_SUITE_P(Buses, HandMadeBusTest, ::testing::ValuesIn(kHandMadeBuses),
                         [](const auto &param_info) { return std::string(param_info.param.name); });

// The tables of CliCase share this fixture and its one test, and differ only in the prefix under
// which they are instantiated.
class CliTest : public ServiceTest, public ::testing::WithParamInterface<CliCase> {};

// The fault has to be set and the silent socket listening before the tool starts. Everything is
// compared after the tool has exited, inside expect_run().
TEST_P(CliTest, Behaves) {
  const CliCase &c = GetParam();
  if (c.fault)
    set_fault(c.fault_target, c.fault);
  // Declared outside the if so that it lasts until expect_run() is done. Inside it, the socket
  // would be closed and its file removed before the tool started, and the run would meet a missing
  // socket where it should meet a silent one.
  std::unique_ptr<SilentSocket> silent;
  // A copy, because the row is const and shared, and the socket's address is known only now.
  std::vector<std::string> environment = c.environment;
  if (c.silent_bus) {
    silent = std::make_unique<SilentSocket>();
    // env takes its assignments in order, so this last one holds even if the row names an address
    // too.
    environment.push_back("DBUS_SYSTEM_BUS_ADDRESS=" + silent->address());
  }
  // bus() is the test bus also when the tool is sent to the silent socket, so the record then
  // shows that nothing reached the service.
  expect_run(bus(), tool_argv(c.args, environment, c.script), c.status, c.out, c.err, c.sent);
}

auto case_name = [](const auto &param_info) { return std::string(param_info.param.name); };
INSTANTIATE_TEST_SUITE_P(Answers, CliTest, ::testing::ValuesIn(kAnswers), case_name);
INSTANTIATE_TEST_SUITE_P(OptionForms, CliTest, ::testing::ValuesIn(kOptionForms), case_name);
INSTANTIATE_TEST_SUITE_P(Failures, CliTest, ::testing::ValuesIn(kFailures), case_name);
INSTANTIATE_TEST_SUITE_P(BadUsage, CliTest, ::testing::ValuesIn(kBadUsage), case_name);
INSTANTIATE_TEST_SUITE_P(FailedWrites, CliTest, ::testing::ValuesIn(kFailedWrites), case_name);
INSTANTIATE_TEST_SUITE_P(Locales, CliTest, ::testing::ValuesIn(kLocales), case_name);
INSTANTIATE_TEST_SUITE_P(Timeouts, CliTest, ::testing::ValuesIn(kTimeouts), case_name);
INSTANTIATE_TEST_SUITE_P(Help, CliTest, ::testing::ValuesIn(kHelp), case_name);
INSTANTIATE_TEST_SUITE_P(Complete, CliTest, ::testing::ValuesIn(kComplete), case_name);

using CliOutputTest = ServiceTest;

// Checks that the service ends a timed activation without a further request. The clock starts
// before the tool does, so the time measured includes the start of the process and cannot come out
// shorter than the activation itself. There is only a lower bound, so a slow machine does not fail
// the test.
TEST_F(CliOutputTest, TimedActivationEndsByItself) {
  gint64 start = g_get_monotonic_time();
  RunResult result = run_program(tool_argv({"activate", "4", "--duration", "30"}));
  EXPECT_EQ(result.status, 0);
  // Has to come before the deactivate below, which would otherwise end the activation itself and
  // answer true.
  EXPECT_TRUE(bus().wait_until_inactive(4));
  // Both sides are in microseconds, so the bound is 30 times 1000, or 30000.
  EXPECT_GE(g_get_monotonic_time() - start, 30 * G_TIME_SPAN_MILLISECOND);
  // The answer false, with status 1, confirms through the tool that there was nothing left to
  // deactivate.
  result = run_program(tool_argv({"deactivate", "4"}));
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.out, "false\n");
}

}  // namespace
}  // namespace vi::test
