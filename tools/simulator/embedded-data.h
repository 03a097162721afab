// The files of data/ that the simulator needs at run time, compiled in so
// that it runs from the build tree and the installed tree alike.
#ifndef VIRTUALINPUT_SIMULATOR_EMBEDDED_DATA_H
#define VIRTUALINPUT_SIMULATOR_EMBEDDED_DATA_H

namespace vi::sim {

extern const char kServiceXml[];  // the service's interfaces
extern const char kControlXml[];  // the simulator's control interface
extern const char kBusConfig[];   // the private bus's configuration

}  // namespace vi::sim

#endif
