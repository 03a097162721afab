#include "batch.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "commands.h"
#include "deadline.h"
#include "exit-status.h"
#include "glib-owners.h"
#include "messages.h"
#include "report.h"
#include "standard-streams.h"

namespace vi::cli {

namespace {

struct BatchCommand {
  Invocation invocation;
  guint line;
};

using OwnedArray = std::unique_ptr<GArray, Releaser<g_array_unref>>;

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

  // Appends all of it to `contents`; false with errno set if it cannot.
  bool read_all(GString *contents) const noexcept {
    if (fd_ < 0)
      return false;
    char buffer[4096];
    for (;;) {
      ssize_t n = read(fd_, buffer, sizeof buffer);
      if (n == 0)
        return true;
      if (n > 0)
        g_string_append_len(contents, buffer, n);
      else if (errno != EINTR)
        return false;
    }
  }

 private:
  int fd_;
};

bool line_error(GError **error, guint line, const char *message) {
  g_set_error(error, G_OPTION_ERROR, G_OPTION_ERROR_FAILED, "line %u: %s", line, message);
  return false;
}

// One line: words as a shell splits them (blanks, quotes, backslashes and
// "#" comments; nothing expanded), then one command. A blank line or a
// comment gives none.
bool parse_line(const char *text, guint line, const Invocation &options, GArray *commands,
                GError **error) {
  int count = 0;
  char **words = nullptr;
  ErrorSlot parse_error;
  if (!g_shell_parse_argv(text, &count, &words, parse_error.out())) {
    if (g_error_matches(parse_error.get(), G_SHELL_ERROR, G_SHELL_ERROR_EMPTY_STRING))
      return true;
    // GLib's message would show the line as it is, control characters and all.
    OwnedString message{g_strdup_printf("cannot split %s into words (a quote is not closed, "
                                        "or a backslash ends it)",
                                        quote_argument(text).get())};
    return line_error(error, line, message.get());
  }
  OwnedStrv owned_words{words};
  BatchCommand command{Invocation{}, line};
  command.invocation.timeout_ms = options.timeout_ms;
  if (!parse_batch_line(count, words, &command.invocation, parse_error.out()))
    return line_error(error, line, parse_error.get()->message);
  g_array_append_val(commands, command);
  return true;
}

bool parse_batch(const GString *contents, const Invocation &options, GArray *commands,
                 GError **error) {
  const char *end = contents->str + contents->len;
  guint line = 1;
  for (const char *start = contents->str; start < end; ++line) {
    const char *newline = static_cast<const char *>(std::memchr(start, '\n', end - start));
    const char *line_end = newline ? newline : end;
    // A NUL would end the line early, without a word about the rest of it.
    if (std::memchr(start, '\0', line_end - start))
      return line_error(error, line, "a NUL byte; FILE must be text");
    OwnedString text{g_strndup(start, line_end - start)};
    if (!parse_line(text.get(), line, options, commands, error))
      return false;
    start = line_end + 1;
  }
  return true;
}

bool read_batch(const char *name, GString *contents, GError **error) {
  if (BatchFile(name).read_all(contents))
    return true;
  int reason = errno;
  g_set_error(error, G_FILE_ERROR, g_file_error_from_errno(reason), "cannot read %s: %s",
              std::strcmp(name, "-") == 0 ? "standard input" : quote_argument(name).get(),
              g_strerror(reason));
  return false;
}

}  // namespace

int run_batch(const Invocation &options) {
  g_autoptr(GString) contents = g_string_new(nullptr);
  OwnedArray commands{g_array_new(FALSE, FALSE, sizeof(BatchCommand))};
  ErrorSlot error;
  if (!read_batch(options.batch, contents, error.out()) ||
      !parse_batch(contents, options, commands.get(), error.out()))
    return usage_error(error.get());

  int status = kExitTrue;
  OwnedConnection bus;
  for (guint i = 0; i < commands->len; ++i) {
    const BatchCommand &command = g_array_index(commands.get(), BatchCommand, i);
    char where[32];
    g_snprintf(where, sizeof where, "line %u: ", command.line);
    int result = kExitTrue;
    {
      Deadline deadline(command.invocation.timeout_ms, where);
      // Held for the whole batch, so that every call uses one connection;
      // if there is none to be had, the call says why.
      if (!bus)
        bus.reset(g_bus_get_sync(G_BUS_TYPE_SYSTEM, nullptr, nullptr));
      result = run_command(command.invocation, where);
    }
    if (!flush_output(where))
      result = kExitOutput;
    status = MAX(status, result);
    if (result >= kExitFailed && !options.keep_going)
      break;
  }
  return status;
}

}  // namespace vi::cli
