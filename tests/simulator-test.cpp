// The simulator itself: options, fault modes, introspection and --private.
#include <glib/gstdio.h>
#include <gtest/gtest.h>
#include <virtualinput.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <regex>

#if __has_include(<valgrind/valgrind.h>)
#include <valgrind/valgrind.h>
#endif

#include "bus-daemon.h"
#include "child-process.h"
#include "fixtures.h"
#include "library-calls.h"
#include "simulator-names.h"

namespace vi::test {
namespace {

std::vector<std::string> simulator(std::initializer_list<std::string> args) {
  std::vector<std::string> argv = program_argv(VI_TEST_SIMULATOR);
  argv.insert(argv.end(), args);
  return argv;
}

using SimulatorTest = ServiceTest;

// Faults that are refused, on the command line and through the control interface.
const struct BadFault {
  const char *target, *fault;
} kBadFaults[] = {
    {"3", "melt"},
    {"x", "error"},
    {"3", "delay=soon"},
    {"3", "reply=true"},  // not a tuple
    {"3", "error=not a name"},
};

// `inner` between `open` and `close`, `depth` times over.
std::string wrapped(int depth, const std::string &open, const std::string &inner,
                    const std::string &close) {
  std::string text;
  for (int i = 0; i < depth; ++i)
    text += open;
  text += inner;
  for (int i = 0; i < depth; ++i)
    text += close;
  return text;
}

// A body of one argument: `inner` nested `depth` deep.
std::string nested(int depth, const std::string &open, const std::string &inner,
                   const std::string &close) {
  return "(" + wrapped(depth, open, inner, close) + ",)";
}

// `count` copies of `item`, `separator` between them.
std::string repeated(int count, const std::string &item, const std::string &separator = "") {
  std::string text;
  for (int i = 0; i < count; ++i)
    text += (i ? separator : "") + item;
  return text;
}

// Reply bodies at D-Bus's limits, on either side: those past them are
// refused when the fault is read, since the bus daemon would drop the
// simulator for sending one; those within them reach the caller.
struct ReplyBody {
  const char *name;
  std::string text;
  const char *refusal;  // part of the error; null for a body that is taken
};

std::ostream &operator<<(std::ostream &out, const ReplyBody &body) { return out << body.name; }

const ReplyBody kReplyBodies[] = {
    {"arrays_32", nested(32, "[", "1", "]"), nullptr},
    {"arrays_33", nested(33, "[", "1", "]"), "more than 32 arrays in a row"},
    {"structures_32", nested(32, "(", "1", ",)"), nullptr},
    {"structures_33", nested(33, "(", "1", ",)"), "nests more than 32 structures"},
    {"dictionary_entries_32", nested(32, "{'k': ", "1", "}"), nullptr},
    {"dictionary_entries_33", nested(33, "{'k': ", "1", "}"), "more than 32 dictionary entries"},
    {"variants_64", nested(64, "<", "1", ">"), nullptr},
    {"variants_65", nested(65, "<", "1", ">"), "nests containers more than 64 deep"},
    // Each variant's signature is short; together they nest too deep.
    {"variants_of_structures_64", nested(32, "<(", "1", ",)>"), nullptr},
    {"variants_of_structures_66", nested(33, "<(", "1", ",)>"),
     "nests containers more than 64 deep"},
    {"arrays_of_structures_64", nested(32, "[", wrapped(32, "(", "1", ",)"), "]"), nullptr},
    {"variants_of_arrays_64", nested(32, "<", wrapped(32, "[", "1", "]"), ">"), nullptr},
    // The bus daemon would carry this; GLib, reading it, would not.
    {"variants_of_arrays_65", nested(33, "<", wrapped(32, "[", "1", "]"), ">"),
     "nests containers more than 64 deep"},
    // An empty array counts as deep as its type.
    {"variants_of_empty_array_64", nested(32, "<", "@" + std::string(32, 'a') + "i []", ">"),
     nullptr},
    {"variants_of_empty_array_65", nested(33, "<", "@" + std::string(32, 'a') + "i []", ">"),
     "nests containers more than 64 deep"},
    {"signature_255", "(" + repeated(255, "true", ",") + ")", nullptr},
    {"signature_256", "(" + repeated(256, "true", ",") + ")", "longer than 255 characters"},
    {"variant_signature_255", "(<(" + repeated(253, "true", ",") + ")>,)", nullptr},
    {"variant_signature_256", "(<(" + repeated(254, "true", ",") + ")>,)",
     "longer than 255 characters"},
    {"signature_value_255", "(@g '" + repeated(255, "b") + "',)", nullptr},
    {"signature_value_256", "(@g '" + repeated(256, "b") + "',)", "longer than 255 characters"},
    {"signature_value_with_empty_structure", "(@g '()',)", "an empty structure"},
    {"signature_value_with_lone_dictionary_entry", "(@g '{sv}',)",
     "a dictionary entry outside an array"},
    {"empty_body", "()", nullptr},
    {"empty_arrays", "(@aai [], @a{sv} {})", nullptr},
    {"empty_structure", "((),)", "an empty structure"},
    {"empty_structure_in_variant", "(<()>,)", "an empty structure"},
    {"lone_dictionary_entry", "({'a', 1},)", "a dictionary entry outside an array"},
    {"lone_dictionary_entry_in_variant", "(<{'a', 1}>,)", "a dictionary entry outside an array"},
    // D-Bus has no maybe types, at any depth.
    {"maybe", "(just true,)", "a maybe type"},
    {"maybe_nothing", "(@mb nothing,)", "a maybe type"},
    {"maybe_in_variant", "(<just uint32 5>,)", "a maybe type"},
    {"maybe_in_array_of_variants", "([<@mi nothing>],)", "a maybe type"},
    {"text_past_65536", "('" + repeated(65536, "x") + "',)", "at most 65536 characters"},
};

class ReplyBodyTest : public ServiceTest, public ::testing::WithParamInterface<ReplyBody> {};

TEST_P(ReplyBodyTest, OnTheCommandLine) {
  const ReplyBody &body = GetParam();
  RunResult result = run_program(simulator(
      {"--quiet", "--fault", "3:reply=" + body.text, "--private", "--", "true"}));
  if (!body.refusal) {
    EXPECT_EQ(result.status, 0) << result.err;
    return;
  }
  EXPECT_EQ(result.status, 2);
  EXPECT_NE(result.err.find(body.refusal), std::string::npos) << result.err;
}

TEST_P(ReplyBodyTest, ThroughSetFault) {
  const ReplyBody &body = GetParam();
  std::string fault = "reply=" + body.text;
  ErrorSlot error;
  OwnedVariant set{g_dbus_connection_call_sync(
      bus().inspector(), names::kBusName, names::kControlPath, names::kControlInterface,
      names::kSetFault, g_variant_new("(ss)", "3", fault.c_str()), nullptr,
      G_DBUS_CALL_FLAGS_NONE, -1, nullptr, error.out())};
  if (body.refusal) {
    EXPECT_FALSE(set);
    ASSERT_TRUE(error);
    OwnedString remote{g_dbus_error_get_remote_error(error.get())};
    EXPECT_STREQ(remote.get(), names::kInvalidArgsError);
    EXPECT_NE(std::string(error.get()->message).find(body.refusal), std::string::npos)
        << error.get()->message;
    return;
  }
  ASSERT_TRUE(set) << error.get()->message;
  // The body reaches the caller as it was written: the bus carried it.
  OwnedVariant reply{g_dbus_connection_call_sync(
      bus().inspector(), names::kBusName, "/com/velm/VirtualInput/Port/3", names::kPortInterface,
      names::kActivate, nullptr, nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr, error.out())};
  ASSERT_TRUE(reply) << error.get()->message;
  OwnedVariant expected{g_variant_parse(nullptr, body.text.c_str(), nullptr, nullptr, nullptr)};
  EXPECT_TRUE(g_variant_equal(reply.get(), expected.get()));
}

INSTANTIATE_TEST_SUITE_P(Bodies, ReplyBodyTest, ::testing::ValuesIn(kReplyBodies),
                         [](const auto &param_info) { return std::string(param_info.param.name); });

TEST_F(SimulatorTest, RefusesBadUsageWithStatus2) {
  std::vector<std::vector<std::string>> cases = {
      {"--bogus"},
      {"--ports", "-1"},
      {"--ports", "many"},
      {"--ports", "4294967296"},
      {"--fault", "3"},
      {"stray-argument"},
      {"--private"},
  };
  for (const BadFault &bad : kBadFaults)
    cases.push_back({"--fault", std::string(bad.target) + ":" + bad.fault});
  for (const auto &args : cases) {
    std::vector<std::string> argv = program_argv(VI_TEST_SIMULATOR);
    argv.insert(argv.end(), args.begin(), args.end());
    SCOPED_TRACE(args[0] + (args.size() > 1 ? " " + args[1] : ""));
    RunResult result = run_program(argv);
    EXPECT_EQ(result.status, 2);
    EXPECT_NE(result.err.find("virtual-input-simulator: "), std::string::npos) << result.err;
  }
}

TEST_F(SimulatorTest, SetFaultRefusesWhatTheCommandLineRefuses) {
  for (const BadFault &bad : kBadFaults) {
    SCOPED_TRACE(std::string(bad.target) + ":" + bad.fault);
    ErrorSlot error;
    OwnedVariant reply{g_dbus_connection_call_sync(
        bus().inspector(), names::kBusName, names::kControlPath, names::kControlInterface,
        names::kSetFault, g_variant_new("(ss)", bad.target, bad.fault), nullptr,
        G_DBUS_CALL_FLAGS_NONE, -1, nullptr, error.out())};
    EXPECT_FALSE(reply);
    ASSERT_TRUE(error);
    OwnedString remote{g_dbus_error_get_remote_error(error.get())};
    EXPECT_STREQ(remote.get(), names::kInvalidArgsError);
  }
  // Nothing was set: the port answers as ever.
  gboolean answer = FALSE;
  EXPECT_TRUE(virtual_input_port_activate(3, &answer, nullptr));
  EXPECT_TRUE(answer);
}

TEST_F(SimulatorTest, StopsCleanlyOnSigtermAndSigint) {
  for (int signal : {SIGTERM, SIGINT}) {
    if (!bus().simulator())
      bus().start_simulator();
    auto simulator = bus().release_simulator();
    EXPECT_EQ(simulator->stop(signal), 0) << "signal " << signal;
  }
}

TEST_F(SimulatorTest, TakesFaultsAndPortsFromTheCommandLine) {
  EXPECT_EQ(bus().stop_simulator(), 0);
  bus().start_simulator({"--ports", "3", "--fault", "1:error=com.velm.Test.Error",
                         "--fault", "count:wrong-type"});
  ErrorSlot error;
  EXPECT_FALSE(virtual_input_port_activate(1, nullptr, error.out()));
  ASSERT_TRUE(error);
  OwnedString remote{g_dbus_error_get_remote_error(error.get())};
  EXPECT_STREQ(remote.get(), "com.velm.Test.Error");

  EXPECT_TRUE(virtual_input_port_activate(2, nullptr, nullptr));
  EXPECT_FALSE(virtual_input_port_activate(3, nullptr, nullptr));  // past the 3 ports
  ErrorSlot count_error;
  EXPECT_FALSE(virtual_input_number_of_ports(nullptr, count_error.out()));
  EXPECT_TRUE(g_error_matches(count_error.get(), G_DBUS_ERROR, G_DBUS_ERROR_INVALID_SIGNATURE));
  EXPECT_EQ(bus().stop_simulator(), 0);
}

TEST_F(SimulatorTest, ResetBringsBackTheFaultsAndPortsOfTheCommandLine) {
  EXPECT_EQ(bus().stop_simulator(), 0);
  bus().start_simulator({"--ports", "3", "--fault", "1:error=com.velm.Test.Error"});
  set_fault("1", "none");
  set_max_ports(8);
  EXPECT_TRUE(virtual_input_port_activate(1, nullptr, nullptr));
  EXPECT_TRUE(virtual_input_port_activate(5, nullptr, nullptr));
  EXPECT_TRUE(virtual_input_port_activate_duration(2, 60000, nullptr, nullptr));
  ASSERT_TRUE(bus().is_active(1) && bus().is_active(2) && bus().is_active(5));

  bus().control(names::kReset, nullptr);
  // No port is left active, timed or not, nor any request in the record.
  EXPECT_FALSE(bus().is_active(1));
  EXPECT_FALSE(bus().is_active(2));
  EXPECT_FALSE(bus().is_active(5));
  EXPECT_TRUE(bus().take_requests().empty());
  OwnedError error = expect_call_fails(kPortFunctions[0], 1, G_IO_ERROR, G_IO_ERROR_DBUS_ERROR);
  OwnedString remote{g_dbus_error_get_remote_error(error.get())};
  EXPECT_STREQ(remote.get(), "com.velm.Test.Error");
  expect_call_fails(kPortFunctions[0], 5, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_OBJECT);
  EXPECT_EQ(bus().stop_simulator(), 0);
}

// Sends a port method without waiting for its answer, which may never come.
void send_port_call(GDBusConnection *connection, guint32 port, const char *method,
                    GVariant *parameters) {
  std::string path = std::string(names::kPortBasePath) + "/" + std::to_string(port);
  g_dbus_connection_call(connection, names::kBusName, path.c_str(), names::kPortInterface, method,
                         parameters, nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr,
                         nullptr);
}

// A port method answered: the port methods sent before it on `connection`
// have been handled too. (A call to the control interface is no such mark:
// GLib hands a port's call, on a subtree, to the main loop in two steps and
// the control's in one, so it may overtake the last port calls.)
void port_call(GDBusConnection *connection, guint32 port, const char *method) {
  std::string path = std::string(names::kPortBasePath) + "/" + std::to_string(port);
  ErrorSlot error;
  OwnedVariant reply{g_dbus_connection_call_sync(connection, names::kBusName, path.c_str(),
                                                 names::kPortInterface, method, nullptr, nullptr,
                                                 G_DBUS_CALL_FLAGS_NONE, -1, nullptr,
                                                 error.out())};
  EXPECT_TRUE(reply) << error.get()->message;
}

TEST_F(SimulatorTest, CallsThatMeetAFaultLeaveThePortAsItWas) {
  // Only a call answered normally, early or late, changes the port.
  for (const char *fault : {"error", "wrong-type", "reply=(true,)", "no-reply"}) {
    SCOPED_TRACE(fault);
    bus().control(names::kReset, nullptr);
    EXPECT_TRUE(virtual_input_port_activate(1, nullptr, nullptr));
    set_fault("1", fault);
    set_fault("2", fault);
    send_port_call(bus().inspector(), 1, names::kDeactivate, nullptr);
    send_port_call(bus().inspector(), 2, names::kActivate, nullptr);
    send_port_call(bus().inspector(), 2, names::kActivateWithDuration,
                   g_variant_new("(u)", 60000));
    port_call(bus().inspector(), 3, names::kDeactivate);
    EXPECT_TRUE(bus().is_active(1));
    EXPECT_FALSE(bus().is_active(2));
  }
}

// What `child` printed since `mark`.
std::string output_since(Child *child, size_t mark) {
  std::string output = child->output();
  size_t since = 0;
  for (size_t line = 0; line < mark && since < output.size(); ++line)
    since = std::min(output.find('\n', since), output.size() - 1) + 1;
  return output.substr(since);
}

TEST_F(SimulatorTest, PlainActivationOutlastsTheTimedOneItReplaces) {
  Child *log = bus().simulator();
  // The plain Activate must come while the timed activation runs; on a run
  // slow enough to make it come after, the duration is doubled.
  for (guint32 ms = 100; ms <= 12800; ms *= 2) {
    SCOPED_TRACE(std::to_string(ms) + " ms");
    bus().control(names::kReset, nullptr);
    size_t before = log->mark();
    ASSERT_TRUE(virtual_input_port_activate_duration(2, ms, nullptr, nullptr));
    ASSERT_TRUE(virtual_input_port_activate(2, nullptr, nullptr));
    // Port 3's end comes after port 2's would have: timers of one context
    // run in the order in which they are due.
    ASSERT_TRUE(virtual_input_port_activate_duration(3, 2 * ms, nullptr, nullptr));
    ASSERT_TRUE(log->wait_for_line(
        "port 3: activation ended after " + std::to_string(2 * ms) + " ms", before));
    std::string since = output_since(log, before);
    size_t plain = since.find("port 2: Activate -> true");
    size_t ended = since.find("port 2: activation ended");
    if (ended < plain)
      continue;  // the timed activation was over before the plain one came
    EXPECT_TRUE(bus().is_active(2));
    EXPECT_EQ(ended, std::string::npos) << since;
    return;
  }
  FAIL() << "the plain Activate never came while the timed activation ran";
}

TEST_F(SimulatorTest, RecordKeepsTheLatestRequestsAndCountsTheOthers) {
  // The record's bound, as data/com.velm.VirtualInput.Simulator.xml states it.
  constexpr guint32 kKept = 10000;
  constexpr guint32 kOlder = 5;
  for (guint32 i = 0; i < kOlder; ++i)
    send_port_call(bus().inspector(), 1, names::kDeactivate, nullptr);
  for (guint32 i = 0; i < kKept - 1; ++i)
    send_port_call(bus().inspector(), 0, names::kDeactivate, nullptr);
  port_call(bus().inspector(), 0, names::kDeactivate);
  guint32 dropped = 0;
  auto requests = bus().take_requests(&dropped);
  EXPECT_EQ(dropped, kOlder);
  ASSERT_EQ(requests.size(), kKept);
  EXPECT_EQ(requests.front().path, std::string(names::kPortBasePath) + "/0");
  EXPECT_TRUE(bus().take_requests().empty());  // and nothing dropped since

  // Paths are the caller's to choose: long ones are kept fewer.
  std::string node(4000, '9');  // no port of ours
  std::string path = std::string(names::kPortBasePath) + "/" + node;
  constexpr guint32 kLong = 1000;
  for (guint32 i = 0; i < kLong; ++i)
    g_dbus_connection_call(bus().inspector(), names::kBusName, path.c_str(),
                           names::kPortInterface, names::kDeactivate, nullptr, nullptr,
                           G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr, nullptr);
  bus().is_active(0);  // the unknown objects' calls and the control's take one step alike
  requests = bus().take_requests(&dropped);
  EXPECT_GT(dropped, 0u);
  EXPECT_EQ(requests.size() + dropped, kLong);
  // As many as its 2 MiB hold: their paths alone take most of it.
  EXPECT_GT(requests.size() * path.size(), 3u * 1024 * 1024 / 2) << requests.size() << " kept";
  ASSERT_FALSE(requests.empty());
  EXPECT_EQ(requests.back().path, path);
  EXPECT_EQ(requests.back().kind, "error");
  EXPECT_EQ(requests.back().answer_text(), std::string("'") + names::kUnknownObjectError + "'");
}

// Each kind of answer, as the record gives it: typed, not as the log's text.
struct RecordedAnswer {
  const char *name;
  const char *target, *fault;  // set through SetFault
  guint32 port;                // the call: on a port, or (kCount) a read of the port count
  const char *method;
  guint32 duration;
  const char *kind, *answer;   // the answer in GVariant's text, its type told
  guint32 delay_ms;
};

constexpr guint32 kCount = G_MAXUINT32;

std::ostream &operator<<(std::ostream &out, const RecordedAnswer &c) { return out << c.name; }

const RecordedAnswer kRecordedAnswers[] = {
    {"Activated", "3", "none", 3, names::kActivate, 0, "answer", "true", 0},
    {"Timed", "3", "none", 3, names::kActivateWithDuration, 60000, "answer", "true", 0},
    {"NotActive", "3", "none", 3, names::kDeactivate, 0, "answer", "false", 0},
    {"Late", "3", "delay=20", 3, names::kActivate, 0, "answer", "true", 20},
    {"Count", "count", "none", kCount, names::kGet, 0, "answer", "uint32 8", 0},
    {"Error", "3", "error=com.velm.Test.Busy", 3, names::kActivate, 0, "error",
     "'com.velm.Test.Busy'", 0},
    {"UnknownPort", "3", "none", 9, names::kActivate, 0, "error",
     "'org.freedesktop.DBus.Error.UnknownObject'", 0},
    {"WrongType", "3", "wrong-type", 3, names::kDeactivate, 0, "body", "('wrong',)", 0},
    {"CountWrongType", "count", "wrong-type", kCount, names::kGet, 0, "body", "(<'wrong'>,)", 0},
    {"Body", "3", "reply=(<uint16 5>, 'x')", 3, names::kActivate, 0, "body", "(<uint16 5>, 'x')",
     0},
    {"NoReply", "3", "no-reply", 3, names::kActivate, 0, "no-reply", "''", 0},
};

class RecordedAnswerTest : public ServiceTest,
                           public ::testing::WithParamInterface<RecordedAnswer> {};

TEST_P(RecordedAnswerTest, ComesTyped) {
  const RecordedAnswer &c = GetParam();
  set_fault(c.target, c.fault);
  std::string path = c.port == kCount ? std::string(names::kRootPath)
                                      : std::string(names::kPortBasePath) + "/" +
                                            std::to_string(c.port);
  if (c.port == kCount)
    g_dbus_connection_call(bus().inspector(), names::kBusName, names::kRootPath,
                           names::kPropertiesInterface, names::kGet,
                           g_variant_new("(ss)", names::kRootInterface, names::kMaxPorts),
                           nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr, nullptr);
  else
    g_dbus_connection_call(bus().inspector(), names::kBusName, path.c_str(),
                           names::kPortInterface, c.method,
                           c.duration ? g_variant_new("(u)", c.duration) : nullptr, nullptr,
                           G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr, nullptr);
  port_call(bus().inspector(), 4, names::kDeactivate);  // which comes after it

  auto requests = bus().take_requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].path, path);
  EXPECT_EQ(requests[0].method, c.method);
  EXPECT_EQ(requests[0].duration, c.duration);
  EXPECT_EQ(requests[0].kind, c.kind);
  EXPECT_EQ(requests[0].answer_text(), c.answer);
  EXPECT_EQ(requests[0].delay_ms, c.delay_ms);
}

