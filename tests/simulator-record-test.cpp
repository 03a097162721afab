// The simulator's record of requests and its log.
#include <gtest/gtest.h>
#include <virtualinput.h>

#include <cstddef>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "simulator-names.h"
#include "simulator-support.h"

namespace vi::test {
namespace {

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
    // Still held when the record is taken: its answer has not gone yet.
    {"Held", "3", "delay=600000", 3, names::kActivate, 0, "held", "true", 600000},
    {"HeldTimed", "3", "delay=600000", 3, names::kActivateWithDuration, 1500, "held", "true",
     600000},
    {"Count", "count", "none", kCount, names::kGet, 0, "answer", "uint32 8", 0},
    {"Error", "3", "error=com.velm.Test.Busy", 3, names::kActivate, 0, "error",
     "'com.velm.Test.Busy'", 0},
    {"UnknownPort", "3", "none", 9, names::kActivate, 0, "error",
     "'org.freedesktop.DBus.Error.UnknownObject'", 0},
    {"UnknownPortTimed", "3", "none", 9, names::kActivateWithDuration, 1500, "error",
     "'org.freedesktop.DBus.Error.UnknownObject'", 0},
    {"ErrorTimed", "3", "error=com.velm.Test.Busy", 3, names::kActivateWithDuration, 1500, "error",
     "'com.velm.Test.Busy'", 0},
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

// A request that the delay fault holds is logged when it arrives and again
// when its answer goes; its record says "held" until then, and "answer"
// after, whether or not its caller still waits.
TEST_F(SimulatorTest, HeldRequestShowsWhenItIsAnswered) {
  set_fault("3", "delay=200");
  Child *log = bus().simulator();
  size_t before = log->mark();
  port_call(bus().inspector(), 3, names::kActivate);  // waits for the late answer
  const std::string held = "[simulator] port 3: Activate -> held 200 ms, then true";
  const std::string sent = "[simulator] port 3: Activate -> true after 200 ms";
  ASSERT_TRUE(log->wait_for_line(sent, before));
  // Each once, in this order, since the mark.
  std::vector<std::string> lines;
  std::istringstream output(log->output());
  for (std::string line; std::getline(output, line);)
    lines.push_back(line);
  lines.erase(lines.begin(), lines.begin() + static_cast<std::ptrdiff_t>(before));
  EXPECT_EQ(lines, (std::vector<std::string>{held, sent}));
  auto requests = bus().take_requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].kind, "answer");
  EXPECT_EQ(requests[0].delay_ms, 200u);
}

TEST_F(SimulatorTest, CancelledHeldRequestShowsAsHeld) {
  set_fault("3", "delay=600000");
  OwnedCancellable cancellable{g_cancellable_new()};
  bool ended = false;
  g_dbus_connection_call(
      bus().inspector(), names::kBusName, (std::string(names::kPortBasePath) + "/3").c_str(),
      names::kPortInterface, names::kActivate, nullptr, nullptr, G_DBUS_CALL_FLAGS_NONE, -1,
      cancellable.get(),
      [](GObject *source, GAsyncResult *result, gpointer done) {
        ErrorSlot error;
        OwnedVariant reply{
            g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, error.out())};
        EXPECT_TRUE(g_error_matches(error.get(), G_IO_ERROR, G_IO_ERROR_CANCELLED));
        *static_cast<bool *>(done) = true;
      },
      &ended);
  port_call(bus().inspector(), 4, names::kDeactivate);  // the activate has arrived
  g_cancellable_cancel(cancellable.get());
  ASSERT_TRUE(
      iterate_until(g_main_context_get_thread_default(), [&] { return ended; }, kWaitMs))
      << "the cancelled call never ended";

  // The service acted when the request came; only its answer waits.
  EXPECT_TRUE(bus().is_active(3));
  auto requests = bus().take_requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].method, names::kActivate);
  EXPECT_EQ(requests[0].kind, "held");
  EXPECT_EQ(requests[0].delay_ms, 600000u);
}

// Past the calls that the simulator holds, the oldest is let go unanswered:
// its record says so, rather than "held" for an answer that will never go.
TEST_F(SimulatorTest, HeldRequestLetGoShowsAsNoReply) {
  constexpr size_t kHeld = 1000;  // as the man page gives it
  set_fault("3", "delay=600000");
  Child *log = bus().simulator();
  size_t before = log->mark();
  // Sent as expecting no reply, so that the bus keeps no pending reply for
  // each: it would refuse a caller more than its limit of them.
  std::string path = std::string(names::kPortBasePath) + "/3";
  for (size_t i = 0; i < kHeld + 1; ++i) {
    OwnedMessage call{g_dbus_message_new_method_call(names::kBusName, path.c_str(),
                                                     names::kPortInterface, names::kActivate)};
    g_dbus_message_set_flags(call.get(), G_DBUS_MESSAGE_FLAGS_NO_REPLY_EXPECTED);
    ASSERT_TRUE(g_dbus_connection_send_message(bus().inspector(), call.get(),
                                               G_DBUS_SEND_MESSAGE_FLAGS_NONE, nullptr, nullptr));
  }
  port_call(bus().inspector(), 4, names::kDeactivate);  // which comes after them

  auto requests = bus().take_requests();
  ASSERT_EQ(requests.size(), kHeld + 2);
  EXPECT_EQ(requests[0].kind, "no-reply");
  EXPECT_EQ(requests[0].answer_text(), "''");
  EXPECT_EQ(requests[0].delay_ms, 0u);
  for (size_t i = 1; i <= kHeld; ++i) {
    SCOPED_TRACE("request " + std::to_string(i));
    ASSERT_EQ(requests[i].kind, "held");
  }
  EXPECT_TRUE(log->wait_for_line(
      "[simulator] port 3: Activate -> let go unanswered, 1000 calls held", before));
  // Its held calls are not for the tests after this one.
  EXPECT_EQ(bus().stop_simulator(), 0);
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
  // A timed activation keeps its milliseconds, whatever the answer.
  before = log->mark();
  EXPECT_FALSE(virtual_input_port_activate_duration(9, 20, nullptr, nullptr));
  EXPECT_TRUE(log->wait_for_line(
      "port 9: ActivateWithDuration 20 ms -> error org.freedesktop.DBus.Error.UnknownObject",
      before));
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

}  // namespace
}  // namespace vi::test
