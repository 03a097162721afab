// What sh itself makes of a batch's line: the script that the words test
// and the batch fuzz target run, so that both ask sh the same way.
//
// For each line on its standard input, sh prints the words it makes of the
// line as the end of a script, then as a line followed by another (a line
// that goes on to the next, with a backslash at its end, tells itself so),
// then "." to end the answer. Each split is "!" for a line that sh refuses,
// or "=N" followed by N words, each as "[WORD]". Nothing is expanded:
// globbing is off, and the lines it is given hold no $, ` or other
// character that sh would expand or run outside quotes that keep it.
#ifndef VIRTUALINPUT_TESTS_SH_WORDS_H
#define VIRTUALINPUT_TESTS_SH_WORDS_H

namespace vi::test {

inline constexpr char kShWordsScript[] =
    "set -f\n"
    "f() { printf '=%s\\n' \"$#\"; for w do printf '[%s]\\n' \"$w\"; done; }\n"
    "while IFS= read -r line; do\n"
    "  (eval \"f $line\") 2>/dev/null || echo '!'\n"
    "  (eval \"f $line\n:\") 2>/dev/null || echo '!'\n"
    "  echo .\n"
    "done\n";

}  // namespace vi::test

#endif
