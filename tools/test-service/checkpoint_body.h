// The body of a checkpoint save ({"connectionId", "leaseTerm",
// "checkpoint"}), read without building it as a tree. A class saves its
// whole board every few seconds: as a tree, a board of half a megabyte is
// several megabytes of small blocks on whichever worker reads it, which the
// allocator keeps for that worker; the board grows with every stroke, and so
// did what every worker kept. Read as a stream, a save costs the body and
// the checkpoint's compact text, both large blocks the allocator gives back.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quro_test_service {

struct CheckpointSave {
  std::optional<std::string> connection_id;  // when the member is a text
  std::optional<std::string> lease_term;     // when the member is a text
  // The checkpoint as compact JSON, exactly as a tree of it would dump
  // (members in the order sent), when it is an object.
  std::optional<std::string> checkpoint;
  // Whether the checkpoint's "session" is an object whose "status" is "ended".
  bool ended = false;
};

// None when the body is not a JSON object. An object that names a member
// twice is read as a tree would read it (the last value, in the first one's
// place).
[[nodiscard]] std::optional<CheckpointSave> read_checkpoint_save(std::string_view body);

}  // namespace quro_test_service
