// The engine's accounts, password and grants (docs/policy-component.md, Semantics).
#include "component/engine.h"

#include <algorithm>
#include <optional>
#include <utility>
#include <vector>

#include "component/engine_encoding.h"

namespace vardel::component {

using namespace engine_detail;

namespace {
// Keeps the accounts table: settings, password, hint and extra-time grant. The usual writer checks
// its arguments, opens the store, works inside a Transaction and commits last, so a failing step
// returns before the commit. HashPassword prepares what the password setters store,
// ReadPasswordState classifies what HasPassword and VerifyPassword find there, and
// CommitPasswordChange ends the password writes. HashSealedPasswords moves rows from the older
// sealed column to the hash column, and until then readers handle both. SetExtraTime also keeps
// the day's sum of granted minutes in the usage table.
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

// Fills slots 0 to 13 of both kInsertAccount and kUpdateAccount, so the first fourteen
// placeholders of the two statements must stay in this order. The callers go on from slot 14:
// AddAccount with the extra-time columns, UpdateAccount with the row id. A field added here moves
// the slots in both callers, and the column numbers in GetAccount.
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

// The new row's id comes from the store; record.accountId is not consulted. *accountId is written
// only after the commit, so a failed call leaves it as it was.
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
  // Row ids are 64-bit in the store but int32_t in this interface. Checked before the commit, so
  // that an id such as 2147483648 returns with the insert uncommitted instead of being cut by the
  // cast below.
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
  // An UPDATE that matches no row still succeeds in SQL, so an unknown id has to be found here.
  // Inside the transaction, the check and the write see the same store.
  VARDEL_RETURN_IF_FAILED(AccountExists(accountId));
  Statement q;
  VARDEL_RETURN_IF_FAILED(store_.Prepare(kUpdateAccount, &q));
  BindAccountFields(q, record);
  q.Bind(14, accountId);
  VARDEL_RETURN_IF_FAILED(q.Run());
  return tx.Commit();
}

// Answers the lowest id whose name matches, or 0 with kSOk when none does, so callers must test
// the id and not only the result.
HResult Engine::FindAccount(const WString& computerName, int32_t* accountId) {
  if (!accountId) return kEInvalidArg;
  VARDEL_RETURN_IF_FAILED(EnsureOpen());
  int32_t found = 0;
  // An empty name matches no account, not even one stored with an empty name.
  if (!computerName.empty()) {
    Statement q;
    VARDEL_RETURN_IF_FAILED(store_.Prepare("SELECT id, computer_name FROM accounts ORDER BY id", &q));
    HResult hr;
    while ((hr = q.Step()) == kSOk) {
      // Names are stored encoded and compared without regard to case, so each row is decoded and
      // compared here rather than in the WHERE clause.
      if (SameNameIgnoringCase(DecodeText(q.Blob(1)), computerName)) {
        found = static_cast<int32_t>(q.Int(0));
        break;
      }
    }
    // After a match hr is still kSOk, and at the end of the rows it is another code that is not a
    // failure; only a real read error leaves here.
    if (Failed(hr)) return hr;
  }
  *accountId = found;
  return kSOk;
}

// Column numbers below follow the SELECT list, which has the order of kInsertAccount. The record
// is built in a local and moved out at the end, so a failed call leaves *record untouched.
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
  // The step worked but gave no row: an unknown id is answered like a malformed one.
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

// The hash column wins over the sealed one. What *hash holds depends on the state: the one-way
// record for kSet, but the password's own text for kSealed, so callers must look at the state
// before using it.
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
  // Both columns NULL means no password was ever stored or ClearPassword removed it. This differs
  // from kEmpty, where an empty password was set.
  if (q.IsNull(1)) {
    *state = PasswordState::kNeverSet;
    return kSOk;
  }
  // A sealed copy a reader found before a writer turned it into the hash (HashSealedPasswords).
  const std::string sealed = q.Blob(1);
  // The sealed bytes are already copied, so the read can end before the unsealing, which needs
  // nothing more from the store.
  q.Reset();
  // Without a protector the sealed copy cannot be read. That is an error, not "no password", which
  // would let HasPassword answer false for a guarded account.
  if (!env_.protector) return kEUnexpected;
  std::string plain;
  VARDEL_RETURN_IF_FAILED(env_.protector->Unprotect(sealed, &plain));
  WString text = DecodeText(plain);
  *state = text.empty() ? PasswordState::kEmpty : PasswordState::kSealed;
  *hash = std::move(text);
  return kSOk;
}

