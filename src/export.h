// The library is built with hidden visibility; this marks its four entry points.
#ifndef VIRTUALINPUT_EXPORT_H
#define VIRTUALINPUT_EXPORT_H

#define VI_EXPORT extern "C" __attribute__((visibility("default")))

#endif