INSTANTIATE_TEST_SUITE_P(Answers, RecordedAnswerTest, ::testing::ValuesIn(kRecordedAnswers),
                         [](const auto &param_info) { return std::string(param_info.param.name); });

TEST_F(SimulatorTest, PortNumbersHaveNoLeadingZeros) {
  // The library writes port 5 as "5": "05" is another object, which the
  // service does not have.
  for (const char *node : {"05", "00", "007"}) {
    SCOPED_TRACE(node);
    std::string path = std::string(names::kPortBasePath) + "/" + node;
    ErrorSlot error;
    OwnedVariant reply{g_dbus_connection_call_sync(
        bus().inspector(), names::kBusName, path.c_str(), names::kPortInterface,
        names::kActivate, nullptr, nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr, error.out())};
    EXPECT_FALSE(reply);
    EXPECT_TRUE(g_error_matches(error.get(), G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_OBJECT))
        << (error ? error.get()->message : "answered");
  }
  EXPECT_FALSE(bus().is_active(5));
  EXPECT_FALSE(bus().is_active(0));
  EXPECT_FALSE(bus().is_active(7));
}

TEST_F(SimulatorTest, HelpNamesTheCommandOnlyWithPrivate) {
  RunResult result = run_program(simulator({"--help"}));
  EXPECT_EQ(result.status, 0);
  std::string usage = result.out.substr(0, result.out.find('\n', result.out.find('\n') + 1));
  EXPECT_NE(usage.find("virtual-input-simulator [OPTION"), std::string::npos) << usage;
  EXPECT_NE(usage.find("[--private -- COMMAND [ARG...]]"), std::string::npos) << usage;
  EXPECT_EQ(usage.find("[-- COMMAND"), std::string::npos) << usage;
}

