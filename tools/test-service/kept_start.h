// The start of a service that keeps its state (--state FILE): the database
// is opened before the port is bound (it names the port to listen on
// again), and once the areas have added their parts, what it holds is put
// back over the seeded state.
#pragma once

#include <filesystem>
#include <memory>
#include <vector>

#include "kept.h"
#include "kept_store.h"
#include "kit/result.h"

namespace quro_test_service {

class Service;

// Hands each part its files folder, then, unless the database is fresh,
// replaces what every part holds with the kept rows: a database that holds
// state is the whole of it, the seed only fills a fresh one. A row that
// cannot be read fails the start and changes nothing on disk.
[[nodiscard]] quro_core::Result<void> restore_kept(Service& service, KeptStore& store,
                                                   const std::vector<KeptPart>& parts);

}  // namespace quro_test_service
