// Whom this client follows: the teacher client that commits for the class
// as this client sees it, and whether this client's document is on that
// teacher's line of history.
//
// A student follows exactly one teacher client, the one with the highest
// lease term it has heard; that term is the envelope term of every message
// it sends and accepts. Its document carries, beside its sequence, the term
// under which that sequence was reached (0: unknown). Sequence numbers only
// compare within one term: a later teacher client may number other content
// with the same sequence, and the old term's line ended with its lease. So
// a commit continues only a document of its own term, and a document of
// another term is brought onto the followed line by the teacher's whole
// document, whatever the two sequences.
//
// The teacher follows its own lease term and is always in step; it is
// replaced once it hears a teacher client with a higher term.
//
// Also kept here: the verified identities of the peers that greeted this
// client, and the followed teacher's clock.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "realtime/messages.h"

namespace quro_core::realtime {

class Following {
 public:
  // A teacher follows `own_term`, is in step and its document is of its own
  // line; a student follows no one (term 0) and is not in step.
  // `document_term` is the term the student's starting document's sequence
  // was reached under (0: unknown).
  Following(bool teacher, std::uint64_t own_term, std::uint64_t document_term);

  // A student heard an accepted hello of a teacher client under
  // `lease_term`: it follows `sender` from now on. True when the term
  // changed; the student is then out of step until its document is on the
  // new line.
  bool follow(std::string_view sender, std::uint64_t lease_term);
  // The teacher heard a teacher client with a higher term.
  void replace();
  // Stores a peer's verified identity, replacing an older one.
  void greeted(std::string_view sender, nlohmann::ordered_json identity);
  // The followed teacher's wall clock minus the local one, in milliseconds.
  void set_clock_offset(std::int64_t offset_ms) { clock_offset_ = offset_ms; }

  // The document now holds the followed line's content under its term: after
  // the teacher's own commit, a snapshot taken over or a hello that shows
  // the teacher level with it.
  void in_step();
  // A student applied a commit of the followed line in sequence: in step
  // with the commits as they come, though perhaps not yet as far as the
  // teacher (see `writable`).
  void applied();
  // The followed teacher's hello said its document is at `sequence`. True
  // when it is the first word of it since the link came back.
  bool teacher_at(std::uint64_t sequence);
  // A student's link came back after a silence: out of step, and how far
  // the teacher got is unknown until its next hello, whatever commits come
  // before it.
  void link_back();
  // Whether a document at `sequence` may be written on: in step, and not
  // known to be behind the teacher. A student whose replay is still on its
  // way takes its commits in step, yet a write made then would be made on
  // a board it knows to be old.
  [[nodiscard]] bool writable(std::uint64_t sequence) const {
    return synced_ && !teacher_unknown_ && (!teacher_at_ || sequence >= *teacher_at_);
  }
  // The document is known to be one of the followed teacher's line, though
  // perhaps behind it: commits of that term continue it.
  void join_line() { document_term_ = term_; }
  // The document fell behind or away from the followed line.
  void out_of_step() { synced_ = false; }

  // Whether a commit made under `commit_term` continues the document: only
  // one made under the term the document's sequence was reached under.
  [[nodiscard]] bool continues(std::uint64_t commit_term) const { return commit_term == document_term_; }
  // Whether the document is on the followed teacher's line.
  [[nodiscard]] bool on_followed_line() const { return document_term_ == term_; }
  [[nodiscard]] bool follows(std::string_view sender) const { return teacher_sender_ == sender; }

  [[nodiscard]] const std::optional<std::string>& teacher_sender() const { return teacher_sender_; }
  [[nodiscard]] std::uint64_t term() const { return term_; }
  [[nodiscard]] std::uint64_t document_term() const { return document_term_; }
  [[nodiscard]] bool synced() const { return synced_; }
  // Teacher: a teacher client with a higher term took over.
  [[nodiscard]] bool replaced() const { return replaced_; }
  [[nodiscard]] const messages::Peers& peers() const { return peers_; }
  [[nodiscard]] std::int64_t clock_offset() const { return clock_offset_; }

 private:
  std::optional<std::string> teacher_sender_;
  std::uint64_t term_ = 0;
  std::uint64_t document_term_ = 0;
  bool synced_ = false;
  bool replaced_ = false;
  // Where the followed teacher's last hello said it was, and whether a link
  // back has made that unknown.
  std::optional<std::uint64_t> teacher_at_;
  bool teacher_unknown_ = false;
  messages::Peers peers_;
  std::int64_t clock_offset_ = 0;
};

}  // namespace quro_core::realtime
