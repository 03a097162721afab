// The ports' state: which are active, the timed activations that end by
// themselves, and how many ports there are.
#ifndef VIRTUALINPUT_SIMULATOR_PORTS_H
#define VIRTUALINPUT_SIMULATOR_PORTS_H

#include <glib.h>

#include <atomic>
#include <functional>
#include <map>

namespace vi::sim {

class Ports {
 public:
  // `ended` is told of each timed activation that ends by itself.
  Ports(guint32 count, std::function<void(guint32 port, guint32 ms)> ended);
  Ports(const Ports &) = delete;
  Ports &operator=(const Ports &) = delete;
  ~Ports();

  // Read from any thread: GDBus's worker checks the count for every call.
  guint32 count() const { return count_.load(); }
  bool exists(guint32 port) const { return port < count(); }
  void set_count(guint32 count) { count_.store(count); }

  // Each answers as the service does: true, or for a deactivation whether
  // the port was active.
  bool activate(guint32 port);
  bool activate_for(guint32 port, guint32 ms);
  bool deactivate(guint32 port);
  bool is_active(guint32 port) const;

  // No port active, no timer left; the count back to `count`.
  void reset(guint32 count);

 private:
  struct Port {
    bool active = false;
    guint timer = 0;  // the source that ends a timed activation
  };
  struct TimedEnd {
    Ports *ports;
    guint32 port;
    guint32 ms;
  };
  static gboolean end_activation(gpointer data);
  void stop_timer(Port &port);

  std::atomic<guint32> count_;
  std::function<void(guint32, guint32)> ended_;
  std::map<guint32, Port> ports_;
};

}  // namespace vi::sim

#endif
