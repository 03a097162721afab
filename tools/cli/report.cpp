#include "report.h"

#include <gio/gio.h>
#include <json-glib/json-glib.h>

#include <cstdio>
#include <memory>

#include "exit-status.h"
#include "glib-warnings.h"
#include "messages.h"

namespace vi::cli {

namespace {

using OwnedBuilder = std::unique_ptr<JsonBuilder, Releaser<g_object_unref>>;
using OwnedGenerator = std::unique_ptr<JsonGenerator, Releaser<g_object_unref>>;
using OwnedNode = std::unique_ptr<JsonNode, Releaser<json_node_unref>>;

// An error's message without the D-Bus name that GLib puts in front of one
// that came over the bus, and that name (nullptr for an error of this
// side's own). GLib would name its local errors too (a reply of the wrong
// type as org.freedesktop.DBus.Error.InvalidSignature), though nobody sent
// them: only an error that arrived in a reply has a name of its own.
struct ErrorParts {
  OwnedString message;
  OwnedString name;
};

ErrorParts parts_of(const GError *error) {
  ErrorParts parts;
  if (g_dbus_error_is_remote_error(error)) {
    parts.name.reset(g_dbus_error_get_remote_error(error));
    OwnedError stripped{g_error_copy(error)};
    g_dbus_error_strip_remote_error(stripped.get());
    parts.message.reset(g_strdup(stripped->message));
  } else {
    parts.message.reset(g_strdup(error->message));
  }
  // GDBus closed the connection over a message from the bus that it could
  // not read.
  if (g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CLOSED)) {
    if (OwnedString reason = unreadable_message_reason())
      parts.message.reset(g_strdup_printf("%s: the bus sent a message that cannot be read: %s",
                                          parts.message.get(), reason.get()));
  }
  return parts;
}

void add_member(JsonBuilder *builder, const char *name, gint64 value) {
  json_builder_set_member_name(builder, name);
  json_builder_add_int_value(builder, value);
}

void add_member(JsonBuilder *builder, const char *name, const char *value) {
  json_builder_set_member_name(builder, name);
  json_builder_add_string_value(builder, value);
}

void add_error(JsonBuilder *builder, const GError *error) {
  ErrorParts parts = parts_of(error);
  json_builder_set_member_name(builder, "error");
  json_builder_begin_object(builder);
  add_member(builder, "domain", g_quark_to_string(error->domain));
  add_member(builder, "code", error->code);
  if (parts.name)
    add_member(builder, "name", parts.name.get());
  add_member(builder, "message", parts.message.get());
  json_builder_end_object(builder);
}

// `json` (json-glib's, in UTF-8) with a newline, and with \uNNNN for each
// character that a terminal would not show as text: json-glib 1.6 writes
// U+001F raw, which no JSON parser takes, and DEL, the C1 controls and the
// separators as they are, which are JSON but may act on a terminal or end
// a line in a log. Outside its strings json-glib writes printable ASCII
// only, so every such character is in a string, and the string reads back
// as it was.
OwnedString escape_json(const char *json) {
  OwnedGString escaped{g_string_new(nullptr)};
  for (const char *p = json; *p;) {
    gunichar c = g_utf8_get_char_validated(p, -1);
    if (c == static_cast<gunichar>(-1) || c == static_cast<gunichar>(-2)) {
      // Only a message of this side's own could be no UTF-8.
      g_string_append(escaped.get(), "\\ufffd");
      ++p;
      continue;
    }
    const char *next = g_utf8_next_char(p);
    if (!is_shown_escaped(c)) {
      g_string_append_len(escaped.get(), p, next - p);
    } else if (c < 0x10000) {
      g_string_append_printf(escaped.get(), "\\u%04x", c);
    } else {  // as a surrogate pair
      c -= 0x10000;
      g_string_append_printf(escaped.get(), "\\u%04x\\u%04x", 0xD800 + (c >> 10),
                             0xDC00 + (c & 0x3FF));
    }
    p = next;
  }
  g_string_append_c(escaped.get(), '\n');
  return OwnedString{g_string_free(escaped.release(), FALSE)};
}

// One line: {"line":3,"command":"activate","port":3,"duration":500,
// "status":0,"answer":true}, with "count" for ports, and "error" in place
// of the answer for a command that failed.
OwnedString json_line(const CommandLine &command_line, const Place &place, const Outcome &outcome) {
  OwnedBuilder builder{json_builder_new()};
  JsonBuilder *b = builder.get();
  json_builder_begin_object(b);
  if (place.line > 0)
    add_member(b, "line", place.line);
  add_member(b, "command", command_name(command_line.command));
  bool has_port =
      command_line.command == Command::kActivate || command_line.command == Command::kDeactivate;
  if (has_port)
    add_member(b, "port", command_line.port);
  if (command_line.timed)
    add_member(b, "duration", command_line.duration_ms);
  add_member(b, "status", outcome.status);
  if (outcome.error) {
    add_error(b, outcome.error);
  } else if (command_line.command == Command::kPorts) {
    add_member(b, "count", outcome.count);
  } else if (has_port) {
    json_builder_set_member_name(b, "answer");
    json_builder_add_boolean_value(b, outcome.answer);
  }
  json_builder_end_object(b);
  OwnedNode root{json_builder_get_root(b)};
  OwnedGenerator generator{json_generator_new()};
  json_generator_set_root(generator.get(), root.get());
  OwnedString text{json_generator_to_data(generator.get(), nullptr)};
  return escape_json(text.get());
}

}  // namespace

OwnedString output_text(const CommandLine &command_line, const Place &place,
                        const Outcome &outcome) {
  switch (command_line.output) {
    case Output::kQuiet:
      return OwnedString{g_strdup("")};
    case Output::kJson:
      return json_line(command_line, place, outcome);
    case Output::kText:
      break;
  }
  if (outcome.error)
    return OwnedString{g_strdup("")};
  if (command_line.command == Command::kPorts)
    return OwnedString{g_strdup_printf("%u\n", outcome.count)};
  if (command_line.command == Command::kWait)
    return OwnedString{g_strdup("")};
  return OwnedString{g_strdup(outcome.answer ? "true\n" : "false\n")};
}

// The message and the name as the bus or GLib gave them, which may hold
// anything, escaped to one line.
OwnedString error_text(const Place &place, const GError *error) {
  ErrorParts parts = parts_of(error);
  OwnedString message = escape_text(parts.message.get());
  if (parts.name)
    return OwnedString{g_strdup_printf("%s: %s%s (%s)\n", g_get_prgname(), place.where,
                                       message.get(), escape_text(parts.name.get()).get())};
  return OwnedString{g_strdup_printf("%s: %s%s\n", g_get_prgname(), place.where, message.get())};
}

int report(const CommandLine &command_line, const Place &place, const Outcome &outcome) {
  std::fputs(output_text(command_line, place, outcome).get(), stdout);
  if (outcome.error)  // in the locale's character set, as print_error writes
    g_printerr("%s", error_text(place, outcome.error).get());
  return outcome.status;
}

int usage_error(const GError *error) {
  print_error("%s", error->message);
  return kExitUsage;
}

}  // namespace vi::cli
