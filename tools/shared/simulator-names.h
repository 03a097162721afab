// The names on the bus that the simulator uses besides the service's own:
// its control interface, which the tests drive and the real service does not
// have, and the bus daemon's, with which it takes the service's name.
#ifndef VIRTUALINPUT_SIMULATOR_NAMES_H
#define VIRTUALINPUT_SIMULATOR_NAMES_H

#include <glib.h>

#include "service-names.h"

namespace vi::names {

// The bus daemon itself, for taking the service's name, and for a round trip
// that tells whether it still holds the connection.
inline constexpr char kBusDaemonName[] = "org.freedesktop.DBus";
inline constexpr char kBusDaemonPath[] = "/org/freedesktop/DBus";
inline constexpr char kBusDaemonInterface[] = "org.freedesktop.DBus";
inline constexpr char kRequestName[] = "RequestName";
inline constexpr char kGetId[] = "GetId";
inline constexpr guint32 kDoNotQueue = 4;    // RequestName's flag
inline constexpr guint32 kPrimaryOwner = 1;  // and its answer when the name is ours

// The simulator's control interface, which the tests drive; the real
// service has nothing like it.
inline constexpr char kControlPath[] = "/com/velm/VirtualInput/Simulator";
inline constexpr char kControlInterface[] = "com.velm.VirtualInput.Simulator";
inline constexpr char kSetFault[] = "SetFault";
inline constexpr char kSetMaxPorts[] = "SetMaxPorts";
inline constexpr char kReset[] = "Reset";
inline constexpr char kTakeRecord[] = "TakeRecord";
inline constexpr char kTakeRequests[] = "TakeRequests";  // 1.0's, deprecated
inline constexpr char kIsActive[] = "IsActive";
// What a call to the control interface gets when the simulator runs without it.
inline constexpr char kUnknownMethodError[] = "org.freedesktop.DBus.Error.UnknownMethod";

}  // namespace vi::names

#endif
