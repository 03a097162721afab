// virtual-input --batch: every line read before anything is sent, then the
// commands in order on one connection, and the highest status.
#include <gio/gio.h>
#include <glib/gstdio.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <regex>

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

struct BatchCase {
  const char *name;
  std::string batch;  // the file's contents
  std::vector<std::string> options;  // before --batch
  int status;
  const char *out;   // all of standard output
  const char *err;   // a regular expression for all of standard error
  const char *sent;  // what reached the service, "" for nothing
  const char *fault_target = nullptr;
  const char *fault = nullptr;
  const char *redirections = "";  // "<" reads the batch from standard input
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
    {"quoted_words", "activate '1' --duration=\"5\"\n", {}, 0, "true\n", "^$",
     "port 1: ActivateWithDuration 5"},
    {"empty", "", {}, 0, "", "^$", ""},
    {"only_comments", "# nothing yet\n\n", {}, 0, "", "^$", ""},
    {"from_standard_input", "activate 4\nports\n", {}, 0, "true\n8\n", "^$",
     "port 4: Activate; count: Get", nullptr, nullptr, "<"},
    // A bad line anywhere: nothing is sent.
    {"bad_number", "activate 1\nactivate x\nports\n", {}, 2, "",
     "^virtual-input: line 2: PORT must be a decimal integer, not 'x'\n$", ""},
    {"bad_last_line", "activate 1\nports\n\nblink 3\n", {}, 2, "",
     "^virtual-input: line 4: unknown command 'blink'.*\n$", ""},
    {"open_quote", "activate 1\nactivate '2\n", {}, 2, "",
     "^virtual-input: line 2: cannot split 'activate \\\\'2' into words .*\n$", ""},
    {"option_of_the_run", "activate 1\n--timeout 5 activate 2\n", {}, 2, "",
     "^virtual-input: line 2: option --timeout belongs on the command line, not in a batch\n$",
     ""},
    {"options_only", "-d 5\n", {}, 2, "", "^virtual-input: line 1: missing command\n$", ""},
    {"nul_byte", std::string("ports\nactivate 1\0 2\n", 17), {}, 2, "",
     "^virtual-input: line 2: a NUL byte.*\n$", ""},
    {"command_with_batch", "ports\n", {"ports"}, 2, "",
     "^virtual-input: unexpected argument 'ports': with --batch the commands are in FILE\n$", ""},
    // Calls that fail: the batch stops, unless told to go on.
    {"failing_call_midway", "activate 1\nactivate 9\nactivate 2\n", {}, 3, "true\n",
     "^virtual-input: line 2: No such object path '/com/velm/VirtualInput/Port/9' .*\n$",
     "port 1: Activate; port 9: Activate"},
    {"keep_going", "activate 1\nactivate 9\nactivate 2\n", {"--keep-going"}, 3, "true\ntrue\n",
     "^virtual-input: line 2: No such object path .*\n$",
     "port 1: Activate; port 9: Activate; port 2: Activate"},
    {"false_goes_on", "deactivate 1\nactivate 1\n", {}, 1, "false\ntrue\n", "^$",
     "port 1: Deactivate; port 1: Activate"},
    {"service_error", "activate 1\nactivate 2\nports\n", {}, 3, "true\n",
     "^virtual-input: line 2: Simulated failure \\(com\\.velm\\.Test\\.Busy\\)\n$",
     "port 1: Activate; port 2: Activate", "2", "error=com.velm.Test.Busy"},
    {"failed_write_stops", "activate 1\nactivate 2\n", {}, 4, "",
     "^virtual-input: line 1: cannot write to standard output: No space left on device\n$",
     "port 1: Activate", nullptr, nullptr, ">/dev/full"},
    {"missing_file", "", {"--batch", "/nonexistent/batch"}, 2, "",
     "^virtual-input: cannot read '/nonexistent/batch': No such file or directory\n$", ""},
};

class BatchTest : public ServiceTest, public ::testing::WithParamInterface<BatchCase> {};

TEST_P(BatchTest, Runs) {
  const BatchCase &c = GetParam();
  if (c.fault)
    set_fault(c.fault_target, c.fault);
  BatchFile file(c.batch);
  std::vector<std::string> args = c.options;
  bool from_stdin = std::string(c.redirections) == "<";
  bool has_batch = std::find(args.begin(), args.end(), "--batch") != args.end();
  if (!has_batch)
    args.insert(args.end(), {"--batch", from_stdin ? "-" : file.path()});
  std::string redirections = from_stdin ? std::string("<") + file.path() : c.redirections;
  expect_run(bus(), redirected_tool_argv(redirections, args), c.status, c.out, c.err, c.sent);
}

INSTANTIATE_TEST_SUITE_P(Batches, BatchTest, ::testing::ValuesIn(kBatches),
                         [](const auto &param_info) { return std::string(param_info.param.name); });

using BatchConnectionTest = ServiceTest;

// A time-out ends the whole batch, --keep-going or not, and what earlier
// commands printed stays printed.
TEST_F(BatchConnectionTest, TimeoutEndsTheBatch) {
  set_fault("2", "no-reply");
  const struct {
    const char *batch;
    std::vector<std::string> options;
    const char *out;
    const char *err;
    const char *first_sent;  // what must have reached the service
  } cases[] = {
      // The call that gets no answer comes first: no other has to end in time.
      {"activate 2\nactivate 3\n", {"--timeout", "0.3"}, "",
       "^virtual-input: line 1: no answer from the bus or the service within 0.3 s "
       "\\(--timeout\\)\n$",
       ""},
      {"activate 2\nactivate 3\n", {"--timeout", "0.3", "--keep-going"}, "",
       "^virtual-input: line 1: .* within 0.3 s .*\n$", ""},
      // Long enough for the first call to end under an emulator on a loaded
      // machine (there, seconds), which this case waits for in full.
      {"activate 1\nactivate 2\nactivate 3\n", {"--timeout", "8"}, "true\n",
       "^virtual-input: line 2: no answer from the bus or the service within 8 s "
       "\\(--timeout\\)\n$",
       "port 1: Activate"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.batch);
    BatchFile file(c.batch);
    std::vector<std::string> args = c.options;
    args.insert(args.end(), {"--batch", file.path()});
    bus().take_requests();
    RunResult result = run_program(tool_argv(args));
    EXPECT_EQ(result.status, 3);
    EXPECT_EQ(result.out, c.out);
    EXPECT_TRUE(std::regex_search(result.err, std::regex(c.err))) << "stderr: " << result.err;
    // Port 2's request may or may not have arrived by then; port 3's never goes.
    std::string sent = describe(bus().take_requests());
    EXPECT_EQ(sent.rfind(c.first_sent, 0), 0u) << sent;
    EXPECT_EQ(sent.find("port 3"), std::string::npos) << sent;
  }
}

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

TEST_F(BatchConnectionTest, OneConnectionForTheWholeBatch) {
  BatchFile file("activate 1\nactivate 2\nports\ndeactivate 1\ndeactivate 2\n");
  ConnectionCounter connections(bus().address());
  RunResult result = run_program(tool_argv({"--batch", file.path()}));
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.out, "true\ntrue\n8\ntrue\ntrue\n");
  EXPECT_EQ(connections.count(), 1);
}

}  // namespace
}  // namespace vi::test
