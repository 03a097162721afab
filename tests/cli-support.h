// What the tool's tests share: how to run it, and what reached the service.
#ifndef VIRTUALINPUT_TESTS_CLI_SUPPORT_H
#define VIRTUALINPUT_TESTS_CLI_SUPPORT_H

#include <json-glib/json-glib.h>

#include <memory>
#include <string>
#include <vector>

#include "child-process.h"
#include "fixtures.h"

namespace vi::test {

// The requests, one "port 3: ActivateWithDuration 500" or "count: Get" each,
// joined by "; ".
std::string describe(const std::vector<TestBus::Request> &requests);

// The argv that runs the tool with `args`; with `environment` (NAME=VALUE
// each) through env, and with a `script` through sh, in which "$@" is the
// tool with its arguments (such as 'exec "$@" >/dev/full').
std::vector<std::string> tool_argv(const std::vector<std::string> &args,
                                   const std::vector<std::string> &environment = {},
                                   const char *script = nullptr);

// A script for tool_argv() that runs the tool with its standard output on a
// pipe that nobody reads any more: a write there fails with EPIPE, or ends
// the writer by SIGPIPE.
extern const char kReaderGone[];

// Runs `argv` (the tool, as tool_argv() gives it) and checks the run: its
// status; all of its standard output against the regular expression `out`;
// its standard error against the regular expression `err` (searched: anchor
// it); and all that reached the service during the run, as describe() gives
// it, against the regular expression `sent`.
void expect_run(TestBus &bus, const std::vector<std::string> &argv, int status, const char *out,
                const char *err, const char *sent);

using OwnedJsonNode = std::unique_ptr<JsonNode, Releaser<json_node_unref>>;

// `text` read as JSON; nullptr, and the test fails, unless it is one object.
OwnedJsonNode parse_json_object(const std::string &text);

// The lines of `text`, each without its newline; text after the last
// newline is a line too.
std::vector<std::string> lines_of(const std::string &text);

}  // namespace vi::test

#endif
