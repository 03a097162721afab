// How the simulator answered a request: the service's own answer, an error,
// a body that a fault chose, or none. The record keeps it, the control
// interface gives it as data, and the log shows it as text.
#ifndef VIRTUALINPUT_SIMULATOR_ANSWER_H
#define VIRTUALINPUT_SIMULATOR_ANSWER_H

#include <glib.h>

#include <string>

#include "glib-owners.h"

namespace vi::sim {

enum class AnswerKind {
  kAnswer,   // the service's own: a port's boolean, or the port count
  kHeld,     // the same, not sent yet: the delay fault holds it
  kError,    // a D-Bus error
  kBody,     // a body that a fault sent instead, usually of the wrong type
  kNoReply,  // none
  kExit,     // none, and the service left the bus with the call
};

struct Answer {
  AnswerKind kind = AnswerKind::kNoReply;
  // kAnswer: a boolean or the count (uint32); kError: the error's name;
  // kBody: the whole body, a tuple; null for the others.
  OwnedVariant value;
  guint delay_ms = 0;  // how late a kAnswer is sent (the delay fault)
};

// The kind as the control interface names it: "answer", "held", "error",
// "body", "no-reply" or "exit".
const char *kind_name(AnswerKind kind);
// The record's entry for a request answered so, as TakeRecord gives it
// ("(ssusvu)": the path, the method, the duration, the answer's kind, value
// and delay); floating.
GVariant *record_entry(const std::string &path, const std::string &method, guint32 duration,
                       const Answer &answer);
// TakeRecord's reply body ("(a(ssusvu)u)"): `count` entries (floating or
// not) and how many were dropped; floating.
GVariant *record_reply(GVariant *const *entries, size_t count, guint32 dropped);
// The answer as the log shows it: "true", "8 after 100 ms", "held 100 ms,
// then 8", "error NAME", "reply ('wrong',)", "no reply" ... With
// `held_as_sent`, a held answer is shown as it will be sent ("8 after 100
// ms"), as 1.0's record showed it from the start.
std::string describe_answer(const Answer &answer, bool held_as_sent = false);

}  // namespace vi::sim

#endif
