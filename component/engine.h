#pragma once
// The policy component's engine: every method of the six interfaces over the SQLite store, as
// the PolicyComponent port. One engine per component instance, each with its own connection,
// used on one thread. docs/policy-component.md describes what each call does.
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/policy/policy_component.h"
#include "component/seams.h"
#include "component/store.h"

namespace vardel::component {

// A wall-clock move larger than this against the monotonic clock is a clock change; smaller
// ones (time synchronisation) are not.
constexpr int64_t kClockToleranceSeconds = 60;
// The longest password and hint the store takes, in UTF-16 units.
constexpr size_t kMaxPasswordUnits = 256;
constexpr size_t kMaxHintUnits = 1024;
// PrepareUsage keeps between 1 and this many days of history.
constexpr int32_t kMaxHistoryDays = 3660;
// GetUsageHistory answers between 1 and this many days.
constexpr int32_t kMaxUsageHistoryDays = 366;

using policy::DayUsage;

// A SYSTEMTIME that is a real date and time of day (years 1601 to 30827).
bool IsValidDateTime(const SysTime& t);

struct ZoneMark;  // the zone the clock check trusted (engine.cpp)

class Engine : public policy::PolicyComponent {
 public:
  Engine(std::string storePath, OpenMode mode, const EngineEnvironment& env);
  ~Engine() override;

  // Opens the store now (every call opens it on first use otherwise).
  HResult Open();
  Store& store() { return store_; }

  HResult KeepCalendar() override { return kSOk; }
  HResult KeepService() override { return kSOk; }
  HResult AddAccount(const policy::AccountRecord& record, int32_t* accountId) override;
  HResult UpdateAccount(int32_t accountId, const policy::AccountRecord& record) override;
  HResult FindAccount(const WString& computerName, int32_t* accountId) override;
  HResult GetAccount(int32_t accountId, policy::AccountRecord* record) override;
  HResult GetPassword(int32_t accountId, NullableWString* password) override;
  HResult HasPassword(int32_t accountId, bool* hasPassword) override;
  HResult VerifyPassword(int32_t accountId, const WString& typed, bool* matches) override;
  HResult SetPassword(int32_t accountId, const WString& password) override;
  HResult GetPasswordHint(int32_t accountId, NullableWString* hint) override;
  HResult GetLockMode(int32_t accountId, int32_t* lockMode) override;
  HResult SetPasswordAndHint(int32_t accountId, const WString& password,
                             const WString& hint) override;
  HResult GetExtraTime(int32_t accountId, policy::ExtraTimeRecord* record) override;
  HResult SetExtraTime(int32_t accountId, const policy::ExtraTimeRecord& record) override;
  HResult GetWeekLayout(int32_t* weekLayout) override;
  HResult SetWeekLayout(int32_t weekLayout) override;
  HResult IsWeekday(int32_t day, bool* answer) override;
  HResult FollowsWeekday(int32_t day, bool* answer) override;
  HResult FollowsWeekend(int32_t day, bool* answer) override;
  HResult BeginSession(int32_t accountId, const SysTime& now, int32_t* sessionId) override;
  HResult SetSessionMinutes(int32_t sessionId, int32_t minutes) override;
  HResult PrepareUsage(int32_t accountId, int32_t days) override;
  HResult GetUsedMinutesToday(int32_t accountId, int32_t* minutes) override;
  HResult GetSessionInfo(int32_t sessionId, policy::SessionRecord* record) override;
  HResult UpdateSession(int32_t sessionId, const SysTime& now) override;
  HResult EndSession(int32_t sessionId, const SysTime& now) override;
  HResult GetExtraMinutesLeft(int32_t accountId, int32_t* minutes) override;
  HResult GetClockStatus(int32_t* status) override;
  HResult AcceptClockChange(int32_t accountId) override;
  HResult GetClockChange(int32_t accountId, policy::ClockChangeRecord* record) override;
  HResult EnableInternet() override;
  HResult DisableInternet() override;
  HResult IsInternetEnabled(bool* enabled) override;
  HResult ShutdownComputer() override;
  HResult StartPolicyService() override;
  HResult StopPolicyService() override;
  HResult GetPolicyServiceStatus(policy::ServiceStatusRecord* status) override;
  HResult GetUsageHistory(int32_t accountId, int32_t days, policy::UsageHistory* history) override;

