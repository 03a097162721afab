// What the tool's exit status says, for scripts.
#ifndef VIRTUALINPUT_CLI_EXIT_STATUS_H
#define VIRTUALINPUT_CLI_EXIT_STATUS_H

namespace vi::cli {

inline constexpr int kExitTrue = 0;    // the service answered true; the count was read
inline constexpr int kExitFalse = 1;   // the service answered false
inline constexpr int kExitUsage = 2;   // bad usage: nothing was sent
inline constexpr int kExitFailed = 3;  // the call failed or ran out of time
inline constexpr int kExitOutput = 4;  // standard output could not be written

}  // namespace vi::cli

#endif
