// The catalog a product window holds, with a revision that moves with every
// change. The pages keep what they read off a studio's catalog (its
// lessons parsed and ordered, see home/lesson_index.h) from one draw to the
// next, and must know when that no longer describes the catalog without
// reading tens of thousands of lessons again to find out.
//
// Reading is const; the catalog changes only by assignment, `reset`,
// `emplace` or `edit`, and each of them counts as a new revision, so no
// change can slip past what was kept.
#pragma once

#include <cstdint>
#include <optional>
#include <utility>

#include "control/catalog.h"

namespace workspace::product {

class HeldCatalog {
 public:
  using Catalog = quro_core::control::Catalog;

  HeldCatalog() = default;
  HeldCatalog(HeldCatalog&&) noexcept = default;
  HeldCatalog& operator=(HeldCatalog&& other) noexcept {
    held_ = std::move(other.held_);
    ++revision_;
    return *this;
  }
  HeldCatalog(const HeldCatalog&) = delete;
  HeldCatalog& operator=(const HeldCatalog&) = delete;

  HeldCatalog& operator=(Catalog catalog) {
    held_ = std::move(catalog);
    ++revision_;
    return *this;
  }
  HeldCatalog& operator=(std::optional<Catalog> catalog) {
    held_ = std::move(catalog);
    ++revision_;
    return *this;
  }
  HeldCatalog& operator=(std::nullopt_t) {
    reset();
    return *this;
  }

  template <class... Args>
  Catalog& emplace(Args&&... args) {
    ++revision_;
    return held_.emplace(std::forward<Args>(args)...);
  }
  void reset() {
    held_.reset();
    ++revision_;
  }

  // The catalog to change in place; the change is a new revision.
  Catalog& edit() {
    ++revision_;
    return *held_;
  }

  explicit operator bool() const { return held_.has_value(); }
  bool has_value() const { return held_.has_value(); }
  const Catalog& operator*() const { return *held_; }
  const Catalog* operator->() const { return &*held_; }
  const Catalog& value() const { return held_.value(); }
  const std::optional<Catalog>& held() const { return held_; }

  // Moves with every change above; equal revisions of one holder hold the
  // same catalog.
  std::uint64_t revision() const { return revision_; }

 private:
  std::optional<Catalog> held_;
  std::uint64_t revision_ = 0;
};

}  // namespace workspace::product