  // Minutes per local day for the administrator tool: (day number, minutes), oldest first;
  // only days on which minutes were counted.
  HResult GetUsageByDay(int32_t accountId, std::vector<std::pair<int64_t, int32_t>>* days);
  // The `days` local days up to today, oldest first, one entry for every day (a day without a
  // record comes with 0 minutes and an allowance not known): what a chart of the account's
  // usage against its allowance shows. `days` 1 to kMaxUsageHistoryDays.
  HResult GetUsageHistory(int32_t accountId, int32_t days, std::vector<DayUsage>* history);
  // What is kept of an account's password. kSealed: a store from before version 4 whose sealed
  // copy no writer has turned into the one-way record yet.
  enum class PasswordState { kNeverSet, kEmpty, kSet, kSealed };
  // The state, and with kSet the one-way record's text (with kSealed the unsealed text).
  HResult ReadPasswordState(int32_t accountId, PasswordState* state, WString* hash);
  // Forgets an account's password and hint (the administrator tool's reset): as for a password
  // never set then.
  HResult ClearPassword(int32_t accountId);
  // Every account id, ascending.
  HResult ListAccounts(std::vector<int32_t>* ids);
  // The clock status as recorded in the store, without checking the clock (which may record a
  // change): for readers that must not write.
  HResult GetStoredClockStatus(int32_t* status);

 private:
  HResult EnsureOpen();
  HResult AccountExists(int32_t accountId);
  HResult DayAnswer(int32_t day, int32_t shift, bool weekday, bool* answer);
  HResult StoreSetting(const char* key, int64_t value);
  HResult StoreSettingBlob(const char* key, const std::string& value);
  HResult ReadSetting(const char* key, int64_t fallback, int64_t* value);
  HResult ReadSettingBlob(const char* key, std::string* value);
  HResult CommitPasswordChange(Transaction* tx);
  // The one-way record of a password as the store keeps it (empty for the empty password).
  HResult HashPassword(const WString& password, std::string* record);
  HResult HashSealedPasswords();
  // The allowance the runtime applies on a day as the account and the week layout stand now:
  // the limit of the day's type (weekday or weekend) when it is on; no value for no limit.
  HResult AllowanceNow(int64_t accountId, int64_t day, std::optional<int64_t>* minutes);
  // A day's minutes, checked against their seal (kEStoreCorrupt when they do not match).
  HResult ReadUsage(int64_t accountId, int64_t day, int64_t* minutes);
  HResult WriteSessionTime(int32_t sessionId, const SysTime& now, bool end);
  // Records a clock change (status 1 or -1) in the store, inside the caller's transaction.
  HResult RecordClockChange(int32_t status, int64_t expectedWall, int64_t actualWall);
  // Marks the local days of these wall times, for every account, as days on which a clock
  // change was recorded (inside the caller's transaction).
  HResult MarkClockChangeDays(std::initializer_list<int64_t> walls);
  // Brings the stored clock status up to date inside the caller's transaction and answers it:
  // a pending change is cleared when the clock agrees with the stored reference again;
  // againstStore adds the offline check (the clock earlier than the last recorded time, or the
  // zone moved since it was trusted); change (1, -1, or 0 for none) is what this instance's
  // baseline saw. The clock is read here, under the caller's write lock.
  HResult ReconcileClockStatus(bool againstStore, int32_t change, int32_t* status);
  // The zone the store last trusted, and making one trusted (inside the caller's transaction).
  HResult ReadZoneMark(bool* found, ZoneMark* mark);
  HResult StoreZoneMark(const TimeZoneState& zone);
  // Clears the status and makes the clock now the reference (store, zone, high-water mark).
  HResult AcceptInTransaction();
  HResult AcceptClockChangeNow();
  void RebaseClock();

  std::string path_;
  OpenMode mode_;
  EngineEnvironment env_;
  Store store_;

  // The clock watch of this instance: the wall clock and the monotonic clock read together.
  bool clockBased_ = false;
  int64_t baseWall_ = 0;
  int64_t baseMonotonicMs_ = 0;
  TimeZoneState baseZone_;
  int32_t clockStatus_ = 0;  // last answer; nonzero answers are confirmed from the store
  bool answeredChange_ = false;  // a nonzero status was answered and not yet accepted
};

// Opens engines over one store path with one set of ports.
class EngineFactory : public policy::ComponentFactory {
 public:
  // openAtOnce false: each engine opens the store on its first call that needs it, so that a
  // store that cannot be opened answers that call's failure.
  EngineFactory(std::string storePath, const EngineEnvironment& env,
                OpenMode mode = OpenMode::kCreateIfMissing, bool openAtOnce = true)
      : path_(std::move(storePath)), env_(env), mode_(mode), openAtOnce_(openAtOnce) {}
  HResult Create(std::unique_ptr<policy::PolicyComponent>* component) override;

 private:
  std::string path_;
  EngineEnvironment env_;
  OpenMode mode_;
  bool openAtOnce_;
};

}  // namespace vardel::component
