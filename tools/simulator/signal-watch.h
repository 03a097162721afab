// A Unix signal handled on the default main context, for as long as its
// owner lives: `handler` runs there, not in the signal handler.
#ifndef VIRTUALINPUT_SIMULATOR_SIGNAL_WATCH_H
#define VIRTUALINPUT_SIMULATOR_SIGNAL_WATCH_H

#include <glib-unix.h>

#include "glib-owners.h"

namespace vi::sim {

inline OwnedSource watch_signal(int signal, GSourceFunc handler, gpointer data) {
  OwnedSource source{g_unix_signal_source_new(signal)};
  g_source_set_callback(source.get(), handler, data, nullptr);
  g_source_attach(source.get(), nullptr);
  return source;
}

}  // namespace vi::sim

#endif