// An empty password counts as none here: kNeverSet and kEmpty both answer false. An unreadable
// sealed copy gives a failure, not an answer.
HResult Engine::HasPassword(int32_t accountId, bool* hasPassword) {
  if (!hasPassword) return kEInvalidArg;
  PasswordState state = PasswordState::kNeverSet;
  WString hash;
  VARDEL_RETURN_IF_FAILED(ReadPasswordState(accountId, &state, &hash));
  *hasPassword = state == PasswordState::kSet || state == PasswordState::kSealed;
  return kSOk;
}

// A wrong password is kSOk with *matches false. A failure code means that the question could not
// be answered, and *matches is then left unwritten.
HResult Engine::VerifyPassword(int32_t accountId, const WString& typed, bool* matches) {
  if (!matches) return kEInvalidArg;
  PasswordState state = PasswordState::kNeverSet;
  WString stored;
  VARDEL_RETURN_IF_FAILED(ReadPasswordState(accountId, &state, &stored));
  switch (state) {
    case PasswordState::kNeverSet:
      // With nothing stored there is nothing to compare, so even an empty typed password fails
      // here, while under kEmpty it matches.
      return kEFail;
    case PasswordState::kEmpty:
      *matches = typed.empty();
      return kSOk;
    case PasswordState::kSealed:
    {
      // stored is the password text itself in this state, not a hash record, so the two are
      // compared directly as UTF-8 bytes and no key is derived.
      const std::string a = ToUtf8(stored), b = ToUtf8(typed);
      *matches = policy::SameBytesConstantTime(policy::Bytes(a.begin(), a.end()),
                                               policy::Bytes(b.begin(), b.end()));
    }
      return kSOk;
    case PasswordState::kSet:
      break;
  }
  // Only kSet needs the key derivation; the other states have been answered above without it.
  if (!env_.deriveKey) return kEUnexpected;
  *matches = policy::PasswordHashMatches(stored, typed, env_.deriveKey);
  return kSOk;
}

// The empty password is kept as an empty record: it guards nothing, and HasPassword answers it
// without deriving a key.
HResult Engine::HashPassword(const WString& password, std::string* record) {
  // The limit counts WString units, not characters or UTF-8 bytes. It also holds for
  // HashSealedPasswords, where a longer old password is skipped and stays sealed.
  if (password.size() > kMaxPasswordUnits) return kEInvalidArg;
  if (password.empty()) {
    record->clear();
    return kSOk;
  }
  // Tested after the empty case, so an empty password can be set even where these functions are
  // not supplied.
  if (!env_.deriveKey || !env_.randomBytes) return kEUnexpected;
  WString text;
  VARDEL_RETURN_IF_FAILED(policy::MakePasswordHash(password, env_.randomBytes, env_.deriveKey,
                                                   env_.passwordIterations, &text));
  *record = ToUtf8(text);
  return kSOk;
}

// The hash is made before the transaction begins, so the store is not held while the key is
// derived. The hint stays as it was; SetPasswordAndHint replaces both.
HResult Engine::SetPassword(int32_t accountId, const WString& password) {
  std::string hash;
  VARDEL_RETURN_IF_FAILED(HashPassword(password, &hash));
  VARDEL_RETURN_IF_FAILED(EnsureOpen());
  Transaction tx(&store_);
  VARDEL_RETURN_IF_FAILED(tx.Begin());
  VARDEL_RETURN_IF_FAILED(AccountExists(accountId));
  Statement q;
  // Clearing the sealed column in the same statement keeps HashSealedPasswords from later picking
  // up the old password and writing its hash over this one.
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
    // The block ends the statement before the slow unsealing and hashing, and before the write
    // transaction opens.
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
      // One copy that cannot be converted does not hold up the others; its row is simply not
      // updated.
      continue;
    }
    hashed.emplace_back(id, std::move(hash));
  }
  // Nothing converted: no empty transaction and no checkpoint.
  if (hashed.empty()) return kSOk;
  Transaction tx(&store_);
  VARDEL_RETURN_IF_FAILED(tx.Begin());
  for (const auto& [id, hash] : hashed) {
    Statement q;
    // The rows were read before the transaction began. If SetPassword or ClearPassword ran in
    // between, the sealed column is NULL by now, this matches no row, and the newer state stays.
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
  // The answer is kSOk however far the checkpoint gets: the new password is already committed, and
  // a failure would tell the caller that it was not.
  store_.Checkpoint();
  return kSOk;
}

