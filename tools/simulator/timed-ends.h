// The ends of the timed activations that are due: one source on the main
// context, armed for the earliest of them. GLib walks every source of a
// context on each iteration, so a source per activation made each call cost
// as much as there were activations pending.
#ifndef VIRTUALINPUT_SIMULATOR_TIMED_ENDS_H
#define VIRTUALINPUT_SIMULATOR_TIMED_ENDS_H

#include <glib.h>

#include <functional>
#include <map>

#include "glib-owners.h"

namespace vi::sim {

class TimedEnds {
 public:
  // `ended` is called for each end as it comes, earliest first (in the
  // order they were set when two are due at once), with the port and the
  // duration it was set for.
  explicit TimedEnds(std::function<void(guint32 port, guint32 ms)> ended);
  TimedEnds(const TimedEnds &) = delete;
  TimedEnds &operator=(const TimedEnds &) = delete;

  // `port`'s end, `ms` from now, in place of the one it had.
  void set(guint32 port, guint32 ms);
  // `port` ends no more by itself.
  void cancel(guint32 port);
  void clear();

 private:
  struct End {
    guint32 port, ms;
  };
  using ByDeadline = std::multimap<gint64, End>;  // monotonic time, in microseconds

  static gboolean dispatch(GSource *source, GSourceFunc, gpointer);
  void arm();

  std::function<void(guint32, guint32)> ended_;
  ByDeadline by_deadline_;
  std::map<guint32, ByDeadline::iterator> by_port_;
  OwnedSource source_;
};

}  // namespace vi::sim

#endif
