#include "answer.h"

namespace vi::sim {

namespace {

std::string print(GVariant *value, bool annotated) {
  OwnedString text{g_variant_print(value, annotated)};
  return text.get();
}

// The answer's value as a variant of the record holds it.
GVariant *recorded_value(const Answer &answer) {
  // A variant holds something: for no answer, an empty string.
  if (!answer.value)
    return g_variant_new_string("");
  // D-Bus has no empty structure, so an empty body, (), is held as its
  // arguments: none, in an array of variants.
  if (answer.kind == AnswerKind::kBody && g_variant_n_children(answer.value.get()) == 0)
    return g_variant_new_array(G_VARIANT_TYPE_VARIANT, nullptr, 0);
  return answer.value.get();
}

}  // namespace

const char *kind_name(AnswerKind kind) {
  switch (kind) {
    case AnswerKind::kAnswer:
      return "answer";
    case AnswerKind::kHeld:
      return "held";
    case AnswerKind::kError:
      return "error";
    case AnswerKind::kBody:
      return "body";
    case AnswerKind::kNoReply:
      return "no-reply";
    case AnswerKind::kExit:
      return "exit";
  }
  return "?";
}

GVariant *record_entry(const std::string &path, const std::string &method, guint32 duration,
                       const Answer &answer) {
  GVariant *value = recorded_value(answer);
  return g_variant_new("(ssusvu)", path.c_str(), method.c_str(), duration, kind_name(answer.kind),
                       value, answer.delay_ms);
}

GVariant *record_reply(GVariant *const *entries, size_t count, guint32 dropped) {
  return g_variant_new("(@a(ssusvu)u)",
                       g_variant_new_array(G_VARIANT_TYPE("(ssusvu)"), entries, count), dropped);
}

std::string describe_answer(const Answer &answer, bool held_as_sent) {
  auto sent = [&answer] {
    std::string text = print(answer.value.get(), false);
    if (answer.delay_ms > 0)
      text += " after " + std::to_string(answer.delay_ms) + " ms";
    return text;
  };
  switch (answer.kind) {
    case AnswerKind::kAnswer:
      return sent();
    case AnswerKind::kHeld:
      if (held_as_sent)
        return sent();
      return "held " + std::to_string(answer.delay_ms) + " ms, then " +
             print(answer.value.get(), false);
    case AnswerKind::kError:
      return std::string("error ") + g_variant_get_string(answer.value.get(), nullptr);
    case AnswerKind::kBody:
      return "reply " + print(answer.value.get(), true);
    case AnswerKind::kNoReply:
      return "no reply";
    case AnswerKind::kExit:
      return "no reply, leaving the bus";
  }
  return "?";
}

}  // namespace vi::sim