// Gives the status as last recorded, 0 if none was. It does not look at the clocks, as
// GetClockStatus does.
HResult Engine::GetStoredClockStatus(int32_t* status) {
  if (!status) return kEInvalidArg;
  VARDEL_RETURN_IF_FAILED(EnsureOpen());
  int64_t stored = 0;
  VARDEL_RETURN_IF_FAILED(ReadSetting("clock_status", 0, &stored));
  *status = static_cast<int32_t>(stored);
  return kSOk;
}

// A NULL column becomes nullopt, which is how a row looks after ClearPassword.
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

// One UPDATE writes both, so a reader cannot see the new password beside the old hint.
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

// Puts the account back to kNeverSet, after which VerifyPassword fails with kEFail. SetPassword
// with an empty string gives kEmpty instead, which an empty typed password matches.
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
  // No row: the id is unknown.
  if (hr != kSOk) return kEInvalidArg;
  *lockMode = static_cast<int32_t>(q.Int(0));
  return kSOk;
}

// GetAccount rejects ids below 1 and unknown ones, so neither is tested here.
HResult Engine::GetExtraTime(int32_t accountId, policy::ExtraTimeRecord* record) {
  if (!record) return kEInvalidArg;
  policy::AccountRecord account;
  VARDEL_RETURN_IF_FAILED(GetAccount(accountId, &account));
  *record = account.extraTime;
  return kSOk;
}

// Stores the grant and corrects the day's sum in one transaction, so the two cannot part. With a
// sum of 50, rewriting a 30-minute grant to 20 gives 50 - 30 + 20 = 40, while a new 15-minute
// grant has before = 0 and gives 65.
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
  // The encoded times are compared, so only an identical time granted counts as the same grant.
  // The clamp keeps an out-of-range stored value from distorting the sum.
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
  // A grant cut to 0 minutes must still come in, to take its earlier minutes back out: a sum of 50
  // with before = 30 becomes 20. With both at 0 the sum would not change.
  if ((record.extraMinutes != 0 || before != 0) && IsValidDateTime(record.extraGrantedAt)) {
    // The day it was granted on sums its grants, each with the minutes it was stored with last.
    // A sum below the rewritten grant's minutes never held them (the grant was stored before
    // the store kept sums): it takes the grant whole.
    const SysTime& at = record.extraGrantedAt;
    // The day comes from the time granted, not from now, so a grant rewritten after midnight still
    // corrects the day it was given on.
    const int64_t day = DayNumber(at.year, at.month, at.day);
    Statement u;
    // A new day row starts with 0 used minutes, the matching seal and the whole grant. On an
    // existing row only extra_granted changes, so its counted minutes and seal stay valid
    // together.
    VARDEL_RETURN_IF_FAILED(store_.Prepare(
        "INSERT INTO usage(account_id, day, minutes, seal, extra_granted) VALUES(?, ?, 0, ?, ?)"
        " ON CONFLICT(account_id, day) DO UPDATE SET extra_granted = CASE"
        " WHEN extra_granted >= ? THEN extra_granted - ? + excluded.extra_granted"
        " ELSE excluded.extra_granted END",
        &u));
    // before is bound twice: once for the CASE test and once for the subtraction.
    u.Bind(0, accountId).Bind(1, day).Bind(2, UsageSeal(accountId, day, 0)).Bind(
        3, record.extraMinutes).Bind(4, before).Bind(5, before);
    VARDEL_RETURN_IF_FAILED(u.Run());
  }
  return tx.Commit();
}

// Ids come in ascending order; *ids is replaced only after a complete read, and is empty for a
// store without accounts.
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

}  // namespace vardel::component
