// Entities: state owned by the application and reached through handles.
//
// A handle is an id plus a type. Strong handles (`Entity<T>`) keep the
// entity alive; when the last one goes, the application releases the entity
// at its next safe point (after the current update), running its on-release
// hooks and ending its subscriptions. Weak handles (`WeakEntity<T>`) never
// keep anything alive; callbacks and observers hold weak handles.
//
// State is reached only through `read` and `update` (defined in app.h).
// Updating an entity that is already being updated is a bug and stops the
// process at once. Handles may be copied and dropped on any thread; reading
// and updating happen on the UI thread.
#pragma once

#include <atomic>
#include <compare>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "kit/result.h"

namespace toolkit {

class App;
class Window;
template <class T>
class Context;

struct EntityId {
  std::uint64_t value = 0;
  friend auto operator<=>(EntityId, EntityId) = default;
};

namespace detail {

// Where released ids wait for the application's next safe point. Shared with
// every handle so that a handle outliving the application stays harmless.
struct ReleaseQueue {
  std::mutex mutex;
  std::vector<EntityId> released;
  std::function<void()> wake;  // set while the application lives
  void push(EntityId id);
};

// The count shared by the handles of one entity.
struct EntityCell {
  EntityId id;
  std::atomic<std::int64_t> strong{1};
  std::shared_ptr<ReleaseQueue> queue;
};

void retain(EntityCell& cell);
void release(EntityCell& cell);
bool try_retain(EntityCell& cell);

struct EntityBase {
  virtual ~EntityBase() = default;
};

template <class T>
struct EntityBox final : EntityBase {
  template <class F>
  EntityBox(F&& build, Context<T>& context) : value(std::forward<F>(build)(context)) {}
  T value;
};

}  // namespace detail

// An untyped strong handle.
class AnyEntity {
 public:
  AnyEntity() = default;
  explicit AnyEntity(std::shared_ptr<detail::EntityCell> cell) : cell_(std::move(cell)) {}
  AnyEntity(const AnyEntity& other) : cell_(other.cell_) {
    if (cell_) detail::retain(*cell_);
  }
  AnyEntity(AnyEntity&& other) noexcept : cell_(std::move(other.cell_)) {}
  AnyEntity& operator=(const AnyEntity& other) {
    if (this != &other) {
      AnyEntity copy(other);
      swap(copy);
    }
    return *this;
  }
  AnyEntity& operator=(AnyEntity&& other) noexcept {
    if (this != &other) {
      reset();
      cell_ = std::move(other.cell_);
    }
    return *this;
  }
  ~AnyEntity() { reset(); }

  EntityId id() const { return cell_ ? cell_->id : EntityId{}; }
  explicit operator bool() const { return cell_ != nullptr; }
  friend bool operator==(const AnyEntity& a, const AnyEntity& b) { return a.id() == b.id(); }

  void reset() {
    if (cell_) {
      detail::release(*cell_);
      cell_.reset();
    }
  }
  void swap(AnyEntity& other) noexcept { cell_.swap(other.cell_); }
  const std::shared_ptr<detail::EntityCell>& cell() const { return cell_; }

 private:
  std::shared_ptr<detail::EntityCell> cell_;
};

template <class T>
class WeakEntity;

// A strong handle of an entity of type T.
template <class T>
class Entity : public AnyEntity {
 public:
  Entity() = default;
  explicit Entity(std::shared_ptr<detail::EntityCell> cell) : AnyEntity(std::move(cell)) {}

  WeakEntity<T> downgrade() const { return WeakEntity<T>(cell()); }

  // The state, for reading; must not be held across an update of it.
  const T& read(const App& app) const;
  // Runs `f(T&, Context<T>&)` with the entity leased out; returns its result.
  template <class F>
  decltype(auto) update(App& app, F&& f) const;
};

// A weak handle: fails once the entity is released.
template <class T>
class WeakEntity {
 public:
  WeakEntity() = default;
  explicit WeakEntity(std::shared_ptr<detail::EntityCell> cell) : cell_(std::move(cell)) {}

  EntityId id() const { return cell_ ? cell_->id : EntityId{}; }
  friend bool operator==(const WeakEntity& a, const WeakEntity& b) { return a.id() == b.id(); }

  // A strong handle while the entity lives.
  std::optional<Entity<T>> upgrade() const {
    if (!cell_ || !detail::try_retain(*cell_)) return std::nullopt;
    return Entity<T>(cell_);
  }

  // Like `Entity::update`; fails with "entity released" once it is gone.
  template <class F>
  auto update(App& app, F&& f) const -> quro_core::Result<std::invoke_result_t<F, T&, Context<T>&>>;

 private:
  std::shared_ptr<detail::EntityCell> cell_;
};

}  // namespace toolkit
