#include "component/store.h"

#include <sqlite3.h>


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
    " password BLOB,"  // sealed by the PasswordProtector; NULL = never set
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

// A statement that must answer a row: a failure (busy, say) as Step() answered it, no row as
// a damaged store.
HResult StepRow(Statement* statement) {
  const HResult hr = statement->Step();
  if (hr != kSOk) return Failed(hr) ? hr : kEStoreCorrupt;
  return kSOk;
}

}  // namespace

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

HResult Store::Open(const std::string& path, OpenMode mode, int busyTimeoutMs) {
  Close();
  int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_FULLMUTEX;
  if (mode == OpenMode::kCreateIfMissing) flags |= SQLITE_OPEN_CREATE;
  sqlite3* db = nullptr;
  int rc = sqlite3_open_v2(path.c_str(), &db, flags, nullptr);
  if (rc != SQLITE_OK) {
    if (db) sqlite3_close_v2(db);
    return FromSqlite(rc);
  }
  db_ = db;
  sqlite3_busy_timeout(db_, busyTimeoutMs);
  sqlite3_extended_result_codes(db_, 0);
  // Reading the header first: a file that is not a database fails here, before anything is
  // written to it.
  HResult hr = CheckOwnership();
  if (Succeeded(hr)) hr = Exec("PRAGMA journal_mode=WAL");
  // In WAL mode NORMAL keeps every committed transaction across a killed process; a power cut
  // may lose the last few, never the store.
  if (Succeeded(hr)) hr = Exec("PRAGMA synchronous=NORMAL");
  // The write-ahead log is truncated back to this size after checkpoints.
  if (Succeeded(hr)) hr = Exec("PRAGMA journal_size_limit=1048576");
  if (Succeeded(hr)) hr = Migrate();
  if (Failed(hr)) Close();
  return hr;
}

// Reads without writing: a file that is not a database, another program's database or a store
// from a newer build is refused before anything (even the journal mode) changes in it.
HResult Store::CheckOwnership() {
  Statement version;
  HResult hr = Prepare("PRAGMA user_version", &version);
  if (Failed(hr)) return hr;
  hr = StepRow(&version);
  if (Failed(hr)) return hr;
  const int64_t current = version.Int(0);
  version.Reset();
  if (current > kSchemaVersion) return kEStoreVersion;
  if (current != 0) return kSOk;
  Statement tables;
  hr = Prepare("SELECT count(*) FROM sqlite_master", &tables);
  if (Failed(hr)) return hr;
  hr = StepRow(&tables);
  if (Failed(hr)) return hr;
  return tables.Int(0) == 0 ? kSOk : kEStoreCorrupt;
}

HResult Store::Migrate() {
  Statement version;
  HResult hr = Prepare("PRAGMA user_version", &version);
  if (Failed(hr)) return hr;
  hr = StepRow(&version);
  if (Failed(hr)) return hr;
  const int64_t current = version.Int(0);
  version.Reset();
  if (current == kSchemaVersion) return kSOk;
  if (current > kSchemaVersion) return kEStoreVersion;

  Transaction tx(this);
  hr = tx.Begin();
  if (Failed(hr)) return hr;
  // Checked again under the write lock: another connection may have created it meanwhile.
  Statement again;
  hr = Prepare("PRAGMA user_version", &again);
  if (Failed(hr)) return hr;
  hr = StepRow(&again);
  if (Failed(hr)) return hr;
  const int64_t locked = again.Int(0);
  again.Reset();
  if (locked == kSchemaVersion) return kSOk;
  if (locked == 0) {
    Statement tables;
    hr = Prepare("SELECT count(*) FROM sqlite_master", &tables);
    if (Failed(hr)) return hr;
    hr = StepRow(&tables);
    if (Failed(hr)) return hr;
    // Tables without our version: some other database, which is not ours to change.
    if (tables.Int(0) != 0) return kEStoreCorrupt;
    tables.Reset();
    for (const char* sql : kSchemaV1) {
      hr = Exec(sql);
      if (Failed(hr)) return hr;
    }
    hr = Exec("INSERT INTO settings(key, value) VALUES('week_layout', 0), ('clock_status', 0),"
                " ('wall_high_water', 0)");
    if (Failed(hr)) return hr;
  }
  // Later versions add their steps here, each from the version before.
  hr = Exec("PRAGMA user_version=1");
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
  if (rc != SQLITE_OK) return FromSqlite(rc);
  cache_.emplace(sql, stmt);
  statement->stmt_ = stmt;
  return kSOk;
}

HResult Store::Begin() { return Exec("BEGIN IMMEDIATE"); }
HResult Store::Commit() { return Exec("COMMIT"); }
void Store::Rollback() {
  if (db_ && !sqlite3_get_autocommit(db_)) sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
}

int64_t Store::LastInsertId() const { return db_ ? sqlite3_last_insert_rowid(db_) : 0; }

int Store::Changes() const { return db_ ? sqlite3_changes(db_) : 0; }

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
