/*
 * Builds the --help text from the tables of commands, options and exit statuses. help_text() picks
 * the tool's layout or one command's, and either fills a GString that it owns. Both layouts share
 * append_usage() for a command's synopsis and append_option_help() for the option lines, asked for
 * a different place.
 */
#include "help.h"

namespace vi::cli {

namespace {

// The column at which the options' help lines begin.
constexpr int kOptionColumn = 23;
// The commands' lines begin three blanks after the longest usage.
constexpr int kCommandGap = 3;

// "activate [--duration MS] PORT": the options that only some commands
// take, and the command's argument.
void append_usage(GString *text, const CommandRow &command) {
  g_string_append(text, command.name);
  for (const OptionRow &option : kOptions) {
    // A null help text keeps --complete out. What every command takes is left out too: activate
    // shows --duration but not --timeout.
    if (option.help && stands_at(option, after(command.command)) &&
        !stands_at(option, kAfterEveryCommand)) {
      g_string_append_printf(text, " [--%s%s%s]", option.long_name, option.value_name ? " " : "",
                             option.value_name ? option.value_name : "");
    }
  }
  if (command.takes_port)
    g_string_append(text, " PORT");
}

void append_tool_help(GString *text) {
  g_string_append(text,
                  "Usage: virtual-input [OPTION...] COMMAND [ARGUMENT...]\n"
                  "       virtual-input [OPTION...] --batch FILE\n"
                  "\n"
                  "Operate the device's virtual input ports.\n"
                  "\n"
                  "Commands:\n");
  // All usages are built before a line is written, as the longest sets the column: activate's 29
  // characters put each summary after 2 + 29 + 3 = 34.
  OwnedGString usages[G_N_ELEMENTS(kCommands)];
  gsize widest = 0;
  for (gsize i = 0; i < G_N_ELEMENTS(kCommands); ++i) {
    usages[i].reset(g_string_new(nullptr));
    append_usage(usages[i].get(), kCommands[i]);
    widest = MAX(widest, usages[i]->len);
  }
  for (gsize i = 0; i < G_N_ELEMENTS(kCommands); ++i) {
    g_string_append_printf(text, "  %-*s%*s%s\n", static_cast<int>(widest), usages[i]->str,
                           kCommandGap, "", kCommands[i].summary);
  }
  g_string_append(text, "\nOptions:\n");
  append_option_help(text, kOptions, kOptionCount, kBeforeCommand, kOptionColumn);
  g_string_append(text, "\nExit status (for a batch, the highest of its commands'):\n");
  for (const StatusRow &status : kExitStatuses)
    g_string_append_printf(text, "  %d  %s\n", status.status, status.meaning);
}

void append_command_help(GString *text, const CommandRow &command) {
  g_string_append(text, "Usage: virtual-input ");
  append_usage(text, command);
  // The description ends in its own newline, so the one after it makes a blank line.
  g_string_append_printf(text, "\n\n%s\nOptions:\n", command.description);
  append_option_help(text, kOptions, kOptionCount, after(command.command), kOptionColumn);
}

}  // namespace

OwnedString help_text(Command command) {
  OwnedGString text{g_string_new(nullptr)};
  if (const CommandRow *row = find_command(command))
    append_command_help(text.get(), *row);
  else
    append_tool_help(text.get());
  // release() gives up the GString, since g_string_free() with FALSE frees it and hands over its
  // characters.
  return OwnedString{g_string_free(text.release(), FALSE)};
}

}  // namespace vi::cli
