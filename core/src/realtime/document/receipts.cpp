#include "realtime/document/receipts.h"

#include <string>

#include <nlohmann/json.hpp>

#include "realtime/document/json_access.h"

namespace quro_core::realtime {

using nlohmann::ordered_json;

namespace {

// Removes member `key` of `receipts` and moves its last member into the
// freed place. The members of an ordered object have constant names and
// cannot be moved in place, so the object is rebuilt around the values,
// which are moved, not copied.
void remove_moving_last(ordered_json& receipts, const std::string& key) {
  auto& members = receipts.get_ref<ordered_json::object_t&>();
  const auto found = members.find(key);
  if (found == members.end()) return;
  const auto removed_at = static_cast<std::size_t>(found - members.begin());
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

void receipt(ordered_json& document, std::string_view id, const ordered_json& reply) {
  // Both members first, then the references: adding a member to the
  // document may move the others.
  (void)json_access::array_member(document, "receiptOrder");
  ordered_json& receipts = json_access::object_member(document, "receipts");
  ordered_json& order = document["receiptOrder"];
  receipts[std::string(id)] = reply;
  order.push_back(std::string(id));
  while (order.size() > kMaxReceipts) {
    const ordered_json oldest = std::move(order.front());
    order.erase(order.begin());
    if (oldest.is_string()) remove_moving_last(receipts, oldest.get<std::string>());
  }
}

}  // namespace quro_core::realtime
