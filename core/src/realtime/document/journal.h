// The undo journal of one change to the room document: the reducer and the
// commit path write through it, and it keeps what each write replaced, so
// that a refused or failed change is taken back exactly instead of working
// on a copy of the whole document. A change costs what it touches.
//
// Entries point at the containers they changed (the heap storage of a JSON
// object or array, which keeps its address while its value moves): values
// that a write replaces are moved into the journal, not copied, so the
// containers inside them stay where earlier entries point. Taking entries
// back newest first therefore finds every container in the state in which
// its entry left it. Objects keep their members' order: a set member keeps
// its place, a new member goes to the end and is removed on undo.
//
// Writes to a value that is not of the container kind they need throw
// nlohmann's type error, as the document's own operators would; the reducer
// turns that into a refusal and the journal takes everything back.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

namespace quro_core::realtime::document {

// Told of every write a journal makes or takes back, by the container it
// changed (the heap storage of a JSON object or array, compared by address
// only, never read), so that a cache of the document's text knows which
// parts to write again. `index` is the element or member position changed.
// An element or member added at the end is told as `Element` at its index
// (the container's new last position); `Inserted` and `Removed` move every
// element from `index` on, so that a watch can follow the positions.
class JournalWatch {
 public:
  enum class Change {
    Element,   // the element or member at `index` is changed, or new at the end
    Inserted,  // an element was inserted at `index`
    Removed,   // the element or member at `index` is gone; later ones moved up
  };
  virtual void touched(const void* container, Change change, std::size_t index) = 0;

 protected:
  ~JournalWatch() = default;
};

// The write points. The reducer and its operation families change the
// document only through these, each on the object or array that holds what
// changes (a record in a collection, the collection, or the document),
// never by writing through references into the document: an undo entry and
// a watch's notice come from these alone.
class Journal {
 public:
  Journal() = default;
  // A journal whose writes and undos `watch` hears of; it must outlive them.
  explicit Journal(JournalWatch* watch) : watch_(watch) {}
  Journal(const Journal&) = delete;
  Journal& operator=(const Journal&) = delete;

  // Sets member `key` of `object` to `value`.
  void set(nlohmann::ordered_json& object, std::string_view key, nlohmann::ordered_json value);
  // Member `key` of `object` as an array (an object), replaced by an empty
  // one when missing or of another type.
  nlohmann::ordered_json& array_member(nlohmann::ordered_json& object, std::string_view key);
  nlohmann::ordered_json& object_member(nlohmann::ordered_json& object, std::string_view key);
  // Appends `value` to `array`.
  void push(nlohmann::ordered_json& array, nlohmann::ordered_json value);
  // Replaces element `index` of `array`.
  void replace(nlohmann::ordered_json& array, std::size_t index, nlohmann::ordered_json value);
  // Removes element `index` of `array`.
  void erase(nlohmann::ordered_json& array, std::size_t index);
  // Adds member `key`, which `object` must not hold yet, at its end
  // without looking for it first.
  void add(nlohmann::ordered_json& object, std::string key, nlohmann::ordered_json value);
  // Removes member `key` of `object` and moves its last member into the
  // freed place (the receipts' eviction); nothing when there is none. The
  // search starts at position `from` and wraps around (the same member is
  // found wherever it starts). Where the member stood, or none.
  std::optional<std::size_t> erase_moving_last(nlohmann::ordered_json& object, const std::string& key,
                                               std::size_t from = 0);

  // How many entries there are: a point to take back to.
  [[nodiscard]] std::size_t mark() const { return entries_.size(); }
  // Takes back every write after `mark`, newest first.
  void undo_to(std::size_t mark);
  // Keeps every write: the change is final.
  void clear() { entries_.clear(); }

 private:
  using Object = nlohmann::ordered_json::object_t;
  using Array = nlohmann::ordered_json::array_t;

  struct MemberSet {
    Object* object;
    std::string key;
    std::optional<nlohmann::ordered_json> old;  // none: the member was new
  };
  struct ElementPush {
    Array* array;
  };
  struct ElementReplace {
    Array* array;
    std::size_t index;
    nlohmann::ordered_json old;
  };
  struct ElementErase {
    Array* array;
    std::size_t index;
    nlohmann::ordered_json old;
  };
  struct MemberEvict {
    Object* object;
    std::size_t index;  // where the removed member stood
    std::string key;
    nlohmann::ordered_json old;
  };
  using Entry = std::variant<MemberSet, ElementPush, ElementReplace, ElementErase, MemberEvict>;

  void tell(const void* container, JournalWatch::Change change, std::size_t index) {
    if (watch_ != nullptr) watch_->touched(container, change, index);
  }

  std::vector<Entry> entries_;
  JournalWatch* watch_ = nullptr;
};

}  // namespace quro_core::realtime::document
