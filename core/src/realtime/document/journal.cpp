#include "realtime/document/journal.h"

#include <algorithm>
#include <memory>
#include <utility>

#include "kit/overloaded.h"

namespace quro_core::realtime::document {

using nlohmann::ordered_json;

namespace {

// Makes the member at `position` of `members` anew as `key`: `value`. The
// names of an ordered object are constant in place, so the member is
// destroyed and constructed again there, as the object's own erase does;
// nothing else moves.
void remake_member(ordered_json::object_t& members, std::size_t position, std::string key, ordered_json value) {
  auto& member = *(members.begin() + static_cast<std::ptrdiff_t>(position));
  std::destroy_at(&member);
  std::construct_at(&member, std::move(key), std::move(value));
}

// Makes room in `members` for one more member. The members of an ordered
// object are pairs with a constant name, which its vector copies rather than
// moves when it grows: every container inside the members would be made
// anew, the journal's and the watch's pointers to the old ones left
// dangling (and a collection of thousands of strokes copied whole). The
// room is made here by moving the values, which keeps their containers
// where they are, and copying only the names.
void make_room(ordered_json::object_t& members) {
  auto& storage = static_cast<std::vector<ordered_json::object_t::value_type>&>(members);
  if (storage.size() < storage.capacity()) return;
  std::vector<ordered_json::object_t::value_type> grown;
  grown.reserve(std::max<std::size_t>(4, storage.size() * 2));
  for (auto& member : storage) grown.emplace_back(member.first, std::move(member.second));
  storage.swap(grown);
}

}  // namespace

void Journal::set(ordered_json& object, std::string_view key, ordered_json value) {
  auto& members = object.get_ref<Object&>();
  const auto found = members.find(key);
  if (found == members.end()) {
    entries_.push_back(MemberSet{&members, std::string(key), std::nullopt});
    make_room(members);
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
  tell(&elements, JournalWatch::Change::Removed, index);
}

void Journal::add(ordered_json& object, std::string key, ordered_json value) {
  auto& members = object.get_ref<Object&>();
  auto& storage = static_cast<std::vector<Object::value_type>&>(members);
  entries_.push_back(MemberSet{&members, key, std::nullopt});
  make_room(members);
  storage.emplace_back(std::move(key), std::move(value));
  tell(&members, JournalWatch::Change::Element, members.size() - 1);
}

std::optional<std::size_t> Journal::erase_moving_last(ordered_json& object, const std::string& key,
                                                      std::size_t from) {
  auto& members = object.get_ref<Object&>();
  const std::size_t count = members.size();
  if (from >= count) from = 0;
  auto found = members.end();
  for (std::size_t k = 0; k < count; ++k) {
    const std::size_t i = from + k < count ? from + k : from + k - count;
    const auto at = members.begin() + static_cast<std::ptrdiff_t>(i);
    if (at->first == key) {
      found = at;
      break;
    }
  }
  if (found == members.end()) return std::nullopt;
  const auto index = static_cast<std::size_t>(found - members.begin());
  const std::size_t last = members.size() - 1;
  MemberEvict entry{&members, index, found->first, std::move(found->second)};
  auto& storage = static_cast<std::vector<Object::value_type>&>(members);
  if (index != last) {
    // The last member takes the freed place; its name is copied, as names
    // are constant in place.
    auto& moved = storage.back();
    remake_member(members, index, moved.first, std::move(moved.second));
  }
  storage.pop_back();
  entries_.push_back(std::move(entry));
  if (index != last) tell(&members, JournalWatch::Change::Element, index);
  tell(&members, JournalWatch::Change::Removed, last);
  return index;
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
                       tell(set.object, JournalWatch::Change::Element, index);
                     } else {
                       // Taken back newest first: a new member is the last.
                       set.object->erase(set.key);
                       tell(set.object, JournalWatch::Change::Removed, index);
                     }
                   },
                   [this](ElementPush& push) {
                     push.array->pop_back();
                     tell(push.array, JournalWatch::Change::Removed, push.array->size());
                   },
                   [this](ElementReplace& replace) {
                     (*replace.array)[replace.index] = std::move(replace.old);
                     tell(replace.array, JournalWatch::Change::Element, replace.index);
                   },
                   [this](ElementErase& erase) {
                     erase.array->insert(erase.array->begin() + static_cast<std::ptrdiff_t>(erase.index),
                                         std::move(erase.old));
                     tell(erase.array, JournalWatch::Change::Inserted, erase.index);
                   },
                   [this](MemberEvict& evict) {
                     // The member moved into the freed place goes back to the
                     // end, and the removed one back where it stood.
                     Object& members = *evict.object;
                     auto& storage = static_cast<std::vector<Object::value_type>&>(members);
                     const std::size_t count = members.size();
                     if (evict.index < count) {
                       auto& moved = storage[evict.index];
                       std::string moved_key = moved.first;
                       ordered_json moved_value = std::move(moved.second);
                       storage.emplace_back(std::move(moved_key), std::move(moved_value));
                       tell(evict.object, JournalWatch::Change::Element, count);
                       remake_member(members, evict.index, std::move(evict.key), std::move(evict.old));
                       tell(evict.object, JournalWatch::Change::Element, evict.index);
                     } else {
                       storage.emplace_back(std::move(evict.key), std::move(evict.old));
                       tell(evict.object, JournalWatch::Change::Element, count);
                     }
                   },
               },
               entry);
    entries_.pop_back();
  }
}

}  // namespace quro_core::realtime::document
