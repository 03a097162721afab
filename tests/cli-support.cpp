#include "cli-support.h"

#include <gtest/gtest.h>

#include <cstring>
#include <regex>

#include "service-names.h"

namespace vi::test {

std::string describe(const std::vector<TestBus::Request> &requests) {
  std::string text;
  for (const TestBus::Request &request : requests) {
    if (!text.empty())
      text += "; ";
    if (request.path == names::kRootPath)
      text += "count: " + request.method;
    else
      text += "port " + request.path.substr(std::strlen(names::kPortBasePath) + 1) + ": " +
              request.method;
    if (request.method == names::kActivateWithDuration)
      text += " " + std::to_string(request.duration);
  }
  return text;
}

std::vector<std::string> tool_argv(const std::vector<std::string> &args) {
  std::vector<std::string> argv = program_argv(VI_TEST_CLI);
  argv.insert(argv.end(), args.begin(), args.end());
  return argv;
}

std::vector<std::string> redirected_tool_argv(const std::string &redirections,
                                              const std::vector<std::string> &args) {
  std::vector<std::string> argv = {"sh", "-c", "exec \"$@\" " + redirections, "sh"};
  std::vector<std::string> tool = tool_argv(args);
  argv.insert(argv.end(), tool.begin(), tool.end());
  return argv;
}

void expect_run(TestBus &bus, const std::vector<std::string> &argv, int status, const char *out,
                const char *err, const char *expected_sent) {
  bus.take_requests();
  RunResult result = run_program(argv);
  std::string sent = describe(bus.take_requests());
  EXPECT_EQ(result.status, status);
  EXPECT_EQ(result.out, out);
  EXPECT_TRUE(std::regex_search(result.err, std::regex(err))) << "stderr: " << result.err;
  EXPECT_EQ(sent, expected_sent);
}

}  // namespace vi::test
