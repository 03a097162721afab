// The tool's exit statuses for failed commands: one table of errors and the
// status each gives (3: worth trying again; 5: not), which the man page
// must list as it is, the tool's rule must follow for every code, and runs
// of the tool must meet, error and status alike.
#include <gio/gio.h>
#include <glib/gstdio.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>

#include "cli-support.h"
#include "exit-status.h"
#include "fixtures.h"
#include "glib-owners.h"

namespace vi::test {
namespace {

// The errors by status, as the man page's EXIT STATUS names them: a domain
// alone (G_IO_ERROR) stands for its codes that the table does not name.
const std::map<std::string, int> kStatusOfError = {
    {"G_IO_ERROR", 3},
    {"G_DBUS_ERROR_SERVICE_UNKNOWN", 3},
    {"G_DBUS_ERROR_NAME_HAS_NO_OWNER", 3},
    {"G_DBUS_ERROR_SPAWN_CHILD_EXITED", 3},
    {"G_DBUS_ERROR_SPAWN_CHILD_SIGNALED", 3},
    {"G_DBUS_ERROR_NO_REPLY", 3},
    {"G_DBUS_ERROR_TIMEOUT", 3},
    {"G_DBUS_ERROR_TIMED_OUT", 3},
    {"G_DBUS_ERROR_DISCONNECTED", 3},
    {"G_DBUS_ERROR_NO_SERVER", 3},
    {"G_DBUS_ERROR_NO_NETWORK", 3},
    {"G_DBUS_ERROR_IO_ERROR", 3},
    {"G_DBUS_ERROR_NO_MEMORY", 3},
    {"G_DBUS_ERROR_LIMITS_EXCEEDED", 3},
    // Examples of "every error not listed under 3".
    {"G_IO_ERROR_DBUS_ERROR", 5},
    {"G_DBUS_ERROR_UNKNOWN_OBJECT", 5},
    {"G_DBUS_ERROR_UNKNOWN_METHOD", 5},
    {"G_DBUS_ERROR_INVALID_ARGS", 5},
    {"G_DBUS_ERROR_ACCESS_DENIED", 5},
    {"G_DBUS_ERROR_INVALID_SIGNATURE", 5},
};

// What a status's paragraph in the man page's EXIT STATUS names.
std::map<int, std::set<std::string>> errors_in_man_page() {
  std::ifstream file(VI_TEST_CLI_MAN_PAGE);
  EXPECT_TRUE(file) << VI_TEST_CLI_MAN_PAGE;
  std::map<int, std::set<std::string>> named;
  const std::regex symbol("G_(IO|DBUS)_ERROR(_[A-Z_]+)?");
  bool in_section = false;
  int status = -1;
  std::string line, previous;
  while (std::getline(file, line)) {
    if (line.rfind(".SH", 0) == 0)
      in_section = line == ".SH EXIT STATUS";
    else if (in_section && previous == ".TP" && line.rfind(".B ", 0) == 0)
      status = std::stoi(line.substr(3));
    else if (line == ".TP" || line == ".PP")
      status = -1;
    if (in_section && status >= 0) {
      for (std::sregex_iterator found(line.begin(), line.end(), symbol), end; found != end;
           ++found)
        named[status].insert(found->str());
    }
    previous = line;
  }
  return named;
}

TEST(ExitStatusTest, ManPageNamesTheTable) {
  std::map<int, std::set<std::string>> expected;
  for (const auto &[symbol, status] : kStatusOfError)
    expected[status].insert(symbol);
  EXPECT_EQ(errors_in_man_page(), expected);
}

// The value of an enumeration's member by its name, from GIO's enum types.
int code_of(GType type, const char *name) {
  std::unique_ptr<GEnumClass, Releaser<g_type_class_unref>> enumeration{
      static_cast<GEnumClass *>(g_type_class_ref(type))};
  GEnumValue *value = g_enum_get_value_by_name(enumeration.get(), name);
  EXPECT_TRUE(value) << name;
  return value ? value->value : -1;
}

// The status the table gives an error of `domain` and `code`.
int status_in_table(GQuark domain, int code) {
  for (const auto &[symbol, status] : kStatusOfError) {
    bool is_io = symbol.rfind("G_IO_ERROR_", 0) == 0;
    bool is_dbus = symbol.rfind("G_DBUS_ERROR_", 0) == 0;
    if ((is_io && domain == G_IO_ERROR && code_of(G_TYPE_IO_ERROR_ENUM, symbol.c_str()) == code) ||
        (is_dbus && domain == G_DBUS_ERROR && code_of(G_TYPE_DBUS_ERROR, symbol.c_str()) == code))
      return status;
  }
  if (domain == G_IO_ERROR)
    return kStatusOfError.at("G_IO_ERROR");
  return 5;  // every other error
}

// Every code of both of GIO's domains, and others, get the table's status.
TEST(ExitStatusTest, EveryCodeGetsTheTablesStatus) {
  for (GType type : {G_TYPE_IO_ERROR_ENUM, G_TYPE_DBUS_ERROR}) {
    GQuark domain = type == G_TYPE_IO_ERROR_ENUM ? G_IO_ERROR : G_DBUS_ERROR;
    std::unique_ptr<GEnumClass, Releaser<g_type_class_unref>> enumeration{
        static_cast<GEnumClass *>(g_type_class_ref(type))};
    for (guint i = 0; i < enumeration->n_values; ++i) {
      const GEnumValue &value = enumeration->values[i];
      OwnedError error{g_error_new_literal(domain, value.value, "")};
      EXPECT_EQ(cli::exit_status_for(error.get()), status_in_table(domain, value.value))
          << value.value_name;
    }
  }
  for (GQuark domain : {G_FILE_ERROR, G_KEY_FILE_ERROR, G_OPTION_ERROR}) {
    OwnedError error{g_error_new_literal(domain, 0, "")};
    EXPECT_EQ(cli::exit_status_for(error.get()), 5) << g_quark_to_string(domain);
  }
  // The message is never read.
  OwnedError error{g_error_new_literal(G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_OBJECT,
                                       "org.freedesktop.DBus.Error.ServiceUnknown timed out")};
  EXPECT_EQ(cli::exit_status_for(error.get()), 5);
}

// Where the tool finds the bus, for a run.
enum class World {
  kService,    // the test bus and the simulator
  kNoService,  // the test bus alone
  kNoBus,      // an address where nothing listens
  kRefused,    // a socket that listens no more
  kNonsense,   // an address that is none
};

struct StatusCase {
  const char *name;
  World world;
  std::vector<std::string> args;  // after --json
  const char *error;  // what the command fails with, as the table names it
  const char *fault_target = nullptr;
  const char *fault = nullptr;
};

std::ostream &operator<<(std::ostream &out, const StatusCase &c) { return out << c.name; }

const StatusCase kRuns[] = {
    // Worth trying again.
    {"no_bus", World::kNoBus, {"ports"}, "G_IO_ERROR_NOT_FOUND"},
    {"no_bus_wait", World::kNoBus, {"wait", "--timeout", "5"}, "G_IO_ERROR_NOT_FOUND"},
    {"refused_connection", World::kRefused, {"deactivate", "1"}, "G_IO_ERROR_CONNECTION_REFUSED"},
    {"wrong_address", World::kNonsense, {"activate", "1"}, "G_IO_ERROR_INVALID_ARGUMENT"},
    {"no_service", World::kNoService, {"activate", "1"}, "G_DBUS_ERROR_SERVICE_UNKNOWN"},
    {"no_service_count", World::kNoService, {"ports"}, "G_DBUS_ERROR_SERVICE_UNKNOWN"},
    {"no_service_in_time", World::kNoService, {"wait", "--timeout", "1"},
     "G_IO_ERROR_TIMED_OUT"},
    {"timeout", World::kService, {"--timeout", "0.3", "activate", "3"}, "G_IO_ERROR_TIMED_OUT", "3",
     "no-reply"},
    {"no_reply_from_the_service", World::kService, {"activate", "3"}, "G_DBUS_ERROR_NO_REPLY",
     "3", "error=org.freedesktop.DBus.Error.NoReply"},
    {"limits_exceeded", World::kService, {"deactivate", "3"}, "G_DBUS_ERROR_LIMITS_EXCEEDED", "3",
     "error=org.freedesktop.DBus.Error.LimitsExceeded"},
    // Not worth trying again.
    {"unknown_port", World::kService, {"activate", "8"}, "G_DBUS_ERROR_UNKNOWN_OBJECT"},
    {"service_error", World::kService, {"activate", "3"}, "G_IO_ERROR_DBUS_ERROR", "3",
     "error=com.velm.Test.Busy"},
    {"service_default_error", World::kService, {"ports"}, "G_IO_ERROR_DBUS_ERROR", "count",
     "error"},
    {"invalid_args", World::kService, {"activate", "3", "-d", "5"}, "G_DBUS_ERROR_INVALID_ARGS",
     "3", "error=org.freedesktop.DBus.Error.InvalidArgs"},
    {"access_denied", World::kService, {"deactivate", "3"}, "G_DBUS_ERROR_ACCESS_DENIED", "3",
     "error=org.freedesktop.DBus.Error.AccessDenied"},
    {"wrong_type", World::kService, {"activate", "3"}, "G_DBUS_ERROR_INVALID_SIGNATURE", "3",
     "wrong-type"},
};

class ExitStatusRunTest : public ServiceTest, public ::testing::WithParamInterface<StatusCase> {};

// A socket that was bound and closed: its file stays, and nothing listens.
std::string refused_address(const std::string &path) {
  sockaddr_un address = {};
  address.sun_family = AF_UNIX;
  g_strlcpy(address.sun_path, path.c_str(), sizeof address.sun_path);
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  EXPECT_EQ(bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
  close(fd);
  return "unix:path=" + path;
}

TEST_P(ExitStatusRunTest, StatusFollowsTheTable) {
  const StatusCase &c = GetParam();
  if (c.fault)
    set_fault(c.fault_target, c.fault);
  if (c.world == World::kNoService) {
    ASSERT_EQ(bus().stop_simulator(), 0);  // the next test starts it again
  }
  OwnedString directory{g_dir_make_tmp("virtual-input-status-XXXXXX", nullptr)};
  std::string socket_path = std::string(directory.get()) + "/socket";
  std::vector<std::string> environment;
  if (c.world == World::kNoBus)
    environment.push_back("DBUS_SYSTEM_BUS_ADDRESS=unix:path=" + socket_path);
  else if (c.world == World::kRefused)
    environment.push_back("DBUS_SYSTEM_BUS_ADDRESS=" + refused_address(socket_path));
  else if (c.world == World::kNonsense)
    environment.push_back("DBUS_SYSTEM_BUS_ADDRESS=nonsense:");
  std::vector<std::string> args = {"--json"};
  args.insert(args.end(), c.args.begin(), c.args.end());
  RunResult result = run_program(tool_argv(args, environment));
  unlink(socket_path.c_str());
  g_rmdir(directory.get());

  std::string symbol = c.error;
  bool io = symbol.rfind("G_IO_ERROR_", 0) == 0;
  GQuark domain = io ? G_IO_ERROR : G_DBUS_ERROR;
  int code = code_of(io ? G_TYPE_IO_ERROR_ENUM : G_TYPE_DBUS_ERROR, symbol.c_str());
  int status = status_in_table(domain, code);
  EXPECT_EQ(result.status, status) << result.err;
  std::vector<std::string> lines = lines_of(result.out);
  ASSERT_EQ(lines.size(), 1u) << result.out;
  OwnedJsonNode line = parse_json_object(lines[0]);
  ASSERT_TRUE(line);
  JsonObject *object = json_node_get_object(line.get());
  EXPECT_EQ(json_object_get_int_member(object, "status"), status);
  ASSERT_TRUE(json_object_has_member(object, "error")) << lines[0];
  JsonObject *error = json_object_get_object_member(object, "error");
  EXPECT_STREQ(json_object_get_string_member(error, "domain"), g_quark_to_string(domain));
  EXPECT_EQ(json_object_get_int_member(error, "code"), code) << lines[0];
  // The message on standard error, one line.
  EXPECT_TRUE(std::regex_match(result.err, std::regex("virtual-input: [^\n]+\n"))) << result.err;
}

INSTANTIATE_TEST_SUITE_P(Errors, ExitStatusRunTest, ::testing::ValuesIn(kRuns),
                         [](const auto &param_info) { return std::string(param_info.param.name); });

}  // namespace
}  // namespace vi::test