TEST_F(SimulatorTest, DelaysTheReply) {
  set_fault("4", "delay=100");
  gint64 start = g_get_monotonic_time();
  gboolean answer = FALSE;
  EXPECT_TRUE(virtual_input_port_activate(4, &answer, nullptr));
  EXPECT_GE(g_get_monotonic_time() - start, 100 * G_TIME_SPAN_MILLISECOND);
  EXPECT_TRUE(answer);
  EXPECT_TRUE(bus().is_active(4));  // the port's state changed when the request came
  auto requests = bus().take_requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].kind, "answer");
  EXPECT_EQ(requests[0].answer_text(), "true");
  EXPECT_EQ(requests[0].delay_ms, 100u);
}

TEST_F(SimulatorTest, NeverRepliesWithNoReply) {
  set_fault("4", "no-reply");
  ErrorSlot error;
  OwnedVariant reply{g_dbus_connection_call_sync(
      bus().inspector(), "com.velm.VirtualInput", "/com/velm/VirtualInput/Port/4",
      "com.velm.VirtualInput.Port", "Activate", nullptr, nullptr, G_DBUS_CALL_FLAGS_NONE, 300,
      nullptr, error.out())};
  EXPECT_FALSE(reply);
  EXPECT_TRUE(g_error_matches(error.get(), G_IO_ERROR, G_IO_ERROR_TIMED_OUT));
}

