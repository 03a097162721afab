#include "batch-file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "glib-owners.h"
#include "messages.h"
#include "shell-words.h"

namespace vi::cli {

namespace {

// The batch's file, open for reading; standard input for "-".
class BatchFile {
 public:
  explicit BatchFile(const char *name) noexcept
      : fd_(std::strcmp(name, "-") == 0 ? STDIN_FILENO : open(name, O_RDONLY | O_CLOEXEC)) {}
  BatchFile(const BatchFile &) = delete;
  BatchFile &operator=(const BatchFile &) = delete;
  ~BatchFile() {
    if (fd_ > STDIN_FILENO)
      close(fd_);
  }

  // Appends all of it to `contents`, or as much as makes it longer than
  // `limit`; false with errno set if it cannot be read.
  bool read_up_to(gsize limit, GString *contents) const noexcept {
    if (fd_ < 0)
      return false;
    char buffer[4096];
    while (contents->len <= limit) {
      ssize_t n = read(fd_, buffer, sizeof buffer);
      if (n == 0)
        return true;
      if (n > 0)
        g_string_append_len(contents, buffer, n);
      else if (errno != EINTR)
        return false;
    }
    return true;
  }

 private:
  int fd_;
};

bool line_error(GError **error, guint line, const char *message) {
  g_set_error(error, G_OPTION_ERROR, G_OPTION_ERROR_FAILED, "line %u: %s", line, message);
  return false;
}

// One line: its words, then the command in them, if any.
bool parse_line(const char *text, gsize length, guint line, const CommandLine &run,
                GArray *commands, GError **error) {
  if (length > kMaxLineBytes) {
    OwnedString message{
        g_strdup_printf("longer than %" G_GSIZE_FORMAT " bytes", kMaxLineBytes)};
    return line_error(error, line, message.get());
  }
  // Said apart: a line shown up to its NUL would hide what follows.
  if (std::memchr(text, '\0', length))
    return line_error(error, line, "a NUL byte; FILE must be text");
  ErrorSlot parse_error;
  OwnedStrv words{split_shell_words(text, length, parse_error.out())};
  if (!words) {
    // The line is repeated quoted: as it is, it may hold control characters.
    OwnedString shown{g_strndup(text, length)};
    OwnedString message{g_strdup_printf("cannot split %s into words: %s",
                                        quote_argument(shown.get()).get(),
                                        parse_error.get()->message)};
    return line_error(error, line, message.get());
  }
  guint count = g_strv_length(words.get());
  if (count == 0)
    return true;
  // getopt_long reads from argv[1]: the program's name goes first.
  OwnedStrv argv{g_new0(char *, count + 2)};
  argv.get()[0] = g_strdup("virtual-input");
  std::memcpy(argv.get() + 1, words.get(), count * sizeof(char *));
  g_free(words.release());  // its strings are argv's now
  BatchCommand command{run, line};
  command.command_line.batch = nullptr;
  command.command_line.keep_going = false;
  if (!parse_batch_line(static_cast<int>(count + 1), argv.get(), &command.command_line,
                        parse_error.out()))
    return line_error(error, line, parse_error.get()->message);
  g_array_append_val(commands, command);
  return true;
}

}  // namespace

bool read_batch_file(const char *name, GString *contents, GError **error) {
  bool from_stdin = std::strcmp(name, "-") == 0;
  OwnedString shown{from_stdin ? g_strdup("standard input") : quote_argument(name).release()};
  if (!BatchFile(name).read_up_to(kMaxBatchBytes, contents)) {
    int reason = errno;
    g_set_error(error, G_FILE_ERROR, g_file_error_from_errno(reason), "cannot read %s: %s",
                shown.get(), g_strerror(reason));
    return false;
  }
  if (contents->len > kMaxBatchBytes) {
    g_set_error(error, G_OPTION_ERROR, G_OPTION_ERROR_BAD_VALUE,
                "%s is longer than %" G_GSIZE_FORMAT " bytes (a batch is at most 1 MiB)",
                shown.get(), kMaxBatchBytes);
    return false;
  }
  return true;
}

bool parse_batch(const char *text, gsize length, const CommandLine &run, GArray *commands,
                 GError **error) {
  if (length > kMaxBatchBytes) {
    g_set_error(error, G_OPTION_ERROR, G_OPTION_ERROR_BAD_VALUE,
                "the batch is longer than %" G_GSIZE_FORMAT " bytes", kMaxBatchBytes);
    return false;
  }
  const char *end = text + length;
  guint line = 1;
  for (const char *start = text; start < end; ++line) {
    const char *newline = static_cast<const char *>(std::memchr(start, '\n', end - start));
    const char *line_end = newline ? newline : end;
    if (!parse_line(start, line_end - start, line, run, commands, error))
      return false;
    start = line_end + 1;
  }
  return true;
}

}  // namespace vi::cli
