#include "messages.h"

#include <sys/stat.h>

#include <cstdarg>
#include <cstdio>

namespace vi {

namespace {

// How a text is escaped: for quote_argument(), or for escape_text().
struct Escaping {
  bool quoted;
  Backslashes backslashes;
};

constexpr Escaping kQuoted = {true, Backslashes::kEscaped};

void append_character(GString *quoted, gunichar c, const char *utf8, const char *end,
                      const Escaping &escaping) {
  switch (c) {
    case '\n':
      g_string_append(quoted, "\\n");
      return;
    case '\t':
      g_string_append(quoted, "\\t");
      return;
    case '\r':
      g_string_append(quoted, "\\r");
      return;
    case '\\':
      g_string_append(quoted, escaping.backslashes == Backslashes::kEscaped ? "\\\\" : "\\");
      return;
    case '\'':
      // A quote of the argument's own must not read as the end of it.
      g_string_append(quoted, escaping.quoted ? "\\'" : "'");
      return;
  }
  if (c < 0x80 && is_shown_escaped(c))
    g_string_append_printf(quoted, "\\x%02X", c);
  else if (is_shown_escaped(c))
    g_string_append_printf(quoted, "\\u%04X", c);
  else
    g_string_append_len(quoted, utf8, end - utf8);
}

// Escapes each byte that does not begin a valid UTF-8 character.
void append_utf8(GString *quoted, const char *text, const Escaping &escaping) {
  for (const char *p = text; *p;) {
    gunichar c = g_utf8_get_char_validated(p, -1);
    if (c == static_cast<gunichar>(-1) || c == static_cast<gunichar>(-2)) {
      g_string_append_printf(quoted, "\\x%02X", static_cast<guchar>(*p));
      ++p;
      continue;
    }
    const char *next = g_utf8_next_char(p);
    append_character(quoted, c, p, next, escaping);
    p = next;
  }
}

// Whether standard error is the journal's stream, which systemd names in
// JOURNAL_STREAM ("DEVICE:INODE"): there a line without a "<N>" prefix is
// filed at info, as the simulator's log lines on standard output are, and a
// failure's message belongs at err.
bool error_goes_to_journal() {
  const char *stream = g_getenv("JOURNAL_STREAM");
  unsigned long long device = 0, inode = 0;
  struct stat status {};
  return stream && std::sscanf(stream, "%llu:%llu", &device, &inode) == 2 && fstat(2, &status) == 0 &&
         status.st_dev == device && status.st_ino == inode;
}

}  // namespace

bool is_shown_escaped(gunichar c) {
  if (c < 0x80)
    return !g_ascii_isprint(static_cast<char>(c));
  // GLib counts the separators as printable; a terminal or a log may begin a
  // line at them.
  GUnicodeType type = g_unichar_type(c);
  return !g_unichar_isprint(c) || type == G_UNICODE_LINE_SEPARATOR ||
         type == G_UNICODE_PARAGRAPH_SEPARATOR;
}

void print_error(const char *format, ...) {
  va_list args;
  va_start(args, format);
  OwnedString message{g_strdup_vprintf(format, args)};
  va_end(args);
  g_printerr("%s%s: %s\n", error_goes_to_journal() ? "<3>" : "", g_get_prgname(),
             escape_text(message.get(), Backslashes::kKept).get());
}

OwnedString escape_text(const char *text, Backslashes backslashes) {
  OwnedGString escaped{g_string_new(nullptr)};
  append_utf8(escaped.get(), text, Escaping{false, backslashes});
  return OwnedString{g_string_free(escaped.release(), FALSE)};
}

OwnedString quote_argument(const char *argument) {
  OwnedGString quoted{g_string_new("'")};
  const char *charset = nullptr;
  if (g_get_charset(&charset)) {
    append_utf8(quoted.get(), argument, kQuoted);
  } else if (OwnedString utf8{g_locale_to_utf8(argument, -1, nullptr, nullptr, nullptr)}) {
    append_utf8(quoted.get(), utf8.get(), kQuoted);
  } else {
    // Bytes that the locale gives no meaning to (in the C locale: every byte
    // above 127) are shown as what they are.
    for (const char *p = argument; *p; ++p) {
      if (static_cast<guchar>(*p) >= 0x80)
        g_string_append_printf(quoted.get(), "\\x%02X", static_cast<guchar>(*p));
      else
        append_character(quoted.get(), static_cast<guchar>(*p), p, p + 1, kQuoted);
    }
  }
  g_string_append_c(quoted.get(), '\'');
  return OwnedString{g_string_free(quoted.release(), FALSE)};
}

}  // namespace vi
