// The followed teacher, the followed line and the peers.
#include "realtime/following.h"

#include <utility>

namespace quro_core::realtime {

Following::Following(bool teacher, std::uint64_t own_term, std::uint64_t document_term)
    : term_(teacher ? own_term : 0),
      // The teacher's document is the head of its own line, which begins at
      // the document it started from (its origin).
      document_term_(teacher ? own_term : document_term),
      synced_(teacher) {}

bool Following::follow(std::string_view sender, std::uint64_t lease_term) {
  const bool switched = lease_term != term_;
  if (switched) {
    synced_ = false;
    term_ = lease_term;
    // Another line's sequences.
    teacher_at_.reset();
  }
  teacher_sender_ = std::string(sender);
  return switched;
}

void Following::replace() { replaced_ = true; }

void Following::greeted(std::string_view sender, nlohmann::ordered_json identity) {
  peers_[std::string(sender)] = std::move(identity);
}

void Following::in_step() {
  document_term_ = term_;
  synced_ = true;
  teacher_unknown_ = false;
}

void Following::applied() {
  document_term_ = term_;
  synced_ = true;
}

bool Following::teacher_at(std::uint64_t sequence) {
  teacher_at_ = sequence;
  return std::exchange(teacher_unknown_, false);
}

void Following::link_back() {
  synced_ = false;
  teacher_unknown_ = true;
}

}  // namespace quro_core::realtime
