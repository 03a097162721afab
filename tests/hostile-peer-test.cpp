// A hostile service: a peer of ours owns the service's name and answers
// every call with a randomly generated reply of any D-Bus type. The library
// must never crash, must return FALSE with an error exactly when the reply
// is not of the expected type, and must then leave the out-location alone.
#include <gtest/gtest.h>
#include <virtualinput.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <unordered_set>
#include <vector>

#include "hostile-peer.h"
#include "library-calls.h"
#include "simulator-names.h"
#include "fixtures.h"
#include "run-size.h"

namespace vi::test {
namespace {

constexpr unsigned kSeed = 20261222;
constexpr int kCases = 6500;

// VI_HOSTILE_CASES sets how many of the replies are sent (for slow runs such
// as valgrind's); the default is all of them.
int cases_to_send() { return run_size("VI_HOSTILE_CASES", kCases); }

// Replies of random types and values, the same sequence for the same seed.
class ReplyGenerator {
 public:
  explicit ReplyGenerator(unsigned seed) : random_(seed) {}

  // A reply body (always a tuple) for the function; sometimes the right type.
  GVariant *next(bool is_count) {
    // The right type now and then (a boolean has only two values, so less
    // often), a variant of another type, no body at all, or anything.
    int kind = below(100);
    if (is_count ? kind < 15 : kind < 8)
      return is_count ? g_variant_new("(v)", g_variant_new_uint32(random_()))
                      : g_variant_new("(b)", below(2));
    if (kind < 25)
      return g_variant_new("(v)", value(random_type(1)));
    if (kind < 27)
      return g_variant_new("()");
    std::string tuple = "(";
    for (int n = 1 + below(4); n > 0; --n)
      tuple += random_type(1);
    return value(tuple + ")");
  }

 private:
  int below(int n) { return static_cast<int>(random_() % n); }

  std::string random_type(int depth) {
    static const char kBasic[] = "bynqiuxtdsog";
    int kind = below(100);
    if (depth >= 4 || kind < 55)
      return std::string(1, kBasic[below(sizeof kBasic - 1)]);
    if (kind < 68)
      return "a" + random_type(depth + 1);
    if (kind < 78)
      return std::string("a{") + kBasic[below(sizeof kBasic - 1)] + random_type(depth + 1) + "}";
    if (kind < 92) {  // D-Bus has no empty structures inside a body
      std::string tuple = "(";
      for (int n = 1 + below(3); n > 0; --n)
        tuple += random_type(depth + 1);
      return tuple + ")";
    }
    return "v";
  }

  std::string random_text(int max_length) {
    std::string text;
    for (int n = below(max_length + 1); n > 0; --n)
      text += static_cast<char>(' ' + below(95));
    return text;
  }

  GVariant *value(const std::string &type_string, int depth = 0) {
    const GVariantType *type = G_VARIANT_TYPE(type_string.c_str());
    switch (type_string[0]) {
      case 'b': return g_variant_new_boolean(below(2));
      case 'y': return g_variant_new_byte(static_cast<guchar>(random_()));
      case 'n': return g_variant_new_int16(static_cast<gint16>(random_()));
      case 'q': return g_variant_new_uint16(static_cast<guint16>(random_()));
      case 'i': return g_variant_new_int32(static_cast<gint32>(random_()));
      case 'u': return g_variant_new_uint32(random_());
      case 'x': return g_variant_new_int64(static_cast<gint64>(random_()) << 31 ^ random_());
      case 't': return g_variant_new_uint64(static_cast<guint64>(random_()) << 32 | random_());
      case 'd': return g_variant_new_double(std::uniform_real_distribution<>(-1e9, 1e9)(random_));
      case 's': return g_variant_new_string(random_text(24).c_str());
      case 'o':
        return g_variant_new_object_path(below(3) == 0 ? "/"
                                                       : ("/p" + std::to_string(below(1000))).c_str());
      case 'g': {
        static const char *kSignatures[] = {"", "b", "(b)", "a{sv}", "(v)", "aau"};
        return g_variant_new_signature(kSignatures[below(6)]);
      }
      case 'v': return g_variant_new_variant(value(random_type(depth + 1), depth + 1));
      case 'a': {
        const GVariantType *element = g_variant_type_element(type);
        std::string element_string(g_variant_type_peek_string(element),
                                   g_variant_type_get_string_length(element));
        // Now and then a huge array of numbers, made in one piece.
        gsize fixed_size = 0;
        if (below(100) < 2 && fixed_element_size(element_string[0], &fixed_size)) {
          int length = 20000 + below(80000);
          std::vector<guint8> data(length * fixed_size);
          for (guint8 &byte : data)
            byte = element_string[0] == 'b' ? below(2) : static_cast<guint8>(random_());
          if (element_string[0] == 'd')  // any bytes, but no signalling NaNs
            for (size_t i = 0; i < data.size(); i += 8)
              data[i + 7] &= 0x3f;
          return g_variant_new_fixed_array(element, data.data(), length, fixed_size);
        }
        int length = below(8);
        GVariantBuilder builder;
        g_variant_builder_init(&builder, type);
        for (int i = 0; i < length; ++i)
          g_variant_builder_add_value(&builder, value(element_string, depth + 1));
        return g_variant_builder_end(&builder);
      }
      case '{': {
        const GVariantType *key = g_variant_type_key(type);
        const GVariantType *item = g_variant_type_value(type);
        GVariant *k = value(std::string(g_variant_type_peek_string(key), 1), depth + 1);
        GVariant *v = value(std::string(g_variant_type_peek_string(item),
                                        g_variant_type_get_string_length(item)),
                            depth + 1);
        return g_variant_new_dict_entry(k, v);
      }
      case '(': {
        GVariantBuilder builder;
        g_variant_builder_init(&builder, type);
        for (const GVariantType *member = g_variant_type_first(type); member;
             member = g_variant_type_next(member))
          g_variant_builder_add_value(
              &builder, value(std::string(g_variant_type_peek_string(member),
                                          g_variant_type_get_string_length(member)),
                              depth + 1));
        return g_variant_builder_end(&builder);
      }
    }
    ADD_FAILURE() << "no value for type " << type_string;
    return g_variant_new_boolean(FALSE);
  }

