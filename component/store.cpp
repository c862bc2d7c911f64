#include "component/store.h"

#include <sqlite3.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <vector>


namespace vardel::component {

namespace {

// Version 1 of the schema. SYSTEMTIMEs are 16-byte little-endian BLOBs exactly as given, UTF-16
// texts BLOBs of their code units, so that every record comes back byte for byte.
const char* const kSchemaV1[] = {
    "CREATE TABLE settings(key TEXT PRIMARY KEY, value) WITHOUT ROWID",
    "CREATE TABLE accounts("
    " id INTEGER PRIMARY KEY AUTOINCREMENT,"
    " lock_mode INTEGER NOT NULL,"
    " computer_name BLOB NOT NULL,"
    " reserved_text1 BLOB NOT NULL,"
    " reserved_text2 BLOB NOT NULL,"
    " weekday_limit_on INTEGER NOT NULL, weekday_minutes INTEGER NOT NULL,"
    " weekend_limit_on INTEGER NOT NULL, weekend_minutes INTEGER NOT NULL,"
    " weekday_window_on INTEGER NOT NULL, weekday_window_start BLOB NOT NULL,"
    " weekday_window_end BLOB NOT NULL,"
    " weekend_window_on INTEGER NOT NULL, weekend_window_start BLOB NOT NULL,"
    " weekend_window_end BLOB NOT NULL,"
    " extra_minutes INTEGER NOT NULL, extra_granted_at BLOB NOT NULL,"
    " extra_runs_until BLOB NOT NULL,"
    " password BLOB,"  // sealed by the PasswordProtector before version 4; NULL from then on
    " hint BLOB)",
    "CREATE TABLE sessions("
    " id INTEGER PRIMARY KEY AUTOINCREMENT,"
    " account_id INTEGER NOT NULL,"
    " began_local BLOB NOT NULL,"
    " last_local BLOB NOT NULL,"
    " last_wall INTEGER NOT NULL,"  // seconds since the epoch when last recorded
    " last_day INTEGER NOT NULL,"   // local day number of last_local's date
    " minutes INTEGER NOT NULL DEFAULT 0,"  // the last value SetSessionMinutes reported
    " report_wall INTEGER NOT NULL,"         // seconds since the epoch of that report (or begin)
    " state INTEGER NOT NULL DEFAULT 0)",  // 0 open, 1 ended, 2 closed after a crash
    "CREATE INDEX sessions_by_account ON sessions(account_id, state)",
    "CREATE TABLE usage(account_id INTEGER NOT NULL, day INTEGER NOT NULL,"
    " minutes INTEGER NOT NULL, PRIMARY KEY(account_id, day)) WITHOUT ROWID",
};

// Version 2: the account's counting mark, whether a session has reported yet, and a seal on
// each day's usage (see UsageSeal).
const char* const kUpgradeToV2[] = {
    "ALTER TABLE accounts ADD COLUMN counted_wall INTEGER NOT NULL DEFAULT 0",
    "ALTER TABLE sessions ADD COLUMN reported INTEGER NOT NULL DEFAULT 1",
    "ALTER TABLE usage ADD COLUMN seal INTEGER NOT NULL DEFAULT 0",
};

// Version 3: with each day's usage, what a history of the days shows beside the minutes. The
// allowance that applied when the day's last minute was counted (on a day without one, when
// its last session began): allowance_on NULL when it is not known (days counted before this
// version), 0 for no limit, 1 for a limit of allowance_minutes. The extra minutes granted that
// day, and whether a clock change was recorded that day. A day with a session, a grant or a
// clock change and no minute counted has a row with 0 minutes.
const char* const kUpgradeToV3[] = {
    "ALTER TABLE usage ADD COLUMN allowance_on INTEGER",
    "ALTER TABLE usage ADD COLUMN allowance_minutes INTEGER",
    "ALTER TABLE usage ADD COLUMN extra_granted INTEGER NOT NULL DEFAULT 0",
    "ALTER TABLE usage ADD COLUMN clock_change INTEGER NOT NULL DEFAULT 0",
};

// Version 4: the password kept only as its one-way record (common/policy/password_hash.h): NULL
// for never set, empty for the empty password. The sealed copies of older versions are turned
// into it by the engine's first writer (Engine::HashSealedPasswords) and their bytes removed.
const char* const kUpgradeToV4[] = {
    "ALTER TABLE accounts ADD COLUMN password_hash BLOB",
};

// Every column each schema version has: a store that lacks one (a dropped table or column) is
// damaged, found when these are prepared.
const char* const kColumnsV1[] = {
    "SELECT key, value FROM settings",
    "SELECT id, lock_mode, computer_name, reserved_text1, reserved_text2, weekday_limit_on,"
    " weekday_minutes, weekend_limit_on, weekend_minutes, weekday_window_on,"
    " weekday_window_start, weekday_window_end, weekend_window_on, weekend_window_start,"
    " weekend_window_end, extra_minutes, extra_granted_at, extra_runs_until, password, hint"
    " FROM accounts",
    "SELECT id, account_id, began_local, last_local, last_wall, last_day, minutes, report_wall,"
    " state FROM sessions",
    "SELECT account_id, day, minutes FROM usage",
};
const char* const kColumnsV2[] = {
    "SELECT counted_wall FROM accounts",
    "SELECT reported FROM sessions",
    "SELECT seal FROM usage",
};
const char* const kColumnsV3[] = {
    "SELECT allowance_on, allowance_minutes, extra_granted, clock_change FROM usage",
};
const char* const kColumnsV4[] = {
    "SELECT password_hash FROM accounts",
};

// A statement that must answer a row: a failure (busy, say) as Step() answered it, no row as
// a damaged store.
HResult StepRow(Statement* statement) {
  const HResult hr = statement->Step();
  if (hr != kSOk) return Failed(hr) ? hr : kEStoreCorrupt;
  return kSOk;
}

std::filesystem::path FsPath(const std::string& utf8) { return std::filesystem::u8path(utf8); }

// ---- the write-ahead log's own checksums (the SQLite file format's WAL section)

uint32_t Be32(const unsigned char* p) {
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}

uint32_t Le32(const unsigned char* p) {
  return (uint32_t{p[3]} << 24) | (uint32_t{p[2]} << 16) | (uint32_t{p[1]} << 8) | p[0];
}

// Adds bytes (a multiple of 8) to the running checksum; bigEndian as the log's magic says.
void WalChecksum(bool bigEndian, const unsigned char* data, size_t size, uint32_t* s1,
                 uint32_t* s2) {
  for (size_t i = 0; i + 8 <= size; i += 8) {
    const uint32_t x0 = bigEndian ? Be32(data + i) : Le32(data + i);
    const uint32_t x1 = bigEndian ? Be32(data + i + 4) : Le32(data + i + 4);
    *s1 += x0 + *s2;
    *s2 += x1 + *s1;
  }
}

}  // namespace

bool IsStoreFilePath(const std::string& path) {
  if (path.empty() || path == ":memory:") return false;
  return path.compare(0, 5, "file:") != 0;
}

HResult CheckWriteAheadLog(const std::string& walPath) {
  std::ifstream file(FsPath(walPath), std::ios::binary | std::ios::ate);
  if (!file) return kSOk;  // no log: nothing to recover
  std::string bytes(static_cast<size_t>(std::max<std::streamoff>(0, file.tellg())), '\0');
  file.seekg(0);
  file.read(&bytes[0], static_cast<std::streamsize>(bytes.size()));
  bytes.resize(static_cast<size_t>(std::max<std::streamsize>(0, file.gcount())));
  if (bytes.size() < 32) return kSOk;  // never written past its start: SQLite starts it anew
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  const uint32_t magic = Be32(p);
  const uint32_t pageSize = Be32(p + 8);
  const bool pageSizeOk = pageSize >= 512 && pageSize <= 65536 && (pageSize & (pageSize - 1)) == 0;
  uint32_t s1 = 0, s2 = 0;
  const bool bigEndian = (magic & 1) != 0;
  WalChecksum(bigEndian, p, 24, &s1, &s2);
  if ((magic & ~1u) != 0x377f0682u || !pageSizeOk || s1 != Be32(p + 24) || s2 != Be32(p + 28)) {
    // A header that does not check out makes SQLite ignore every frame after it.
    return bytes.size() > 32 ? kEStoreCorrupt : kSOk;
  }
  const size_t frameSize = 24 + size_t{pageSize};
  const uint32_t salt1 = Be32(p + 16), salt2 = Be32(p + 20);
  bool broken = false;
  for (size_t at = 32; at + frameSize <= bytes.size(); at += frameSize) {
    const unsigned char* frame = p + at;
    const bool ours = Be32(frame + 8) == salt1 && Be32(frame + 12) == salt2;
    if (broken) {
      // A commit of this generation after a broken frame: a committed transaction would be
      // dropped. (Frames of a transaction that never committed may follow a frame it was
      // rewriting when it was killed: they were never acknowledged.)
      if (ours && Be32(frame + 4) != 0) return kEStoreCorrupt;
      continue;
    }
    WalChecksum(bigEndian, frame, 8, &s1, &s2);
    WalChecksum(bigEndian, frame + 24, pageSize, &s1, &s2);
    if (!ours || Be32(frame) == 0 || s1 != Be32(frame + 16) || s2 != Be32(frame + 20)) {
      broken = true;
    }
  }
  return kSOk;
}

int64_t UsageSeal(int64_t accountId, int64_t day, int64_t minutes) {
  // FNV-1a over the three values; a damage check, not a protection against editing.
  uint64_t h = 0xcbf29ce484222325ull;
  for (int64_t v : {accountId, day, minutes, int64_t{0x5641524445ll}}) {
    for (int i = 0; i < 8; ++i) {
      h ^= (static_cast<uint64_t>(v) >> (8 * i)) & 0xFF;
      h *= 0x100000001b3ull;
    }
  }
  return static_cast<int64_t>(h & 0x7FFFFFFFFFFFFFFFull);
}

Store::~Store() { Close(); }

void Store::Close() {
  for (auto& entry : cache_) sqlite3_finalize(entry.second);
  cache_.clear();
  if (db_) {
    sqlite3_close_v2(db_);
    db_ = nullptr;
  }
}

HResult Store::FromSqlite(int code) {
  switch (code & 0xFF) {
    case SQLITE_OK:
    case SQLITE_ROW:
    case SQLITE_DONE:
      return kSOk;
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
      return kEStoreBusy;
    case SQLITE_READONLY:
    case SQLITE_PERM:
    case SQLITE_AUTH:
      return kEAccessDenied;
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB:
    case SQLITE_FORMAT:
      return kEStoreCorrupt;
    case SQLITE_CANTOPEN:
      return kEStoreMissing;
    case SQLITE_FULL:
      return kEStoreFull;
    case SQLITE_NOMEM:
      return kEOutOfMemory;
    case SQLITE_RANGE:
    case SQLITE_MISMATCH:
    case SQLITE_TOOBIG:
      return kEInvalidArg;
    default:
      return kEFail;
  }
}

HResult Store::OpenConnection(const std::string& path, int flags, int busyTimeoutMs) {
  Close();
  sqlite3* db = nullptr;
  const int rc = sqlite3_open_v2(path.c_str(), &db, flags | SQLITE_OPEN_FULLMUTEX, nullptr);
  if (rc != SQLITE_OK) {
    if (db) sqlite3_close_v2(db);
    return FromSqlite(rc);
  }
  db_ = db;
  sqlite3_busy_timeout(db_, busyTimeoutMs);
  sqlite3_extended_result_codes(db_, 0);
  // The file is writable by the users whose usage it counts, and read by the service running
  // as LocalSystem: nothing in it (triggers, views, a hand-edited schema) is trusted to run
  // functions with side effects, and no SQL of ours can write the schema directly.
  sqlite3_db_config(db_, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
  sqlite3_db_config(db_, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, nullptr);
  // Deleted content (an old sealed password among it) is overwritten, not left in free space.
  return Exec("PRAGMA secure_delete=ON");
}

// Makes a new store at `path`: built under a name of its own and linked into place whole, so that
// no program ever sees a half-made store, and an existing file (even an empty one) is never
// taken over. A store made meanwhile by another program wins; this one is dropped.
HResult Store::MakeStoreFile(const std::string& path, int busyTimeoutMs) {
  std::random_device random;
  char suffix[32];
  std::snprintf(suffix, sizeof suffix, ".new-%08x%08x", random(), random());
  const std::string aside = path + suffix;
  HResult hr;
  {
    Store maker;
    hr = maker.OpenConnection(aside, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, busyTimeoutMs);
    if (Succeeded(hr)) hr = maker.Exec("PRAGMA journal_mode=WAL");
    Transaction tx(&maker);
    if (Succeeded(hr)) hr = tx.Begin();
    for (const char* sql : kSchemaV1) {
      if (Succeeded(hr)) hr = maker.Exec(sql);
    }
    if (Succeeded(hr)) {
      hr = maker.Exec("INSERT INTO settings(key, value) VALUES('week_layout', 0),"
                      " ('clock_status', 0), ('wall_high_water', 0)");
    }
    if (Succeeded(hr)) hr = maker.Upgrade(1);
    if (Succeeded(hr)) hr = tx.Commit();
  }  // closing the last connection folds the log into the file and deletes it
  std::error_code error;
  if (Succeeded(hr)) {
    std::filesystem::create_hard_link(FsPath(aside), FsPath(path), error);
    // A file there now (another program's store made meanwhile, or anything else) is opened
    // and judged like any existing file.
    std::error_code ignored;
    if (error && !std::filesystem::exists(FsPath(path), ignored)) {
      hr = error == std::errc::permission_denied ? kEAccessDenied : kEFail;
    }
  }
  for (const char* extra : {"", "-wal", "-shm", "-journal"}) {
    std::filesystem::remove(FsPath(aside + extra), error);
  }
  return hr;
}

HResult Store::Open(const std::string& path, OpenMode mode, int busyTimeoutMs) {
  Close();
  if (!IsStoreFilePath(path)) return kEInvalidArg;
  std::error_code error;
  if (mode == OpenMode::kCreateIfMissing && !std::filesystem::exists(FsPath(path), error)) {
    const HResult hr = MakeStoreFile(path, busyTimeoutMs);
    if (Failed(hr)) return hr;
  }
  // Before SQLite recovers the log (the first connection after an unclean stop does).
  HResult hr = CheckWriteAheadLog(path + "-wal");
  if (Failed(hr)) return hr;
  const bool readOnly = mode == OpenMode::kReadOnly;
  // A store in WAL mode is read through its log and the log's index, which SQLite creates
  // beside it when they are missing, and only a connection that may write removes them when it
  // closes as the last one. A reader that finds no log (no other connection has the store
  // open) therefore opens it for writing, so that it leaves nothing behind, and writes nothing
  // (query_only, no upgrade; the log it closes is empty). With a log there it opens read-only:
  // as the last connection it would otherwise fold another program's log into the file (or,
  // with a rollback journal beside a file that is not ours, roll that back into it).
  const bool noLog = !std::filesystem::exists(FsPath(path + "-wal"), error) &&
                     !std::filesystem::exists(FsPath(path + "-journal"), error);
  hr = OpenConnection(path, readOnly && !noLog ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE,
                      busyTimeoutMs);
  // Reading first: a file that is not a store fails here, before anything is written to it.
  if (Succeeded(hr)) hr = CheckOwnership(readOnly);
  if (Succeeded(hr) && readOnly) hr = Exec("PRAGMA query_only=1");
  if (Succeeded(hr) && !readOnly) {
    hr = Exec("PRAGMA journal_mode=WAL");
    // In WAL mode NORMAL keeps every committed transaction across a killed process; a power
    // cut may lose the last few, never the store.
    if (Succeeded(hr)) hr = Exec("PRAGMA synchronous=NORMAL");
    // The write-ahead log is truncated back to this size after checkpoints.
    if (Succeeded(hr)) hr = Exec("PRAGMA journal_size_limit=1048576");
    if (Succeeded(hr)) hr = Migrate();
  }
  if (Failed(hr)) Close();
  return hr;
}

HResult Store::ReadVersion(int64_t* version) {
  Statement q;
  HResult hr = Prepare("PRAGMA user_version", &q);
  if (Succeeded(hr)) hr = StepRow(&q);
  if (Succeeded(hr)) *version = q.Int(0);
  return hr;
}

// Reads without writing: a file that is not a store, another program's database or a store from
// a newer build is refused before anything (even the journal mode) changes in it.
HResult Store::CheckOwnership(bool readOnly) {
  int64_t version = 0;
  HResult hr = ReadVersion(&version);
  if (Failed(hr)) return hr;
  if (version > kSchemaVersion) return kEStoreVersion;
  if (version == 0 && !readOnly) {
    // Every store has a version from its making on. A file without one is not a store, unless
    // an older build is making it in place right now: that one holds the write lock.
    hr = Begin();
    if (Failed(hr)) return hr;
    hr = ReadVersion(&version);
    Rollback();
    if (Failed(hr)) return hr;
  }
  if (version < 1) return kEStoreCorrupt;
  // Another program's database is damaged whatever version it claims, an older one too: the
  // columns of the version it claims are checked before its version is judged.
  hr = CheckSchema(version);
  if (Failed(hr)) return hr;
  // A read-only connection cannot bring an older store up to date.
  if (readOnly && version != kSchemaVersion) return kEStoreVersion;
  // The whole file's structure, every page read once (a store is a few dozen KiB), with the
  // checks quick_check leaves out: the keys of each table in order (the usage and settings
  // tables are keyed b-trees: one flipped bit in a usage row's key put it out of order, and a
  // search by account then stopped early and missed days whose seals are intact) and the index
  // agreeing with its table. Measured at about 1.3 times quick_check's cost (component_bench).
  Statement check;
  hr = Prepare("PRAGMA integrity_check(1)", &check);
  if (Succeeded(hr)) hr = StepRow(&check);
  if (Failed(hr)) return hr;
  const std::string verdict = check.Blob(0);
  check.Reset();
  return verdict == "ok" ? kSOk : kEStoreCorrupt;
}

HResult Store::CheckSchema(int64_t version) {
  auto prepares = [this](const char* sql) {
    sqlite3_stmt* stmt = nullptr;
    const int rc = sqlite3_prepare_v2(db_, sql, -1, &stmt, nullptr);
    sqlite3_finalize(stmt);
    if ((rc & 0xFF) == SQLITE_ERROR) return kEStoreCorrupt;  // no such table or column
    return FromSqlite(rc);
  };
  for (const char* sql : kColumnsV1) {
    const HResult hr = prepares(sql);
    if (Failed(hr)) return hr;
  }
  if (version < 2) return kSOk;
  for (const char* sql : kColumnsV2) {
    const HResult hr = prepares(sql);
    if (Failed(hr)) return hr;
  }
  if (version < 3) return kSOk;
  for (const char* sql : kColumnsV3) {
    const HResult hr = prepares(sql);
    if (Failed(hr)) return hr;
  }
  if (version < 4) return kSOk;
  for (const char* sql : kColumnsV4) {
    const HResult hr = prepares(sql);
    if (Failed(hr)) return hr;
  }
  return kSOk;
}

// The steps from `version` to kSchemaVersion, inside the caller's transaction.
HResult Store::Upgrade(int64_t version) {
  HResult hr = kSOk;
  if (version < 2) {
    for (const char* sql : kUpgradeToV2) {
      hr = Exec(sql);
      if (Failed(hr)) return hr;
    }
    std::vector<std::array<int64_t, 3>> rows;
    Statement q;
    hr = Prepare("SELECT account_id, day, minutes FROM usage", &q);
    if (Failed(hr)) return hr;
    while ((hr = q.Step()) == kSOk) rows.push_back({q.Int(0), q.Int(1), q.Int(2)});
    if (Failed(hr)) return hr;
    q.Reset();
    for (const auto& row : rows) {
      Statement u;
      hr = Prepare("UPDATE usage SET seal = ? WHERE account_id = ? AND day = ?", &u);
      if (Failed(hr)) return hr;
      hr = u.Bind(0, UsageSeal(row[0], row[1], row[2])).Bind(1, row[0]).Bind(2, row[1]).Run();
      if (Failed(hr)) return hr;
    }
  }
  if (version < 3) {
    // The days counted before keep an allowance that is not known (NULL), no grant and no
    // clock change.
    for (const char* sql : kUpgradeToV3) {
      hr = Exec(sql);
      if (Failed(hr)) return hr;
    }
  }
  if (version < 4) {
    for (const char* sql : kUpgradeToV4) {
      hr = Exec(sql);
      if (Failed(hr)) return hr;
    }
  }
  // Later versions add their steps here, each from the version before.
  char sql[48];
  std::snprintf(sql, sizeof sql, "PRAGMA user_version=%d", kSchemaVersion);
  return Exec(sql);
}

HResult Store::Migrate() {
  int64_t version = 0;
  HResult hr = ReadVersion(&version);
  if (Failed(hr) || version == kSchemaVersion) return hr;
  Transaction tx(this);
  hr = tx.Begin();
  if (Failed(hr)) return hr;
  // Checked again under the write lock: another connection may have upgraded it meanwhile.
  hr = ReadVersion(&version);
  if (Failed(hr) || version == kSchemaVersion) return hr;
  if (version < 1 || version > kSchemaVersion) return kEStoreCorrupt;
  hr = Upgrade(version);
  if (Failed(hr)) return hr;
  return tx.Commit();
}

HResult Store::Exec(const char* sql) {
  if (!db_) return kEUnexpected;
  return FromSqlite(sqlite3_exec(db_, sql, nullptr, nullptr, nullptr));
}

HResult Store::Prepare(const char* sql, Statement* statement) {
  if (!db_) return kEUnexpected;
  statement->Reset();
  const auto cached = cache_.find(sql);
  if (cached != cache_.end()) {
    statement->stmt_ = cached->second;
    return kSOk;
  }
  sqlite3_stmt* stmt = nullptr;
  const int rc = sqlite3_prepare_v3(db_, sql, -1, SQLITE_PREPARE_PERSISTENT, &stmt, nullptr);
  // Our statements fail to prepare only on a schema that is not ours (a dropped table or
  // column): a damaged store.
  if ((rc & 0xFF) == SQLITE_ERROR) return kEStoreCorrupt;
  if (rc != SQLITE_OK) return FromSqlite(rc);
  cache_.emplace(sql, stmt);
  statement->stmt_ = stmt;
  return kSOk;
}

HResult Store::Begin() { return Exec("BEGIN IMMEDIATE"); }
HResult Store::BeginRead() { return Exec("BEGIN"); }
HResult Store::Commit() { return Exec("COMMIT"); }
void Store::Rollback() {
  if (db_ && !sqlite3_get_autocommit(db_)) sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
}

int64_t Store::LastInsertId() const { return db_ ? sqlite3_last_insert_rowid(db_) : 0; }

int Store::Changes() const { return db_ ? sqlite3_changes(db_) : 0; }

HResult Store::Checkpoint() { return Exec("PRAGMA wal_checkpoint(TRUNCATE)"); }

Statement::~Statement() { Reset(); }

void Statement::Reset() {
  if (stmt_) {
    sqlite3_reset(stmt_);
    sqlite3_clear_bindings(stmt_);
  }
  stmt_ = nullptr;
}

Statement& Statement::Bind(int index, int64_t value) {
  sqlite3_bind_int64(stmt_, index + 1, value);
  return *this;
}

Statement& Statement::Bind(int index, const std::string& blob) {
  sqlite3_bind_blob(stmt_, index + 1, blob.data(), static_cast<int>(blob.size()), SQLITE_TRANSIENT);
  return *this;
}

Statement& Statement::BindNull(int index) {
  sqlite3_bind_null(stmt_, index + 1);
  return *this;
}

HResult Statement::Step() {
  if (!stmt_) return kEUnexpected;
  const int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW) return kSOk;
  if (rc == SQLITE_DONE) return kSFalse;
  return Store::FromSqlite(rc);
}

HResult Statement::Run() {
  HResult hr;
  while ((hr = Step()) == kSOk) {
  }
  return hr == kSFalse ? kSOk : hr;
}

int64_t Statement::Int(int column) const { return sqlite3_column_int64(stmt_, column); }

std::string Statement::Blob(int column) const {
  const void* data = sqlite3_column_blob(stmt_, column);
  const int size = sqlite3_column_bytes(stmt_, column);
  return data ? std::string(static_cast<const char*>(data), static_cast<size_t>(size)) : std::string();
}

Statement& Statement::BindText(int index, const char* text) {
  sqlite3_bind_text(stmt_, index + 1, text, -1, SQLITE_STATIC);
  return *this;
}

bool Statement::IsNull(int column) const { return sqlite3_column_type(stmt_, column) == SQLITE_NULL; }

}  // namespace vardel::component
