// The tool's pages against its own table (tools/cli/surface.h): the man
// page's OPTIONS has a paragraph for each option, headed by the option's
// names and value as the tool takes them, and its EXIT STATUS one for each
// status, as docs/tool.md's table of statuses has a row; no more, no fewer.
// An option or a status that the tool gains fails here until the pages have
// it. The simulator's man page, likewise, against the options of its help,
// which it prints from its own table.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "child-process.h"
#include "exit-status.h"
#include "surface.h"

namespace vi::test {
namespace {

// The heads of the tagged paragraphs (each the line after a .TP) of the man
// page's section `name`, without roff:
// ".BR \-d \", \" \-\-duration =\fIMS\fR" is "-d,--duration=MS", ".B 0" "0".
std::multiset<std::string> paragraph_heads(const std::string &name,
                                           const char *page = VI_TEST_CLI_MAN_PAGE) {
  std::ifstream file(page);
  EXPECT_TRUE(file) << page;
  const std::regex roff(R"(^\.[A-Z]+ |\\f[BIR]|"| )");
  std::multiset<std::string> heads;
  bool in_section = false;
  std::string line, previous;
  while (std::getline(file, line)) {
    if (line.rfind(".SH", 0) == 0)
      in_section = line == ".SH " + name;
    else if (in_section && previous == ".TP")
      heads.insert(std::regex_replace(std::regex_replace(line, roff, ""), std::regex(R"(\\-)"),
                                      "-"));
    previous = line;
  }
  return heads;
}

TEST(ManPageTest, OptionsHasEachOptionAsTheToolTakesIt) {
  std::multiset<std::string> expected;
  for (const OptionRow &row : cli::kOptions) {
    std::string head = row.short_name ? std::string{'-', row.short_name, ','} : "";
    head += std::string("--") + row.long_name;
    if (row.value_name)
      head += std::string("=") + row.value_name;
    expected.insert(head);
  }
  EXPECT_EQ(paragraph_heads("OPTIONS"), expected);
}

TEST(ManPageTest, ExitStatusHasEachStatus) {
  std::multiset<std::string> expected;
  for (const cli::StatusRow &status : cli::kExitStatuses)
    expected.insert(std::to_string(status.status));
  EXPECT_EQ(paragraph_heads("EXIT STATUS"), expected);
}

// The options in the simulator's man page are those of its help's
// "Options:", as "-h,--help" or "--ports=N"; the man page's paragraphs
// within --fault's and --control's are not options.
TEST(ManPageTest, SimulatorOptionsAreThoseOfItsHelp) {
  std::vector<std::string> argv = program_argv(VI_TEST_SIMULATOR);
  argv.push_back("--help");
  RunResult help = run_program(argv);
  ASSERT_EQ(help.status, 0);
  std::multiset<std::string> listed;
  const std::regex line(R"(^  (-[a-z], )?(--[a-z-]+(=[^ ]+)?)  .*)");
  std::istringstream lines(help.out.substr(help.out.find("\nOptions:\n")));
  std::smatch found;
  for (std::string text; std::getline(lines, text) && (listed.empty() || !text.empty());) {
    if (std::regex_match(text, found, line))
      listed.insert(std::regex_replace(found[1].str(), std::regex(" "), "") + found[2].str());
  }
  std::multiset<std::string> options;
  for (const std::string &head : paragraph_heads("OPTIONS", VI_TEST_SIMULATOR_MAN_PAGE)) {
    if (head.rfind("-", 0) == 0)
      options.insert(head);
  }
  EXPECT_FALSE(listed.empty()) << help.out;
  EXPECT_EQ(options, listed);
}

// The statuses in the first column of docs/tool.md's table ("| 0 | ...").
TEST(ToolPageTest, StatusTableHasEachStatus) {
  std::ifstream file(VI_TEST_CLI_TOOL_PAGE);
  ASSERT_TRUE(file) << VI_TEST_CLI_TOOL_PAGE;
  const std::regex row(R"(^\| ([0-9]+) \|.*)");
  std::multiset<std::string> rows;
  std::smatch found;
  for (std::string line; std::getline(file, line);) {
    if (std::regex_match(line, found, row))
      rows.insert(found[1]);
  }
  std::multiset<std::string> expected;
  for (const cli::StatusRow &status : cli::kExitStatuses)
    expected.insert(std::to_string(status.status));
  EXPECT_EQ(rows, expected);
}

}  // namespace
}  // namespace vi::test