TEST_F(SimulatorTest, ExitsInTheMiddleOfACall) {
  set_fault("4", "exit");
  expect_call_fails(kPortFunctions[0], 4, G_DBUS_ERROR, G_DBUS_ERROR_NO_REPLY);
  EXPECT_EQ(bus().release_simulator()->wait(), 3);
}

TEST_F(SimulatorTest, IsIntrospectable) {
  auto introspect = [&](const char *path) -> std::string {
    ErrorSlot error;
    OwnedVariant reply{g_dbus_connection_call_sync(
        bus().inspector(), "com.velm.VirtualInput", path, "org.freedesktop.DBus.Introspectable",
        "Introspect", nullptr, G_VARIANT_TYPE("(s)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr,
        error.out())};
    std::string xml;
    if (reply) {
      const char *text = nullptr;
      g_variant_get(reply.get(), "(&s)", &text);
      xml = text;
    } else {
      xml = std::string("error: ") + error.get()->message;
    }
    return xml;
  };
  EXPECT_NE(introspect("/com/velm/VirtualInput").find("name=\"MaxPorts\""), std::string::npos);
  std::string ports = introspect("/com/velm/VirtualInput/Port");
  EXPECT_NE(ports.find("<node name=\"0\"/>"), std::string::npos) << ports;
  EXPECT_NE(ports.find("<node name=\"7\"/>"), std::string::npos) << ports;
  EXPECT_EQ(ports.find("<node name=\"8\"/>"), std::string::npos) << ports;
  std::string port = introspect("/com/velm/VirtualInput/Port/7");
  EXPECT_NE(port.find("ActivateWithDuration"), std::string::npos) << port;
  EXPECT_NE(introspect("/com/velm/VirtualInput/Port/8").find("UnknownObject"), std::string::npos);
}

TEST_F(SimulatorTest, LogsEachRequestAndEachTimedEnd) {
  Child *log = bus().simulator();
  size_t before = log->mark();
  ASSERT_TRUE(virtual_input_port_activate_duration(2, 20, nullptr, nullptr));
  EXPECT_TRUE(log->wait_for_line("port 2: ActivateWithDuration 20 ms -> true", before));
  EXPECT_TRUE(log->wait_for_line("port 2: activation ended after 20 ms", before));
  before = log->mark();
  ASSERT_TRUE(virtual_input_number_of_ports(nullptr, nullptr));
  EXPECT_TRUE(log->wait_for_line("count: Get MaxPorts -> 8", before));
}

// A reply body on one line of the log, whatever its strings hold: GVariant's
// text form escapes the control characters, and the log the separators,
// which GLib counts as printable.
TEST_F(SimulatorTest, LogsAReplyBodyOnOneLine) {
  set_fault("2", "reply=('a\\u2028b\\u2029c\\u0085d\\u001b',)");
  Child *log = bus().simulator();
  size_t before = log->mark();
  EXPECT_FALSE(virtual_input_port_activate(2, nullptr, nullptr));  // a reply of the wrong type
  EXPECT_TRUE(log->wait_for_line("port 2: Activate -> reply ('a\\u2028b\\u2029c\\u0085d\\u001b',)",
                                 before));
}

// How the simulator ends, and what it prints on the way.
struct ExitCase {
  const char *name;
  std::vector<std::string> args;  // "@BUS@" stands for the tests' bus address
  int signal;          // sent once the command has printed "ready"; 0 for none
  int status;
  const char *out;     // a regular expression for standard output
  const char *err;     // and for standard error (not read when a signal is sent)
  const char *input = nullptr;  // the simulator's standard input, if any
};

std::ostream &operator<<(std::ostream &out, const ExitCase &c) { return out << c.name; }

// A command that waits for a signal and tells by its status which came. Its
// sleep holds none of the test's pipes: should it outlive the test, nothing
// waits for it.
constexpr char kTrapsSignals[] =
    "trap 'kill $!; exit 64' TERM; trap 'kill $!; exit 65' INT; trap 'kill $!; exit 66' HUP; "
    "sleep 600 >/dev/null 2>&1 & echo ready $$ $DBUS_SYSTEM_BUS_ADDRESS; wait";
constexpr char kActivateOne[] =
    "gdbus call --system --timeout 20 --dest com.velm.VirtualInput "
    "--object-path /com/velm/VirtualInput/Port/1 --method com.velm.VirtualInput.Port.Activate";
// Stops the bus daemon under the simulator, and waits until it is gone.
constexpr char kStopsTheBus[] =
    "bus='--system --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus'; "
    "pid=$(gdbus call $bus --method org.freedesktop.DBus.GetConnectionUnixProcessID "
    "org.freedesktop.DBus | sed -E 's/.* ([0-9]+).*/\\1/'); kill $pid; "
    "while gdbus call $bus --method org.freedesktop.DBus.GetId >/dev/null 2>&1; do :; done";
constexpr char kIsServed[] =
    "gdbus call --system --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus "
    "--method org.freedesktop.DBus.NameHasOwner com.velm.VirtualInput";

const ExitCase kExitCases[] = {
    {"command_status", {"--private", "--", "sh", "-c", "exit 7"}, 0, 7,
     "^\\[simulator\\] serving com.velm.VirtualInput with 8 ports\n$", "^$"},
    {"command_killed", {"--private", "--", "sh", "-c", "kill -KILL $$"}, 0, 128 + SIGKILL, "", "^$"},
    {"command_missing", {"--private", "--", "/nonexistent/command"}, 0, 127, "",
     "^virtual-input-simulator: cannot run /nonexistent/command: .*\n$"},
    // The command reads what the simulator was given, as a shell's command would.
    {"command_reads_input", {"--private", "--", "sh", "-c", "read line && echo \"read: $line\""}, 0,
     0, "\nread: from the user\n$", "^$", "from the user\n"},
    {"command_empty", {"--private", "--", ""}, 0, 127, "",
     "^virtual-input-simulator: cannot run '': no command name\n$"},
    {"sigterm_passed_on", {"--private", "--", "sh", "-c", kTrapsSignals}, SIGTERM, 64, "ready", ""},
    {"sigint_passed_on", {"--private", "--", "sh", "-c", kTrapsSignals}, SIGINT, 65, "ready", ""},
    {"sighup_passed_on", {"--private", "--", "sh", "-c", kTrapsSignals}, SIGHUP, 66, "ready", ""},
    // Killed outright, the simulator takes the command with it (and the bus).
    {"killed", {"--private", "--", "sh", "-c", kTrapsSignals}, SIGKILL, 128 + SIGKILL, "ready", ""},
    {"bus_lost", {"--private", "--", "sh", "-c", kStopsTheBus}, 0, 1, "",
     "^virtual-input-simulator: lost the bus\n$"},
    {"quiet", {"--quiet", "--private", "--", "sh", "-c", kActivateOne}, 0, 0, "^\\(true,\\)\n$",
     "^$"},
    {"exit_fault_leaves_the_bus",
     {"--private", "--fault", "1:exit", "--", "sh", "-c",
      std::string(kActivateOne) + "; " + kIsServed + "; exit 5"},
     0, 5, "Activate -> no reply, leaving the bus\n\\(false,\\)\n$",
     "org.freedesktop.DBus.Error.NoReply"},
    {"name_taken", {"--address", "@BUS@"}, 0, 1, "^$",
     "^virtual-input-simulator: cannot serve: com.velm.VirtualInput is already owned on this "
     "bus\n$"},
};

// Waits until process `pid` has ended (a zombie counts: its parent is gone).
bool wait_until_gone(int pid) {
  std::string stat = "/proc/" + std::to_string(pid) + "/stat";
  gint64 deadline = g_get_monotonic_time() + kWaitMs * G_TIME_SPAN_MILLISECOND;
  while (g_get_monotonic_time() < deadline) {
    gchar *text = nullptr;
    if (!g_file_get_contents(stat.c_str(), &text, nullptr, nullptr))
      return true;
    OwnedString owned{text};
    const char *state = std::strrchr(text, ')');
    if (state && state[1] == ' ' && state[2] == 'Z')
      return true;
    g_usleep(10 * G_TIME_SPAN_MILLISECOND);  // paces the polls; the deadline decides
  }
  return false;
}

// Removes the directory of a private bus, given its socket.
void remove_bus_directory(const char *socket) {
  OwnedString directory{g_path_get_dirname(socket)};
  OwnedString config{g_build_filename(directory.get(), "bus.conf", nullptr)};
  g_unlink(socket);
  g_unlink(config.get());
  EXPECT_EQ(g_rmdir(directory.get()), 0) << directory.get();
}

class SimulatorExitTest : public ServiceTest, public ::testing::WithParamInterface<ExitCase> {};

TEST_P(SimulatorExitTest, EndsWithItsStatus) {
  const ExitCase &c = GetParam();
  std::vector<std::string> argv = program_argv(VI_TEST_SIMULATOR);
  for (const std::string &arg : c.args)
    argv.push_back(arg == "@BUS@" ? bus().address() : arg);
  RunResult result;
  if (c.signal) {
    Child child(argv);
    ASSERT_TRUE(child.wait_for_line("ready", 0));
    g_subprocess_send_signal(child.process(), c.signal);
    result.status = child.wait();
    result.out = child.output();
    // The command is gone too, whatever became of the simulator.
    size_t ready = result.out.find("ready ");
    ASSERT_NE(ready, std::string::npos) << result.out;
    int command = 0;
    char socket[4096] = "";
    ASSERT_EQ(std::sscanf(result.out.c_str() + ready, "ready %d unix:path=%4095[^,\n]", &command,
                          socket),
              2)
        << result.out;
    EXPECT_TRUE(wait_until_gone(command)) << "the command outlived the simulator";
    if (c.signal == SIGKILL)  // what a killed simulator cannot remove
      remove_bus_directory(socket);
  } else {
    result = run_program(argv, c.input);
  }
  EXPECT_EQ(result.status, c.status);
  EXPECT_TRUE(std::regex_search(result.out, std::regex(c.out))) << "stdout: " << result.out;
  if (!c.signal) {
    EXPECT_TRUE(std::regex_search(result.err, std::regex(c.err))) << "stderr: " << result.err;
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, SimulatorExitTest, ::testing::ValuesIn(kExitCases),
                         [](const auto &param_info) { return std::string(param_info.param.name); });

// A directory of the test's own as TMPDIR, where --private makes its
// directory; on the way out it must be empty.
class OwnTmpdir {
 public:
  OwnTmpdir()
      : path_(g_dir_make_tmp("virtual-input-test-XXXXXX", nullptr)),
        tmpdir_("TMPDIR", path_ ? path_.get() : "/nonexistent") {
    EXPECT_TRUE(path_);
  }
  ~OwnTmpdir() {
    OwnedDir left{g_dir_open(path_.get(), 0, nullptr)};
    const char *name = left ? g_dir_read_name(left.get()) : nullptr;
    EXPECT_EQ(name, nullptr) << "left behind: " << name;
    if (left && !name) {
      EXPECT_EQ(g_rmdir(path_.get()), 0);
    }
  }

 private:
  OwnedString path_;
  ScopedEnv tmpdir_;
};

TEST_F(SimulatorTest, PrivateLeavesNothingWhenStoppedWhileStarting) {
  // A signal at any moment of the start-up, early or late: the simulator may
  // die before it has made anything, or clean up after itself, but it leaves
  // no directory behind.
  OwnTmpdir tmpdir;
  const int kSignals[] = {SIGTERM, SIGHUP, SIGUSR1, SIGALRM};
  for (int i = 0; i < 40; ++i) {
    int signal = kSignals[i % 4];
    SCOPED_TRACE(std::to_string(i) + ": signal " + std::to_string(signal));
    Child child(simulator({"--private", "--", "true"}));
    g_usleep((i % 10) * G_TIME_SPAN_MILLISECOND);  // spreads the signal over the start-up
    g_subprocess_send_signal(child.process(), signal);
    int status = child.wait();
    EXPECT_TRUE(status == 0 || status == 128 + signal) << status;
  }
}

// The command that --private runs for a signal: it tells its own process
// and the bus daemon's, then waits as a program that does not handle
// signals (without a core dump, for those that would make one).
constexpr char kWaitsForASignal[] =
    "daemon=$(gdbus call --system --dest org.freedesktop.DBus --object-path "
    "/org/freedesktop/DBus --method org.freedesktop.DBus.GetConnectionUnixProcessID "
    "org.freedesktop.DBus | sed -E 's/.* ([0-9]+).*/\\1/'); "
    "echo ready $$ $daemon; ulimit -c 0; exec sleep 600";

struct SignalCase {
  std::string name;
  int signal;
};

std::ostream &operator<<(std::ostream &out, const SignalCase &c) { return out << c.name; }

// Every signal whose default ends a process, but SIGKILL, SIGPIPE and those
// of a crash (the man page names them).
std::vector<SignalCase> ending_signals() {
  std::vector<SignalCase> cases;
  for (int signal : {SIGHUP, SIGINT, SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM, SIGTERM, SIGSTKFLT,
                     SIGXCPU, SIGXFSZ, SIGVTALRM, SIGPROF, SIGPOLL, SIGPWR})
    cases.push_back({sigabbrev_np(signal), signal});
  cases.push_back({"RTMIN", SIGRTMIN});
  cases.push_back({"RTMAX", SIGRTMAX});
  return cases;
}

bool under_valgrind() {
#if __has_include(<valgrind/valgrind.h>)
  return RUNNING_ON_VALGRIND;
#else
  return false;
#endif
}

class PrivateSignalTest : public ServiceTest, public ::testing::WithParamInterface<SignalCase> {
 protected:
  // Starts --private with kWaitsForASignal; the pids of the command and of
  // the bus daemon once it is ready.
  void start(std::unique_ptr<Child> *child, int *command, int *daemon) {
    *child = std::make_unique<Child>(simulator({"--private", "--", "sh", "-c", kWaitsForASignal}));
    ASSERT_TRUE((*child)->wait_for_line("ready", 0));
    std::string out = (*child)->output();
    ASSERT_EQ(std::sscanf(out.c_str() + out.find("ready"), "ready %d %d", command, daemon), 2)
        << out;
  }
};

TEST_P(PrivateSignalTest, PassesItOnAndCleansUp) {
  if (GetParam().signal == SIGRTMAX && (under_valgrind() || !std::string(VI_TEST_EMULATOR).empty()))
    GTEST_SKIP() << "valgrind and qemu's user mode keep the last real-time signal for themselves";
  OwnTmpdir tmpdir;
  std::unique_ptr<Child> child;
  int command = 0, daemon = 0;
  ASSERT_NO_FATAL_FAILURE(start(&child, &command, &daemon));
  g_subprocess_send_signal(child->process(), GetParam().signal);
  // The command died of it, and so the simulator ended with its status,
  // having stopped the bus daemon and removed the directory.
  EXPECT_EQ(child->wait(), 128 + GetParam().signal);
  EXPECT_TRUE(wait_until_gone(command));
  EXPECT_TRUE(wait_until_gone(daemon));
}

INSTANTIATE_TEST_SUITE_P(EndingSignals, PrivateSignalTest, ::testing::ValuesIn(ending_signals()),
                         [](const auto &param_info) { return param_info.param.name; });

TEST_F(SimulatorTest, PrivateNeitherEndsByNorPassesOnSigpipe) {
  OwnTmpdir tmpdir;
  Child child(simulator({"--private", "--", "sh", "-c", "echo ready; exec sleep 600"}));
  ASSERT_TRUE(child.wait_for_line("ready", 0));
  g_subprocess_send_signal(child.process(), SIGPIPE);
  // Still there, with the command that did not get it: SIGTERM, passed on, ends both.
  g_subprocess_send_signal(child.process(), SIGTERM);
  EXPECT_EQ(child.wait(), 128 + SIGTERM);
}

// A bus daemon whose message limit the reply of kTooLarge exceeds: it drops
// the simulator for sending it, and the simulator says so and exits 1, on
// the bus of another as on its own.
constexpr char kSmallLimit[] = "<limit name=\"max_message_size\">4096</limit>";
const std::string kTooLarge = "3:reply=('" + std::string(5000, 'x') + "',)";

std::string config_with_small_limit() {
  gchar *text = nullptr;
  EXPECT_TRUE(g_file_get_contents(VI_TEST_BUS_CONFIG, &text, nullptr, nullptr));
  OwnedString owned{text};
  std::string config = text ? text : "";
  config.insert(config.rfind("</busconfig>"), kSmallLimit);
  return config;
}

class DroppedByTheBusTest : public ServiceTest, public ::testing::WithParamInterface<bool> {};

TEST_P(DroppedByTheBusTest, SaysSoAndExits1) {
  const bool private_bus = GetParam();
  RunResult result;
  if (private_bus) {
    // dbus-daemon, as --private starts it, with the small limit put into
    // the configuration that the simulator gives it.
    OwnedString real{g_find_program_in_path("dbus-daemon")};
    ASSERT_TRUE(real);
    OwnedString shims{g_dir_make_tmp("virtual-input-test-XXXXXX", nullptr)};
    ASSERT_TRUE(shims);
    OwnedString shim{g_build_filename(shims.get(), "dbus-daemon", nullptr)};
    std::string script = std::string("#!/bin/sh\nfor arg; do\n  case $arg in\n") +
                         "    --config-file=*) sed -i 's|</busconfig>|" + kSmallLimit +
                         "</busconfig>|' \"${arg#--config-file=}\" ;;\n  esac\ndone\nexec " +
                         real.get() + " \"$@\"\n";
    ASSERT_TRUE(g_file_set_contents(shim.get(), script.c_str(), -1, nullptr));
    ASSERT_EQ(g_chmod(shim.get(), 0755), 0);
    std::string path = std::string(shims.get()) + ":" + g_getenv("PATH");
    {
      ScopedEnv with_shim("PATH", path.c_str());
      result = run_program(simulator(
          {"--fault", kTooLarge, "--private", "--", "sh", "-c",
           "gdbus call --system --timeout 20 --dest com.velm.VirtualInput --object-path "
           "/com/velm/VirtualInput/Port/3 --method com.velm.VirtualInput.Port.Activate; "
           "exit 0"}));
    }
    g_unlink(shim.get());
    g_rmdir(shims.get());
  } else {
    BusDaemon small;
    ErrorSlot error;
    ASSERT_TRUE(small.start(config_with_small_limit().c_str(), error.out()))
        << error.get()->message;
    // The simulator on that bus, its name awaited, one call made, then the
    // simulator's status. Should the test give up on the shell, the
    // simulator is not left running.
    std::vector<std::string> argv = {
        "sh", "-c",
        "a=$1 f=$2; shift 2; timeout -s KILL 60 \"$@\" --address \"$a\" --fault \"$f\" & sim=$!; "
        "gdbus wait --address \"$a\" --timeout 30 com.velm.VirtualInput || { kill $sim; exit 99; }; "
        "gdbus call --address \"$a\" --timeout 20 --dest com.velm.VirtualInput --object-path "
        "/com/velm/VirtualInput/Port/3 --method com.velm.VirtualInput.Port.Activate; "
        "wait $sim",
        "sh", small.address(), kTooLarge};
    for (const std::string &arg : program_argv(VI_TEST_SIMULATOR))
      argv.push_back(arg);
    result = run_program(argv);
  }
  EXPECT_EQ(result.status, 1) << result.err;
  EXPECT_NE(result.err.find("virtual-input-simulator: the bus dropped the connection\n"),
            std::string::npos)
      << result.err;
  EXPECT_NE(result.err.find("org.freedesktop.DBus.Error.NoReply"), std::string::npos)
      << result.err;
}

INSTANTIATE_TEST_SUITE_P(Buses, DroppedByTheBusTest, ::testing::Bool(),
                         [](const auto &param_info) {
                           return std::string(param_info.param ? "Private" : "Address");
                         });

// One rule for numbers on the command lines of the tool and of the
// simulator: an optional sign, then decimal digits, leading zeros too.
struct NumberForm {
  const char *name;
  const char *text;
  int value;  // -1: refused
};

std::ostream &operator<<(std::ostream &out, const NumberForm &form) { return out << form.name; }

const NumberForm kNumberForms[] = {
    {"plain", "5", 5},        {"plus", "+5", 5},        {"leading_zero", "05", 5},
    {"minus_zero", "-0", 0},  {"space_before", " 5", -1}, {"space_after", "5 ", -1},
    {"vertical_tab_before", "\v5", -1}, {"sign_alone", "-", -1},
    {"hex", "0x5", -1},       {"exponent", "5e0", -1},  {"two_signs", "++5", -1},
    {"empty", "", -1},
};

class NumberFormTest : public ServiceTest, public ::testing::WithParamInterface<NumberForm> {};

TEST_P(NumberFormTest, MeansTheSameToTheToolAndTheSimulator) {
  const NumberForm &form = GetParam();
  // The simulator's port count, read back by the tool on the private bus.
  std::vector<std::string> argv = simulator({"--ports", form.text, "--private", "--"});
  for (const std::string &arg : program_argv(VI_TEST_CLI))
    argv.push_back(arg);
  argv.push_back("ports");
  RunResult served = run_program(argv);
  // The tool's port, as it reaches the service; after "--", where "-0" is
  // an operand, not an option.
  std::vector<std::string> tool = program_argv(VI_TEST_CLI);
  tool.insert(tool.end(), {"deactivate", "--", form.text});
  RunResult sent = run_program(tool);
  auto requests = bus().take_requests();
  if (form.value < 0) {
    EXPECT_EQ(served.status, 2) << served.out << served.err;
    EXPECT_EQ(sent.status, 2) << sent.out << sent.err;
    EXPECT_TRUE(requests.empty());
    return;
  }
  EXPECT_EQ(served.status, 0) << served.err;
  EXPECT_NE(served.out.find("\n" + std::to_string(form.value) + "\n"), std::string::npos)
      << served.out;
  EXPECT_EQ(sent.status, 1) << sent.err;  // the port was not active
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].path, std::string(names::kPortBasePath) + "/" + std::to_string(form.value));
}

