// Idempotent writes of the classroom API, as the service keeps them.
//
// Every POST and PUT of the API carries an "Idempotency-Key". The service
// remembers, per user and key, the request (method, target and body) and,
// once the handler has answered, that answer:
// - the same key with the same request gets the stored answer again, marked
//   with the header "Idempotent-Replayed: true", and the handler does not run
//   a second time;
// - the same key with a different request is refused with 422;
// - the same key while its first request is still running is refused with
//   409, so a client's repeat cannot run the change twice at once.
// Answers of 500 and above are not kept: the change did not happen, so a
// repeat with the key runs it afresh. Answers the fault switches make in the
// handler's place never reach this store either.
//
// A class writes its checkpoint every few seconds, each under a new key, so
// the store must not keep every request for the service's whole life: it
// keeps a digest of each request rather than its body, and forgets the
// oldest finished keys once it holds kMaxEntries of them or their answers
// add up to more than kMaxAnswerBytes. A client repeats a write within
// minutes; by then thousands of later keys have not pushed it out.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include "reply.h"

namespace quro_test_service {

struct IdempotentEntry {
  std::string method;
  std::string target;
  std::string body_sha256;  // hex
  bool finished = false;
  Reply answer;  // once finished
  // A finished entry never changes: its row in the state database, made at
  // the first commit after it finished, so that a commit does not encode
  // every answer again (kept_state.h). Empty until then.
  mutable std::string kept_key;
  mutable std::string kept_row;
};

struct IdempotencyState {
  static constexpr std::size_t kMaxEntries = 20'000;
  static constexpr std::size_t kMaxAnswerBytes = 16 * 1024 * 1024;

  using Key = std::pair<std::string, std::string>;  // (subject, key)
  // What each key was used for.
  std::map<Key, IdempotentEntry> entries;
  // The keys in the order they were first used, oldest first; a key that
  // was forgotten may still be listed here and is skipped.
  std::deque<Key> order;
  std::size_t answer_bytes = 0;  // of the finished entries' answers
};

// The request may run; its answer goes to `finish_idempotent`.
struct Proceed {};

// What the store says about a keyed request: run it, or answer with this.
using IdempotentStart = std::variant<Proceed, Reply>;

// Checks the key (1 to 255 printable ASCII characters, else 400) and looks
// it up; a new key is marked as running.
IdempotentStart begin_idempotent(IdempotencyState& state, const std::string& subject, std::string_view key,
                                 std::string_view method, std::string_view target, std::string_view body);

// Takes a finished entry as it was kept across a restart, within the
// store's bounds.
void remember_finished(IdempotencyState& state, IdempotencyState::Key key, IdempotentEntry entry);

// Stores the answer of a request that `begin_idempotent` let run, or forgets
// the key when the answer is 500 or above.
void finish_idempotent(IdempotencyState& state, const std::string& subject, std::string_view key,
                       const Reply& answer);

}  // namespace quro_test_service
