/*
 * Opens the engine's store on demand and gives the other engine calls their shared helpers: a date
 * check, an account check and typed access to the settings table. Work that needs the store passes
 * through EnsureOpen first; the settings helpers do not, so their caller must have opened it. The
 * factory builds engines and can open the store straight away.
 */
#include "component/engine.h"

#include <new>
#include <utility>

#include "component/engine_encoding.h"

namespace vardel::component {

using namespace engine_detail;

bool IsValidDateTime(const SysTime& t) {
  // The month is checked before DaysInMonth uses it. 29 February 2026 passes here and fails below,
  // as 29 > 28.
  if (t.year < 1601 || t.year > 30827 || t.month < 1 || t.month > 12 || t.day < 1) return false;
  if (t.day > DaysInMonth(t.year, t.month)) return false;
  return IsValidTimeOfDay(t);
}

Engine::Engine(std::string storePath, OpenMode mode, const EngineEnvironment& env)
    : path_(std::move(storePath)), mode_(mode), env_(env) {}

Engine::~Engine() = default;

HResult Engine::Open() { return EnsureOpen(); }

HResult Engine::EnsureOpen() {
  // Once open, the location check is not repeated; a refused location leaves the store closed, so
  // the next call checks again.
  if (store_.IsOpen()) return kSOk;
  if (!env_.clock) return kEUnexpected;
  if (env_.checkStoreLocation) {
    const HResult hr = env_.checkStoreLocation();
    if (Failed(hr)) return hr;
  }
  VARDEL_RETURN_IF_FAILED(store_.Open(path_, mode_));
  // Skipped for a read-only store because it rewrites records; its result does not affect opening.
  if (mode_ != OpenMode::kReadOnly) HashSealedPasswords();
  return kSOk;
}

HResult Engine::AccountExists(int32_t accountId) {
  if (accountId < 1) return kEInvalidArg;
  VARDEL_RETURN_IF_FAILED(EnsureOpen());
  Statement q;
  VARDEL_RETURN_IF_FAILED(store_.Prepare("SELECT 1 FROM accounts WHERE id = ?", &q));
  q.Bind(0, accountId);
  const HResult hr = q.Step();
  if (Failed(hr)) return hr;
  // Step succeeds with another code when no row matches, so an unknown id answers like one below
  // 1.
  return hr == kSOk ? kSOk : kEInvalidArg;
}

namespace {
// An integer or a BLOB setting (Statement::Bind picks the type).
template <typename Value>
HResult PutSetting(Store* store, const char* key, const Value& value) {
  Statement q;
  const HResult hr =
      store->Prepare("INSERT OR REPLACE INTO settings(key, value) VALUES(?, ?)", &q);
  if (Failed(hr)) return hr;
  q.BindText(0, key).Bind(1, value);
  return q.Run();
}
}  // namespace

HResult Engine::StoreSetting(const char* key, int64_t value) {
  return PutSetting(&store_, key, value);
}

HResult Engine::StoreSettingBlob(const char* key, const std::string& value) {
  return PutSetting(&store_, key, value);
}

// A missing key is a success with the fallback; on failure `value` stays untouched.
HResult Engine::ReadSetting(const char* key, int64_t fallback, int64_t* value) {
  Statement q;
  VARDEL_RETURN_IF_FAILED(store_.Prepare("SELECT value FROM settings WHERE key = ?", &q));
  q.BindText(0, key);
  const HResult hr = q.Step();
  if (Failed(hr)) return hr;
  *value = hr == kSOk ? q.Int(0) : fallback;
  return kSOk;
}

// A missing key and a stored empty BLOB both read as an empty string.
HResult Engine::ReadSettingBlob(const char* key, std::string* value) {
  Statement q;
  VARDEL_RETURN_IF_FAILED(store_.Prepare("SELECT value FROM settings WHERE key = ?", &q));
  q.BindText(0, key);
  const HResult hr = q.Step();
  if (Failed(hr)) return hr;
  *value = hr == kSOk ? q.Blob(0) : std::string();
  return kSOk;
}

HResult EngineFactory::Create(std::unique_ptr<policy::PolicyComponent>* component) {
  if (!component) return kEPointer;
  auto engine = std::unique_ptr<Engine>(new (std::nothrow) Engine(path_, mode_, env_));
  if (!engine) return kEOutOfMemory;
  // When opening is deferred, a store failure surfaces from the engine's first call needing it;
  // here it destroys the engine and leaves `component` unwritten.
  const HResult hr = openAtOnce_ ? engine->Open() : kSOk;
  if (Failed(hr)) return hr;
  *component = std::move(engine);
  return kSOk;
}

}  // namespace vardel::component
