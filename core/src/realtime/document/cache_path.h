// The name of a client's local recovery file of one room document.
#pragma once

#include <filesystem>
#include <string_view>

namespace quro_core::realtime {

// The recovery folder joined with the SHA-256, in 64 lower-case hex digits,
// of "base address:tenant:room:participant" followed by ".json": one file per
// service address, tenant, room and participant. Only names the path.
[[nodiscard]] std::filesystem::path cache_path(std::string_view base_address, std::string_view tenant,
                                               std::string_view room, std::string_view participant);

}  // namespace quro_core::realtime
