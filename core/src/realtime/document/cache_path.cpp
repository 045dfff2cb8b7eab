/*
 * Hashing the colon-joined values gives a file name of fixed length, free of characters from the
 * ids; changing order or separators would strand files already written.
 */
#include "realtime/document/cache_path.h"

#include <string>

#include "app.h"
#include "kit/crypto.h"

namespace quro_core::realtime {

std::filesystem::path cache_path(std::string_view base_address, std::string_view tenant,
                                 std::string_view room, std::string_view participant) {
  std::string joined;
  joined.append(base_address).append(":").append(tenant).append(":").append(room).append(":").append(
      participant);
  return app::recovery() / (kit::sha256_hex(joined) + ".json");
}

}  // namespace quro_core::realtime
