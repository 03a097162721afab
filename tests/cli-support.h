// What the tool's tests share: how to run it, and what reached the service.
#ifndef VIRTUALINPUT_TESTS_CLI_SUPPORT_H
#define VIRTUALINPUT_TESTS_CLI_SUPPORT_H

#include <string>
#include <vector>

#include "child-process.h"
#include "fixtures.h"

namespace vi::test {

// The requests, one "port 3: ActivateWithDuration 500" or "count: Get" each,
// joined by "; ".
std::string describe(const std::vector<TestBus::Request> &requests);

// The argv that runs the tool with `args`.
std::vector<std::string> tool_argv(const std::vector<std::string> &args);

// The tool with `args` run by sh with `redirections` (such as ">/dev/full"
// or "<FILE") applied to it.
std::vector<std::string> redirected_tool_argv(const std::string &redirections,
                                              const std::vector<std::string> &args);

// Runs `argv` (the tool, as tool_argv() or redirected_tool_argv() gives it)
// and checks the run: its status, all of its standard output, its standard
// error against the regular expression `err`, and what reached the service
// during the run (as describe() gives it) against `expected_sent`.
void expect_run(TestBus &bus, const std::vector<std::string> &argv, int status, const char *out,
                const char *err, const char *expected_sent);

}  // namespace vi::test

#endif
