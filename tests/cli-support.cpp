/*
 * Builds the command lines that start the tool, runs them, and turns output, JSON text and
 * recorded requests into values that a test can compare. tool_argv() composes an argv, and
 * expect_run() runs it and matches the outcome against regular expressions, with the requests
 * brought into one string by describe(). The record of requests belongs to the bus and lasts from
 * run to run, so it has to be emptied before a run that is checked.
 */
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
    // Any other path is taken as kPortBasePath, a separator and the port; the + 1 below skips the
    // separator.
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

std::vector<std::string> tool_argv(const std::vector<std::string> &args,
                                   const std::vector<std::string> &environment,
                                   const char *script) {
  std::vector<std::string> argv;
  // The last "sh" becomes the script's $0, so that "$@" starts with the word after it.
  if (script)
    argv = {"sh", "-c", script, "sh"};
  if (!environment.empty()) {
    argv.push_back("env");
    argv.insert(argv.end(), environment.begin(), environment.end());
  }
  std::vector<std::string> tool = program_argv(VI_TEST_CLI);
  argv.insert(argv.end(), tool.begin(), tool.end());
  argv.insert(argv.end(), args.begin(), args.end());
  return argv;
}

// A FIFO opened for reading and writing (which does not wait for a reader),
// then for writing, and the reading end closed: no reader is left.
const char kReaderGone[] =
    "d=$(mktemp -d) && mkfifo \"$d/fifo\" && exec 4<>\"$d/fifo\" 5>\"$d/fifo\" 4<&- && "
    "rm -r \"$d\" && exec \"$@\" >&5 5>&-";

void expect_run(TestBus &bus, const std::vector<std::string> &argv, int status, const char *out,
                const char *err, const char *sent) {
  bus.take_requests();
  RunResult result = run_program(argv);
  std::string requests = describe(bus.take_requests());
  // These checks do not stop at the first mismatch, so one failing run reports all that was wrong
  // with it.
  EXPECT_EQ(result.status, status) << "stderr: " << result.err;
  EXPECT_TRUE(std::regex_match(result.out, std::regex(out))) << "stdout: " << result.out;
  EXPECT_TRUE(std::regex_search(result.err, std::regex(err))) << "stderr: " << result.err;
  EXPECT_TRUE(std::regex_match(requests, std::regex(sent))) << "sent: " << requests;
}

OwnedJsonNode parse_json_object(const std::string &text) {
  std::unique_ptr<JsonParser, Releaser<g_object_unref>> parser{json_parser_new()};
  ErrorSlot error;
  if (!json_parser_load_from_data(parser.get(), text.c_str(), static_cast<gssize>(text.size()),
                                  error.out())) {
    ADD_FAILURE() << "not JSON: " << text << ": " << error.get()->message;
    return nullptr;
  }
  JsonNode *root = json_parser_get_root(parser.get());
  if (!root || !JSON_NODE_HOLDS_OBJECT(root)) {
    ADD_FAILURE() << "not a JSON object: " << text;
    return nullptr;
  }
  // The root belongs to the parser, which is freed on return: the caller needs a copy of its own.
  return OwnedJsonNode{json_node_copy(root)};
}

std::vector<std::string> lines_of(const std::string &text) {
  std::vector<std::string> lines;
  size_t start = 0;
  // "a\nb" and "a\nb\n" both give "a" and "b", "\n" gives one empty line, and an empty text gives
  // none.
  for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
    lines.push_back(text.substr(start, end - start));
  if (start < text.size())
    lines.push_back(text.substr(start));
  return lines;
}

}  // namespace vi::test
