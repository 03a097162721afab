// The command lines' numbers (the tool's PORT and MS, the simulator's
// --ports, a fault's port and delay), read from any text: the parser reads
// exactly the number that an optional sign and decimal digits spell, within
// its range, or refuses it with one line of valid UTF-8. Checked against a
// reading of the rule of its own.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "fuzz-check.h"
#include "glib-owners.h"
#include "parse-number.h"

namespace {

// The rule, read digit by digit: whether `text` is a sign and digits, and
// its value, held in 128 bits so that no input of a few thousand digits
// overflows it before it is known to be out of every range.
bool spells_number(const std::string &text, __int128 *value) {
  size_t i = text[0] == '+' || text[0] == '-' ? 1 : 0;
  if (i == text.size())
    return false;
  const __int128 kBeyond = static_cast<__int128>(1) << 80;
  __int128 number = 0;
  for (; i < text.size(); ++i) {
    if (text[i] < '0' || text[i] > '9')
      return false;
    number = number * 10 + (text[i] - '0');
    if (number > kBeyond)
      number = kBeyond;  // far out of every range; stays so
  }
  *value = text[0] == '-' ? -number : number;
  return true;
}

struct Range {
  gint64 min, max;
};

constexpr Range kRanges[] = {
    {G_MININT32, G_MAXINT32},  // PORT
    {0, G_MAXUINT32},          // MS, --ports, a fault's port
    {0, G_MAXUINT},            // a delay
    {G_MININT64, G_MAXINT64},
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  std::string text(reinterpret_cast<const char *>(data), size);
  if (text.find('\0') != std::string::npos)
    return 0;  // no argument of a command line holds one
  __int128 reference = 0;
  bool is_number = !text.empty() && spells_number(text, &reference);
  for (const Range &range : kRanges) {
    vi::ErrorSlot error;
    gint64 value = 12345;
    bool parsed = vi::parse_number("N", text.c_str(), range.min, range.max, &value, error.out());
    bool in_range = is_number && reference >= range.min && reference <= range.max;
    VI_FUZZ_CHECK(parsed == in_range, text, "accepted or refused against the rule");
    if (parsed) {
      VI_FUZZ_CHECK(!error && value == static_cast<gint64>(reference), text, "read another value");
    } else {
      VI_FUZZ_CHECK(value == 12345, text, "wrote the value on a refusal");
      VI_FUZZ_CHECK(vi::fuzz::is_one_line(error.get()), text, "refused without one line of UTF-8");
    }
  }
  return 0;
}
