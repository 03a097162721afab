// An application that holds the system bus across a restart of the bus
// daemon. A program of its own: the lost connection is process-wide.
//
// GLib hands out the closed connection as the process's shared one for as
// long as anyone holds a reference to it. Turning exit-on-close off keeps
// the process alive; only dropping the reference on the connection's
// "closed" signal lets the next call connect anew.
#include <gtest/gtest.h>
#include <virtualinput.h>


#include "fixtures.h"
#include "subprocess.h"

namespace vi::test {
namespace {

// The application's side: the connection it holds for its calls.
class HeldBus {
 public:
  explicit HeldBus(bool drop_on_close) : drop_on_close_(drop_on_close) {}
  ~HeldBus() { release(); }

  void hold() {
    release();
    bus_.reset(g_bus_get_sync(G_BUS_TYPE_SYSTEM, nullptr, nullptr));
    ASSERT_TRUE(bus_);
    g_dbus_connection_set_exit_on_close(bus_.get(), FALSE);
    handler_ = OwnedHandler(bus_.get(),
                            g_signal_connect(bus_.get(), "closed", G_CALLBACK(on_closed), this));
  }
  GDBusConnection *get() const { return bus_.get(); }
  bool closed_seen() const { return closed_seen_; }

 private:
  static void on_closed(GDBusConnection *, gboolean, GError *, gpointer self) {
    auto *held = static_cast<HeldBus *>(self);
    held->closed_seen_ = true;
    if (held->drop_on_close_)
      held->release();
  }
  void release() {
    handler_.reset();
    bus_.reset();
  }

  const bool drop_on_close_;
  bool closed_seen_ = false;
  OwnedConnection bus_;
  OwnedHandler handler_;  // on bus_, so after it
};

void drain_default_context() {
  while (g_main_context_iteration(nullptr, FALSE)) {
  }
}

struct RestartCase {
  const char *name;
  bool drop_on_close;
  bool calls_recover;
};

class BusRestartTest : public ServiceTest, public ::testing::WithParamInterface<RestartCase> {};

TEST_P(BusRestartTest, CallsAfterTheBusIsBack) {
  HeldBus held(GetParam().drop_on_close);
  ASSERT_NO_FATAL_FAILURE(held.hold());
  gboolean answer = FALSE;
  ErrorSlot error;
  ASSERT_TRUE(virtual_input_port_activate(3, &answer, error.out())) << error.get()->message;

  bus().stop_bus();
  // exit-on-close is off: iterating the context after the loss does not end us.
  // The global default context runs, as the application's main loop would.
  ASSERT_TRUE(iterate_until(nullptr, [&] { return held.closed_seen(); }, kWaitMs));
  drain_default_context();
  EXPECT_EQ(held.get() == nullptr, GetParam().drop_on_close);

  ASSERT_NO_FATAL_FAILURE(bus().start_bus());
  ASSERT_NO_FATAL_FAILURE(bus().start_simulator());
  answer = FALSE;
  if (GetParam().calls_recover) {
    EXPECT_TRUE(virtual_input_port_activate(3, &answer, error.out()))
        << (error ? error.get()->message : "");
    EXPECT_TRUE(answer);
    // Holding again gives the new connection.
    ASSERT_NO_FATAL_FAILURE(held.hold());
    EXPECT_FALSE(g_dbus_connection_is_closed(held.get()));
    EXPECT_TRUE(virtual_input_port_deactivate(3, &answer, error.out()))
        << (error ? error.get()->message : "");
    EXPECT_TRUE(answer);
  } else {
    EXPECT_FALSE(virtual_input_port_activate(3, &answer, error.out()));
    EXPECT_TRUE(g_error_matches(error.get(), G_IO_ERROR, G_IO_ERROR_CLOSED))
        << (error ? error.get()->message : "no error");
    EXPECT_FALSE(answer);
  }
}

const RestartCase kCases[] = {
    {"DroppedOnClosed", true, true},
    {"KeptWithExitOnCloseOff", false, false},
};
INSTANTIATE_TEST_SUITE_P(HeldConnection, BusRestartTest, ::testing::ValuesIn(kCases),
                         [](const auto &param_info) { return std::string(param_info.param.name); });

}  // namespace
}  // namespace vi::test
