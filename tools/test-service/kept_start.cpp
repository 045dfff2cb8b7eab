#include "kept_start.h"

#include <exception>

#include <fmt/format.h>

#include "server.h"

namespace quro_test_service {

quro_core::Result<void> restore_kept(Service& service, KeptStore& store, const std::vector<KeptPart>& parts) {
  for (const KeptPart& part : parts) {
    if (part.files) QURO_TRY_VOID(part.files(store.files()));
  }
  if (store.fresh()) return quro_core::ok();
  KeptSnapshot kept;
  QURO_TRY(kept, store.read());
  // The rows are read as JSON of known shapes; a row of another shape
  // throws inside the readers and is reported here.
  try {
    for (const KeptPart& part : parts) part.restore(service, kept);
  } catch (const std::exception& error) {
    return quro_core::fail(fmt::format("{} holds state this service cannot read ({})", store.path().string(), error.what()));
  }
  return quro_core::ok();
}

}  // namespace quro_test_service
