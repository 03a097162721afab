/*
 * Keeps each port's active flag and at most one pending GLib timeout, in a map filled on first
 * use. Activating or deactivating first cancels that timeout, so an earlier timed activation
 * cannot end a later one. Port numbers are not checked against the count here.
 */
#include "ports.h"

#include <utility>

namespace vi::sim {

Ports::Ports(guint32 count, std::function<void(guint32, guint32)> ended)
    : count_(count), ended_(std::move(ended)) {}

Ports::~Ports() { reset(0); }

bool Ports::activate(guint32 number) {
  Port &port = ports_[number];
  stop_timer(port);
  port.active = true;
  return true;
}

bool Ports::activate_for(guint32 number, guint32 ms) {
  activate(number);
  ports_[number].timer = g_timeout_add_full(
      G_PRIORITY_DEFAULT, ms, end_activation, new TimedEnd{this, number, ms},
      [](gpointer data) { delete static_cast<TimedEnd *>(data); });
  return true;
}

bool Ports::deactivate(guint32 number) {
  Port &port = ports_[number];
  bool was_active = port.active;
  stop_timer(port);
  port.active = false;
  return was_active;
}

bool Ports::is_active(guint32 number) const {
  auto found = ports_.find(number);
  return found != ports_.end() && found->second.active;
}

void Ports::reset(guint32 count) {
  // Clearing the map first would lose the source ids, and the timeouts would still fire.
  for (auto &[number, port] : ports_)
    stop_timer(port);
  ports_.clear();
  set_count(count);
}

gboolean Ports::end_activation(gpointer data) {
  auto *end = static_cast<TimedEnd *>(data);
  Port &port = end->ports->ports_[end->port];
  port.active = false;
  // Zeroed before ended_ runs, so that a new activation from there does not remove this source,
  // which is still being dispatched.
  port.timer = 0;
  end->ports->ended_(end->port, end->ms);
  return G_SOURCE_REMOVE;
}

void Ports::stop_timer(Port &port) {
  if (!port.timer)
    return;
  g_source_remove(port.timer);
  port.timer = 0;
}

}  // namespace vi::sim
