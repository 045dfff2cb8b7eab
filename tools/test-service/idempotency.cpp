#include "idempotency.h"

namespace quro_test_service {
namespace {

bool valid_key(std::string_view key) {
  if (key.empty() || key.size() > 255) return false;
  for (char c : key) {
    if (c < 0x21 || c > 0x7E) return false;
  }
  return true;
}

}  // namespace

IdempotentStart begin_idempotent(IdempotencyState& state, const std::string& subject, std::string_view key,
                                 std::string_view method, std::string_view target, std::string_view body) {
  if (!valid_key(key)) return message_reply(400, "Idempotency-Key 格式无效");
  auto [entry, inserted] = state.entries.try_emplace({subject, std::string(key)});
  IdempotentEntry& used = entry->second;
  if (inserted) {
    used.method = method;
    used.target = target;
    used.body = body;
    return Proceed{};
  }
  if (used.method != method || used.target != target || used.body != body) {
    return message_reply(422, "该幂等键已用于另一个请求");
  }
  if (!used.finished) return message_reply(409, "相同幂等键的请求正在处理，请稍后重试");
  Reply replay = used.answer;
  replay.headers.emplace_back("Idempotent-Replayed", "true");
  return replay;
}

void finish_idempotent(IdempotencyState& state, const std::string& subject, std::string_view key,
                       const Reply& answer) {
  auto entry = state.entries.find({subject, std::string(key)});
  if (entry == state.entries.end()) return;
  if (answer.status >= 500) {
    state.entries.erase(entry);
    return;
  }
  entry->second.finished = true;
  entry->second.answer = answer;
}

}  // namespace quro_test_service
