#include "realtime/document/journal.h"

#include <utility>

#include "kit/overloaded.h"

namespace quro_core::realtime::document {

using nlohmann::ordered_json;

namespace {

// Rebuilds `members` without the member at `removed_at`, the last member
// moved into its place. The members of an ordered object have constant names
// and cannot be moved in place, so the values are moved into a new object.
void rebuild_moving_last(ordered_json::object_t& members, std::size_t removed_at) {
  const std::size_t last = members.size() - 1;
  ordered_json::object_t rebuilt;
  rebuilt.reserve(last);
  // ordered_map's own emplace searches for a duplicate each time; names are
  // unique already, so append through the underlying vector.
  auto& storage = static_cast<std::vector<ordered_json::object_t::value_type>&>(rebuilt);
  for (std::size_t i = 0; i < last; ++i) {
    auto& source = *(members.begin() + static_cast<std::ptrdiff_t>(i == removed_at ? last : i));
    storage.emplace_back(source.first, std::move(source.second));
  }
  members = std::move(rebuilt);
}

}  // namespace

void Journal::set(ordered_json& object, std::string_view key, ordered_json value) {
  auto& members = object.get_ref<Object&>();
  const auto found = members.find(key);
  if (found == members.end()) {
    entries_.push_back(MemberSet{&members, std::string(key), std::nullopt});
    members.emplace(std::string(key), std::move(value));
    tell(&members, JournalWatch::Change::Element, members.size() - 1);
    return;
  }
  entries_.push_back(MemberSet{&members, std::string(key), std::exchange(found->second, std::move(value))});
  tell(&members, JournalWatch::Change::Element, static_cast<std::size_t>(found - members.begin()));
}

ordered_json& Journal::array_member(ordered_json& object, std::string_view key) {
  auto& members = object.get_ref<Object&>();
  const auto found = members.find(key);
  if (found == members.end() || !found->second.is_array()) set(object, key, ordered_json::array());
  return members.find(key)->second;
}

ordered_json& Journal::object_member(ordered_json& object, std::string_view key) {
  auto& members = object.get_ref<Object&>();
  const auto found = members.find(key);
  if (found == members.end() || !found->second.is_object()) set(object, key, ordered_json::object());
  return members.find(key)->second;
}

void Journal::push(ordered_json& array, ordered_json value) {
  auto& elements = array.get_ref<Array&>();
  elements.push_back(std::move(value));
  entries_.push_back(ElementPush{&elements});
  tell(&elements, JournalWatch::Change::Element, elements.size() - 1);
}

void Journal::replace(ordered_json& array, std::size_t index, ordered_json value) {
  auto& elements = array.get_ref<Array&>();
  entries_.push_back(ElementReplace{&elements, index, std::exchange(elements.at(index), std::move(value))});
  tell(&elements, JournalWatch::Change::Element, index);
}

void Journal::erase(ordered_json& array, std::size_t index) {
  auto& elements = array.get_ref<Array&>();
  ordered_json old = std::move(elements.at(index));
  elements.erase(elements.begin() + static_cast<std::ptrdiff_t>(index));
  entries_.push_back(ElementErase{&elements, index, std::move(old)});
  tell(&elements, JournalWatch::Change::Shift, index);
}

void Journal::erase_moving_last(ordered_json& object, const std::string& key) {
  auto& members = object.get_ref<Object&>();
  const auto found = members.find(key);
  if (found == members.end()) return;
  const auto index = static_cast<std::size_t>(found - members.begin());
  ordered_json old = std::move(found->second);
  const std::size_t last = members.size() - 1;
  rebuild_moving_last(members, index);
  entries_.push_back(MemberEvict{&members, index, key, std::move(old)});
  tell(&members, JournalWatch::Change::Element, index);
  tell(&members, JournalWatch::Change::Element, last);
}

void Journal::undo_to(std::size_t mark) {
  while (entries_.size() > mark) {
    Entry& entry = entries_.back();
    std::visit(kit::Overloaded{
                   [this](MemberSet& set) {
                     const auto found = set.object->find(set.key);
                     const auto index = static_cast<std::size_t>(found - set.object->begin());
                     if (set.old) {
                       found->second = std::move(*set.old);
                     } else {
                       set.object->erase(set.key);
                     }
                     tell(set.object, JournalWatch::Change::Element, index);
                   },
                   [this](ElementPush& push) {
                     push.array->pop_back();
                     tell(push.array, JournalWatch::Change::Element, push.array->size());
                   },
                   [this](ElementReplace& replace) {
                     (*replace.array)[replace.index] = std::move(replace.old);
                     tell(replace.array, JournalWatch::Change::Element, replace.index);
                   },
                   [this](ElementErase& erase) {
                     erase.array->insert(erase.array->begin() + static_cast<std::ptrdiff_t>(erase.index),
                                         std::move(erase.old));
                     tell(erase.array, JournalWatch::Change::Shift, erase.index);
                   },
                   [this](MemberEvict& evict) {
                     tell(evict.object, JournalWatch::Change::Element, evict.index);
                     tell(evict.object, JournalWatch::Change::Element, evict.object->size());
                     // The member moved into the freed place goes back to the
                     // end, and the removed one back where it stood.
                     Object& members = *evict.object;
                     Object rebuilt;
                     rebuilt.reserve(members.size() + 1);
                     auto& storage = static_cast<std::vector<Object::value_type>&>(rebuilt);
                     const std::size_t count = members.size();
                     for (std::size_t i = 0; i < count; ++i) {
                       if (i == evict.index) {
                         storage.emplace_back(evict.key, std::move(evict.old));
                         continue;
                       }
                       auto& source = *(members.begin() + static_cast<std::ptrdiff_t>(i));
                       storage.emplace_back(source.first, std::move(source.second));
                     }
                     if (evict.index < count) {
                       auto& moved = *(members.begin() + static_cast<std::ptrdiff_t>(evict.index));
                       storage.emplace_back(moved.first, std::move(moved.second));
                     } else {
                       storage.emplace_back(evict.key, std::move(evict.old));
                     }
                     members = std::move(rebuilt);
                   },
               },
               entry);
    entries_.pop_back();
  }
}

}  // namespace quro_core::realtime::document
