#include "answer.h"

namespace vi::sim {

namespace {

std::string print(GVariant *value, bool annotated) {
  OwnedString text{g_variant_print(value, annotated)};
  return text.get();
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
