// virtual-input --batch: every line read before anything is sent, then the
// commands in order on one connection, and the highest status.
#include <gio/gio.h>
#include <glib/gstdio.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>

#include "bus-connection.h"
#include "cli-support.h"
#include "glib-owners.h"
#include "child-process.h"
#include "fixtures.h"

namespace vi::test {
namespace {

// A file holding a batch, removed with its owner.
class BatchFile {
 public:
  explicit BatchFile(const std::string &contents) {
    ErrorSlot error;
    char *path = nullptr;
    int fd = g_file_open_tmp("virtual-input-batch-XXXXXX", &path, error.out());
    path_.reset(path);
    EXPECT_GE(fd, 0) << (error ? error.get()->message : "");
    if (fd >= 0)
      close(fd);
    EXPECT_TRUE(g_file_set_contents(path_.get(), contents.data(),
                                    static_cast<gssize>(contents.size()), nullptr));
  }
  BatchFile(const BatchFile &) = delete;
  BatchFile &operator=(const BatchFile &) = delete;
  ~BatchFile() { g_unlink(path_.get()); }
  const char *path() const { return path_.get(); }

 private:
  OwnedString path_;
};

// Where the tool reads the batch from.
enum class Input {
  kFile,         // --batch FILE
  kStdin,        // --batch -, FILE on standard input
  kClosedStdin,  // --batch -, standard input closed
};

// Runs the tool with 1 GiB of address space: a read without bound fails.
constexpr char kLittleMemory[] = "ulimit -v 1048576 && exec \"$@\"";

struct BatchCase {
  const char *name;
  std::string batch;  // the file's contents
  std::vector<std::string> options;  // before --batch
  int status;
  const char *out;   // a regular expression for all of standard output
  const char *err;   // a regular expression for all of standard error
  const char *sent;  // ... for all that reached the service, "" for nothing
  const char *fault_target = nullptr;
  const char *fault = nullptr;
  Input input = Input::kFile;
  const char *script = nullptr;  // sh around the tool, see tool_argv
};

std::ostream &operator<<(std::ostream &out, const BatchCase &c) { return out << c.name; }

const BatchCase kBatches[] = {
    {"good", "activate 1\nactivate -d 500 2\ndeactivate 3\nports\n", {}, 1,
     "true\ntrue\nfalse\n8\n", "^$",
     "port 1: Activate; port 2: ActivateWithDuration 500; port 3: Deactivate; count: Get"},
    {"no_final_newline", "activate 1\ndeactivate 1", {}, 0, "true\ntrue\n", "^$",
     "port 1: Activate; port 1: Deactivate"},
    {"comments_and_blanks", "# set up\n\n  activate 1   # the first\n\t\n#activate 2\n", {}, 0,
     "true\n", "^$", "port 1: Activate"},
    // A "#" where a word would begin, after any blank, starts a comment, as in sh.
    {"comment_alone", "#\nports\n", {}, 0, "8\n", "^$", "count: Get"},
    {"comment_at_the_end", "ports #\n", {}, 0, "8\n", "^$", "count: Get"},
    {"comment_after_a_tab", "activate 3\t# on\n", {}, 0, "true\n", "^$", "port 3: Activate"},
    {"comment_after_tabs_only", "\t\t#\tdeactivate 3\n", {}, 0, "", "^$", ""},
    {"hash_inside_a_word", "activate 3#\n", {}, 2, "",
     "^virtual-input: line 1: PORT must be a decimal integer, not '3#'\n$", ""},
    {"hash_quoted", "activate '#' 3\n", {}, 2, "",
     "^virtual-input: line 1: PORT must be a decimal integer, not '#'\n$", ""},
    {"hash_escaped", "activate 3 \\#\n", {}, 2, "",
     "^virtual-input: line 1: activate: unexpected argument '#'\n$", ""},
    {"tabs_between_words", "activate\t-d\t5\t3\n", {}, 0, "true\n", "^$",
     "port 3: ActivateWithDuration 5"},
    {"backslashes", "ac\\tivate \\3\n", {}, 0, "true\n", "^$", "port 3: Activate"},
    {"quotes_joined", "\"acti\"'vate' 3''\n", {}, 0, "true\n", "^$", "port 3: Activate"},
    {"carriage_return", "ports\r\n", {}, 2, "",
     "^virtual-input: line 1: unknown command 'ports\\\\r'.*\n$", ""},
    {"empty_word", "activate '' 3\n", {}, 2, "",
     "^virtual-input: line 1: PORT must be a decimal integer, not ''\n$", ""},
    {"wait_first", "wait\nactivate 1\n", {}, 0, "true\n", "^$", "port 1: Activate"},
    {"quoted_words", "activate '1' --duration=\"5\"\n", {}, 0, "true\n", "^$",
     "port 1: ActivateWithDuration 5"},
    {"empty", "", {}, 0, "", "^$", ""},
    {"only_comments", "# nothing yet\n\n", {}, 0, "", "^$", ""},
    {"from_standard_input", "activate 4\nports\n", {}, 0, "true\n8\n", "^$",
     "port 4: Activate; count: Get", nullptr, nullptr, Input::kStdin},
    // A closed standard input cannot be read: not an empty batch.
    {"standard_input_closed", "", {}, 2, "",
     "^virtual-input: cannot read standard input: Bad file descriptor\n$", "", nullptr, nullptr,
     Input::kClosedStdin},
    // A bad line anywhere: nothing is sent.
    {"bad_number", "activate 1\nactivate x\nports\n", {}, 2, "",
     "^virtual-input: line 2: PORT must be a decimal integer, not 'x'\n$", ""},
    {"bad_last_line", "activate 1\nports\n\nblink 3\n", {}, 2, "",
     "^virtual-input: line 4: unknown command 'blink'.*\n$", ""},
    {"open_quote", "activate 1\nactivate '2\n", {}, 2, "",
     "^virtual-input: line 2: cannot split 'activate \\\\'2' into words: a single quote is not "
     "closed\n$",
     ""},
    {"open_double_quote", "activate \"2\\\"\n", {}, 2, "",
     "^virtual-input: line 1: cannot split .* into words: a double quote is not closed\n$", ""},
    {"backslash_at_the_end", "activate 1 \\\nports\n", {}, 2, "",
     "^virtual-input: line 1: cannot split 'activate 1 \\\\\\\\' into words: a backslash ends "
     "the line .*\n$",
     ""},
    {"quiet_in_a_line", "-q activate 2\n", {}, 2, "",
     "^virtual-input: line 1: option --quiet belongs on the command line, not in a batch\n$", ""},
    {"json_in_a_line", "ports --json\n", {}, 2, "",
     "^virtual-input: line 1: option --json belongs on the command line, not in a batch\n$", ""},
    {"complete_in_a_line", "--complete -- ports\n", {}, 2, "",
     "^virtual-input: line 1: option --complete belongs on the command line, not in a batch\n$",
     ""},
    {"negative_port", "deactivate -- -1\n", {}, 2, "",
     "^virtual-input: line 1: PORT must be from 0 to 2147483647, not '-1'\n$", ""},
    {"lone_dash", "activate -\n", {}, 2, "",
     "^virtual-input: line 1: PORT must be a decimal integer, not '-'\n$", ""},
    // Bounds: beyond them, a usage error, and nothing is sent.
    {"longest_line", "activate 1" + std::string(4096 - 10, ' ') + "\n", {}, 0, "true\n", "^$",
     "port 1: Activate"},
    {"line_too_long", "activate 1\nactivate 2" + std::string(4096 - 9, ' ') + "\n", {}, 2, "",
     "^virtual-input: line 2: longer than 4096 bytes\n$", ""},
    {"largest_batch", "ports\n" + std::string(1024 * 1024 - 6, '\n'), {}, 0, "8\n", "^$",
     "count: Get"},
    {"batch_too_large", "ports\n" + std::string(1024 * 1024 - 5, '\n'), {}, 2, "",
     "^virtual-input: '.*' is longer than 1048576 bytes \\(a batch is at most 1 MiB\\)\n$", ""},
    // A file without end: read up to the bound, then refused.
    {"endless_file", "", {"--batch", "/dev/zero"}, 2, "",
     "^virtual-input: '/dev/zero' is longer than 1048576 bytes .*\n$", ""},
    {"endless_file_little_memory", "", {"--batch", "/dev/zero"}, 2, "",
     "^virtual-input: '/dev/zero' is longer than 1048576 bytes .*\n$", "", nullptr, nullptr,
     Input::kFile, kLittleMemory},
    {"standard_input_too_large", std::string(1024 * 1024, '#') + "\n", {}, 2, "",
     "^virtual-input: standard input is longer than 1048576 bytes .*\n$", "", nullptr, nullptr,
     Input::kStdin},
    {"option_of_the_run", "activate 1\n--timeout 5 activate 2\n", {}, 2, "",
     "^virtual-input: line 2: option --timeout belongs on the command line, not in a batch\n$",
     ""},
    {"options_only", "-d 5\n", {}, 2, "", "^virtual-input: line 1: missing command\n$", ""},
    {"nul_byte", std::string("ports\nactivate 1\0 2\n", 17), {}, 2, "",
     "^virtual-input: line 2: a NUL byte.*\n$", ""},
    {"command_with_batch", "ports\n", {"ports"}, 2, "",
     "^virtual-input: unexpected argument 'ports': with --batch the commands are in FILE\n$", ""},
    // Calls that fail: the batch stops, unless told to go on.
    {"failing_call_midway", "activate 1\nactivate 9\nactivate 2\n", {}, 5, "true\n",
     "^virtual-input: line 2: No such object path '/com/velm/VirtualInput/Port/9' .*\n$",
     "port 1: Activate; port 9: Activate"},
    {"keep_going", "activate 1\nactivate 9\nactivate 2\n", {"--keep-going"}, 5, "true\ntrue\n",
     "^virtual-input: line 2: No such object path .*\n$",
     "port 1: Activate; port 9: Activate; port 2: Activate"},
    {"false_goes_on", "deactivate 1\nactivate 1\n", {}, 1, "false\ntrue\n", "^$",
     "port 1: Deactivate; port 1: Activate"},
    {"service_error", "activate 1\nactivate 2\nports\n", {}, 5, "true\n",
     "^virtual-input: line 2: Simulated failure \\(com\\.velm\\.Test\\.Busy\\)\n$",
     "port 1: Activate; port 2: Activate", "2", "error=com.velm.Test.Busy"},
    {"failed_write_stops", "activate 1\nactivate 2\n", {}, 4, "",
     "^virtual-input: line 1: cannot write to standard output: No space left on device\n$",
     "port 1: Activate", nullptr, nullptr, Input::kFile, "exec \"$@\" >/dev/full"},
    {"reader_gone_stops", "activate 1\nactivate 2\n", {}, 4, "",
     "^virtual-input: line 1: cannot write to standard output: Broken pipe\n$",
     "port 1: Activate", nullptr, nullptr, Input::kFile, kReaderGone},
    {"refusal_not_written", "activate 9\nactivate 1\n", {"--json", "--keep-going"}, 5, "",
     "^virtual-input: line 1: No such object .*\nvirtual-input: line 1: cannot write to "
     "standard output: .*\nvirtual-input: line 2: cannot write .*\n$",
     "port 9: Activate; port 1: Activate", nullptr, nullptr, Input::kFile,
     "exec \"$@\" >/dev/full"},
    {"quiet", "activate 1\ndeactivate 2\nports\n", {"-q"}, 1, "", "^$",
     "port 1: Activate; port 2: Deactivate; count: Get"},
    // The highest status wins: a refusal (5) above a call worth trying again
    // (3), in either order; the service's error is one that means "not there".
    {"refusal_after_no_service", "activate 3\nactivate 9\nactivate 1\n", {"--keep-going"}, 5,
     "true\n",
     "^virtual-input: line 1: Simulated failure \\(org\\.freedesktop\\.DBus\\.Error\\.ServiceUnknown\\)\n"
     "virtual-input: line 2: No such object .*\n$",
     "port 3: Activate; port 9: Activate; port 1: Activate", "3",
     "error=org.freedesktop.DBus.Error.ServiceUnknown"},
    {"refusal_before_no_service", "activate 9\nactivate 3\nactivate 1\n", {"--keep-going"}, 5,
     "true\n", "^virtual-input: line 1: No such object .*\nvirtual-input: line 2: .*\n$",
     "port 9: Activate; port 3: Activate; port 1: Activate", "3",
     "error=org.freedesktop.DBus.Error.ServiceUnknown"},
    {"no_service_only", "activate 3\nactivate 1\n", {"--keep-going"}, 3, "true\n",
     "^virtual-input: line 1: .*ServiceUnknown\\)\n$", "port 3: Activate; port 1: Activate", "3",
     "error=org.freedesktop.DBus.Error.ServiceUnknown"},
    {"no_service_stops", "activate 3\nactivate 1\n", {}, 3, "",
     "^virtual-input: line 1: .*ServiceUnknown\\)\n$", "port 3: Activate", "3",
     "error=org.freedesktop.DBus.Error.ServiceUnknown"},
    {"missing_file", "", {"--batch", "/nonexistent/batch"}, 2, "",
     "^virtual-input: cannot read '/nonexistent/batch': No such file or directory\n$", ""},
    // A time-out ends the whole batch, --keep-going or not, and what earlier
    // commands printed stays printed. Port 2 never answers; its request may
    // or may not have arrived by then, port 3's never goes.
    // The call that gets no answer comes first: no other has to end in time.
    {"timeout_ends_the_batch", "activate 2\nactivate 3\n", {"--timeout", "0.3"}, 3, "",
     "^virtual-input: line 1: no answer from the bus or the service within 0.3 s "
     "\\(--timeout\\)\n$",
     "(port 2: Activate)?", "2", "no-reply"},
    {"timeout_ends_the_batch_going_on", "activate 2\nactivate 3\n",
     {"--timeout", "0.3", "--keep-going"}, 3, "", "^virtual-input: line 1: .* within 0.3 s .*\n$",
     "(port 2: Activate)?", "2", "no-reply"},
    // The time-out ends the batch, and its status still ranks below a refusal.
    {"timeout_after_a_refusal", "activate 9\nactivate 2\n", {"--timeout", "8", "--keep-going"},
     5, "",
     "^virtual-input: line 1: No such object .*\nvirtual-input: line 2: no answer .* within 8 s "
     "\\(--timeout\\)\n$",
     "port 9: Activate(; port 2: Activate)?", "2", "no-reply"},
    // Long enough for the first call to end under an emulator on a loaded
    // machine (there, seconds), which this case waits for in full.
    {"timeout_after_an_answer", "activate 1\nactivate 2\nactivate 3\n", {"--timeout", "8"}, 3,
     "true\n",
     "^virtual-input: line 2: no answer from the bus or the service within 8 s "
     "\\(--timeout\\)\n$",
     "port 1: Activate(; port 2: Activate)?", "2", "no-reply"},
};

class BatchTest : public ServiceTest, public ::testing::WithParamInterface<BatchCase> {};

TEST_P(BatchTest, Runs) {
  const BatchCase &c = GetParam();
  // The limit would bind a sanitizer's shadow memory, or an emulator.
#if defined(__SANITIZE_ADDRESS__)
  if (c.script == kLittleMemory)
    GTEST_SKIP() << "AddressSanitizer reserves more address space than the limit";
#endif
  if (c.script == kLittleMemory && !std::string(VI_TEST_EMULATOR).empty())
    GTEST_SKIP() << "the limit would bind the emulator";
  if (c.fault)
    set_fault(c.fault_target, c.fault);
  BatchFile file(c.batch);
  std::vector<std::string> args = c.options;
  bool has_batch = std::find(args.begin(), args.end(), "--batch") != args.end();
  if (!has_batch)
    args.insert(args.end(), {"--batch", c.input == Input::kFile ? file.path() : "-"});
  std::string script = c.script ? c.script : "exec \"$@\"";
  if (c.input == Input::kStdin)
    script += std::string(" <'") + file.path() + "'";
  else if (c.input == Input::kClosedStdin)
    script += " <&-";
  expect_run(bus(), tool_argv(args, {}, script.c_str()), c.status, c.out, c.err, c.sent);
}

INSTANTIATE_TEST_SUITE_P(Batches, BatchTest, ::testing::ValuesIn(kBatches),
                         [](const auto &param_info) { return std::string(param_info.param.name); });

using BatchConnectionTest = ServiceTest;

// Counts the connections made to the bus: each new one is announced by the
// bus daemon with its unique name.
class ConnectionCounter {
 public:
  explicit ConnectionCounter(const std::string &address) : context_(g_main_context_new()) {
    PushedContext pushed(context_.get());
    ErrorSlot error;
    connection_.reset(connect_to_address(address.c_str(), error.out()));
    EXPECT_TRUE(connection_) << (error ? error.get()->message : "");
    subscription_ = OwnedSubscription(connection_.get(), g_dbus_connection_signal_subscribe(
        connection_.get(), "org.freedesktop.DBus", "org.freedesktop.DBus", "NameOwnerChanged",
        "/org/freedesktop/DBus", nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
        [](GDBusConnection *, const char *, const char *, const char *, const char *,
           GVariant *parameters, gpointer data) {
          const char *name, *old_owner, *new_owner;
          g_variant_get(parameters, "(&s&s&s)", &name, &old_owner, &new_owner);
          if (name[0] == ':' && old_owner[0] == '\0')
            ++*static_cast<int *>(data);
        },
        &count_, nullptr));
    settle();
    count_ = 0;
  }
  ConnectionCounter(const ConnectionCounter &) = delete;
  ConnectionCounter &operator=(const ConnectionCounter &) = delete;
  ~ConnectionCounter() {
    subscription_.reset();
    connection_.reset();
    while (g_main_context_iteration(context_.get(), FALSE)) {
    }
  }

