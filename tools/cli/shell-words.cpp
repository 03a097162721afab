/*
 * Gathers the current word in a buffer during one pass over the line, and copies it to an array
 * when a blank or the line's end closes it. Quoted and bare pieces that touch share the buffer:
 * a'b c'd gives the one word "ab cd".
 */
#include "shell-words.h"

#include <cstring>
#include <memory>

namespace vi::cli {

namespace {

using OwnedPtrArray = std::unique_ptr<GPtrArray, Releaser<g_ptr_array_unref>>;

bool is_blank(char c) { return c == ' ' || c == '\t'; }

OwnedStrv fail(GError **error, const char *message) {
  g_set_error_literal(error, G_SHELL_ERROR, G_SHELL_ERROR_BAD_QUOTING, message);
  return nullptr;
}

}  // namespace

OwnedStrv split_shell_words(const char *line, gsize length, GError **error) {
  // The words are NUL-terminated, and strchr below would match a NUL as its set's own terminator.
  if (std::memchr(line, '\0', length))
    return fail(error, "a NUL byte; FILE must be text");
  OwnedPtrArray words{g_ptr_array_new_with_free_func(g_free)};
  OwnedGString word{g_string_new(nullptr)};
  // Kept apart from the buffer's length, so that '' still gives an empty word.
  bool in_word = false;
  const char *end = line + length;
  for (const char *p = line; p < end; ++p) {
    if (is_blank(*p)) {
      if (in_word)
        g_ptr_array_add(words.get(), g_strndup(word->str, word->len));
      g_string_truncate(word.get(), 0);
      in_word = false;
      continue;
    }
    // Within a word it is an ordinary byte: a#b stays whole.
    if (*p == '#' && !in_word)
      break;
    in_word = true;
    if (*p == '\\') {
      if (++p == end)
        return fail(error, "a backslash ends the line (a command cannot go on to the next)");
      g_string_append_c(word.get(), *p);
    } else if (*p == '\'') {
      const char *close = static_cast<const char *>(std::memchr(p + 1, '\'', end - p - 1));
      if (!close)
        return fail(error, "a single quote is not closed");
      g_string_append_len(word.get(), p + 1, close - p - 1);
      // The loop's ++p then steps past the closing quote.
      p = close;
    } else if (*p == '"') {
      for (++p;; ++p) {
        if (p == end)
          return fail(error, "a double quote is not closed");
        if (*p == '"')
          break;
        if (*p == '\\' && p + 1 < end && std::strchr("$`\"\\", p[1]))
          ++p;
        g_string_append_c(word.get(), *p);
      }
    } else {
      g_string_append_c(word.get(), *p);
    }
  }
  if (in_word)
    g_ptr_array_add(words.get(), g_strndup(word->str, word->len));
  g_ptr_array_add(words.get(), nullptr);
  // FALSE hands the strings over with the array instead of freeing them.
  return OwnedStrv{reinterpret_cast<char **>(g_ptr_array_free(words.release(), FALSE))};
}

}  // namespace vi::cli
