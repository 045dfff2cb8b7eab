#include "kept_store.h"

#include <sqlite3.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include <fmt/format.h>

#include "kit/files.h"

namespace quro_test_service {
namespace {

// Raised when the rows change shape; a database of another format is
// refused rather than misread. 3: sign-ins hold digests of their tokens and
// salted hashes of their passwords, and class checkpoints are rows of their
// own. 4: a tenant's courses and lessons are a row each (kept_state.cpp);
// this service still reads the one row per tenant of format 3, and its
// next commit of the catalog writes the rows anew, so format 3 files are
// taken and moved on, while a service of format 3 refuses a file of 4
// instead of reading its tenants as empty.
constexpr int kFormat = 4;
constexpr int kOlderFormat = 3;

// One prepared statement, finalized on every path out. A statement that
// cannot be prepared is a failure of its own, with SQLite's reason.
class Statement {
 public:
  [[nodiscard]] static quro_core::Result<Statement> prepare(sqlite3* database, const char* text) {
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(database, text, -1, &statement, nullptr) != SQLITE_OK || statement == nullptr) {
      sqlite3_finalize(statement);
      return quro_core::fail(fmt::format("cannot prepare \"{}\": {}", text, sqlite3_errmsg(database)));
    }
    return Statement(statement);
  }
  Statement(Statement&& other) noexcept : statement_(std::exchange(other.statement_, nullptr)) {}
  Statement& operator=(Statement&&) = delete;
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  ~Statement() { sqlite3_finalize(statement_); }

  sqlite3_stmt* get() const { return statement_; }
  void text(int index, std::string_view value) {
    sqlite3_bind_text(statement_, index, value.data(), static_cast<int>(value.size()), SQLITE_TRANSIENT);
  }
  // Runs a statement that returns no rows; true when it did.
  bool run() {
    const int step = sqlite3_step(statement_);
    sqlite3_reset(statement_);
    sqlite3_clear_bindings(statement_);
    return step == SQLITE_DONE;
  }
  std::string column(int index) const {
    const auto* bytes = reinterpret_cast<const char*>(sqlite3_column_text(statement_, index));
    return bytes == nullptr ? std::string() : std::string(bytes, static_cast<std::size_t>(sqlite3_column_bytes(statement_, index)));
  }

 private:
  explicit Statement(sqlite3_stmt* statement) : statement_(statement) {}
  sqlite3_stmt* statement_ = nullptr;
};

std::string database_error(sqlite3* database, std::string_view what) {
  return fmt::format("{}: {}", what, sqlite3_errmsg(database));
}

bool execute(sqlite3* database, const char* text) {
  return sqlite3_exec(database, text, nullptr, nullptr, nullptr) == SQLITE_OK;
}

// The database file is made 0600 before SQLite opens it: it holds no
// secret in the clear, but all of a user's work; SQLite gives its journal
// files the same mode.
quro_core::Result<void> make_private_file(const std::filesystem::path& path) {
  quro_core::kit::UniqueFd fd(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, quro_core::kit::kPrivateFileMode));
  if (!fd.valid()) return quro_core::fail(quro_core::kit::system_reason(fmt::format("cannot open {}", path.string())));
  struct stat info{};
  if (::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode)) {
    return quro_core::fail(fmt::format("{} is not a regular file", path.string()));
  }
  if ((info.st_mode & 0777) != quro_core::kit::kPrivateFileMode && ::fchmod(fd.get(), quro_core::kit::kPrivateFileMode) != 0) {
    return quro_core::fail(quro_core::kit::system_reason(fmt::format("cannot make {} private", path.string())));
  }
  return quro_core::ok();
}

}  // namespace

quro_core::Result<std::unique_ptr<KeptStore>> KeptStore::open(const std::filesystem::path& path) {
  QURO_TRY_VOID(make_private_file(path));
  std::filesystem::path files = path;
  files += ".files";
  QURO_TRY_VOID(quro_core::kit::make_private_folder(files));
  sqlite3* database = nullptr;
  if (sqlite3_open_v2(path.c_str(), &database, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOFOLLOW, nullptr) != SQLITE_OK) {
    std::string reason = database_error(database, fmt::format("cannot open the state database {}", path.string()));
    sqlite3_close(database);
    return quro_core::fail(std::move(reason));
  }
  std::unique_ptr<KeptStore> store(new KeptStore(path, std::move(files), database));
  // A waiting writer is only ever this process's own next commit.
  sqlite3_busy_timeout(database, 5000);
  // The store reads its rows once, at the start, and then only writes: a
  // page cache of SQLite's default 2 MB filled with pages of rows already
  // written over (each save of a class's board writes its pages anew) and
  // grew the service by that much in a class's first hour. 64 KiB holds
  // the tree's inner pages that a write walks.
  if (!execute(database, "PRAGMA cache_size=-64") || !execute(database, "PRAGMA journal_mode=WAL") ||
      !execute(database, "PRAGMA synchronous=FULL") ||
      !execute(database,
               "CREATE TABLE IF NOT EXISTS meta(name TEXT PRIMARY KEY, value TEXT NOT NULL);"
               "CREATE TABLE IF NOT EXISTS kept(kind TEXT NOT NULL, key TEXT NOT NULL, value TEXT NOT NULL,"
               " PRIMARY KEY (kind, key)) WITHOUT ROWID;")) {
    return quro_core::fail(database_error(database, fmt::format("{} is not a state database", path.string())));
  }
  auto meta = Statement::prepare(database, "SELECT name, value FROM meta");
  if (!meta) return quro_core::fail(fmt::format("cannot read the state database: {}", meta.error()));
  while (sqlite3_step(meta->get()) == SQLITE_ROW) {
    const std::string name = meta->column(0);
    const std::string value = meta->column(1);
    if (name == "format") {
      if (value == std::to_string(kOlderFormat)) {
        store->upgrade_ = true;
      } else if (value != std::to_string(kFormat)) {
        return quro_core::fail(fmt::format("{} holds state of another format ({})", path.string(), value));
      }
      store->fresh_ = false;
    } else if (name == "port") {
      store->port_ = std::atoi(meta->column(1).c_str());
    }
  }
  return store;
}