  // The connections made since the counter was made. A new connection is
  // announced before it can be used: once the bus daemon has answered a
  // call of ours, made after the tool ended, its announcement has come.
  int count() {
    settle();
    return count_;
  }

 private:
  void settle() {
    OwnedVariant reply{g_dbus_connection_call_sync(
        connection_.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus",
        "org.freedesktop.DBus.Peer", "Ping", nullptr, nullptr, G_DBUS_CALL_FLAGS_NONE, -1,
        nullptr, nullptr)};
    EXPECT_TRUE(reply);
    while (g_main_context_iteration(context_.get(), FALSE)) {
    }
  }

  OwnedMainContext context_;
  OwnedConnection connection_;
  OwnedSubscription subscription_;  // on connection_, so after it
  int count_ = 0;
};

// Also when the batch begins by waiting for the service.
TEST_F(BatchConnectionTest, OneConnectionForTheWholeBatch) {
  const struct {
    const char *batch;
    const char *out;
  } cases[] = {
      {"activate 1\nactivate 2\nports\ndeactivate 1\ndeactivate 2\n", "true\ntrue\n8\ntrue\ntrue\n"},
      {"wait\nactivate 1\nports\nwait\ndeactivate 1\n", "true\n8\ntrue\n"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.batch);
    BatchFile file(c.batch);
    ConnectionCounter connections(bus().address());
    RunResult result = run_program(tool_argv({"--batch", file.path()}));
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out, c.out);
    EXPECT_EQ(connections.count(), 1);
  }
}

}  // namespace
}  // namespace vi::test
