#include "parse-number.h"

#include <cstring>

#include "glib-owners.h"
#include "messages.h"

namespace vi {

namespace {

// An optional sign, then decimal digits. GLib's parser would also take a
// vertical tab before them, as strtoll does.
bool spells_number(const char *text) {
  const char *digits = text + (*text == '+' || *text == '-');
  return *digits && std::strspn(digits, "0123456789") == std::strlen(digits);
}

}  // namespace

bool parse_number(const char *name, const char *text, gint64 min, gint64 max, gint64 *value,
                  GError **error) {
  ErrorSlot parse_error;
  gint64 number = 0;
  // Parsed wide first, so that a number out of range is told from no number.
  bool parsed = spells_number(text) && g_ascii_string_to_signed(text, 10, G_MININT64, G_MAXINT64,
                                                                &number, parse_error.out());
  if (!parsed && (!parse_error || g_error_matches(parse_error.get(), G_NUMBER_PARSER_ERROR,
                                                  G_NUMBER_PARSER_ERROR_INVALID))) {
    g_set_error(error, G_OPTION_ERROR, G_OPTION_ERROR_BAD_VALUE,
                "%s must be a decimal integer, not %s", name, quote_argument(text).get());
    return false;
  }
  if (!parsed || number < min || number > max) {
    g_set_error(error, G_OPTION_ERROR, G_OPTION_ERROR_BAD_VALUE,
                "%s must be from %" G_GINT64_FORMAT " to %" G_GINT64_FORMAT ", not %s", name, min,
                max, quote_argument(text).get());
    return false;
  }
  *value = number;
  return true;
}

}  // namespace vi
