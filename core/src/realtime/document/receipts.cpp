#include "realtime/document/receipts.h"

#include <string>

#include <nlohmann/json.hpp>

#include "kit/json_access.h"
#include "realtime/document/journal.h"

namespace quro_core::realtime {

using nlohmann::ordered_json;

void receipt(ordered_json& document, std::string_view id, const ordered_json& reply) {
  // The writes are kept: nothing takes them back.
  document::Journal kept;
  receipt(kept, document, id, reply);
}

void receipt(document::Journal& journal, ordered_json& document, std::string_view id,
             const ordered_json& reply, ReceiptHints hints) {
  // Both members first, then the references: adding a member to the
  // document may move the others.
  (void)journal.array_member(document, "receiptOrder");
  ordered_json& receipts = journal.object_member(document, "receipts");
  ordered_json& order = document["receiptOrder"];
  if (hints.absent) {
    journal.add(receipts, std::string(id), reply);
  } else {
    journal.set(receipts, id, reply);
  }
  journal.push(order, std::string(id));
  while (order.size() > kMaxReceipts) {
    // A dropped entry's place goes to the last entry of "receipts".
    const std::string oldest = order.front().is_string() ? order.front().get<std::string>() : std::string();
    const bool named = order.front().is_string();
    journal.erase(order, 0);
    if (!named) continue;
    const std::size_t from = hints.oldest_at != nullptr ? *hints.oldest_at : 0;
    const auto at = journal.erase_moving_last(receipts, oldest, from);
    if (at && hints.oldest_at != nullptr) *hints.oldest_at = *at + 1;
  }
}

}  // namespace quro_core::realtime