KeptStore::~KeptStore() { sqlite3_close(database_); }

quro_core::Result<KeptSnapshot> KeptStore::read() {
  auto rows = Statement::prepare(database_, "SELECT kind, key, value FROM kept");
  if (!rows) return quro_core::fail(fmt::format("cannot read the state database: {}", rows.error()));
  KeptSnapshot kept;
  int step = SQLITE_ROW;
  while ((step = sqlite3_step(rows->get())) == SQLITE_ROW) kept[rows->column(0)][rows->column(1)] = rows->column(2);
  if (step != SQLITE_DONE) return quro_core::fail(database_error(database_, "cannot read the state database"));
  committed_.clear();
  for (const auto& [kind, values] : kept) {
    for (const auto& [key, value] : values) committed_[kind][key] = quro_core::kit::sha256(value);
  }
  return kept;
}

quro_core::Result<void> KeptStore::commit(const KeptSnapshot& now, int port) {
  // What changed, worked out before anything is written.
  struct Change {
    const std::string* kind;
    const std::string* key;
    const std::string* value;  // none: the row goes
  };
  std::vector<Change> changes;
  std::map<std::string, std::map<std::string, quro_core::kit::Sha256Digest>> next;
  for (const auto& [kind, rows] : now) {
    auto& hashes = next[kind];
    const auto before = committed_.find(kind);
    for (const auto& [key, value] : rows) {
      const quro_core::kit::Sha256Digest hash = quro_core::kit::sha256(value);
      hashes.emplace(key, hash);
      if (before != committed_.end()) {
        auto was = before->second.find(key);
        if (was != before->second.end() && was->second == hash) continue;
      }
      changes.push_back({&kind, &key, &value});
    }
    if (before == committed_.end()) continue;
    for (const auto& [key, hash] : before->second) {
      if (!rows.contains(key)) changes.push_back({&kind, &key, nullptr});
    }
  }
  const bool port_changed = fresh_ || upgrade_ || port != port_;
  if (changes.empty() && !port_changed) return quro_core::ok();

  if (!execute(database_, "BEGIN IMMEDIATE")) return quro_core::fail(database_error(database_, "cannot save the state"));
  bool written = true;
  {
    auto upsert = Statement::prepare(database_, "INSERT INTO kept(kind, key, value) VALUES(?1, ?2, ?3)"
                                                " ON CONFLICT(kind, key) DO UPDATE SET value = excluded.value");
    auto remove = Statement::prepare(database_, "DELETE FROM kept WHERE kind = ?1 AND key = ?2");
    auto meta = Statement::prepare(database_, "INSERT INTO meta(name, value) VALUES(?1, ?2)"
                                              " ON CONFLICT(name) DO UPDATE SET value = excluded.value");
    for (const auto* prepared : {&upsert, &remove, &meta}) {
      if (!*prepared) {
        std::string reason = fmt::format("cannot save the state: {}", prepared->error());
        execute(database_, "ROLLBACK");
        return quro_core::fail(std::move(reason));
      }
    }
    for (const Change& change : changes) {
      if (!written) break;
      Statement& statement = change.value != nullptr ? *upsert : *remove;
      statement.text(1, *change.kind);
      statement.text(2, *change.key);
      if (change.value != nullptr) statement.text(3, *change.value);
      written = statement.run();
    }
    if (written && port_changed) {
      meta->text(1, "format");
      meta->text(2, std::to_string(kFormat));
      written = meta->run();
      meta->text(1, "port");
      meta->text(2, std::to_string(port));
      written = written && meta->run();
    }
  }
  if (!written || !execute(database_, "COMMIT")) {
    std::string reason = database_error(database_, "cannot save the state");
    execute(database_, "ROLLBACK");
    return quro_core::fail(std::move(reason));
  }
  // A kind `now` does not name keeps its rows: its part was not asked this
  // time, or no part names it any more (an older service's rows are not
  // this one's to drop).
  for (auto& [kind, hashes] : next) committed_[kind] = std::move(hashes);
  fresh_ = false;
  upgrade_ = false;
  port_ = port;
  return quro_core::ok();
}

}  // namespace quro_test_service
