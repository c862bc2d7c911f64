#pragma once
// The SQLite store of the policy component: one connection, opened in WAL mode with a busy
// timeout so that both programs, their dialog threads and the service (each with a connection
// of its own) can use the file at once. Every change runs in one IMMEDIATE transaction. SQLite
// failures become HRESULTs; nothing here throws.
#include <cstdint>
#include <string>
#include <unordered_map>

#include "common/base/status.h"

struct sqlite3;
struct sqlite3_stmt;

namespace vardel::component {

// Failure codes of the store, as HRESULTs from Win32 error numbers.
constexpr HResult kEStoreMissing = static_cast<HResult>(0x80070003u);   // ERROR_PATH_NOT_FOUND
constexpr HResult kEStoreBusy = static_cast<HResult>(0x80070021u);      // ERROR_LOCK_VIOLATION
constexpr HResult kEStoreCorrupt = static_cast<HResult>(0x80070570u);   // ERROR_FILE_CORRUPT
constexpr HResult kEStoreFull = static_cast<HResult>(0x80070070u);      // ERROR_DISK_FULL
constexpr HResult kEStoreVersion = static_cast<HResult>(0x8007051Au);   // ERROR_REVISION_MISMATCH

// The schema this build writes; a store with a higher version is refused, a lower one upgraded.
constexpr int kSchemaVersion = 4;

enum class OpenMode {
  kCreateIfMissing,  // a missing file is created (its folder must exist)
  kExisting,         // a missing file is an error (kEStoreMissing)
  kReadOnly,         // kExisting, and nothing is ever written (no upgrade, no lock taken)
};

// Whether a path names a store file: not empty, not SQLite's ":memory:" or a "file:" URI.
bool IsStoreFilePath(const std::string& path);

// Looks at the write-ahead log beside a store before SQLite recovers it. SQLite's recovery
// keeps the frames up to the first one whose checksum fails and silently drops the rest, so a
// damaged frame followed by a commit frame of the same log generation means committed
// transactions would vanish: kEStoreCorrupt. A log torn at its end (an unfinished write) is normal: kSOk.
HResult CheckWriteAheadLog(const std::string& walPath);

// The check value kept with each day's usage row: a row whose minutes or key were changed by
// damage no longer matches it and is reported as damaged instead of being believed.
int64_t UsageSeal(int64_t accountId, int64_t day, int64_t minutes);

class Statement;

class Store {
 public:
  Store() = default;
  ~Store();
  Store(const Store&) = delete;
  Store& operator=(const Store&) = delete;

  // Opens (or creates) the store at a UTF-8 path and brings its schema up to date. A file that
  // is not a store (an empty file among them), or a damaged one, fails with kEStoreCorrupt and
  // is left as it is: only a missing file is ever made into a store, built aside and linked
  // into place complete.
  HResult Open(const std::string& path, OpenMode mode, int busyTimeoutMs = 5000);
  bool IsOpen() const { return db_ != nullptr; }
  void Close();

  // Runs SQL without results.
  HResult Exec(const char* sql);
  // A prepared statement, cached for the connection's life.
  HResult Prepare(const char* sql, Statement* statement);

  HResult Begin();   // BEGIN IMMEDIATE: takes the write lock up front, waits up to the timeout
  HResult BeginRead();  // BEGIN: the reads that follow see one state of the store
  HResult Commit();
  void Rollback();

  // An HRESULT for an SQLite result code.
  static HResult FromSqlite(int code);
  int64_t LastInsertId() const;
  // Rows changed by the last statement.
  int Changes() const;
  // Copies the write-ahead log into the file and empties it (as far as no reader still needs
  // it), so that page images it held are gone from the log.
  HResult Checkpoint();

 private:
  static HResult MakeStoreFile(const std::string& path, int busyTimeoutMs);
  HResult OpenConnection(const std::string& path, int flags, int busyTimeoutMs);
  HResult ReadVersion(int64_t* version);
  HResult CheckOwnership(bool readOnly);
  HResult CheckSchema(int64_t version);
  HResult Upgrade(int64_t version);
  HResult Migrate();
  sqlite3* db_ = nullptr;
  std::unordered_map<std::string, sqlite3_stmt*> cache_;  // by SQL text
};

// A cached statement, reset when this object goes away. Columns and parameters count from 0.
class Statement {
 public:
  Statement() = default;
  ~Statement();
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  Statement& Bind(int index, int64_t value);
  Statement& Bind(int index, const std::string& blob);  // as a BLOB
  Statement& BindNull(int index);
  Statement& BindText(int index, const char* text);
  // kSOk with a row, kSFalse when done, a failure otherwise.
  HResult Step();
  // Steps to the end (statements without results).
  HResult Run();
  int64_t Int(int column) const;
  std::string Blob(int column) const;
  bool IsNull(int column) const;
  // Gives the statement back (also done when this object goes away).
  void Reset();

 private:
  friend class Store;
  sqlite3_stmt* stmt_ = nullptr;
};

// Rolls back unless committed.
class Transaction {
 public:
  explicit Transaction(Store* store) : store_(store) {}
  ~Transaction() {
    if (active_) store_->Rollback();
  }
  HResult Begin() {
    const HResult hr = store_->Begin();
    active_ = Succeeded(hr);
    return hr;
  }
  HResult BeginRead() {
    const HResult hr = store_->BeginRead();
    active_ = Succeeded(hr);
    return hr;
  }
  HResult Commit() {
    const HResult hr = store_->Commit();
    if (Succeeded(hr)) active_ = false;
    return hr;
  }

 private:
  Store* store_;
  bool active_ = false;
};

}  // namespace vardel::component
