#include "glib-warnings.h"

#include <cstring>

namespace vi::cli {

namespace {

// GDBus's words (gdbusprivate.c), which GLib does not translate: the
// warning's first line, and the line with the reason.
constexpr char kUnreadable[] = "Error decoding D-Bus message";
constexpr char kReason[] = "\nThe error is: ";

// Written by GDBus's worker thread, read by the command's.
G_LOCK_DEFINE_STATIC(reason);
OwnedString last_reason;

const char *message_of(const GLogField *fields, gsize n_fields) {
  for (gsize i = 0; i < n_fields; ++i)
    if (std::strcmp(fields[i].key, "MESSAGE") == 0 && fields[i].length < 0)
      return static_cast<const char *>(fields[i].value);
  return nullptr;
}

GLogWriterOutput write_message(GLogLevelFlags level, const GLogField *fields, gsize n_fields,
                               gpointer) {
  const char *message = message_of(fields, n_fields);
  if ((level & G_LOG_LEVEL_WARNING) && message &&
      std::strncmp(message, kUnreadable, sizeof kUnreadable - 1) == 0) {
    // The reason alone, without the dump; the first line if GLib's words
    // have changed.
    const char *reason = std::strstr(message, kReason);
    reason = reason ? reason + sizeof kReason - 1 : message;
    const char *end = std::strchr(reason, '\n');
    G_LOCK(reason);
    last_reason.reset(g_strndup(reason, end ? end - reason : std::strlen(reason)));
    G_UNLOCK(reason);
    return G_LOG_WRITER_HANDLED;
  }
  return g_log_writer_default(level, fields, n_fields, nullptr);
}

}  // namespace

void keep_back_unreadable_message_warnings() {
  g_log_set_writer_func(write_message, nullptr, nullptr);
}

OwnedString unreadable_message_reason() {
  G_LOCK(reason);
  OwnedString reason{g_strdup(last_reason.get())};
  G_UNLOCK(reason);
  return reason;
}

}  // namespace vi::cli
