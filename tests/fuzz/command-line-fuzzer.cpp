// The tool's command line, any vector of arguments (the input's
// NUL-separated pieces after the program's name), read as a whole command
// line and as a batch's line: a reader either refuses it with one line of
// valid UTF-8 or gives a reading that holds together; it reads the same
// vector the same way every time (getopt's state starts afresh); and it
// reads SECONDS exactly as the rule spells them.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "command-line.h"
#include "fuzz-check.h"
#include "glib-owners.h"

namespace {

using vi::cli::Command;
using vi::cli::CommandLine;

constexpr size_t kMaxArguments = 24;

// The rule for SECONDS: digits, then at most three decimals after a point,
// at most a day.
bool spells_seconds(const std::string &text, guint64 *ms) {
  size_t whole = std::strspn(text.c_str(), "0123456789");
  if (whole == 0)
    return false;
  size_t decimals = 0;
  if (whole < text.size()) {
    if (text[whole] != '.')
      return false;
    decimals = std::strspn(text.c_str() + whole + 1, "0123456789");
    if (decimals == 0 || decimals > 3 || whole + 1 + decimals != text.size())
      return false;
  }
  guint64 value = 0;
  for (size_t i = 0; i < whole; ++i)
    value = std::min<guint64>(value * 10 + (text[i] - '0'), G_GUINT64_CONSTANT(1) << 40);
  value *= 1000;
  for (size_t d = 0, scale = 100; d < 3; ++d, scale /= 10)
    value += d < decimals ? (text[whole + 1 + d] - '0') * scale : 0;
  *ms = value;
  return value <= 86400 * 1000;
}

std::string shown(const std::vector<std::string> &args) {
  std::string text;
  for (const std::string &arg : args)
    text += "[" + arg + "] ";
  return text;
}

bool same(const CommandLine &a, const CommandLine &b) {
  return a.command == b.command && a.help == b.help && a.version == b.version &&
         a.complete == b.complete && a.word_count == b.word_count &&
         a.port == b.port && a.timed == b.timed && a.duration_ms == b.duration_ms &&
         a.timeout_ms == b.timeout_ms && a.output == b.output &&
         (a.batch == nullptr) == (b.batch == nullptr) &&
         (!a.batch || std::strcmp(a.batch, b.batch) == 0) && a.keep_going == b.keep_going;
}

using Reader = bool (*)(int, char *const *, CommandLine *, GError **);

// Reads `args` twice with `read`; checks what any reading must hold.
void check_reader(Reader read, bool whole_line, const std::vector<std::string> &args) {
  std::vector<std::string> copy = args;  // the reader must not change argv
  std::vector<char *> argv;
  for (std::string &arg : copy)
    argv.push_back(arg.data());
  argv.push_back(nullptr);
  int argc = static_cast<int>(copy.size());

  CommandLine first, second;
  vi::ErrorSlot first_error, second_error;
  bool parsed = read(argc, argv.data(), &first, first_error.out());
  bool again = read(argc, argv.data(), &second, second_error.out());
  std::string input = shown(args);
  VI_FUZZ_CHECK(copy == args, input, "changed argv");
  VI_FUZZ_CHECK(parsed == again, input, "read the same arguments two ways");
  if (!parsed) {
    VI_FUZZ_CHECK(vi::fuzz::is_one_line(first_error.get()), input, "refused without one line");
    VI_FUZZ_CHECK(std::strcmp(first_error.get()->message, second_error.get()->message) == 0,
                  input, "refused the same arguments with two messages");
    return;
  }
  VI_FUZZ_CHECK(!first_error && same(first, second), input, "read the same arguments two ways");
  VI_FUZZ_CHECK(first.port >= 0, input, "took a negative PORT");
  VI_FUZZ_CHECK(!first.timed || first.command == Command::kActivate, input,
                "a duration for a command other than activate");
  VI_FUZZ_CHECK(first.timeout_ms <= 86400 * 1000, input, "a time-out beyond a day");
  if (first.complete) {
    // The words are the rest of argv, after "--".
    VI_FUZZ_CHECK(whole_line && first.word_count < argc &&
                      (first.word_count == 0 ||
                       (first.words == argv.data() + argc - first.word_count &&
                        std::strcmp(first.words[-1], "--") == 0)),
                  input, "--complete's words are not those after \"--\"");
    return;
  }
  if (first.help || first.version)
    return;
  VI_FUZZ_CHECK(!first.keep_going || first.batch, input, "--keep-going without --batch");
  VI_FUZZ_CHECK(whole_line || (!first.batch && first.output == vi::cli::Output::kText), input,
                "an option of the whole run in a batch's line");
  if (first.batch)
    VI_FUZZ_CHECK(first.command == Command::kNone, input, "a command beside --batch");
  else
    VI_FUZZ_CHECK(first.command != Command::kNone, input, "no command");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  std::vector<std::string> args = {"virtual-input"};
  const char *p = reinterpret_cast<const char *>(data);
  const char *end = p + size;
  while (p <= end && args.size() <= kMaxArguments) {
    const char *nul = static_cast<const char *>(std::memchr(p, '\0', end - p));
    const char *stop = nul ? nul : end;
    args.emplace_back(p, stop);
    p = stop + 1;
  }

  check_reader(vi::cli::parse_command_line, true, args);
  check_reader(vi::cli::parse_batch_line, false, args);

  for (size_t i = 1; i < args.size(); ++i) {
    guint32 ms = 7;
    vi::ErrorSlot error;
    bool parsed = vi::cli::parse_seconds(args[i].c_str(), &ms, error.out());
    guint64 expected = 0;
    bool valid = spells_seconds(args[i], &expected);
    VI_FUZZ_CHECK(parsed == valid, args[i], "SECONDS accepted or refused against the rule");
    if (parsed) {
      VI_FUZZ_CHECK(ms == expected, args[i], "SECONDS read as another value");
    } else {
      VI_FUZZ_CHECK(ms == 7 && vi::fuzz::is_one_line(error.get()), args[i],
                    "SECONDS refused without one line, or written");
    }
  }
  return 0;
}
