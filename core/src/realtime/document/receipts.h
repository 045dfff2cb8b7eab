// Receipts of committed operations, kept in the room document so that a
// proposal that arrives again (a resend after its commit) gets the same
// answer instead of being applied twice.
//
// "receipts" maps operation ids to their replies; "receiptOrder" lists the
// ids oldest first and holds at most 2048. Both are part of the document, so
// every client that records the same receipts in the same order holds the
// same bytes.
#pragma once

#include <cstddef>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

namespace quro_core::realtime {

namespace document {
class Journal;
}

inline constexpr std::size_t kMaxReceipts = 2048;

// Records `reply` as the receipt of operation `id`: sets "receipts" → id (a
// present entry keeps its place), appends id to "receiptOrder", then drops
// the oldest ids while more than 2048 are listed, with their entries in
// "receipts". A dropped entry's place is taken by the last entry of
// "receipts", which keeps the member order the same on every client.
// "receiptOrder" that is not an array, and "receipts" that is not an
// object, start over empty. `document` must be an object.
void receipt(nlohmann::ordered_json& document, std::string_view id, const nlohmann::ordered_json& reply);
// What a caller knows that spares a search through 2,048 entries.
// `absent`: "receipts" does not hold `id` (the commit has just looked).
// `oldest_at`: where the search for the oldest entry starts, moved past the
// entry dropped. Entries dropped oldest first leave the newest in the
// oldest one's place, so the next oldest usually stands right after it.
// Neither changes what is written.
struct ReceiptHints {
  bool absent = false;
  std::size_t* oldest_at = nullptr;
};

// The same, written through `journal` so that it can be taken back.
void receipt(document::Journal& journal, nlohmann::ordered_json& document, std::string_view id,
             const nlohmann::ordered_json& reply, ReceiptHints hints = {});

}  // namespace quro_core::realtime
