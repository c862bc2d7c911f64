#include "component/engine.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <new>
#include <optional>
#include <utility>
#include <vector>

namespace vardel::component {

namespace {

constexpr int32_t kSessionOpen = 0;
constexpr int32_t kSessionEnded = 1;
constexpr int32_t kSessionClosedAfterCrash = 2;
constexpr int32_t kMaxLimitMinutes = 1440;
constexpr int32_t kMaxSessionMinutes = 366 * 1440;
constexpr size_t kMaxNameUnits = 260;
// An open session with no call for this long belongs to a runtime that is gone: PrepareUsage
// closes it. A live runtime touches its session at least every minute (each tick's
// UpdateSession or SetSessionMinutes); a lock dialog keeps it waiting a few minutes at most.
constexpr int64_t kSessionIdleSeconds = 10 * 60;

void PutLe(std::string* out, uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out->push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

uint64_t GetLe(const std::string& in, size_t offset, int bytes) {
  uint64_t value = 0;
  for (int i = 0; i < bytes; ++i) {
    if (offset + i < in.size()) {
      value |= static_cast<uint64_t>(static_cast<uint8_t>(in[offset + i])) << (8 * i);
    }
  }
  return value;
}

std::string EncodeTime(const SysTime& t) {
  std::string out;
  for (uint16_t v : {t.year, t.month, t.dayOfWeek, t.day, t.hour, t.minute, t.second,
                     t.milliseconds}) {
    PutLe(&out, v, 2);
  }
  return out;
}

SysTime DecodeTime(const std::string& in) {
  SysTime t;
  uint16_t* fields[] = {&t.year, &t.month, &t.dayOfWeek, &t.day,
                        &t.hour, &t.minute, &t.second, &t.milliseconds};
  for (size_t i = 0; i < 8; ++i) *fields[i] = static_cast<uint16_t>(GetLe(in, 2 * i, 2));
  return t;
}

std::string EncodeText(const WString& text) {
  std::string out;
  out.reserve(text.size() * 2);
  for (char16_t unit : text) PutLe(&out, unit, 2);
  return out;
}

WString DecodeText(const std::string& in) {
  WString out;
  out.reserve(in.size() / 2);
  for (size_t i = 0; i + 1 < in.size(); i += 2) out.push_back(static_cast<char16_t>(GetLe(in, i, 2)));
  return out;
}

// Upper case for the letters computer names use: ASCII, Latin-1, Greek and Cyrillic.
char16_t FoldUnit(char16_t c) {
  if (c >= u'a' && c <= u'z') return static_cast<char16_t>(c - 32);
  if ((c >= 0xE0 && c <= 0xFE && c != 0xF7) || (c >= 0x3B1 && c <= 0x3C9 && c != 0x3C2) ||
      (c >= 0x430 && c <= 0x44F)) {
    return static_cast<char16_t>(c - 32);
  }
  if (c >= 0x450 && c <= 0x45F) return static_cast<char16_t>(c - 80);
  return c;
}

bool SameNameIgnoringCase(const WString& a, const WString& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (FoldUnit(a[i]) != FoldUnit(b[i])) return false;
  }
  return true;
}

bool IsZeroTime(const SysTime& t) { return t == SysTime{}; }

bool IsValidTimeOfDay(const SysTime& t) {
  return t.hour < 24 && t.minute < 60 && t.second < 60 && t.milliseconds < 1000;
}

bool IsValidExtra(const policy::ExtraTimeRecord& r) {
  if (r.extraMinutes < 0 || r.extraMinutes > kMaxLimitMinutes) return false;
  for (const SysTime* t : {&r.extraGrantedAt, &r.extraRunsUntil}) {
    if (!IsZeroTime(*t) && !IsValidDateTime(*t)) return false;
  }
  return true;
}

bool IsValidAccount(const policy::AccountRecord& r) {
  if (r.lockMode != policy::kLockShutdown && r.lockMode != policy::kLockInternetOff) return false;
  if (r.weekdayMinutes < 0 || r.weekdayMinutes > kMaxLimitMinutes || r.weekendMinutes < 0 ||
      r.weekendMinutes > kMaxLimitMinutes) {
    return false;
  }
  if (r.computerName.size() > kMaxNameUnits || r.reservedText1.size() > kMaxNameUnits ||
      r.reservedText2.size() > kMaxNameUnits) {
    return false;
  }
  for (const SysTime* t : {&r.weekdayNonUseStart, &r.weekdayNonUseEnd, &r.weekendNonUseStart,
                           &r.weekendNonUseEnd}) {
    if (!IsValidTimeOfDay(*t)) return false;
  }
  return IsValidExtra(r.extraTime);
}


// The 20 bytes of GetClockChange: the status (int32), the wall clock the monotonic clock
// expected and the wall clock found (int64 seconds since the epoch each), little-endian.
std::string EncodeClockChange(int32_t status, int64_t expected, int64_t actual) {
  std::string out;
  PutLe(&out, static_cast<uint32_t>(status), 4);
  PutLe(&out, static_cast<uint64_t>(expected), 8);
  PutLe(&out, static_cast<uint64_t>(actual), 8);
  return out;
}

// A wall-clock value read from the store, held between the epoch and about year 36812.
int64_t SaneWall(int64_t seconds) { return std::clamp<int64_t>(seconds, 0, int64_t{1} << 40); }

int64_t Today(Clock* clock) {
  const SysTime now = clock->LocalNow();
  return DayNumber(now.year, now.month, now.day);
}

// Whether a day of the week (0 = Sunday) is a weekday in a week layout: layout 1 Sunday (0) to
// Thursday (4), any other Monday (1) to Friday (5).
bool IsWeekdayIn(int64_t layout, int32_t dayOfWeek) {
  return layout == 1 ? dayOfWeek <= 4 : (dayOfWeek >= 1 && dayOfWeek <= 5);
}

}  // namespace

int64_t DayNumber(int year, int month, int day) {
  // Days from civil (proleptic Gregorian), 1970-01-01 = 0.
  year -= month <= 2;
  const int64_t era = (year >= 0 ? year : year - 399) / 400;
  const int64_t yoe = year - era * 400;
  const int64_t doy = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

SysTime DateOfDay(int64_t day) {
  // Civil from days (proleptic Gregorian), the inverse of DayNumber.
  const int64_t z = day + 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const int64_t doe = z - era * 146097;
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  const int64_t d = doy - (153 * mp + 2) / 5 + 1;
  const int64_t m = mp < 10 ? mp + 3 : mp - 9;
  SysTime date = MakeSysTime(static_cast<int>(yoe + era * 400 + (m <= 2)), static_cast<int>(m),
                             static_cast<int>(d));
  // 1970-01-01 was a Thursday.
  date.dayOfWeek = static_cast<uint16_t>(((day + 4) % 7 + 7) % 7);
  return date;
}

bool IsValidDateTime(const SysTime& t) {
  if (t.year < 1601 || t.year > 30827 || t.month < 1 || t.month > 12 || t.day < 1) return false;
  if (t.day > DaysInMonth(t.year, t.month)) return false;
  return IsValidTimeOfDay(t);
}

Engine::Engine(std::string storePath, OpenMode mode, const EngineEnvironment& env)
    : path_(std::move(storePath)), mode_(mode), env_(env) {}

Engine::~Engine() = default;

HResult Engine::Open() { return EnsureOpen(); }

HResult Engine::EnsureOpen() {
  if (store_.IsOpen()) return kSOk;
  if (!env_.clock) return kEUnexpected;
  if (env_.checkStoreLocation) {
    const HResult hr = env_.checkStoreLocation();
    if (Failed(hr)) return hr;
  }
  VARDEL_RETURN_IF_FAILED(store_.Open(path_, mode_));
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

HResult Engine::ReadSetting(const char* key, int64_t fallback, int64_t* value) {
  Statement q;
  VARDEL_RETURN_IF_FAILED(store_.Prepare("SELECT value FROM settings WHERE key = ?", &q));
  q.BindText(0, key);
  const HResult hr = q.Step();
  if (Failed(hr)) return hr;
  *value = hr == kSOk ? q.Int(0) : fallback;
  return kSOk;
}

HResult Engine::ReadSettingBlob(const char* key, std::string* value) {
  Statement q;
  VARDEL_RETURN_IF_FAILED(store_.Prepare("SELECT value FROM settings WHERE key = ?", &q));
  q.BindText(0, key);
  const HResult hr = q.Step();
  if (Failed(hr)) return hr;
  *value = hr == kSOk ? q.Blob(0) : std::string();
  return kSOk;
}

// ---- accounts

namespace {
const char kInsertAccount[] =
    "INSERT INTO accounts(lock_mode, computer_name, reserved_text1, reserved_text2,"
    " weekday_limit_on, weekday_minutes, weekend_limit_on, weekend_minutes,"
    " weekday_window_on, weekday_window_start, weekday_window_end,"
    " weekend_window_on, weekend_window_start, weekend_window_end,"
    " extra_minutes, extra_granted_at, extra_runs_until)"
    " VALUES(?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)";
// The extra-time tail is SetExtraTime's: UpdateAccount leaves it as stored, so that a settings
// save never undoes a grant made while the page was open.
const char kUpdateAccount[] =
    "UPDATE accounts SET lock_mode = ?, computer_name = ?, reserved_text1 = ?,"
    " reserved_text2 = ?, weekday_limit_on = ?, weekday_minutes = ?, weekend_limit_on = ?,"
    " weekend_minutes = ?, weekday_window_on = ?, weekday_window_start = ?,"
    " weekday_window_end = ?, weekend_window_on = ?, weekend_window_start = ?,"
    " weekend_window_end = ? WHERE id = ?";

void BindAccountFields(Statement& q, const policy::AccountRecord& r) {
  q.Bind(0, r.lockMode)
      .Bind(1, EncodeText(r.computerName))
      .Bind(2, EncodeText(r.reservedText1))
      .Bind(3, EncodeText(r.reservedText2))
      .Bind(4, r.weekdayLimitOn)
      .Bind(5, r.weekdayMinutes)
      .Bind(6, r.weekendLimitOn)
      .Bind(7, r.weekendMinutes)
      .Bind(8, r.weekdayNonUseOn)
      .Bind(9, EncodeTime(r.weekdayNonUseStart))
      .Bind(10, EncodeTime(r.weekdayNonUseEnd))
      .Bind(11, r.weekendNonUseOn)
      .Bind(12, EncodeTime(r.weekendNonUseStart))
      .Bind(13, EncodeTime(r.weekendNonUseEnd));
}
}  // namespace

HResult Engine::AddAccount(const policy::AccountRecord& record, int32_t* accountId) {
  if (!accountId || !IsValidAccount(record)) return kEInvalidArg;
  VARDEL_RETURN_IF_FAILED(EnsureOpen());
  Transaction tx(&store_);
  VARDEL_RETURN_IF_FAILED(tx.Begin());
  Statement q;
  VARDEL_RETURN_IF_FAILED(store_.Prepare(kInsertAccount, &q));
  BindAccountFields(q, record);
  q.Bind(14, record.extraTime.extraMinutes)
      .Bind(15, EncodeTime(record.extraTime.extraGrantedAt))
      .Bind(16, EncodeTime(record.extraTime.extraRunsUntil));
  VARDEL_RETURN_IF_FAILED(q.Run());
  const int64_t id = store_.LastInsertId();
  if (id < 1 || id > INT32_MAX) return kEFail;
  VARDEL_RETURN_IF_FAILED(tx.Commit());
  *accountId = static_cast<int32_t>(id);
  return kSOk;
}

HResult Engine::UpdateAccount(int32_t accountId, const policy::AccountRecord& record) {
  if (accountId < 1 || !IsValidAccount(record)) return kEInvalidArg;
  VARDEL_RETURN_IF_FAILED(EnsureOpen());
  Transaction tx(&store_);
  VARDEL_RETURN_IF_FAILED(tx.Begin());
  VARDEL_RETURN_IF_FAILED(AccountExists(accountId));
  Statement q;
  VARDEL_RETURN_IF_FAILED(store_.Prepare(kUpdateAccount, &q));
  BindAccountFields(q, record);
  q.Bind(14, accountId);
  VARDEL_RETURN_IF_FAILED(q.Run());
  return tx.Commit();
}

HResult Engine::FindAccount(const WString& computerName, int32_t* accountId) {
  if (!accountId) return kEInvalidArg;
  VARDEL_RETURN_IF_FAILED(EnsureOpen());
  int32_t found = 0;
  if (!computerName.empty()) {
    Statement q;
    VARDEL_RETURN_IF_FAILED(store_.Prepare("SELECT id, computer_name FROM accounts ORDER BY id", &q));
    HResult hr;
    while ((hr = q.Step()) == kSOk) {
      if (SameNameIgnoringCase(DecodeText(q.Blob(1)), computerName)) {
        found = static_cast<int32_t>(q.Int(0));
        break;
      }
    }
    if (Failed(hr)) return hr;
  }
  *accountId = found;
  return kSOk;
}

HResult Engine::GetAccount(int32_t accountId, policy::AccountRecord* record) {
  if (accountId < 1 || !record) return kEInvalidArg;
  VARDEL_RETURN_IF_FAILED(EnsureOpen());
  Statement q;
  VARDEL_RETURN_IF_FAILED(store_.Prepare(
      "SELECT lock_mode, computer_name, reserved_text1, reserved_text2,"
      " weekday_limit_on, weekday_minutes, weekend_limit_on, weekend_minutes,"
      " weekday_window_on, weekday_window_start, weekday_window_end,"
      " weekend_window_on, weekend_window_start, weekend_window_end,"
      " extra_minutes, extra_granted_at, extra_runs_until FROM accounts WHERE id = ?",
      &q));
  q.Bind(0, accountId);
  const HResult hr = q.Step();
  if (Failed(hr)) return hr;
  if (hr != kSOk) return kEInvalidArg;
  policy::AccountRecord r;
  r.accountId = accountId;
  r.lockMode = static_cast<int32_t>(q.Int(0));
  r.computerName = DecodeText(q.Blob(1));
  r.reservedText1 = DecodeText(q.Blob(2));
  r.reservedText2 = DecodeText(q.Blob(3));
  r.weekdayLimitOn = static_cast<VBool>(q.Int(4));
  r.weekdayMinutes = static_cast<int32_t>(q.Int(5));
  r.weekendLimitOn = static_cast<VBool>(q.Int(6));
  r.weekendMinutes = static_cast<int32_t>(q.Int(7));
  r.weekdayNonUseOn = static_cast<VBool>(q.Int(8));
  r.weekdayNonUseStart = DecodeTime(q.Blob(9));
  r.weekdayNonUseEnd = DecodeTime(q.Blob(10));
  r.weekendNonUseOn = static_cast<VBool>(q.Int(11));
  r.weekendNonUseStart = DecodeTime(q.Blob(12));
  r.weekendNonUseEnd = DecodeTime(q.Blob(13));
  r.extraTime.extraMinutes = static_cast<int32_t>(q.Int(14));
  r.extraTime.extraGrantedAt = DecodeTime(q.Blob(15));
  r.extraTime.extraRunsUntil = DecodeTime(q.Blob(16));
  *record = std::move(r);
  return kSOk;
}

// The password never leaves the component: the programs ask HasPassword and VerifyPassword.
HResult Engine::GetPassword(int32_t, NullableWString*) { return kEAccessDenied; }

HResult Engine::ReadPasswordState(int32_t accountId, PasswordState* state, WString* hash) {
  VARDEL_RETURN_IF_FAILED(AccountExists(accountId));
  Statement q;
  VARDEL_RETURN_IF_FAILED(
      store_.Prepare("SELECT password_hash, password FROM accounts WHERE id = ?", &q));
  q.Bind(0, accountId);
  VARDEL_RETURN_IF_FAILED(q.Step());
  if (!q.IsNull(0)) {
    const std::string text = q.Blob(0);
    *state = text.empty() ? PasswordState::kEmpty : PasswordState::kSet;
    *hash = FromUtf8(text);
    return kSOk;
  }
  if (q.IsNull(1)) {
    *state = PasswordState::kNeverSet;
    return kSOk;
  }
  // A sealed copy a reader found before a writer turned it into the hash (HashSealedPasswords).
  const std::string sealed = q.Blob(1);
  q.Reset();
  if (!env_.protector) return kEUnexpected;
  std::string plain;
  VARDEL_RETURN_IF_FAILED(env_.protector->Unprotect(sealed, &plain));
  WString text = DecodeText(plain);
  *state = text.empty() ? PasswordState::kEmpty : PasswordState::kSealed;
  *hash = std::move(text);
  return kSOk;
}

HResult Engine::HasPassword(int32_t accountId, bool* hasPassword) {
  if (!hasPassword) return kEInvalidArg;
  PasswordState state = PasswordState::kNeverSet;
  WString hash;
  VARDEL_RETURN_IF_FAILED(ReadPasswordState(accountId, &state, &hash));
  *hasPassword = state == PasswordState::kSet || state == PasswordState::kSealed;
  return kSOk;
}

HResult Engine::VerifyPassword(int32_t accountId, const WString& typed, bool* matches) {
  if (!matches) return kEInvalidArg;
  PasswordState state = PasswordState::kNeverSet;
  WString stored;
  VARDEL_RETURN_IF_FAILED(ReadPasswordState(accountId, &state, &stored));
  switch (state) {
    case PasswordState::kNeverSet:
      return kEFail;
    case PasswordState::kEmpty:
      *matches = typed.empty();
      return kSOk;
    case PasswordState::kSealed:
    {
      const std::string a = ToUtf8(stored), b = ToUtf8(typed);
      *matches = policy::SameBytesConstantTime(policy::Bytes(a.begin(), a.end()),
                                               policy::Bytes(b.begin(), b.end()));
    }
      return kSOk;
    case PasswordState::kSet:
      break;
  }
  if (!env_.deriveKey) return kEUnexpected;
  *matches = policy::PasswordHashMatches(stored, typed, env_.deriveKey);
  return kSOk;
}

// The empty password is kept as an empty record: it guards nothing, and HasPassword answers it
// without deriving a key.
HResult Engine::HashPassword(const WString& password, std::string* record) {
  if (password.size() > kMaxPasswordUnits) return kEInvalidArg;
  if (password.empty()) {
    record->clear();
    return kSOk;
  }
  if (!env_.deriveKey || !env_.randomBytes) return kEUnexpected;
  WString text;
  VARDEL_RETURN_IF_FAILED(policy::MakePasswordHash(password, env_.randomBytes, env_.deriveKey,
                                                   env_.passwordIterations, &text));
  *record = ToUtf8(text);
  return kSOk;
}

HResult Engine::SetPassword(int32_t accountId, const WString& password) {
  std::string hash;
  VARDEL_RETURN_IF_FAILED(HashPassword(password, &hash));
  VARDEL_RETURN_IF_FAILED(EnsureOpen());
  Transaction tx(&store_);
  VARDEL_RETURN_IF_FAILED(tx.Begin());
  VARDEL_RETURN_IF_FAILED(AccountExists(accountId));
  Statement q;
  VARDEL_RETURN_IF_FAILED(store_.Prepare(
      "UPDATE accounts SET password_hash = ?, password = NULL WHERE id = ?", &q));
  q.Bind(0, hash).Bind(1, accountId);
  VARDEL_RETURN_IF_FAILED(q.Run());
  return CommitPasswordChange(&tx);
}

// Stores before version 4 kept the password sealed (the PasswordProtector): the first writer
// turns each sealed copy into the one-way record and removes the sealed bytes from the file
// (secure_delete) and its log (the checkpoint). A copy that cannot be unsealed or hashed now
// stays for a later writer; readers check it as it is meanwhile (ReadPasswordState).
HResult Engine::HashSealedPasswords() {
  std::vector<std::pair<int64_t, std::string>> sealed;
  {
    Statement q;
    VARDEL_RETURN_IF_FAILED(store_.Prepare(
        "SELECT id, password FROM accounts WHERE password IS NOT NULL", &q));
    HResult hr;
    while ((hr = q.Step()) == kSOk) sealed.emplace_back(q.Int(0), q.Blob(1));
    if (Failed(hr)) return hr;
  }
  if (sealed.empty() || !env_.protector) return kSOk;
  std::vector<std::pair<int64_t, std::string>> hashed;
  for (const auto& [id, blob] : sealed) {
    std::string plain, hash;
    if (Failed(env_.protector->Unprotect(blob, &plain)) ||
        Failed(HashPassword(DecodeText(plain), &hash))) {
      continue;
    }
    hashed.emplace_back(id, std::move(hash));
  }
  if (hashed.empty()) return kSOk;
  Transaction tx(&store_);
  VARDEL_RETURN_IF_FAILED(tx.Begin());
  for (const auto& [id, hash] : hashed) {
    Statement q;
    VARDEL_RETURN_IF_FAILED(store_.Prepare(
        "UPDATE accounts SET password_hash = ?, password = NULL"
        " WHERE id = ? AND password IS NOT NULL",
        &q));
    VARDEL_RETURN_IF_FAILED(q.Bind(0, hash).Bind(1, id).Run());
  }
  return CommitPasswordChange(&tx);
}

// A password write leaves the page images holding the old sealed password in the write-ahead
// log until a checkpoint: the log is folded into the file and emptied at once (secure_delete
// has already cleared the old bytes in the file's pages). A reader still using an older
// snapshot keeps the log from being emptied; the next checkpoint does it then.
HResult Engine::CommitPasswordChange(Transaction* tx) {
  VARDEL_RETURN_IF_FAILED(tx->Commit());
  store_.Checkpoint();
  return kSOk;
}

HResult Engine::GetStoredClockStatus(int32_t* status) {
  if (!status) return kEInvalidArg;
  VARDEL_RETURN_IF_FAILED(EnsureOpen());
  int64_t stored = 0;
  VARDEL_RETURN_IF_FAILED(ReadSetting("clock_status", 0, &stored));
  *status = static_cast<int32_t>(stored);
  return kSOk;
}

HResult Engine::GetPasswordHint(int32_t accountId, NullableWString* hint) {
  if (!hint) return kEInvalidArg;
  VARDEL_RETURN_IF_FAILED(AccountExists(accountId));
  Statement q;
  VARDEL_RETURN_IF_FAILED(store_.Prepare("SELECT hint FROM accounts WHERE id = ?", &q));
  q.Bind(0, accountId);
  VARDEL_RETURN_IF_FAILED(q.Step());
  if (q.IsNull(0)) {
    *hint = std::nullopt;
  } else {
    *hint = DecodeText(q.Blob(0));
  }
  return kSOk;
}

HResult Engine::SetPasswordAndHint(int32_t accountId, const WString& password,
                                   const WString& hint) {
  if (hint.size() > kMaxHintUnits) return kEInvalidArg;
  std::string hash;
  VARDEL_RETURN_IF_FAILED(HashPassword(password, &hash));
  VARDEL_RETURN_IF_FAILED(EnsureOpen());
  Transaction tx(&store_);
  VARDEL_RETURN_IF_FAILED(tx.Begin());
  VARDEL_RETURN_IF_FAILED(AccountExists(accountId));
  Statement q;
  VARDEL_RETURN_IF_FAILED(
      store_.Prepare("UPDATE accounts SET password_hash = ?, password = NULL, hint = ? WHERE id = ?",
                     &q));
  q.Bind(0, hash).Bind(1, EncodeText(hint)).Bind(2, accountId);
  VARDEL_RETURN_IF_FAILED(q.Run());
  return CommitPasswordChange(&tx);
}

HResult Engine::ClearPassword(int32_t accountId) {
  VARDEL_RETURN_IF_FAILED(EnsureOpen());
  Transaction tx(&store_);
  VARDEL_RETURN_IF_FAILED(tx.Begin());
  VARDEL_RETURN_IF_FAILED(AccountExists(accountId));
  Statement q;
  VARDEL_RETURN_IF_FAILED(
      store_.Prepare("UPDATE accounts SET password_hash = NULL, password = NULL, hint = NULL"
                     " WHERE id = ?",
                     &q));
  q.Bind(0, accountId);
  VARDEL_RETURN_IF_FAILED(q.Run());
  return CommitPasswordChange(&tx);
}

HResult Engine::GetLockMode(int32_t accountId, int32_t* lockMode) {
  if (!lockMode) return kEInvalidArg;
  if (accountId < 1) return kEInvalidArg;
  VARDEL_RETURN_IF_FAILED(EnsureOpen());
  Statement q;
  VARDEL_RETURN_IF_FAILED(store_.Prepare("SELECT lock_mode FROM accounts WHERE id = ?", &q));
  q.Bind(0, accountId);
  const HResult hr = q.Step();
  if (Failed(hr)) return hr;
  if (hr != kSOk) return kEInvalidArg;
  *lockMode = static_cast<int32_t>(q.Int(0));
  return kSOk;
}

HResult Engine::GetExtraTime(int32_t accountId, policy::ExtraTimeRecord* record) {
  if (!record) return kEInvalidArg;
  policy::AccountRecord account;
  VARDEL_RETURN_IF_FAILED(GetAccount(accountId, &account));
  *record = account.extraTime;
  return kSOk;
}

HResult Engine::SetExtraTime(int32_t accountId, const policy::ExtraTimeRecord& record) {
  if (accountId < 1 || !IsValidExtra(record)) return kEInvalidArg;
  VARDEL_RETURN_IF_FAILED(EnsureOpen());
  Transaction tx(&store_);
  VARDEL_RETURN_IF_FAILED(tx.Begin());
  // The grant stored before: one with the same time granted is the same grant, rewritten (the
  // runtime starts a pending grant by storing its end, a rest-of-the-day grant with the minutes
  // left to midnight then); any other is a new one.
  Statement old;
  VARDEL_RETURN_IF_FAILED(store_.Prepare(
      "SELECT extra_minutes, extra_granted_at FROM accounts WHERE id = ?", &old));
  old.Bind(0, accountId);
  HResult hr = old.Step();
  if (Failed(hr)) return hr;
  if (hr != kSOk) return kEInvalidArg;
  const std::string grantedAt = EncodeTime(record.extraGrantedAt);
  const int64_t before = old.Blob(1) == grantedAt
                             ? std::clamp<int64_t>(old.Int(0), 0, kMaxLimitMinutes)
                             : 0;
  old.Reset();
  Statement q;
  VARDEL_RETURN_IF_FAILED(store_.Prepare(
      "UPDATE accounts SET extra_minutes = ?, extra_granted_at = ?, extra_runs_until = ?"
      " WHERE id = ?",
      &q));
  q.Bind(0, record.extraMinutes)
      .Bind(1, grantedAt)
      .Bind(2, EncodeTime(record.extraRunsUntil))
      .Bind(3, accountId);
  VARDEL_RETURN_IF_FAILED(q.Run());
  if ((record.extraMinutes != 0 || before != 0) && IsValidDateTime(record.extraGrantedAt)) {
    // The day it was granted on sums its grants, each with the minutes it was stored with last.
    // A sum below the rewritten grant's minutes never held them (the grant was stored before
    // the store kept sums): it takes the grant whole.
    const SysTime& at = record.extraGrantedAt;
    const int64_t day = DayNumber(at.year, at.month, at.day);
    Statement u;
    VARDEL_RETURN_IF_FAILED(store_.Prepare(
        "INSERT INTO usage(account_id, day, minutes, seal, extra_granted) VALUES(?, ?, 0, ?, ?)"
        " ON CONFLICT(account_id, day) DO UPDATE SET extra_granted = CASE"
        " WHEN extra_granted >= ? THEN extra_granted - ? + excluded.extra_granted"
        " ELSE excluded.extra_granted END",
        &u));
    u.Bind(0, accountId).Bind(1, day).Bind(2, UsageSeal(accountId, day, 0)).Bind(
        3, record.extraMinutes).Bind(4, before).Bind(5, before);
    VARDEL_RETURN_IF_FAILED(u.Run());
  }
  return tx.Commit();
}

HResult Engine::ListAccounts(std::vector<int32_t>* ids) {
  VARDEL_RETURN_IF_FAILED(EnsureOpen());
  Statement q;
  VARDEL_RETURN_IF_FAILED(store_.Prepare("SELECT id FROM accounts ORDER BY id", &q));
  std::vector<int32_t> out;
  HResult hr;
  while ((hr = q.Step()) == kSOk) out.push_back(static_cast<int32_t>(q.Int(0)));
  if (Failed(hr)) return hr;
  *ids = std::move(out);
  return kSOk;
}

// ---- calendar

HResult Engine::GetWeekLayout(int32_t* weekLayout) {
  if (!weekLayout) return kEInvalidArg;
  VARDEL_RETURN_IF_FAILED(EnsureOpen());
  int64_t value = 0;
  VARDEL_RETURN_IF_FAILED(ReadSetting("week_layout", 0, &value));
  *weekLayout = static_cast<int32_t>(value);
  return kSOk;
}

HResult Engine::SetWeekLayout(int32_t weekLayout) {
  if (weekLayout != 0 && weekLayout != 1) return kEInvalidArg;
  VARDEL_RETURN_IF_FAILED(EnsureOpen());
  Transaction tx(&store_);
  VARDEL_RETURN_IF_FAILED(tx.Begin());
  VARDEL_RETURN_IF_FAILED(StoreSetting("week_layout", weekLayout));
  return tx.Commit();
}

// Whether (day + 7 - shift) % 7 is a weekday (or, with weekday false, a weekend day).
HResult Engine::DayAnswer(int32_t day, int32_t shift, bool weekday, bool* answer) {
  if (!answer || day < 0 || day > 6) return kEInvalidArg;
  int32_t layout = 0;
  VARDEL_RETURN_IF_FAILED(GetWeekLayout(&layout));
  const bool isWeekday = IsWeekdayIn(layout, (day + 7 - shift) % 7);
  *answer = weekday ? isWeekday : !isWeekday;
  return kSOk;
}

HResult Engine::IsWeekday(int32_t day, bool* answer) { return DayAnswer(day, 0, true, answer); }
HResult Engine::FollowsWeekday(int32_t day, bool* answer) { return DayAnswer(day, 1, true, answer); }
HResult Engine::FollowsWeekend(int32_t day, bool* answer) {
  return DayAnswer(day, 1, false, answer);
}

// ---- usage

namespace {
const char kRaiseHighWater[] =
    "UPDATE settings SET value = max(value, ?) WHERE key = 'wall_high_water'";
}

HResult Engine::BeginSession(int32_t accountId, const SysTime& now, int32_t* sessionId) {
  if (!sessionId || !IsValidDateTime(now)) return kEInvalidArg;
  VARDEL_RETURN_IF_FAILED(EnsureOpen());
  Transaction tx(&store_);
  VARDEL_RETURN_IF_FAILED(tx.Begin());
  VARDEL_RETURN_IF_FAILED(AccountExists(accountId));
  const int64_t wall = env_.clock->Now();
  // The clock is checked against what the store remembers (the last recorded time, the zone),
  // which catches a clock put back or a zone moved while no program ran.
  int32_t clockStatus = 0;
  VARDEL_RETURN_IF_FAILED(ReconcileClockStatus(true, 0, &clockStatus));
  Statement q;
  VARDEL_RETURN_IF_FAILED(store_.Prepare(
      "INSERT INTO sessions(account_id, began_local, last_local, last_wall, last_day,"
      " report_wall, state, reported) VALUES(?, ?, ?, ?, ?, ?, ?, 0)",
      &q));
  const std::string local = EncodeTime(now);
  q.Bind(0, accountId).Bind(1, local).Bind(2, local).Bind(3, wall).Bind(
      4, DayNumber(now.year, now.month, now.day)).Bind(5, wall).Bind(6, kSessionOpen);
  VARDEL_RETURN_IF_FAILED(q.Run());
  const int64_t id = store_.LastInsertId();
  if (id < 1 || id > INT32_MAX) return kEFail;
  // The runtime counts minutes only on a day it restricts (a limit or a non-use window): a day
  // on which no minute was counted keeps the allowance in force when its last session began.
  const int64_t today = Today(env_.clock);
  std::optional<int64_t> allowance;
  VARDEL_RETURN_IF_FAILED(AllowanceNow(accountId, today, &allowance));
  Statement day;
  VARDEL_RETURN_IF_FAILED(store_.Prepare(
      "INSERT INTO usage(account_id, day, minutes, seal, allowance_on, allowance_minutes)"
      " VALUES(?, ?, 0, ?, ?, ?) ON CONFLICT(account_id, day) DO UPDATE SET"
      " allowance_on = excluded.allowance_on, allowance_minutes = excluded.allowance_minutes"
      " WHERE minutes = 0",
      &day));
  day.Bind(0, accountId).Bind(1, today).Bind(2, UsageSeal(accountId, today, 0)).Bind(
      3, allowance ? 1 : 0);
  if (allowance) {
    day.Bind(4, *allowance);
  } else {
    day.BindNull(4);
  }
  VARDEL_RETURN_IF_FAILED(day.Run());
  Statement raise;
  VARDEL_RETURN_IF_FAILED(store_.Prepare(kRaiseHighWater, &raise));
  raise.Bind(0, wall);
  VARDEL_RETURN_IF_FAILED(raise.Run());
  VARDEL_RETURN_IF_FAILED(tx.Commit());
  clockStatus_ = clockStatus;
  *sessionId = static_cast<int32_t>(id);
  return kSOk;
}

HResult Engine::AllowanceNow(int64_t accountId, int64_t day, std::optional<int64_t>* minutes) {
  int64_t layout = 0;
  VARDEL_RETURN_IF_FAILED(ReadSetting("week_layout", 0, &layout));
  const bool weekday = IsWeekdayIn(layout, DateOfDay(day).dayOfWeek);
  Statement q;
  VARDEL_RETURN_IF_FAILED(store_.Prepare(
      weekday ? "SELECT weekday_limit_on, weekday_minutes FROM accounts WHERE id = ?"
              : "SELECT weekend_limit_on, weekend_minutes FROM accounts WHERE id = ?",
      &q));
  q.Bind(0, accountId);
  const HResult hr = q.Step();
  if (Failed(hr)) return hr;
  if (hr != kSOk) return kEInvalidArg;
  // Only VARIANT_BOOL true is on, as the runtime reads the flag.
  if (q.Int(0) == kVTrue) {
    *minutes = std::clamp<int64_t>(q.Int(1), 0, kMaxLimitMinutes);
  } else {
    *minutes = std::nullopt;
  }
  return kSOk;
}

HResult Engine::ReadUsage(int64_t accountId, int64_t day, int64_t* minutes) {
  Statement q;
  VARDEL_RETURN_IF_FAILED(
      store_.Prepare("SELECT minutes, seal FROM usage WHERE account_id = ? AND day = ?", &q));
  q.Bind(0, accountId).Bind(1, day);
  const HResult hr = q.Step();
  if (Failed(hr)) return hr;
  *minutes = 0;
  if (hr != kSOk) return kSOk;
  if (q.Int(1) != UsageSeal(accountId, day, q.Int(0))) return kEStoreCorrupt;
  *minutes = q.Int(0);
  return kSOk;
}

HResult Engine::SetSessionMinutes(int32_t sessionId, int32_t minutes) {
  if (sessionId < 1 || minutes < 0 || minutes > kMaxSessionMinutes) return kEInvalidArg;
  VARDEL_RETURN_IF_FAILED(EnsureOpen());
  Transaction tx(&store_);
  VARDEL_RETURN_IF_FAILED(tx.Begin());
  // Read once the lock is held: the wait for it may be longer than a minute, and another
  // session's report may move the account's mark meanwhile; a clock read before the wait would
  // find that mark ahead of it, ignore it and count the same minutes again.
  const int64_t wall = env_.clock->Now();
  Statement s;
  VARDEL_RETURN_IF_FAILED(store_.Prepare(
      "SELECT s.account_id, s.minutes, s.report_wall, s.reported, a.counted_wall"
      " FROM sessions s JOIN accounts a ON a.id = s.account_id WHERE s.id = ?",
      &s));
  s.Bind(0, sessionId);
  HResult hr = s.Step();
  if (Failed(hr)) return hr;
  if (hr != kSOk) return kEInvalidArg;
  // Stored numbers are held to sane ranges: the file is user-writable.
  const int64_t accountId = s.Int(0);
  const int64_t delta =
      static_cast<int64_t>(minutes) - std::clamp<int64_t>(s.Int(1), 0, kMaxSessionMinutes);
  const int64_t reportWall = SaneWall(s.Int(2));
  const bool firstReport = s.Int(3) == 0;
  const int64_t mark = SaneWall(s.Int(4));
  s.Reset();
  // The runtime reports a running count (its own, never reset, and after a clock change the
  // day's total), so a report counts the rise since the session's previous report. A smaller
  // report is a new starting point and takes nothing back. The rise is capped by the time that
  // has passed: since the session's previous report, and since the account's mark, the time up
  // to which minutes of any of its sessions have been counted (two runtimes on one account, with
  // fast user switching, share one clock). A mark ahead of the clock was set before the clock
  // went back and no longer measures anything.
  const int64_t accountMark = mark > wall + 60 ? 0 : mark;
  const int64_t from = std::max(reportWall, accountMark);
  // A clock set back inside the session allows one minute per report.
  const int64_t ownSeconds = wall < reportWall ? 60 : wall - std::min(from, wall);
  int64_t carriedSeconds = 0;
  std::vector<std::pair<int64_t, int64_t>> carriedFrom;  // session id, end of its run
  if (firstReport && delta > 0) {
    // A session's first report may carry minutes its runtime counted in the account's earlier
    // sessions and never reported (extra minutes charged to the allowance after an accepted
    // clock change; the runtime may begin more than one session while it resyncs): at most the
    // time those sessions ran after their last report and after the mark, measured on their own
    // clock.
    Statement p;
    VARDEL_RETURN_IF_FAILED(store_.Prepare(
        "SELECT id, report_wall, max(last_wall, report_wall) FROM sessions"
        " WHERE account_id = ? AND id < ? ORDER BY id DESC LIMIT 8",
        &p));
    p.Bind(0, accountId).Bind(1, sessionId);
    while ((hr = p.Step()) == kSOk) {
      const int64_t end = SaneWall(p.Int(2));
      const int64_t ran = end - std::max(SaneWall(p.Int(1)), mark);
      if (ran <= 0) continue;
      carriedSeconds += ran;
      carriedFrom.emplace_back(p.Int(0), end);
    }
    if (Failed(hr)) return hr;
  }
  const int64_t allowed = (ownSeconds + carriedSeconds + 59) / 60;
  const int64_t counted = delta <= 0 ? 0 : std::min(delta, allowed);
  if (counted > 0) {
    // Minutes belong to the local day on which they are reported.
    const int64_t today = Today(env_.clock);
    int64_t used = 0;
    VARDEL_RETURN_IF_FAILED(ReadUsage(accountId, today, &used));
    // With them the allowance in force now: the day's last counted minute leaves the one that
    // applied then.
    std::optional<int64_t> allowance;
    VARDEL_RETURN_IF_FAILED(AllowanceNow(accountId, today, &allowance));
    Statement u;
    VARDEL_RETURN_IF_FAILED(store_.Prepare(
        "INSERT INTO usage(account_id, day, minutes, seal, allowance_on, allowance_minutes)"
        " VALUES(?, ?, ?, ?, ?, ?) ON CONFLICT(account_id, day) DO UPDATE SET"
        " minutes = excluded.minutes, seal = excluded.seal,"
        " allowance_on = excluded.allowance_on, allowance_minutes = excluded.allowance_minutes",
        &u));
    u.Bind(0, accountId).Bind(1, today).Bind(2, used + counted).Bind(
        3, UsageSeal(accountId, today, used + counted)).Bind(4, allowance ? 1 : 0);
    if (allowance) {
      u.Bind(5, *allowance);
    } else {
      u.BindNull(5);
    }
    VARDEL_RETURN_IF_FAILED(u.Run());
    // The mark moves over the minutes counted, carried ones first.
    const int64_t ownUsed = std::max<int64_t>(0, counted * 60 - carriedSeconds);
    Statement a;
    VARDEL_RETURN_IF_FAILED(store_.Prepare("UPDATE accounts SET counted_wall = ? WHERE id = ?", &a));
    a.Bind(0, wall < reportWall ? wall : from + ownUsed).Bind(1, accountId);
    VARDEL_RETURN_IF_FAILED(a.Run());
    // What the earlier sessions ran is counted now: it cannot be carried twice.
    for (const auto& [id, end] : carriedFrom) {
      Statement c;
      VARDEL_RETURN_IF_FAILED(
          store_.Prepare("UPDATE sessions SET report_wall = ? WHERE id = ?", &c));
      c.Bind(0, end).Bind(1, id);
      VARDEL_RETURN_IF_FAILED(c.Run());
    }
  }
  Statement m;
  VARDEL_RETURN_IF_FAILED(store_.Prepare(
      "UPDATE sessions SET minutes = ?, report_wall = ?, reported = 1 WHERE id = ?", &m));
  m.Bind(0, minutes).Bind(1, wall).Bind(2, sessionId);
  VARDEL_RETURN_IF_FAILED(m.Run());
  Statement raise;
  VARDEL_RETURN_IF_FAILED(store_.Prepare(kRaiseHighWater, &raise));
  raise.Bind(0, wall);
  VARDEL_RETURN_IF_FAILED(raise.Run());
  return tx.Commit();
}

HResult Engine::PrepareUsage(int32_t accountId, int32_t days) {
  if (days < 1 || days > kMaxHistoryDays) return kEInvalidArg;
  VARDEL_RETURN_IF_FAILED(EnsureOpen());
  Transaction tx(&store_);
  VARDEL_RETURN_IF_FAILED(tx.Begin());
  VARDEL_RETURN_IF_FAILED(AccountExists(accountId));
  // Sessions still open and idle belong to a runtime that ended without EndSession: close them.
  // A session touched lately is another runtime's on this account (another user logged on with
  // fast user switching) and stays open.
  const int64_t wall = env_.clock->Now();
  Statement close;
  VARDEL_RETURN_IF_FAILED(store_.Prepare(
      "UPDATE sessions SET state = ? WHERE account_id = ? AND state = ?"
      " AND max(last_wall, report_wall) < ?",
      &close));
  close.Bind(0, kSessionClosedAfterCrash).Bind(1, accountId).Bind(2, kSessionOpen).Bind(
      3, wall - kSessionIdleSeconds);
  VARDEL_RETURN_IF_FAILED(close.Run());
  // Keep today and the `days` days before it.
  const int64_t oldest = Today(env_.clock) - days;
  Statement dropUsage;
  VARDEL_RETURN_IF_FAILED(
      store_.Prepare("DELETE FROM usage WHERE account_id = ? AND day < ?", &dropUsage));
  dropUsage.Bind(0, accountId).Bind(1, oldest);
  VARDEL_RETURN_IF_FAILED(dropUsage.Run());
  Statement dropSessions;
  VARDEL_RETURN_IF_FAILED(store_.Prepare(
      "DELETE FROM sessions WHERE account_id = ? AND state <> ? AND last_day < ?",
      &dropSessions));
  dropSessions.Bind(0, accountId).Bind(1, kSessionOpen).Bind(2, oldest);
  VARDEL_RETURN_IF_FAILED(dropSessions.Run());
  return tx.Commit();
}

HResult Engine::GetUsedMinutesToday(int32_t accountId, int32_t* minutes) {
  if (!minutes || accountId < 1) return kEInvalidArg;
  VARDEL_RETURN_IF_FAILED(EnsureOpen());
  int64_t value = 0;
  VARDEL_RETURN_IF_FAILED(ReadUsage(accountId, Today(env_.clock), &value));
  if (value == 0) VARDEL_RETURN_IF_FAILED(AccountExists(accountId));
  *minutes = static_cast<int32_t>(value);
  return kSOk;
}

HResult Engine::GetUsageByDay(int32_t accountId,
                              std::vector<std::pair<int64_t, int32_t>>* days) {
  VARDEL_RETURN_IF_FAILED(AccountExists(accountId));
  Statement q;
  VARDEL_RETURN_IF_FAILED(
      store_.Prepare("SELECT day, minutes, seal FROM usage WHERE account_id = ? ORDER BY day", &q));
  q.Bind(0, accountId);
  std::vector<std::pair<int64_t, int32_t>> out;
  HResult hr;
  while ((hr = q.Step()) == kSOk) {
    if (q.Int(2) != UsageSeal(accountId, q.Int(0), q.Int(1))) return kEStoreCorrupt;
    // A day kept for a session, a grant or a clock change that counted no minute.
    if (q.Int(1) != 0) out.emplace_back(q.Int(0), static_cast<int32_t>(q.Int(1)));
  }
  if (Failed(hr)) return hr;
  *days = std::move(out);
  return kSOk;
}

HResult Engine::GetUsageHistory(int32_t accountId, int32_t days, std::vector<DayUsage>* history) {
  if (!history || days < 1 || days > kMaxUsageHistoryDays) return kEInvalidArg;
  VARDEL_RETURN_IF_FAILED(AccountExists(accountId));
  const int64_t last = Today(env_.clock);
  const int64_t first = last - days + 1;
  std::vector<DayUsage> out(static_cast<size_t>(days));
  for (int32_t i = 0; i < days; ++i) out[i].day = first + i;
  Statement q;
  VARDEL_RETURN_IF_FAILED(store_.Prepare(
      "SELECT day, minutes, seal, allowance_on, allowance_minutes, extra_granted, clock_change"
      " FROM usage WHERE account_id = ? AND day BETWEEN ? AND ?",
      &q));
  q.Bind(0, accountId).Bind(1, first).Bind(2, last);
  HResult hr;
  while ((hr = q.Step()) == kSOk) {
    const int64_t day = q.Int(0);
    if (q.Int(2) != UsageSeal(accountId, day, q.Int(1))) return kEStoreCorrupt;
    // The range's rows only; a key the search answered outside it would be damage.
    if (day < first || day > last) return kEStoreCorrupt;
    DayUsage& d = out[static_cast<size_t>(day - first)];
    // Stored numbers are held to sane ranges: the file is user-writable.
    d.minutesUsed = static_cast<int32_t>(std::clamp<int64_t>(q.Int(1), 0, kMaxSessionMinutes));
    if (!q.IsNull(3) && q.Int(3) == 0) {
      d.allowance = DayUsage::Allowance::kNoLimit;
    } else if (!q.IsNull(3) && !q.IsNull(4)) {
      d.allowance = DayUsage::Allowance::kLimit;
      d.allowanceMinutes =
          static_cast<int32_t>(std::clamp<int64_t>(q.Int(4), 0, kMaxLimitMinutes));
    }
    d.extraMinutesGranted =
        static_cast<int32_t>(std::clamp<int64_t>(q.Int(5), 0, kMaxSessionMinutes));
    d.clockChanged = q.Int(6) != 0;
  }
  if (Failed(hr)) return hr;
  *history = std::move(out);
  return kSOk;
}

HResult Engine::GetSessionInfo(int32_t sessionId, policy::SessionRecord* record) {
  if (sessionId < 1 || !record) return kEInvalidArg;
  VARDEL_RETURN_IF_FAILED(EnsureOpen());
  Statement q;
  VARDEL_RETURN_IF_FAILED(store_.Prepare(
      "SELECT account_id, minutes, state, began_local, last_local FROM sessions WHERE id = ?",
      &q));
  q.Bind(0, sessionId);
  const HResult hr = q.Step();
  if (Failed(hr)) return hr;
  if (hr != kSOk) return kEInvalidArg;
  // Bytes 0-39: session id, account id, minutes, state (int32 each), the local start time.
  std::string data;
  PutLe(&data, static_cast<uint32_t>(sessionId), 4);
  PutLe(&data, static_cast<uint64_t>(q.Int(0)), 4);
  PutLe(&data, static_cast<uint64_t>(q.Int(1)), 4);
  PutLe(&data, static_cast<uint64_t>(q.Int(2)), 4);
  data += EncodeTime(DecodeTime(q.Blob(3)));
  data.resize(40, '\0');
  policy::SessionRecord r;
  std::memcpy(r.componentData.data(), data.data(), 40);
  r.sessionLastTime = DecodeTime(q.Blob(4));
  *record = r;
  return kSOk;
}

HResult Engine::WriteSessionTime(int32_t sessionId, const SysTime& now, bool end) {
  if (sessionId < 1 || !IsValidDateTime(now)) return kEInvalidArg;
  VARDEL_RETURN_IF_FAILED(EnsureOpen());
  Transaction tx(&store_);
  VARDEL_RETURN_IF_FAILED(tx.Begin());
  const int64_t wall = env_.clock->Now();  // under the lock, as in SetSessionMinutes
  Statement q;
  // An ended session still takes its last time: the runtime goes on updating it while it
  // counts extra time.
  VARDEL_RETURN_IF_FAILED(store_.Prepare(
      end ? "UPDATE sessions SET last_local = ?, last_wall = ?, last_day = ?, state = ?"
            " WHERE id = ?"
          : "UPDATE sessions SET last_local = ?, last_wall = ?, last_day = ? WHERE id = ?",
      &q));
  q.Bind(0, EncodeTime(now)).Bind(1, wall).Bind(2, DayNumber(now.year, now.month, now.day));
  if (end) {
    q.Bind(3, kSessionEnded).Bind(4, sessionId);
  } else {
    q.Bind(3, sessionId);
  }
  VARDEL_RETURN_IF_FAILED(q.Run());
  if (store_.Changes() == 0) return kEInvalidArg;
  Statement raise;
  VARDEL_RETURN_IF_FAILED(store_.Prepare(kRaiseHighWater, &raise));
  raise.Bind(0, wall);
  VARDEL_RETURN_IF_FAILED(raise.Run());
  return tx.Commit();
}

HResult Engine::UpdateSession(int32_t sessionId, const SysTime& now) {
  return WriteSessionTime(sessionId, now, false);
}

HResult Engine::EndSession(int32_t sessionId, const SysTime& now) {
  VARDEL_RETURN_IF_FAILED(WriteSessionTime(sessionId, now, true));
  if (!answeredChange_) return kSOk;
  // The runtime answers a forward change (status 1) that the parent accepted on the wrong-time
  // lock by ending its session, not with AcceptClockChange: an instance that reported a change
  // takes its EndSession as that acceptance.
  return AcceptClockChangeNow();
}

HResult Engine::GetExtraMinutesLeft(int32_t accountId, int32_t* minutes) {
  if (!minutes) return kEInvalidArg;
  policy::ExtraTimeRecord grant;
  VARDEL_RETURN_IF_FAILED(GetExtraTime(accountId, &grant));
  int32_t left = 0;
  int64_t granted = 0, until = 0;
  const bool known = IsValidDateTime(grant.extraGrantedAt) &&
                     IsValidDateTime(grant.extraRunsUntil);
  if (known) {
    granted = env_.clock->ToSeconds(grant.extraGrantedAt).value_or(0);
    until = env_.clock->ToSeconds(grant.extraRunsUntil).value_or(0);
  }
  // A started grant (its end differs from its start) that has not ended yet: the whole minutes
  // to its end, a started minute counting as one, at most the minutes granted.
  if (grant.extraMinutes > 0 && known && granted != until) {
    const int64_t now = env_.clock->Now();
    if (now < until) {
      const int64_t whole = (until - now + 59) / 60;
      left = static_cast<int32_t>(whole < grant.extraMinutes ? whole : grant.extraMinutes);
    }
  }
  *minutes = left;
  return kSOk;
}

// ---- clock

void Engine::RebaseClock() {
  baseWall_ = env_.clock->Now();
  baseMonotonicMs_ = env_.clockSense ? env_.clockSense->MonotonicMilliseconds() : 0;
  baseZone_ = env_.clockSense ? env_.clockSense->TimeZone() : TimeZoneState();
  clockBased_ = true;
}

// A zone as the clock check trusted it. Stores made before zones had ids kept only the
// standard bias (`zone_bias`, and the last 4 bytes of a 20-byte `clock_reference`): such a mark
// is compared by that alone, as then.
struct ZoneMark {
  int32_t standardBias = 0;
  bool hasId = false;  // the id and the bias in force are known
  int32_t bias = 0;
  std::string id;
};

namespace {
ZoneMark MarkOf(const TimeZoneState& zone) {
  return {zone.standardBiasMinutes, !zone.id.empty(), zone.biasMinutes, zone.id};
}

// Whether local time moved with the zone since `then`, and by how many minutes forward. A new
// zone moves it when its bias in force differs from the one trusted (kept up to date at the
// old zone's own transitions, below); the same zone at another bias is its own daylight-saving
// transition, which moves nothing that a parent set. Without ids on both sides only a new
// standard bias tells.
bool ZoneMoved(const ZoneMark& then, const TimeZoneState& now, int32_t* forwardMinutes) {
  const bool byId = then.hasId && !now.id.empty();
  const int32_t before = byId ? then.bias : then.standardBias;
  const int32_t after = byId ? now.biasMinutes : now.standardBiasMinutes;
  const bool moved = before != after && (!byId || then.id != now.id);
  *forwardMinutes = moved ? before - after : 0;  // local time = UTC - bias
  return moved;
}

// The zone's id and bias in force after its standard bias (int32s, little-endian, then the id).
void PutZoneTail(std::string* out, const TimeZoneState& zone) {
  PutLe(out, static_cast<uint32_t>(zone.biasMinutes), 4);
  out->append(zone.id);
}

void GetZoneTail(const std::string& in, size_t offset, ZoneMark* mark) {
  if (in.size() < offset + 4) return;
  mark->bias = static_cast<int32_t>(GetLe(in, offset, 4));
  mark->id = in.substr(offset + 4);
  mark->hasId = !mark->id.empty();
}

std::string EncodeZone(const TimeZoneState& zone) {
  std::string out;
  PutLe(&out, static_cast<uint32_t>(zone.standardBiasMinutes), 4);
  PutZoneTail(&out, zone);
  return out;
}

// Where the wall clock should be: a wall clock trusted at a monotonic reading, with the zone
// then (int64, int64, the standard bias as int32, little-endian; then the zone's tail).
std::string EncodeReference(int64_t wall, int64_t monotonicMs, const TimeZoneState& zone) {
  std::string out;
  PutLe(&out, static_cast<uint64_t>(wall), 8);
  PutLe(&out, static_cast<uint64_t>(monotonicMs), 8);
  out += EncodeZone(zone);
  return out;
}

// True when the clock now is within the tolerance of where the reference puts it, in a zone
// that has not moved local time since. A monotonic clock below the reference's started again
// (a reboot): no judgement, the answer is false. A reference from an earlier boot whose
// monotonic clock has since been passed puts the clock earlier than it really is, which also
// fails the test unless the clock was set to exactly that.
bool AgreesWithReference(const std::string& stored, int64_t wall, int64_t monotonicMs,
                         const TimeZoneState& zone) {
  if (stored.size() < 20 || (stored.size() > 20 && stored.size() < 24)) return false;
  const int64_t referenceWall = static_cast<int64_t>(GetLe(stored, 0, 8));
  const int64_t referenceMonotonicMs = static_cast<int64_t>(GetLe(stored, 8, 8));
  ZoneMark then;
  then.standardBias = static_cast<int32_t>(GetLe(stored, 16, 4));
  GetZoneTail(stored, 20, &then);
  int32_t forward = 0;
  if (monotonicMs < referenceMonotonicMs || ZoneMoved(then, zone, &forward)) return false;
  const int64_t driftMs = (wall - referenceWall) * 1000 - (monotonicMs - referenceMonotonicMs);
  return driftMs <= kClockToleranceSeconds * 1000 && driftMs >= -kClockToleranceSeconds * 1000;
}

constexpr int64_t kNoZone = INT64_MIN;
}  // namespace

HResult Engine::RecordClockChange(int32_t status, int64_t expectedWall, int64_t actualWall) {
  VARDEL_RETURN_IF_FAILED(StoreSetting("clock_status", status));
  return StoreSettingBlob("clock_change", EncodeClockChange(status, expectedWall, actualWall));
}

HResult Engine::MarkClockChangeDays(std::initializer_list<int64_t> walls) {
  std::vector<int32_t> ids;
  VARDEL_RETURN_IF_FAILED(ListAccounts(&ids));
  std::vector<int64_t> days;
  for (int64_t wall : walls) {
    const SysTime local = env_.clock->FromSeconds(wall);
    const int64_t day = DayNumber(local.year, local.month, local.day);
    if (std::find(days.begin(), days.end(), day) == days.end()) days.push_back(day);
  }
  // The clock is the computer's: the change is on the days of every account the store keeps.
  for (int32_t id : ids) {
    for (int64_t day : days) {
      Statement u;
      VARDEL_RETURN_IF_FAILED(store_.Prepare(
          "INSERT INTO usage(account_id, day, minutes, seal, clock_change) VALUES(?, ?, 0, ?, 1)"
          " ON CONFLICT(account_id, day) DO UPDATE SET clock_change = 1",
          &u));
      u.Bind(0, id).Bind(1, day).Bind(2, UsageSeal(id, day, 0));
      VARDEL_RETURN_IF_FAILED(u.Run());
    }
  }
  return kSOk;
}

// The zone last trusted: `zone` (id and bias in force) when it belongs to the standard bias in
// `zone_bias`, else `zone_bias` alone (a store from before ids, or one an older build marked
// since). `found` is false when neither was ever written.
HResult Engine::ReadZoneMark(bool* found, ZoneMark* mark) {
  int64_t standard = kNoZone;
  VARDEL_RETURN_IF_FAILED(ReadSetting("zone_bias", kNoZone, &standard));
  std::string zone;
  VARDEL_RETURN_IF_FAILED(ReadSettingBlob("zone", &zone));
  *found = standard != kNoZone;
  if (!*found) return kSOk;
  *mark = ZoneMark();
  mark->standardBias = static_cast<int32_t>(standard);
  if (zone.size() >= 8 && static_cast<int32_t>(GetLe(zone, 0, 4)) == mark->standardBias) {
    GetZoneTail(zone, 4, mark);
  }
  return kSOk;
}

// Makes a zone the one trusted. `zone_bias` keeps its meaning (the standard bias) for the
// stores' older readers.
HResult Engine::StoreZoneMark(const TimeZoneState& zone) {
  VARDEL_RETURN_IF_FAILED(StoreSetting("zone_bias", zone.standardBiasMinutes));
  return StoreSettingBlob("zone", EncodeZone(zone));
}

HResult Engine::ReconcileClockStatus(bool againstStore, int32_t change, int32_t* status) {
  const int64_t wall = env_.clock->Now();
  ClockSense* sense = env_.clockSense;
  const int64_t monotonicMs = sense ? sense->MonotonicMilliseconds() : 0;
  // Where this instance's baseline puts the wall clock, from the same monotonic reading as the
  // reference below takes (the wait for the lock may have been long).
  const int64_t expectedWall = baseWall_ + (monotonicMs - baseMonotonicMs_) / 1000;
  const TimeZoneState zone = sense ? sense->TimeZone() : TimeZoneState();
  int64_t stored = 0;
  VARDEL_RETURN_IF_FAILED(ReadSetting("clock_status", 0, &stored));
  std::string reference;
  VARDEL_RETURN_IF_FAILED(ReadSettingBlob("clock_reference", &reference));
  const bool agrees = sense && AgreesWithReference(reference, wall, monotonicMs, zone);
  if (stored != 0 && agrees) {
    // The clock is back where the monotonic clock puts it (the runtime set it back after a
    // change, or someone corrected it): the recorded change no longer describes this clock,
    // and the last recorded time, raised while it was wrong, is now.
    VARDEL_RETURN_IF_FAILED(StoreSetting("clock_status", 0));
    VARDEL_RETURN_IF_FAILED(StoreSetting("wall_high_water", wall));
    stored = 0;
  }
  bool marked = false;
  ZoneMark mark;
  if (sense) VARDEL_RETURN_IF_FAILED(ReadZoneMark(&marked, &mark));
  if (stored == 0 && againstStore) {
    int64_t highWater = 0;
    VARDEL_RETURN_IF_FAILED(ReadSetting("wall_high_water", 0, &highWater));
    int32_t forward = 0;
    // Found against the store, the change is marked on the day the clock shows now; when it
    // happened is not known.
    if (wall < highWater - kClockToleranceSeconds) {
      stored = -1;
      VARDEL_RETURN_IF_FAILED(RecordClockChange(-1, highWater, wall));
      VARDEL_RETURN_IF_FAILED(MarkClockChangeDays({wall}));
    } else if (sense && marked && ZoneMoved(mark, zone, &forward)) {
      // The zone moved local time since it was last trusted.
      stored = forward > 0 ? 1 : -1;
      VARDEL_RETURN_IF_FAILED(RecordClockChange(static_cast<int32_t>(stored), wall, wall));
      VARDEL_RETURN_IF_FAILED(MarkClockChangeDays({wall}));
    }
  }
  // A change this instance saw against its own baseline is recorded unless the clock agrees
  // with the reference, which an acceptance made meanwhile (by another instance) has moved:
  // the acceptance wins over a late notice of the runtime's own SetLocalTime calls.
  if (change != 0 && stored == 0 && !agrees) {
    stored = change;
    VARDEL_RETURN_IF_FAILED(RecordClockChange(change, expectedWall, wall));
    // Marked on the day the clock shows now, where the minutes counted next go, and on the day
    // the monotonic clock puts now, when the change was made.
    VARDEL_RETURN_IF_FAILED(MarkClockChangeDays({wall, expectedWall}));
    VARDEL_RETURN_IF_FAILED(StoreSettingBlob(
        "clock_reference", EncodeReference(expectedWall, monotonicMs, baseZone_)));
  }
  // With no change standing the zone now is the one trusted, so that the next comparison
  // starts from its bias in force now: after the zone's own transition, or after a new zone
  // that did not move local time (Brisbane for Sydney in winter, whose transition in October
  // is then Sydney's own).
  if (stored == 0 && sense &&
      (!marked || mark.standardBias != zone.standardBiasMinutes ||
       mark.bias != zone.biasMinutes || mark.id != zone.id)) {
    VARDEL_RETURN_IF_FAILED(StoreZoneMark(zone));
  }
  *status = static_cast<int32_t>(stored);
  return kSOk;
}

HResult Engine::GetClockStatus(int32_t* status) {
  if (!status) return kEInvalidArg;
  if (!env_.clockSense) return kENotImpl;
  VARDEL_RETURN_IF_FAILED(EnsureOpen());
  const bool first = !clockBased_;
  int32_t change = 0;
  bool zoneFollows = false;
  TimeZoneState zone;
  if (!first) {
    const int64_t wall = env_.clock->Now();
    const int64_t mono = env_.clockSense->MonotonicMilliseconds();
    zone = env_.clockSense->TimeZone();
    const int64_t driftMs = (wall - baseWall_) * 1000 - (mono - baseMonotonicMs_);
    const bool jumped = driftMs > kClockToleranceSeconds * 1000 ||
                        driftMs < -kClockToleranceSeconds * 1000;
    int32_t forwardMinutes = 0;
    const bool zoneMoved = ZoneMoved(MarkOf(baseZone_), zone, &forwardMinutes);
    if (jumped || zoneMoved) {
      // Local time moved by the drift plus what the zone moved it.
      const int64_t localMoveMs = driftMs + static_cast<int64_t>(forwardMinutes) * 60000;
      change = localMoveMs < 0 ? -1 : 1;
    } else {
      // The zone's own transition, or a new zone at the same bias in force: the store's mark
      // follows it (a rare write), so that a start after the next change compares with it.
      zoneFollows = zone != baseZone_;
    }
  }
  // Without a change and with none pending the call touches no store. A pending change is
  // read again each time: another instance may have accepted it, or the clock may be back.
  if (first || change != 0 || clockStatus_ != 0 || zoneFollows) {
    int32_t stored = 0;
    Transaction tx(&store_);
    VARDEL_RETURN_IF_FAILED(tx.Begin());
    VARDEL_RETURN_IF_FAILED(ReconcileClockStatus(first, change, &stored));
    VARDEL_RETURN_IF_FAILED(tx.Commit());
    if (first || change != 0) RebaseClock();
    clockStatus_ = stored;
  }
  if (zoneFollows) baseZone_ = zone;
  if (clockStatus_ != 0) answeredChange_ = true;
  *status = clockStatus_;
  return kSOk;
}

HResult Engine::AcceptInTransaction() {
  const int64_t wall = env_.clock->Now();
  VARDEL_RETURN_IF_FAILED(StoreSetting("clock_status", 0));
  // The clock as it is now is the new reference, for the offline check and for notices of
  // this change that arrive late.
  VARDEL_RETURN_IF_FAILED(StoreSetting("wall_high_water", wall));
  if (ClockSense* sense = env_.clockSense) {
    const TimeZoneState zone = sense->TimeZone();
    VARDEL_RETURN_IF_FAILED(StoreSettingBlob(
        "clock_reference", EncodeReference(wall, sense->MonotonicMilliseconds(), zone)));
    VARDEL_RETURN_IF_FAILED(StoreZoneMark(zone));
  }
  return kSOk;
}

HResult Engine::AcceptClockChange(int32_t accountId) {
  VARDEL_RETURN_IF_FAILED(AccountExists(accountId));
  return AcceptClockChangeNow();
}

HResult Engine::AcceptClockChangeNow() {
  Transaction tx(&store_);
  VARDEL_RETURN_IF_FAILED(tx.Begin());
  VARDEL_RETURN_IF_FAILED(AcceptInTransaction());
  VARDEL_RETURN_IF_FAILED(tx.Commit());
  clockStatus_ = 0;
  answeredChange_ = false;
  RebaseClock();
  return kSOk;
}

HResult Engine::GetClockChange(int32_t accountId, policy::ClockChangeRecord* record) {
  if (!record) return kEInvalidArg;
  VARDEL_RETURN_IF_FAILED(AccountExists(accountId));
  std::string bytes;
  VARDEL_RETURN_IF_FAILED(ReadSettingBlob("clock_change", &bytes));
  policy::ClockChangeRecord r;
  std::memcpy(r.bytes.data(), bytes.data(), bytes.size() < 20 ? bytes.size() : 20);
  *record = r;
  return kSOk;
}

// ---- machine

HResult Engine::EnableInternet() {
  return env_.osActions ? env_.osActions->SetInternetEnabled(true) : kENotImpl;
}
HResult Engine::DisableInternet() {
  return env_.osActions ? env_.osActions->SetInternetEnabled(false) : kENotImpl;
}
HResult Engine::IsInternetEnabled(bool* enabled) {
  if (!enabled) return kEInvalidArg;
  return env_.osActions ? env_.osActions->IsInternetEnabled(enabled) : kENotImpl;
}
HResult Engine::ShutdownComputer() {
  return env_.osActions ? env_.osActions->Shutdown() : kENotImpl;
}
HResult Engine::StartPolicyService() { return env_.service ? env_.service->Start() : kENotImpl; }
HResult Engine::StopPolicyService() { return env_.service ? env_.service->Stop() : kENotImpl; }
HResult Engine::GetPolicyServiceStatus(policy::ServiceStatusRecord* status) {
  if (!status) return kEInvalidArg;
  return env_.service ? env_.service->Query(status) : kENotImpl;
}

HResult EngineFactory::Create(std::unique_ptr<policy::PolicyComponent>* component) {
  if (!component) return kEPointer;
  auto engine = std::unique_ptr<Engine>(new (std::nothrow) Engine(path_, mode_, env_));
  if (!engine) return kEOutOfMemory;
  const HResult hr = engine->Open();
  if (Failed(hr)) return hr;
  *component = std::move(engine);
  return kSOk;
}

}  // namespace vardel::component
