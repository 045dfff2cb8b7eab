// The upload of the diagnostics log to the classroom service. It lives on
// the service client's side so that recording events never needs the client.
#pragma once

#include <string_view>

#include "kit/result.h"

namespace quro_core::control {
class Client;
}

namespace quro_core::media_diagnostics {

// Sends the recent log files of `app::logs()` to POST
// "v1/tenants/{tenant}/diagnostics" as {"name", "device", "data" (gzip in
// standard Base64)}, in name order. Skipped: files that are empty, modified
// more than 7 days before the client's clock, already recorded in their
// marker for this service address with their present size, larger than
// 64 MiB, or unreadable. The first refused request ends the upload; each
// accepted one rewrites the file's marker line for this address. Blocks.
// Succeeds when every file that needed sending was accepted, also when none
// did (nothing at all is sent without a log folder); fails with the first
// refused request's message, or for a tenant that is no UUID.
[[nodiscard]] Result<void> upload(control::Client& client, std::string_view tenant, std::string_view device);

}  // namespace quro_core::media_diagnostics