  static bool fixed_element_size(char type, gsize *size) {
    switch (type) {
      case 'b': case 'y': *size = 1; return true;  // serialised sizes
      case 'n': case 'q': *size = 2; return true;
      case 'i': case 'u': *size = 4; return true;
      case 'x': case 't': case 'd': *size = 8; return true;
      default: return false;
    }
  }

  std::mt19937 random_;
};

// Whether GLib reads back a message with this body. GLib 2.74 writes some
// bodies with arrays of dict entries that it cannot read: such a reply never
// reaches the library; GLib closes the connection it came on instead.
bool glib_reads_back(GVariant *body) {
  OwnedMessage call{
      g_dbus_message_new_method_call(names::kBusName, "/", names::kPortInterface, "Activate")};
  g_dbus_message_set_serial(call.get(), 1);
  OwnedMessage message{g_dbus_message_new_method_reply(call.get())};
  g_dbus_message_set_serial(message.get(), 2);
  g_dbus_message_set_body(message.get(), body);
  gsize size = 0;
  OwnedString blob{reinterpret_cast<gchar *>(
      g_dbus_message_to_blob(message.get(), &size, G_DBUS_CAPABILITY_FLAGS_NONE, nullptr))};
  OwnedMessage read_back{
      blob ? g_dbus_message_new_from_blob(reinterpret_cast<guchar *>(blob.get()), size,
                                          G_DBUS_CAPABILITY_FLAGS_NONE, nullptr)
           : nullptr};
  return read_back != nullptr;
}

// Whether the library must accept the reply, and with what value.
bool expected_answer(GVariant *body, bool is_count, guint32 *answer) {
  if (!is_count) {
    if (!g_variant_is_of_type(body, G_VARIANT_TYPE("(b)")))
      return false;
    gboolean value = FALSE;
    g_variant_get(body, "(b)", &value);
    *answer = static_cast<guint32>(value);
    return true;
  }
  if (!g_variant_is_of_type(body, G_VARIANT_TYPE("(v)")))
    return false;
  GVariant *value = nullptr;
  g_variant_get(body, "(v)", &value);
  OwnedVariant boxed{value};
  bool right = g_variant_is_of_type(boxed.get(), G_VARIANT_TYPE_UINT32);
  if (right)
    *answer = g_variant_get_uint32(boxed.get());
  return right;
}

// The peer takes the simulator's place: the bus alone, no simulator.
using HostilePeerTest = BusTest;

// The type and the bytes of `body`: a short digest of them is enough to tell
// replies apart.
std::string identity(GVariant *body) {
  OwnedString digest{g_compute_checksum_for_data(
      G_CHECKSUM_SHA1, static_cast<const guchar *>(g_variant_get_data(body)),
      g_variant_get_size(body))};
  return std::string(g_variant_get_type_string(body)) + digest.get();
}

TEST_F(HostilePeerTest, RefusesEveryReplyOfTheWrongTypeAndTakesEveryRightOne) {
  HostilePeer peer(TestBus::instance().address());
  ReplyGenerator generator(kSeed);
  int accepted = 0, unreadable = 0;
  std::unordered_set<std::string> distinct;
  const int cases = cases_to_send();
  for (int i = 0; i < cases; ++i) {
    const Function &function = kAllFunctions[i % 4];
    OwnedVariant body{g_variant_ref_sink(generator.next(function.is_count))};
    distinct.insert(identity(body.get()));
    if (!glib_reads_back(body.get())) {  // see UnreadableReplyClosesTheConnection
      ++unreadable;
      continue;
    }
    guint32 expected = 0;
    bool right_type = expected_answer(body.get(), function.is_count, &expected);
    OwnedString text{g_variant_print(body.get(), TRUE)};
    std::string shown(text.get(), std::min<size_t>(strlen(text.get()), 200));
    peer.set_reply(body.get());

    guint32 out = kUntouched;
    ErrorSlot error;
    gboolean ok = function.call(1, &out, error.out());
    if (right_type) {
      ++accepted;
      EXPECT_TRUE(ok) << function.name << " refused " << shown << ": " << error.get()->message;
      EXPECT_EQ(out, expected) << function.name << " " << shown;
    } else {
      EXPECT_FALSE(ok) << function.name << " took " << shown;
      EXPECT_EQ(out, kUntouched) << function.name << " wrote for " << shown;
      EXPECT_TRUE(g_error_matches(error.get(), G_DBUS_ERROR, G_DBUS_ERROR_INVALID_SIGNATURE))
          << function.name << " " << shown << ": "
          << (error ? error.get()->message : "no error");
    }
    if (HasFailure())
      break;  // one case's details are enough
  }
  // The replies were many different ones, and both sides of the check were
  // exercised.
  EXPECT_GE(distinct.size(), static_cast<size_t>(cases) * 3 / 4);
  EXPECT_GT(accepted, cases / 20);
  EXPECT_LT(accepted, cases / 2);
  EXPECT_LT(unreadable, cases / 100 + 1);
  RecordProperty("unreadable_replies", unreadable);
}

TEST_F(HostilePeerTest, UnreadableReplyClosesTheConnection) {
  // GLib cannot read this reply back and closes the connection it came on,
  // which is the process's shared system-bus connection. The call fails as
  // closed; what GLib does about the closed connection waits on the caller's
  // main context (exit-on-close, turned off here to clean up).
  OwnedConnection held{g_bus_get_sync(G_BUS_TYPE_SYSTEM, nullptr, nullptr)};
  ASSERT_TRUE(held);
  g_dbus_connection_set_exit_on_close(held.get(), FALSE);
  HostilePeer peer(TestBus::instance().address());
  // One of the generator's replies; the padding of its arrays of dict
  // entries is what GLib reads back wrongly.
  OwnedVariant unreadable{g_variant_ref_sink(g_variant_new_parsed(
      "({int16 1134: byte 0x5a, 6074: 0x79}, [@aa{yg} [], [{0x52: '(b)', 0x4f: 'aau'}, {0xf6: '"
      "b', 0x66: 'b', 0x7a: '(b)', 0x3e: 'aau', 0xf0: '(b)'}, {0x38: '(v)', 0x78: '(b)', 0xa0: "
      "'(v)', 0x66: '(v)', 0x1b: 'aau', 0x6f: 'a{sv}', 0xc5: 'b'}, {0xc4: '(v)', 0xfe: '(v)', 0"
      "x14: '', 0x8d: 'aau', 0xcb: 'b', 0xcb: 'b'}], [{}, {0x07: 'b', 0xdd: 'b', 0x15: 'b', 0x7"
      "e: '', 0xce: '(b)', 0x47: '(v)', 0xca: 'b'}, {}, {0x7e: '(v)', 0x6a: '(b)', 0xb1: '(b)'}"
      ", {}, {0xa9: 'b', 0xd2: 'aau', 0x40: '(b)', 0xfa: 'a{sv}', 0x87: '(b)', 0x5f: 'aau'}]])"))};
  ASSERT_FALSE(glib_reads_back(unreadable.get())) << "this GLib reads it: nothing left to show";
  peer.set_reply(unreadable.get());

  expect_call_fails(kPortFunctions[0], 1, G_IO_ERROR, G_IO_ERROR_CLOSED);

  // GLib's own warning about the message is expected here, and only here.
  accept_warnings_so_far();
  while (g_main_context_iteration(nullptr, FALSE)) {
  }
}

}  // namespace
}  // namespace vi::test
