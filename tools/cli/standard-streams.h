// Standard input, output and error as the tool relies on them.
#ifndef VIRTUALINPUT_CLI_STANDARD_STREAMS_H
#define VIRTUALINPUT_CLI_STANDARD_STREAMS_H

namespace vi::cli {

// Puts a descriptor that fails every transfer in place of a closed standard
// descriptor: otherwise the bus connection would be opened as descriptor 1,
// and the answer printed into it. And ignores SIGPIPE, so that a write to a
// pipe whose reader has gone fails like any other write (status 4, with a
// message) instead of ending the tool before it can say so.
void prepare_standard_streams();

// Writes out what was printed on standard output; reports a failed write on
// standard error, after `where` ("" or "line 3: "), and returns false.
bool flush_output(const char *where = "");

}  // namespace vi::cli

#endif