INSTANTIATE_TEST_SUITE_P(Forms, NumberFormTest, ::testing::ValuesIn(kNumberForms),
                         [](const auto &param_info) { return std::string(param_info.param.name); });

TEST_F(SimulatorTest, PrivateRunsTheCommandOnABusOfItsOwn) {
  // The command reaches the service through the system-bus address it is given.
  RunResult result = run_program(simulator(
      {"--private", "--ports", "2", "--", "sh", "-c",
       "gdbus call --system --dest com.velm.VirtualInput --object-path "
       "/com/velm/VirtualInput/Port/1 --method com.velm.VirtualInput.Port.Activate && exit 7"}));
  EXPECT_EQ(result.status, 7) << result.err;
  EXPECT_NE(result.out.find("port 1: Activate -> true"), std::string::npos) << result.out;
  EXPECT_NE(result.out.find("(true,)"), std::string::npos) << result.out;
  EXPECT_EQ(result.err, "");
}

TEST_F(SimulatorTest, PrivateRunsTheDemo) {
  std::vector<std::string> argv = simulator({"--private", "--"});
  for (const std::string &arg : program_argv(VI_TEST_DEMO))
    argv.push_back(arg);
  RunResult result = run_program(argv);
  EXPECT_EQ(result.status, 0) << result.err;
  for (const char *line : {"[simulator] port 1: ActivateWithDuration 250 ms -> true",
                           "deactivate port 0 again:                 service answered false",
                           "activate port 8 (past the last):         failed: No such object path "
                           "'/com/velm/VirtualInput/Port/8' [org.freedesktop.DBus.Error.UnknownObject]"})
    EXPECT_NE(result.out.find(line), std::string::npos) << line << "\nin:\n" << result.out;
}

TEST_F(SimulatorTest, PrivateRunsTheShellSession) {
  if (!std::string(VI_TEST_EMULATOR).empty())
    GTEST_SKIP() << "the session runs the tool from PATH, which needs no emulator";
  std::string path = std::string(VI_TEST_CLI_DIR) + ":" + g_getenv("PATH");
  ScopedEnv with_tool("PATH", path.c_str());
  RunResult result = run_program(simulator({"--private", "--", VI_TEST_SHELL_SESSION}));
  EXPECT_EQ(result.status, 0) << result.err;
  // Only what does not depend on the session's pace: it waits for a timed
  // end for the reader's sake, and a loaded machine may be slower.
  for (const char *line : {"$ virtual-input deactivate 2\n[simulator] port 2: Deactivate -> true\n"
                           "true\n(exit status 0)",
                           "$ virtual-input activate three\n(exit status 2)"})
    EXPECT_NE(result.out.find(line), std::string::npos) << line << "\nin:\n" << result.out;
}

}  // namespace
}  // namespace vi::test
