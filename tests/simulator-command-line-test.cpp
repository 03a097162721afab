// The simulator's command line: what it refuses, what it takes, its help,
// and its numbers read as the tool reads them.
#include <gtest/gtest.h>
#include <virtualinput.h>

#include <cstring>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "simulator-names.h"
#include "simulator-support.h"

namespace vi::test {
namespace {

TEST_F(SimulatorTest, RefusesBadUsageWithStatus2) {
  // Each with its one line; null where the line is the fault reader's.
  std::vector<std::pair<std::vector<std::string>, const char *>> cases = {
      {{"--bogus"}, "unknown option '--bogus'"},
      {{"--ports", "-1"}, "--ports must be from 0 to 4294967295, not '-1'"},
      {{"--ports", "many"}, "--ports must be a decimal integer, not 'many'"},
      {{"--ports", "4294967296"}, "--ports must be from 0 to 4294967295, not '4294967296'"},
      {{"--fault", "3"}, nullptr},
      {{"stray-argument"}, "a command is run only with --private"},
      {{"--private"}, "--private needs a command to run: --private -- COMMAND [ARG...]"},
      // Every option but --fault at most once, as the tool's.
      {{"--ports", "3", "--ports", "5"}, "option --ports given twice"},
      {{"--address", "unix:path=/a", "--address=unix:path=/b"}, "option --address given twice"},
      {{"--quiet", "--control", "--quiet"}, "option --quiet given twice"},
      {{"--private", "--private", "--", "true"}, "option --private given twice"},
      {{"--ports"}, "option --ports needs a value (N)"},
      {{"--control=yes"}, "option --control takes no value"},
      {{"--por", "3"}, "unknown option '--por' (long options are written in full: --ports)"},
      // The beginning of two names is neither: --ports and --private.
      {{"--p=3"}, "unknown option '--p=3'"},
      {{"--p"}, "unknown option '--p'"},
      {{"-x"}, "unknown option '-x'"},
      {{"--private", "--address", "unix:path=/a", "--", "true"},
       "--private and --address exclude each other"},
  };
  for (const BadFault &bad : kBadFaults)
    cases.push_back({{"--fault", std::string(bad.target) + ":" + bad.fault}, nullptr});
  for (const auto &[args, message] : cases) {
    std::vector<std::string> argv = program_argv(VI_TEST_SIMULATOR);
    argv.insert(argv.end(), args.begin(), args.end());
    SCOPED_TRACE(args[0] + (args.size() > 1 ? " " + args[1] : ""));
    RunResult result = run_program(argv);
    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(result.err.rfind("virtual-input-simulator: ", 0), 0u) << result.err;
    EXPECT_EQ(result.err.find('\n'), result.err.size() - 1) << result.err;
    if (message) {
      EXPECT_EQ(result.err, "virtual-input-simulator: " + std::string(message) + "\n");
    }
  }
}

TEST_F(SimulatorTest, SaysAMistakeOfItsOptionsAsTheToolSaysIt) {
  // Options that both have, misused alike: the same line after the name.
  const std::vector<std::vector<std::string>> kMistakes = {
      {"--quiet", "--quiet"}, {"--quiet=1"}, {"--qui"}, {"--bogus"},
      {"-x"},                 {"-hx"},       {"--version", "--version"},
  };
  for (const auto &args : kMistakes) {
    SCOPED_TRACE(args[0]);
    std::vector<std::string> tool = program_argv(VI_TEST_CLI), simulated = simulator({});
    tool.insert(tool.end(), args.begin(), args.end());
    simulated.insert(simulated.end(), args.begin(), args.end());
    RunResult said = run_program(tool), simulator_said = run_program(simulated);
    EXPECT_EQ(said.status, 2);
    EXPECT_EQ(simulator_said.status, 2);
    // An assertion, since the substr below would throw if the text were shorter than the prefix it
    // cuts off.
    ASSERT_EQ(said.err.rfind("virtual-input: ", 0), 0u) << said.err;
    EXPECT_EQ("virtual-input-simulator: " + said.err.substr(std::strlen("virtual-input: ")),
              simulator_said.err);
  }
}

TEST_F(SimulatorTest, TakesFaultsAndPortsFromTheCommandLine) {
  // The simulator already on the bus has to go before another can own the same name there.
  EXPECT_EQ(bus().stop_simulator(), 0);
  bus().start_simulator({"--ports", "3", "--fault", "1:error=com.velm.Test.Error",
                         "--fault", "count:wrong-type"});
  ErrorSlot error;
  EXPECT_FALSE(virtual_input_port_activate(1, nullptr, error.out()));
  ASSERT_TRUE(error);
  OwnedString remote{g_dbus_error_get_remote_error(error.get())};
  EXPECT_STREQ(remote.get(), "com.velm.Test.Error");

  // Ports count from 0, so with 3 of them port 2 is the last. It has no fault, which shows that
  // the one set for port 1 stays there.
  EXPECT_TRUE(virtual_input_port_activate(2, nullptr, nullptr));
  EXPECT_FALSE(virtual_input_port_activate(3, nullptr, nullptr));  // past the 3 ports
  ErrorSlot count_error;
  EXPECT_FALSE(virtual_input_number_of_ports(nullptr, count_error.out()));
  EXPECT_TRUE(g_error_matches(count_error.get(), G_DBUS_ERROR, G_DBUS_ERROR_INVALID_SIGNATURE));
  EXPECT_EQ(bus().stop_simulator(), 0);
}

TEST_F(SimulatorTest, HelpNamesTheCommandOnlyWithPrivate) {
  RunResult result = run_program(simulator({"--help"}));
  EXPECT_EQ(result.status, 0);
  // The first two lines of the help: the inner search finds the first newline, the outer one the
  // next after it. With fewer newlines the search gives npos and the whole text is taken.
  std::string usage = result.out.substr(0, result.out.find('\n', result.out.find('\n') + 1));
  EXPECT_NE(usage.find("virtual-input-simulator [OPTION"), std::string::npos) << usage;
  EXPECT_NE(usage.find("[--private -- COMMAND [ARG...]]"), std::string::npos) << usage;
  // This would match a command offered without --private; the form accepted above has "--private"
  // right after its bracket.
  EXPECT_EQ(usage.find("[-- COMMAND"), std::string::npos) << usage;
}

// One rule for numbers on the command lines of the tool and of the
// simulator: an optional sign, then decimal digits, leading zeros too.
struct NumberForm {
  const char *name;
  const char *text;
  int value;  // -1: refused
};

// GoogleTest prints a parameter through this operator, so a failure shows the form's name.
std::ostream &operator<<(std::ostream &out, const NumberForm &form) { return out << form.name; }

const NumberForm kNumberForms[] = {
    {"plain", "5", 5},        {"plus", "+5", 5},        {"leading_zero", "05", 5},
    {"minus_zero", "-0", 0},  {"space_before", " 5", -1}, {"space_after", "5 ", -1},
    {"vertical_tab_before", "\v5", -1}, {"sign_alone", "-", -1},
    {"hex", "0x5", -1},       {"exponent", "5e0", -1},  {"two_signs", "++5", -1},
    {"empty", "", -1},
};

class NumberFormTest : public ServiceTest, public ::testing::WithParamInterface<NumberForm> {};

TEST_P(NumberFormTest, MeansTheSameToTheToolAndTheSimulator) {
  const NumberForm &form = GetParam();
  // The simulator's port count, read back by the tool on the private bus.
  std::vector<std::string> argv = simulator({"--ports", form.text, "--private", "--"});
  // Added word by word, as the program may take more than one. The command becomes: simulator
  // --ports TEXT --private -- tool ports.
  for (const std::string &arg : program_argv(VI_TEST_CLI))
    argv.push_back(arg);
  argv.push_back("ports");
  RunResult served = run_program(argv);
  // The tool's port, as it reaches the service; after "--", where "-0" is
  // an operand, not an option.
  std::vector<std::string> tool = program_argv(VI_TEST_CLI);
  tool.insert(tool.end(), {"deactivate", "--", form.text});
  RunResult sent = run_program(tool);
  // The run above had a bus of its own, so this record can hold only what the tool just sent.
  auto requests = bus().take_requests();
  // A refused number must stop both programs early: no request may have reached the service.
  if (form.value < 0) {
    EXPECT_EQ(served.status, 2) << served.out << served.err;
    EXPECT_EQ(sent.status, 2) << sent.out << sent.err;
    EXPECT_TRUE(requests.empty());
    return;
  }
  EXPECT_EQ(served.status, 0) << served.err;
  // The newlines on both sides keep 5 from matching inside 15 or in the simulator's own "with 5
  // ports" line, whose end supplies the first newline.
  EXPECT_NE(served.out.find("\n" + std::to_string(form.value) + "\n"), std::string::npos)
      << served.out;
  EXPECT_EQ(sent.status, 1) << sent.err;  // the port was not active
  ASSERT_EQ(requests.size(), 1u);
  // The path carries the value, not the text typed: "+5" and "05" both end in /5, and "-0" in /0.
  EXPECT_EQ(requests[0].path, std::string(names::kPortBasePath) + "/" + std::to_string(form.value));
}

// The names become part of the test names, so they must be unique and hold only letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Forms, NumberFormTest, ::testing::ValuesIn(kNumberForms),
                         [](const auto &param_info) { return std::string(param_info.param.name); });

}  // namespace
}  // namespace vi::test
