/*
 * Decides whether a keyed write runs, gets its stored answer again or is refused, and keeps the
 * store of keys bounded. begin_idempotent claims a key before the handler runs and
 * finish_idempotent settles it with the handler's answer; remember_finished puts in entries that
 * are already settled. All three share one IdempotencyState, whose entries, order and answer_bytes
 * have to change together.
 */
#include "idempotency.h"

#include "kit/crypto.h"

namespace quro_test_service {
namespace {

// trim subtracts what this returns from a total it was added to earlier, so a stored answer must
// not change in between.
std::size_t answer_size(const Reply& answer) {
  std::size_t size = answer.body.size() + answer.content_type.size();
  for (const auto& [name, value] : answer.headers) size += name.size() + value.size();
  return size;
}

// Forgets the oldest finished keys until the store is within its bounds.
// Keys still running stay: their requests are in the handlers now.
void trim(IdempotencyState& state) {
  // Counts the running keys moved to the back; without it a store full of running keys would
  // rotate for ever, since none can be erased.
  std::size_t looked = 0;
  while ((state.entries.size() > IdempotencyState::kMaxEntries ||
          state.answer_bytes > IdempotencyState::kMaxAnswerBytes) &&
         looked < state.order.size()) {
    IdempotencyState::Key key = std::move(state.order.front());
    state.order.pop_front();
    auto entry = state.entries.find(key);
    if (entry == state.entries.end()) continue;
    if (!entry->second.finished) {
      state.order.push_back(std::move(key));
      ++looked;
      continue;
    }
    state.answer_bytes -= answer_size(entry->second.answer);
    state.entries.erase(entry);
  }
  // Keys forgotten after a failed answer leave their place in the order
  // behind; drop those once they are most of it.
  if (state.order.size() > 2 * state.entries.size() + 64) {
    std::erase_if(state.order, [&](const IdempotencyState::Key& key) { return !state.entries.contains(key); });
  }
}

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
  const std::string digest = quro_core::kit::sha256_hex(body);
  auto [entry, inserted] = state.entries.try_emplace({subject, std::string(key)});
  IdempotentEntry& used = entry->second;
  if (inserted) {
    used.method = method;
    used.target = target;
    used.body_sha256 = digest;
    state.order.push_back(entry->first);
    trim(state);
    return Proceed{};
  }
  // Compared before the finished check, so a different request gets 422 even while the first is
  // still running.
  if (used.method != method || used.target != target || used.body_sha256 != digest) {
    return message_reply(422, "该幂等键已用于另一个请求");
  }
  if (!used.finished) return message_reply(409, "相同幂等键的请求正在处理，请稍后重试");
  Reply replay = used.answer;
  // The mark goes on the copy, which leaves the stored answer and its counted size as they were.
  replay.headers.emplace_back("Idempotent-Replayed", "true");
  return replay;
}

void remember_finished(IdempotencyState& state, IdempotencyState::Key key, IdempotentEntry entry) {
  entry.finished = true;
  state.answer_bytes += answer_size(entry.answer);
  // Copies the key, because the order takes it next. After a restart that order follows
  // read_idempotency's calls, made in row-key order, not by first use.
  auto [stored, inserted] = state.entries.insert_or_assign(key, std::move(entry));
  if (inserted) state.order.push_back(std::move(key));
  trim(state);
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
  state.answer_bytes += answer_size(answer);
  trim(state);
}

}  // namespace quro_test_service
