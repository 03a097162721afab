// The tool's readers of untrusted text, called in-process: a batch's line
// split into words as sh splits it, compared with what sh itself makes of
// the same lines; a batch's bounds; and readers that start afresh on every
// call, as a fuzz target calls them.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "batch-file.h"
#include "child-process.h"
#include "command-line.h"
#include "glib-owners.h"
#include "sh-words.h"
#include "shell-words.h"

namespace vi::test {
namespace {

using OwnedRand = std::unique_ptr<GRand, Releaser<g_rand_free>>;

// What a shell made of a line: its words, or nothing (a syntax error).
struct Split {
  // A fresh Split is a refused one: sh_splits and tool_split set this only once they have a split
  // to fill in, and return early on a refusal.
  bool ok = false;
  std::vector<std::string> words;
};

bool operator==(const Split &a, const Split &b) { return a.ok == b.ok && a.words == b.words; }

// Brackets around each word make blanks and empty words visible in a failure: the words "a b" and
// "" print as "2 words: [a b] []".
std::ostream &operator<<(std::ostream &out, const Split &split) {
  if (!split.ok)
    return out << "(refused)";
  out << split.words.size() << " words:";
  for (const std::string &word : split.words)
    out << " [" << word << "]";
  return out;
}

// The same line split twice by sh, in the order the script prints the two results. They differ
// where the line's meaning hangs on what follows it, and expect_split_as_sh then wants a refusal.
struct ShSplits {
  Split at_end, before_next;
};

// One run of sh splits all the lines. For each line its output holds two splits and then a "."; a
// split is "!" when refused, else a head with the word count and one output line per word. The
// lines must hold no newline, which would make two of one, and no NUL, at which c_str() would end
// the input.
std::vector<ShSplits> sh_splits(const std::vector<std::string> &lines) {
  std::string input;
  for (const std::string &line : lines)
    input += line + "\n";
  RunResult result = run_program({"sh", "-c", kShWordsScript}, input.c_str());
  EXPECT_EQ(result.status, 0) << result.err;
  std::vector<std::string> out_lines;
  // Only text ended by a newline counts as a line, so an unfinished last line is left out.
  for (size_t start = 0, end; (end = result.out.find('\n', start)) != std::string::npos;
       start = end + 1)
    out_lines.push_back(result.out.substr(start, end - start));
  std::vector<ShSplits> splits;
  size_t next = 0;
  // Reads one split and moves next past it. When the output has run out, the split stays refused.
  auto read_split = [&](Split *split) {
    if (next >= out_lines.size())
      return;
    const std::string &head = out_lines[next++];
    if (head == "!")
      return;
    split->ok = true;
    // One character stands before the count; stoi throws if no number follows it.
    int count = std::stoi(head.substr(1));
    for (int i = 0; i < count && next < out_lines.size(); ++i) {
      const std::string &word = out_lines[next++];
      // Each word comes with one character on either side, taken off here, so an empty word still
      // shows as a line of two characters.
      split->words.push_back(word.substr(1, word.size() - 2));
    }
  };
  for (size_t i = 0; i < lines.size(); ++i) {
    ShSplits split;
    read_split(&split.at_end);
    read_split(&split.before_next);
    // The check of next comes first, so nothing is read past the end. A miscounted split shows up
    // here, at the line where it happened.
    EXPECT_TRUE(next < out_lines.size() && out_lines[next++] == ".") << "sh said more than a split";
    // Pushed even after a failed check, so that there is one entry for each line and the caller
    // can index both alike.
    splits.push_back(split);
  }
  EXPECT_EQ(next, out_lines.size()) << "sh printed more than was read";
  return splits;
}

// Sets message only when the line is refused. The line goes in with its length, so a NUL inside it
// reaches the splitter.
Split tool_split(const std::string &line, std::string *message) {
  ErrorSlot error;
  OwnedStrv words{cli::split_shell_words(line.data(), line.size(), error.out())};
  Split split;
  if (!words) {
    *message = error ? error.get()->message : "no error";
    return split;
  }
  split.ok = true;
  for (char **word = words.get(); *word; ++word)
    split.words.push_back(*word);
  return split;
}

// Every line splits as sh splits it, or is refused where sh refuses it or
// would read on into the next line.
void expect_split_as_sh(const std::vector<std::string> &lines) {
  std::vector<ShSplits> sh = sh_splits(lines);
  ASSERT_EQ(sh.size(), lines.size());
  for (size_t i = 0; i < lines.size(); ++i) {
    SCOPED_TRACE("line: [" + lines[i] + "]");
    std::string message;
    Split ours = tool_split(lines[i], &message);
    // A line such as "a\\" (an a and one backslash) can mean one thing at the end of the text and
    // another before a next line; the tool must refuse it, not choose.
    if (!(sh[i].at_end == sh[i].before_next)) {
      EXPECT_FALSE(ours.ok) << ours;
      // rfind from position 0 can match only at the start: the message must begin so, and may go
      // on.
      EXPECT_EQ(message.rfind("a backslash ends the line", 0), 0u) << message;
    } else {
      // Two refusals are equal too, as both have no words; the tool's wording is then left open.
      EXPECT_EQ(ours, sh[i].at_end) << message;
    }
  }
}

// Entries are C++ literals, so "\\\\" is two backslashes to sh. None may hold a newline or a NUL,
// for sh_splits's sake.
const std::vector<std::string> kLines = {
    "",
    "   ",
    "\t\t",
    "#",
    "ports #",
    "activate 3\t# on",
    "activate 3 # the first",
    "  # indented",
    "a#b #c",
    "a# b",
    "'#' \"#\" \\#",
    "''#",
    "activate '1' --duration=\"5\"",
    "a\\ b",
    "a\\\tb",
    "\\\\",
    "a\\",
    "a \\",
    "'a\\'",
    "\"a\\\"b\"",
    "\"a\\b\"",
    "\"\\\\\"",
    "\"\\$\" \"\\`\" '$x' '`'",
    "\"a\\$b\"",
    "\"it's\" 'say \"hi\"'",
    "a''b \"\"c ''",
    "a '' b \"\"",
    "'unclosed",
    "\"unclosed",
    "\"unclosed \\\"",
    "ok 'closed' \"un",
    "\\'\\\"",
    "-d\\ 5 --dur\"ation\"=5",
    "ports\r",
    "\xc3\xa9 '\xc3\xa9' \\\xc3\xa9",
    "*  ? [a]",
};

TEST(BatchWordsTest, TableSplitsAsSh) { expect_split_as_sh(kLines); }

// Random lines from the characters that matter to sh's splitting, with a
// seed of their own, so that a failure can be made again.
TEST(BatchWordsTest, RandomLinesSplitAsSh) {
  // The two-byte letter is one piece, so it is never cut in half. No piece holds a newline.
  const char *const kPieces[] = {"a", "d", "3", "-", "=", ".", " ",  "\t", "'", "\"", "\\",
                                 "#", "*", "\r", "\xc3\xa9", "v", "''", "\"\"", "\\\\"};
  OwnedRand random{g_rand_new_with_seed(20261222)};
  std::vector<std::string> lines;
  for (int i = 0; i < 3000; ++i) {
    std::string line;
    // The upper bound is excluded: a line has 0 to 15 pieces, and 0 gives an empty line.
    for (int n = g_rand_int_range(random.get(), 0, 16); n > 0; --n)
      line += kPieces[g_rand_int_range(random.get(), 0, G_N_ELEMENTS(kPieces))];
    lines.push_back(line);
  }
  expect_split_as_sh(lines);
}

TEST(BatchWordsTest, NulByteIsRefused) {
  // The length is needed, as without it the string would end at the NUL: 8 letters, the NUL and "
  // 3" make 11.
  const std::string line("activate\0 3", 11);
  std::string message;
  EXPECT_FALSE(tool_split(line, &message).ok);
  EXPECT_EQ(message, "a NUL byte; FILE must be text");
}

cli::CommandLine options_of_a_run() {
  cli::CommandLine options;
  options.timeout_ms = 2500;
  options.output = cli::Output::kJson;
  return options;
}

bool parse(const std::string &text, std::vector<cli::BatchCommand> *commands,
           std::string *message) {
  using OwnedArray = std::unique_ptr<GArray, Releaser<g_array_unref>>;
  // A GArray copies its elements as raw bytes and runs no destructors for them, so BatchCommand
  // must stay a type that allows this.
  OwnedArray array{g_array_new(FALSE, FALSE, sizeof(cli::BatchCommand))};
  ErrorSlot error;
  bool parsed =
      cli::parse_batch(text.data(), text.size(), options_of_a_run(), array.get(), error.out());
  *message = error ? error.get()->message : "";
  for (guint i = 0; i < array->len; ++i)
    commands->push_back(g_array_index(array.get(), cli::BatchCommand, i));
  return parsed;
}

TEST(BatchFileTest, LinesBecomeCommandsWithTheRunsOptions) {
  std::vector<cli::BatchCommand> commands;
  std::string message;
  ASSERT_TRUE(parse("# set up\nwait\n\nactivate -d 5 3 # on\nports", &commands, &message))
      << message;
  ASSERT_EQ(commands.size(), 3u);
  EXPECT_EQ(commands[0].line, 2u);
  EXPECT_EQ(commands[0].command_line.command, cli::Command::kWait);
  EXPECT_EQ(commands[1].line, 4u);
  EXPECT_EQ(commands[1].command_line.command, cli::Command::kActivate);
  EXPECT_EQ(commands[1].command_line.port, 3);
  EXPECT_TRUE(commands[1].command_line.timed);
  EXPECT_EQ(commands[1].command_line.duration_ms, 5u);
  EXPECT_EQ(commands[2].line, 5u);
  for (const cli::BatchCommand &command : commands) {
    EXPECT_EQ(command.command_line.timeout_ms, 2500u);
    EXPECT_EQ(command.command_line.output, cli::Output::kJson);
  }
}

TEST(BatchFileTest, Bounds) {
  const struct {
    std::string text;
    bool parsed;
    const char *message;
  } cases[] = {
      {std::string(cli::kMaxLineBytes, '#'), true, ""},
      {std::string(cli::kMaxLineBytes + 1, '#'), false, "line 1: longer than 4096 bytes"},
      {"ports\n" + std::string(cli::kMaxLineBytes + 1, ' ') + "\n", false,
       "line 2: longer than 4096 bytes"},
      {std::string(cli::kMaxBatchBytes, '\n'), true, ""},
      {std::string(cli::kMaxBatchBytes + 1, '\n'), false,
       "the batch is longer than 1048576 bytes"},
  };
  // Each limit is tried at its exact value and one byte above. Comments and blanks count towards a
  // line's length even though they give no command.
  for (const auto &c : cases) {
    SCOPED_TRACE(c.text.size());
    std::vector<cli::BatchCommand> commands;
    std::string message;
    EXPECT_EQ(parse(c.text, &commands, &message), c.parsed);
    EXPECT_EQ(message, c.message);
  }
}

// The readers hold no state from one call to the next: getopt's, which a
// call that stopped within a group of short options ("-xq") leaves half way,
// is started afresh (else the next call would read a -q of the last).
TEST(CommandLineTest, EachCallStartsAfresh) {
  const std::vector<std::vector<const char *>> calls = {
      {"virtual-input", "activate", "-xq", "3"},
      {"virtual-input", "activate", "3"},
      {"virtual-input", "-d"},
      {"virtual-input", "deactivate", "-q", "4"},
      {"virtual-input", "--batch", "-", "--keep-going", "-qh"},
      {"virtual-input", "activate", "5"},
  };
  const bool parsed[] = {false, true, false, true, true, true};
  // The second round also runs the first call after the last one.
  for (int round = 0; round < 2; ++round) {
    for (size_t i = 0; i < calls.size(); ++i) {
      std::vector<char *> argv;
      for (const char *arg : calls[i])
        argv.push_back(const_cast<char *>(arg));
      argv.push_back(nullptr);
      // Copies the pointers, not the text: the comparison below notices arguments that changed
      // places.
      std::vector<char *> before = argv;
      cli::CommandLine command_line;
      ErrorSlot error;
      EXPECT_EQ(cli::parse_command_line(static_cast<int>(calls[i].size()), argv.data(),
                                        &command_line, error.out()),
                parsed[i])
          << calls[i][1] << ": " << (error ? error.get()->message : "");
      EXPECT_EQ(argv, before) << "argv was reordered";
      // Call 0 stopped at -x with the q unread; a q carried over would show here.
      if (i == 1) {
        EXPECT_FALSE(command_line.help || command_line.output != cli::Output::kText);
      }
      if (i == 5) {
        EXPECT_EQ(command_line.port, 5);
      }
    }
  }
}

TEST(CommandLineTest, SecondsShownAsRead) {
  const struct {
    const char *text;
    guint32 milliseconds;
    const char *shown;
  } cases[] = {
      {"0", 0, "0"},       {"30", 30000, "30"},     {"2.5", 2500, "2.5"},
      {"0.25", 250, "0.25"}, {"1.000", 1000, "1"}, {"86400", 86400000, "86400"},
      {"0.001", 1, "0.001"},
  };
  // Trailing zeros go: "1.000" is read as 1000 ms and shown as "1". The largest case, 86400 s, is
  // 86400000 ms and fits a guint32.
  for (const auto &c : cases) {
    guint32 milliseconds = 0;
    ErrorSlot error;
    ASSERT_TRUE(cli::parse_seconds(c.text, &milliseconds, error.out())) << c.text;
    EXPECT_EQ(milliseconds, c.milliseconds) << c.text;
    EXPECT_STREQ(cli::format_seconds(milliseconds).get(), c.shown);
  }
}

}  // namespace
}  // namespace vi::test
