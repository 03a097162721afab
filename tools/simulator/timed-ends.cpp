#include "timed-ends.h"

#include <utility>

namespace vi::sim {

namespace {

struct EndsSource {
  GSource source;
  TimedEnds *ends;
};

}  // namespace

TimedEnds::TimedEnds(std::function<void(guint32, guint32)> ended) : ended_(std::move(ended)) {
  // Without prepare or check: the ready time alone says when it runs.
  static GSourceFuncs funcs = {nullptr, nullptr, dispatch, nullptr, nullptr, nullptr};
  source_.reset(g_source_new(&funcs, sizeof(EndsSource)));
  reinterpret_cast<EndsSource *>(source_.get())->ends = this;
  g_source_set_name(source_.get(), "timed activations");
  g_source_attach(source_.get(), g_main_context_get_thread_default());
}

void TimedEnds::set(guint32 port, guint32 ms) {
  cancel(port);
  gint64 deadline = g_get_monotonic_time() + static_cast<gint64>(ms) * G_TIME_SPAN_MILLISECOND;
  // After the ends already due at the same time.
  auto end = by_deadline_.emplace(deadline, End{port, ms});
  by_port_.emplace(port, end);
  if (end == by_deadline_.begin())
    arm();
}

void TimedEnds::cancel(guint32 port) {
  auto found = by_port_.find(port);
  if (found == by_port_.end())
    return;
  bool earliest = found->second == by_deadline_.begin();
  by_deadline_.erase(found->second);
  by_port_.erase(found);
  if (earliest)
    arm();
}

void TimedEnds::clear() {
  by_port_.clear();
  by_deadline_.clear();
  arm();
}

void TimedEnds::arm() {
  g_source_set_ready_time(source_.get(),
                          by_deadline_.empty() ? -1 : by_deadline_.begin()->first);
}

gboolean TimedEnds::dispatch(GSource *source, GSourceFunc, gpointer) {
  TimedEnds *self = reinterpret_cast<EndsSource *>(source)->ends;
  // The time at which the context found the source ready: every end due by
  // then comes now, as GLib ran every timer due in one iteration.
  gint64 now = g_source_get_time(source);
  while (!self->by_deadline_.empty() && self->by_deadline_.begin()->first <= now) {
    End end = self->by_deadline_.begin()->second;
    self->by_port_.erase(end.port);
    self->by_deadline_.erase(self->by_deadline_.begin());
    self->ended_(end.port, end.ms);
  }
  self->arm();
  return G_SOURCE_CONTINUE;
}

}  // namespace vi::sim
