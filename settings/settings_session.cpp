/*
 * Loads this computer's account into the values the page shows and writes them back when the user
 * saves. Open fills the values from defaults and then from the stored record, and Save writes them
 * and has the service restarted. Both work through one policy client, which keeps the account id
 * between calls. A record that could not be read at opening is remembered, and blocks later
 * writes.
 */
#include "settings/settings_session.h"

#include "settings/slider_scale.h"

namespace vardel::settings {

PageValues ValuesFromRecord(const policy::AccountRecord& r, int32_t weekLayout) {
  PageValues v;
  v.weekdayPosition = SliderPositionFromStored(r.weekdayLimitOn, r.weekdayMinutes);
  v.weekendPosition = SliderPositionFromStored(r.weekendLimitOn, r.weekendMinutes);
  v.weekdayNonUseOn = IsVTrue(r.weekdayNonUseOn);
  v.weekendNonUseOn = IsVTrue(r.weekendNonUseOn);
  v.weekdayStart = r.weekdayNonUseStart;
  v.weekdayEnd = r.weekdayNonUseEnd;
  v.weekendStart = r.weekendNonUseStart;
  v.weekendEnd = r.weekendNonUseEnd;
  v.weekLayout = weekLayout;
  // A stored lock mode above 2 is shown as shutdown, so a record with 3 does not reach the page as
  // 3.
  v.lockMode = r.lockMode > 2 ? policy::kLockShutdown : r.lockMode;
  return v;
}

// The inverse of ValuesFromRecord, except that the extra time is not among the page's values and
// is passed through from the stored record.
policy::AccountRecord RecordFromValues(const PageValues& v, int32_t accountId,
                                       const WString& computerName,
                                       const policy::ExtraTimeRecord& storedExtraTime) {
  policy::AccountRecord r;
  r.accountId = accountId;
  r.lockMode = v.lockMode;
  r.computerName = computerName;
  const StoredAllowance weekday = StoredFromSliderPosition(v.weekdayPosition);
  const StoredAllowance weekend = StoredFromSliderPosition(v.weekendPosition);
  r.weekdayLimitOn = weekday.limitOn;
  r.weekdayMinutes = weekday.minutes;
  r.weekendLimitOn = weekend.limitOn;
  r.weekendMinutes = weekend.minutes;
  r.weekdayNonUseOn = ToVBool(v.weekdayNonUseOn);
  r.weekdayNonUseStart = v.weekdayStart;
  r.weekdayNonUseEnd = v.weekdayEnd;
  r.weekendNonUseOn = ToVBool(v.weekendNonUseOn);
  r.weekendNonUseStart = v.weekendStart;
  r.weekendNonUseEnd = v.weekendEnd;
  r.extraTime = storedExtraTime;
  return r;
}

SettingsSession::SettingsSession(Clock& clock, Machine& machine,
                                 policy::ComponentFactory& factory)
    : clock_(clock),
      machine_(machine),
      factory_(factory),
      client_(clock, machine, policy::ClientVariant::SettingsPage()) {}

// Can be called before each use: a client that already has its component is left as it is.
HResult SettingsSession::Connect() {
  return client_.HasComponent() ? kSOk : client_.Create(factory_);
}

HResult SettingsSession::Open(HResult* unreadRecord) {
  *unreadRecord = kSOk;
  // Set before anything can fail, so the page has default values to show on every early return
  // below.
  values_ = ValuesFromRecord(policy::DefaultAccountRecord(clock_.LocalNow(), WString()), 0);
  HResult hr = Connect();
  if (Failed(hr)) return hr;
  int32_t id = 0;
  hr = client_.FindOrClaimThisComputer(&id);  // a failed claim leaves 0 and is not reported
  if (Failed(hr)) return hr;
  // No account for this computer is not an error; the defaults stay on screen.
  if (id < 1) return kSOk;
  policy::AccountRecord record;
  hr = client_.GetAccount(id, &record);
  if (Failed(hr)) {
    *unreadRecord = unreadRecord_ = hr;
    return kSOk;
  }
  int32_t layout = 0;
  if (Failed(client_.GetWeekLayout(&layout))) layout = 0;
  // Any layout other than 1 becomes 0, as does one that could not be read.
  values_ = ValuesFromRecord(record, layout == 1 ? 1 : 0);
  return kSOk;
}

HResult SettingsSession::AccountForPassword(int32_t* accountId) {
  HResult hr = Connect();
  if (Failed(hr)) return hr;
  if (client_.accountId() >= 1) {
    *accountId = client_.accountId();
    return kSOk;
  }
  // Unlike Open, this may add an account, because a password needs one to belong to.
  return client_.FindOrClaimThisComputer(policy::AccountlessComputer::kAddAccount, accountId);
}

HResult SettingsSession::WriteValues() {
  WString name;
  if (!machine_.ComputerName(&name)) {
    // A failure without an error number must not read as success.
    const HResult hr = HResultFromWin32(machine_.LastError());
    return Failed(hr) ? hr : kEFail;
  }
  int32_t id = client_.accountId();
  if (id < 1) {
    // Only a find: claiming account 1 is the opening's, and a save does not try it again.
    const HResult hr = client_.FindThisComputer(&id);
    if (Failed(hr)) return hr;
    client_.setAccountId(id);
  }
  // Ids start at 1, so a find that left 0 means there is no account to write to.
  if (id < 1 || name.empty()) return kEInvalidArg;
  // The values on screen are not this account's: writing them would replace its settings.
  if (Failed(unreadRecord_)) return unreadRecord_;
  // Read again just before the update so that the extra time written back is the current one, not
  // the one from opening.
  policy::AccountRecord stored;
  HResult hr = client_.GetAccount(id, &stored);
  if (Failed(hr)) return hr;
  hr = client_.UpdateAccount(id, RecordFromValues(values_, id, name, stored.extraTime));
  if (Failed(hr)) return hr;
  // The layout is written apart from the record, and only after the record went through.
  return client_.SetWeekLayout(values_.weekLayout);
}

HResult SettingsSession::Save(const std::function<int(HResult* failure)>& restart) {
  const HResult hr = WriteValues();
  if (Failed(hr)) return hr;
  // Starts as a failure so that a restart that sets no reason is still reported as one.
  HResult failure = kEFail;
  if (restart(&failure) != 1) return Failed(failure) ? failure : kEFail;
  // Both flags change only after the restart succeeded; until then the session stays in editing
  // with its changes marked unsaved.
  modified_ = false;
  editing_ = false;
  return kSOk;
}

}  // namespace vardel::settings
