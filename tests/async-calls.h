// The companion library's four asynchronous calls behind one signature, each
// beside its synchronous twin, and what a call's callback saw.
#ifndef VIRTUALINPUT_TESTS_ASYNC_CALLS_H
#define VIRTUALINPUT_TESTS_ASYNC_CALLS_H

#include <gio/gio.h>
#include <gtest/gtest.h>
#include <virtualinput-async.h>

#include <ostream>
#include <string>

#include "child-process.h"
#include "fixtures.h"
#include "glib-owners.h"
#include "library-calls.h"
#include "subprocess.h"

namespace vi::test {

// What one call's callback saw; `runs` counts how often it ran.
struct Outcome {
  int runs = 0;
  bool ok = false;
  guint32 answer = kUntouched;
  OwnedError error;
  GMainContext *context = nullptr;  // thread-default while the callback ran
  GThread *thread = nullptr;
  bool context_owned = false;  // whether that thread owned the context then
  bool default_owned = false;  // whether it owned the global default context
  // Set once GIO has let go of the call's result: whatever the call had
  // started has been handed back, a late reply included.
  bool released = false;
  // Set by start(); the callback finishes with it.
  gboolean (*finish)(GAsyncResult *result, guint32 *out, GError **error) = nullptr;

  bool done() const { return runs > 0; }
  std::string describe() const {
    if (!done())
      return "no callback";
    if (ok)
      return "answer " + std::to_string(answer);
    return error ? std::string(g_quark_to_string(error->domain)) + " " +
                       std::to_string(error->code) + ": " + error->message
                 : std::string("failure without an error");
  }
};

inline void record_outcome(GObject *, GAsyncResult *result, gpointer data) {
  Outcome &outcome = *static_cast<Outcome *>(data);
  ++outcome.runs;
  outcome.context = g_main_context_ref_thread_default();
  g_main_context_unref(outcome.context);  // only compared, never used
  outcome.context_owned = g_main_context_is_owner(outcome.context);
  outcome.default_owned = g_main_context_is_owner(g_main_context_default());
  outcome.thread = g_thread_self();
  g_object_weak_ref(
      G_OBJECT(result), [](gpointer done, GObject *) { *static_cast<bool *>(done) = true; },
      &outcome.released);
  GError *error = nullptr;
  guint32 answer = kUntouched;
  outcome.ok = outcome.finish(result, &answer, &error);
  outcome.answer = answer;
  outcome.error.reset(error);
}

struct AsyncFunction {
  const char *name;
  // The synchronous twin, for what the service answers and the bus sees.
  const Function &twin;
  void (*start)(gint32 port, GCancellable *cancellable, GAsyncReadyCallback callback,
                gpointer data);
  gboolean (*finish)(GAsyncResult *result, guint32 *out, GError **error);

  // Starts the call for `port` (the count has none); `outcome` gets what
  // its callback sees.
  void call(gint32 port, GCancellable *cancellable, Outcome *outcome) const {
    outcome->finish = finish;
    start(port, cancellable, record_outcome, outcome);
  }
};

template <gboolean (*Finish)(GAsyncResult *, gboolean *, GError **)>
gboolean finish_port(GAsyncResult *result, guint32 *out, GError **error) {
  gboolean answer = static_cast<gboolean>(kUntouched);
  gboolean ok = Finish(result, out ? &answer : nullptr, error);
  if (out)
    *out = static_cast<guint32>(answer);
  return ok;
}

inline const AsyncFunction kAsyncFunctions[] = {
    {"activate", kAllFunctions[0], virtual_input_port_activate_async,
     finish_port<virtual_input_port_activate_finish>},
    {"activate_duration", kAllFunctions[1],
     [](gint32 port, GCancellable *cancellable, GAsyncReadyCallback callback, gpointer data) {
       virtual_input_port_activate_duration_async(port, kTableDuration, cancellable, callback,
                                                  data);
     },
     finish_port<virtual_input_port_activate_duration_finish>},
    {"deactivate", kAllFunctions[2], virtual_input_port_deactivate_async,
     finish_port<virtual_input_port_deactivate_finish>},
    {"number_of_ports", kAllFunctions[3],
     [](gint32, GCancellable *cancellable, GAsyncReadyCallback callback, gpointer data) {
       virtual_input_number_of_ports_async(cancellable, callback, data);
     },
     [](GAsyncResult *result, guint32 *out, GError **error) {
       return virtual_input_number_of_ports_finish(result, out, error);
     }},
};

// Iterates `context` until the outcome's callback has run; false on time-out.
inline bool wait_for(GMainContext *context, const Outcome &outcome, int timeout_ms = kWaitMs) {
  return iterate_until(context, [&] { return outcome.done(); }, timeout_ms);
}

// Iterates `context` until GIO has let go of the call's result.
inline bool wait_until_released(GMainContext *context, const Outcome &outcome,
                                int timeout_ms = kWaitMs) {
  return iterate_until(context, [&] { return outcome.released; }, timeout_ms);
}

// A source that wakes `context` every `ms`, held as long as a wait on the
// context looks at what is not one of its sources (the simulator's record).
inline OwnedSource attach_tick(GMainContext *context, guint ms) {
  OwnedSource tick{g_timeout_source_new(ms)};
  g_source_set_callback(tick.get(), [](gpointer) -> gboolean { return G_SOURCE_CONTINUE; },
                        nullptr, nullptr);
  g_source_attach(tick.get(), context);
  return tick;
}

// Runs what is ready on `context`, without waiting for anything.
inline void run_ready_sources(GMainContext *context) {
  while (g_main_context_iteration(context, FALSE)) {
  }
}

// A test whose calls are made with a main context of its own
// thread-default, as a main loop's would be.
class AsyncTest : public ServiceTest {
 protected:
  OwnedMainContext context_{g_main_context_new()};
  PushedContext pushed_{context_.get()};

  // What the calls' proxies left there: the clean-up of their signal
  // subscriptions, which GDBus queues on the context they were made in.
  void TearDown() override {
    run_ready_sources(context_.get());
    ServiceTest::TearDown();
  }
};

inline std::ostream &operator<<(std::ostream &out, const AsyncFunction &function) {
  return out << function.name;
}

inline constexpr auto async_function_name = case_name<AsyncFunction>;

}  // namespace vi::test

#endif
