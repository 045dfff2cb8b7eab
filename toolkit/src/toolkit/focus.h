// Keyboard focus: an element that tracks a focus handle receives key events
// while the handle is focused in its window, and shows its focus style.
#pragma once

#include <compare>
#include <cstdint>

namespace toolkit {

struct FocusId {
  std::uint64_t value = 0;
  friend auto operator<=>(FocusId, FocusId) = default;
};

class FocusHandle {
 public:
  FocusHandle() = default;
  explicit FocusHandle(FocusId id) : id_(id) {}
  FocusId id() const { return id_; }
  explicit operator bool() const { return id_.value != 0; }
  friend bool operator==(const FocusHandle&, const FocusHandle&) = default;

 private:
  FocusId id_;
};

}  // namespace toolkit
