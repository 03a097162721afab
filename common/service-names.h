// The virtual input service's names on the bus, in one place for the library,
// the simulator, the tests and the benchmarks.
#ifndef VIRTUALINPUT_SERVICE_NAMES_H
#define VIRTUALINPUT_SERVICE_NAMES_H

#include <glib.h>

namespace vi::names {

inline constexpr char kBusName[] = "com.velm.VirtualInput";

// The root object carries the port count; its interface is named like the bus name.
inline constexpr char kRootPath[] = "/com/velm/VirtualInput";
inline constexpr char kRootInterface[] = "com.velm.VirtualInput";
inline constexpr char kMaxPorts[] = "MaxPorts";

// Port K is the object kPortBasePath + "/" + K, in decimal.
inline constexpr char kPortBasePath[] = "/com/velm/VirtualInput/Port";
inline constexpr char kPortInterface[] = "com.velm.VirtualInput.Port";
inline constexpr char kActivate[] = "Activate";
inline constexpr char kActivateWithDuration[] = "ActivateWithDuration";
inline constexpr char kDeactivate[] = "Deactivate";

inline constexpr char kPropertiesInterface[] = "org.freedesktop.DBus.Properties";
inline constexpr char kGet[] = "Get";
inline constexpr char kGetAll[] = "GetAll";

// The errors the service answers with.
inline constexpr char kUnknownObjectError[] = "org.freedesktop.DBus.Error.UnknownObject";
inline constexpr char kInvalidArgsError[] = "org.freedesktop.DBus.Error.InvalidArgs";

}  // namespace vi::names

#endif
