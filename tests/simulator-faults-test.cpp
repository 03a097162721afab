// The simulator's faults: reply bodies at D-Bus's limits, delays, calls never
// answered, and what a call that meets a fault leaves of its port.
#include <gtest/gtest.h>
#include <virtualinput.h>

#include <ostream>
#include <string>

#include "library-calls.h"
#include "simulator-names.h"
#include "simulator-support.h"

namespace vi::test {
namespace {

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
// simulator for sending one; those within them reach the caller, and then
// the record. The record is where a body goes deepest: TakeRecord holds it
// four containers deeper (an array's entry's variant, and the tuple itself),
// and gives it a variant's signature, with its parentheses: a structure more,
// two characters longer. So the first of each pair is the deepest body that
// the record carries, the second a body that only the record could not.
struct ReplyBody {
  const char *name;
  std::string text;
  const char *refusal;  // part of the error; null for a body that is taken
};

std::ostream &operator<<(std::ostream &out, const ReplyBody &body) { return out << body.name; }

constexpr char kInTheRecord[] = "in the record (TakeRecord holds it deeper)";

const ReplyBody kReplyBodies[] = {
    {"arrays_32", nested(32, "[", "1", "]"), nullptr},
    {"arrays_33", nested(33, "[", "1", "]"), "more than 32 arrays in a row"},
    {"structures_31", nested(31, "(", "1", ",)"), nullptr},
    {"structures_32", nested(32, "(", "1", ",)"), kInTheRecord},
    {"structures_33", nested(33, "(", "1", ",)"), "nests more than 32 structures"},
    {"dictionary_entries_30", nested(30, "{'k': ", "1", "}"), nullptr},
    {"dictionary_entries_31", nested(31, "{'k': ", "1", "}"), kInTheRecord},
    {"dictionary_entries_33", nested(33, "{'k': ", "1", "}"), "more than 32 dictionary entries"},
    {"variants_60", nested(60, "<", "1", ">"), nullptr},
    {"variants_61", nested(61, "<", "1", ">"), "(TakeRecord holds it deeper): it nests containers"},
    {"variants_65", nested(65, "<", "1", ">"), "reply: it nests containers more than 64 deep"},
    // Each variant's signature is short; together they nest too deep.
    {"variants_of_structures_60", nested(30, "<(", "1", ",)>"), nullptr},
    {"variants_of_structures_62", nested(31, "<(", "1", ",)>"), kInTheRecord},
    {"variants_of_structures_66", nested(33, "<(", "1", ",)>"),
     "reply: it nests containers more than 64 deep"},
    {"arrays_of_structures_60", nested(30, "[", wrapped(30, "(", "1", ",)"), "]"), nullptr},
    {"arrays_of_structures_62", nested(31, "[", wrapped(31, "(", "1", ",)"), "]"), kInTheRecord},
    {"variants_of_arrays_60", nested(28, "<", wrapped(32, "[", "1", "]"), ">"), nullptr},
    {"variants_of_arrays_61", nested(29, "<", wrapped(32, "[", "1", "]"), ">"), kInTheRecord},
    // The bus daemon would carry this; GLib, reading it, would not.
    {"variants_of_arrays_65", nested(33, "<", wrapped(32, "[", "1", "]"), ">"),
     "reply: it nests containers more than 64 deep"},
    // An empty array counts as deep as its type.
    {"variants_of_empty_array_60", nested(28, "<", "@" + std::string(32, 'a') + "i []", ">"),
     nullptr},
    {"variants_of_empty_array_61", nested(29, "<", "@" + std::string(32, 'a') + "i []", ">"),
     kInTheRecord},
    {"signature_253", "(" + repeated(253, "true", ",") + ")", nullptr},
    {"signature_254", "(" + repeated(254, "true", ",") + ")", kInTheRecord},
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

// What the record holds of a body: the body, or for the empty one, which
// D-Bus cannot hold in a variant, its arguments (none).
OwnedVariant recorded_body(const std::string &text) {
  OwnedVariant body{g_variant_parse(nullptr, text.c_str(), nullptr, nullptr, nullptr)};
  if (g_variant_n_children(body.get()) == 0)
    return OwnedVariant{g_variant_ref_sink(g_variant_new_array(G_VARIANT_TYPE_VARIANT, nullptr, 0))};
  return body;
}

TEST_P(ReplyBodyTest, OnTheCommandLine) {
  const ReplyBody &body = GetParam();
  // A body that is taken is sent, and then given in the record, and the
  // simulator keeps its bus throughout: the command's status is its own.
  std::string call = std::string("gdbus call --system --timeout 30 --dest ") + names::kBusName +
                     " --object-path ";
  std::string command = call + "/com/velm/VirtualInput/Port/3 --method " + names::kPortInterface +
                        "." + names::kActivate + " >/dev/null && " + call + names::kControlPath +
                        " --method " + names::kControlInterface + "." + names::kTakeRecord +
                        " >/dev/null && echo recorded";
  RunResult result = run_program(simulator({"--quiet", "--control", "--fault",
                                            "3:reply=" + body.text, "--private", "--", "sh", "-c",
                                            command}));
  if (!body.refusal) {
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out, "recorded\n") << result.err;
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
  // And so does the record, where it goes deeper.
  auto requests = bus().take_requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].kind, "body");
  EXPECT_TRUE(g_variant_equal(requests[0].answer.get(), recorded_body(body.text).get()))
      << requests[0].answer_text();
}

INSTANTIATE_TEST_SUITE_P(Bodies, ReplyBodyTest, ::testing::ValuesIn(kReplyBodies),
                         [](const auto &param_info) { return std::string(param_info.param.name); });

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

}  // namespace
}  // namespace vi::test
