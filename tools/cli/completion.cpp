#include "completion.h"

#include <virtualinput.h>

#include <cstdio>
#include <cstring>

#include "deadline.h"

namespace vi::cli {

namespace {

// More ports than anyone would page through are not offered.
constexpr gint32 kMostPorts = 1024;

// The option that the word `word` names, "--name" or "-n", when it takes a
// value: the next word is then its value. -1 for any other word.
int option_taking_value(const char *word) {
  for (int option = 0; option < kOptionCount; ++option) {
    const OptionRow &row = kOptions[option];
    if (!row.value_name)
      continue;
    bool named = std::strncmp(word, "--", 2) == 0 && std::strcmp(word + 2, row.long_name) == 0;
    bool short_named = row.short_name && word[0] == '-' && word[1] == row.short_name &&
                       word[2] == '\0';
    if (named || short_named)
      return option;
  }
  return -1;
}

void offer(const char *word, const char *typed) {
  if (g_str_has_prefix(word, typed))
    std::puts(word);
}

// The options that stand at `place`, as stands_at() says.
void offer_options(Places place, const char *typed) {
  for (const OptionRow &row : kOptions) {
    if (!row.help || !stands_at(row, place))
      continue;
    OwnedString word{g_strconcat("--", row.long_name, row.value_name ? "=" : "", nullptr)};
    offer(word.get(), typed);
  }
}

// The port numbers, when the service says its count within --timeout.
void offer_ports(const CommandLine &command_line, const char *typed) {
  CommandLine ports = command_line;
  ports.command = Command::kPorts;
  ports.output = Output::kQuiet;
  guint32 count = 0;
  {
    Deadline deadline(ports, Place{0, ""}, 0);
    if (!virtual_input_number_of_ports(&count, nullptr) || count > kMostPorts)
      return;
  }
  for (guint32 port = 0; port < count; ++port) {
    char word[16];
    g_snprintf(word, sizeof word, "%u", port);
    offer(word, typed);
  }
}

// What a value of `option` may be.
void offer_value(int option) {
  if (option >= 0 && std::strcmp(kOptions[option].value_name, "FILE") == 0)
    std::puts(":file");
}

}  // namespace

int complete(const CommandLine &command_line) {
  const char *const empty[] = {""};
  const char *const *words = command_line.word_count > 0 ? command_line.words : empty;
  int last = MAX(command_line.word_count, 1) - 1;
  const char *typed = words[last];

  // The command is the first word that is neither an option nor an option's
  // value; the words after it that are neither are its arguments.
  const char *command = nullptr;
  int arguments = 0;
  bool options = true;
  for (int i = 0; i < last; ++i) {
    const char *word = words[i];
    if (options && std::strcmp(word, "--") == 0)
      options = false;
    else if (options && word[0] == '-' && word[1] != '\0')
      i += !std::strchr(word, '=') && option_taking_value(word) >= 0;
    else if (!command)
      command = word;
    else
      ++arguments;
  }

  // An option's value, in the word after the option or after its "=".
  if (int option = last > 0 ? option_taking_value(words[last - 1]) : -1; option >= 0) {
    offer_value(option);
    return kExitTrue;
  }
  if (const char *equals = std::strncmp(typed, "--", 2) == 0 ? std::strchr(typed, '=') : nullptr) {
    OwnedString name{g_strndup(typed, equals - typed)};
    offer_value(option_taking_value(name.get()));
    return kExitTrue;
  }

  const CommandRow *row = command ? find_command(command) : nullptr;
  if (typed[0] == '-') {
    offer_options(!command ? kBeforeCommand : row ? after(row->command) : kAfterEveryCommand,
                  typed);
  } else if (!command) {
    for (const CommandRow &known : kCommands)
      offer(known.name, typed);
  } else if (row && row->takes_port && arguments == 0) {
    offer_ports(command_line, typed);
  }
  return kExitTrue;
}

}  // namespace vi::cli
