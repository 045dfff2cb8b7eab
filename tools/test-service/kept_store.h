// The database behind --state: one SQLite file that holds every kind of
// state the service keeps across restarts, as rows of compact JSON keyed by
// kind and id, with the files of uploads and recordings in a folder beside
// it ("FILE.files", mode 0700; each file 0600).
//
// The store knows nothing of what the rows mean: the service areas turn
// their records into rows and back (kept.h). A commit writes only the rows
// that changed since the last one, and removes the rows that went, in one
// transaction; SQLite's write-ahead log with full syncs makes a committed
// transaction survive a kill -9 and a power cut alike.
#pragma once

#include <cstddef>
#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include "kept.h"
#include "kit/crypto.h"
#include "kit/result.h"

struct sqlite3;

namespace quro_test_service {

class KeptStore {
 public:
  // Opens (or makes) the database at `path` and its files folder. A file
  // that is not a database of this service fails, and is left as it is.
  [[nodiscard]] static quro_core::Result<std::unique_ptr<KeptStore>> open(const std::filesystem::path& path);

  KeptStore(const KeptStore&) = delete;
  KeptStore& operator=(const KeptStore&) = delete;
  ~KeptStore();

  const std::filesystem::path& path() const { return path_; }
  const std::filesystem::path& files() const { return files_; }

  // Whether nothing has ever been committed: a fresh database, which the
  // seeded state fills on the first commit.
  bool fresh() const { return fresh_; }

  // Every row, by kind; what was read is what the next commit compares to.
  [[nodiscard]] quro_core::Result<KeptSnapshot> read();

  // The port the service listened on last; 0 when none was kept.
  int port() const { return port_; }

  // Makes the kinds `now` names hold exactly its rows, and keeps the port:
  // rows that differ from the last commit are written, rows that went are
  // removed, all in one transaction; kinds it does not name stay as they
  // are. On a failure nothing is written and the next commit tries again.
  [[nodiscard]] quro_core::Result<void> commit(const KeptSnapshot& now, int port);

 private:
  KeptStore(std::filesystem::path path, std::filesystem::path files, sqlite3* database)
      : path_(std::move(path)), files_(std::move(files)), database_(database) {}

  std::filesystem::path path_;
  std::filesystem::path files_;
  sqlite3* database_;
  bool fresh_ = true;
  int port_ = 0;
  // Whether the file holds rows of the format before this one, which this
  // one reads too: the next commit marks it as this format's.
  bool upgrade_ = false;
  // The SHA-256 of each committed row's value, by kind and key: enough to
  // see what changed without keeping a second copy of the state, and a
  // changed row is never taken for the old one (a weak hash's collision
  // would skip its write without a word).
  std::map<std::string, std::map<std::string, quro_core::kit::Sha256Digest>> committed_;
};

}  // namespace quro_test_service
