// A batch, from any bytes: it is refused with one line that names the line
// at fault, or read into commands, never more than it has lines. And its
// lines are split into words as sh splits them: the input's bytes, each
// taken as one of the pieces that matter to sh's splitting (quotes,
// backslashes, blanks, "#"...), make a line that sh itself splits too, and
// the two must agree. sh runs once, beside the fuzzer, reading one line at a
// time; the pieces hold nothing that sh would expand or run.
#include <gio/gio.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "batch-file.h"
#include "fuzz-check.h"
#include "glib-owners.h"
#include "sh-words.h"
#include "shell-words.h"

namespace {

constexpr const char *kPieces[] = {"a", "d", "3", "-",  "=",        ".", " ",  "\t", "'",   "\"",
                                   "\\", "#", "*", "\r", "\xc3\xa9", "v", "''", "\"\"", "\\\\"};
constexpr size_t kMaxPieces = 48;

struct Split {
  bool ok = false;
  std::vector<std::string> words;
  bool operator==(const Split &other) const { return ok == other.ok && words == other.words; }
};

using OwnedOutputStream = std::unique_ptr<GOutputStream, vi::Releaser<g_object_unref>>;

class Shell {
 public:
  Shell() {
    vi::ErrorSlot error;
    process_.reset(g_subprocess_new(
        static_cast<GSubprocessFlags>(G_SUBPROCESS_FLAGS_STDIN_PIPE | G_SUBPROCESS_FLAGS_STDOUT_PIPE),
        error.out(), "sh", "-c", vi::test::kShWordsScript, nullptr));
    if (!process_)
      vi::fuzz::fail("", "cannot start sh", __FILE__, __LINE__);
    in_ = g_subprocess_get_stdin_pipe(process_.get());
    out_.reset(g_data_input_stream_new(g_subprocess_get_stdout_pipe(process_.get())));
  }

  // What sh makes of `line` as the end of a script, and followed by another.
  void split(const std::string &line, Split *at_end, Split *before_next) {
    std::string sent = line + "\n";
    if (!g_output_stream_write_all(in_, sent.data(), sent.size(), nullptr, nullptr, nullptr) ||
        !g_output_stream_flush(in_, nullptr, nullptr))
      vi::fuzz::fail(line, "sh went away", __FILE__, __LINE__);
    read_split(line, at_end);
    read_split(line, before_next);
    if (read_line(line) != ".")
      vi::fuzz::fail(line, "sh said more than a split", __FILE__, __LINE__);
  }

 private:
  std::string read_line(const std::string &line) {
    gsize length = 0;
    vi::OwnedString text{
        g_data_input_stream_read_line(out_.get(), &length, nullptr, nullptr)};
    if (!text)
      vi::fuzz::fail(line, "sh went away", __FILE__, __LINE__);
    return std::string(text.get(), length);
  }

  void read_split(const std::string &line, Split *split) {
    std::string head = read_line(line);
    if (head == "!")
      return;
    split->ok = true;
    for (int n = std::stoi(head.substr(1)); n > 0; --n) {
      std::string word = read_line(line);
      split->words.push_back(word.substr(1, word.size() - 2));
    }
  }

  vi::OwnedSubprocess process_;
  GOutputStream *in_ = nullptr;  // the process's
  vi::OwnedDataStream out_;
};

Shell *shell;

Split tool_split(const std::string &line, std::string *message) {
  vi::ErrorSlot error;
  vi::OwnedStrv words{vi::cli::split_shell_words(line.data(), line.size(), error.out())};
  Split split;
  if (!words) {
    VI_FUZZ_CHECK(vi::fuzz::is_one_line(error.get()), line, "refused without one line");
    *message = error.get()->message;
    return split;
  }
  split.ok = true;
  for (char **word = words.get(); *word; ++word)
    split.words.push_back(*word);
  return split;
}

void check_against_sh(const uint8_t *data, size_t size) {
  std::string line;
  for (size_t i = 0; i < size && i < kMaxPieces; ++i)
    line += kPieces[data[i] % G_N_ELEMENTS(kPieces)];
  Split at_end, before_next;
  shell->split(line, &at_end, &before_next);
  std::string message;
  Split ours = tool_split(line, &message);
  if (!(at_end == before_next)) {  // sh would read on into the next line
    VI_FUZZ_CHECK(!ours.ok && message.rfind("a backslash ends the line", 0) == 0, line,
                  "took a line that goes on to the next");
  } else {
    VI_FUZZ_CHECK(ours == at_end, line, "split otherwise than sh");
  }
}

void check_batch(const uint8_t *data, size_t size) {
  std::string input(reinterpret_cast<const char *>(data), size);
  std::string message;
  tool_split(input.substr(0, input.find('\n')), &message);  // any bytes, NUL too
  using OwnedArray = std::unique_ptr<GArray, vi::Releaser<g_array_unref>>;
  OwnedArray commands{g_array_new(FALSE, FALSE, sizeof(vi::cli::BatchCommand))};
  vi::cli::CommandLine options;
  vi::ErrorSlot error;
  if (!vi::cli::parse_batch(input.data(), input.size(), options, commands.get(), error.out())) {
    VI_FUZZ_CHECK(vi::fuzz::is_one_line(error.get()) &&
                      std::strncmp(error.get()->message, "line ", 5) == 0,
                  input, "refused a batch without one line that names its line");
    return;
  }
  size_t lines = 1;
  for (char c : input)
    lines += c == '\n';
  VI_FUZZ_CHECK(commands->len <= lines, input, "more commands than lines");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  shell = new Shell;  // lives as long as the process, as sh does
  return 0;
}

// The first byte chooses: a batch of any bytes, or a line to split beside sh.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size == 0)
    return 0;
  if (data[0] & 1)
    check_batch(data + 1, size - 1);
  else
    check_against_sh(data + 1, size - 1);
  return 0;
}
