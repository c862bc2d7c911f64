#pragma once
// PolicyClient: the component instance and this computer's account (and, in the runtime's
// tracker, its usage session) as the objects that talk to the component hold them, with the
// client operations and procedures over them. The programs' different copies of these
// operations are one implementation with a ClientVariant.
#include <cstdint>
#include <memory>

#include "common/base/clock.h"
#include "common/base/machine.h"
#include "common/base/status.h"
#include "common/policy/policy_component.h"
#include "common/policy/records.h"

namespace vardel::policy {

constexpr int32_t kPrepareUsageDays = 30;  // the only value PrepareUsage is ever sent
constexpr int kMaxPasswordLength = 6;

// What FindOrClaimThisComputer does for a computer the store has no account for.
enum class AccountlessComputer {
  kLeaveWithout,     // goes on with account 0
  kClaimAccountOne,  // takes over account 1; a failed claim leaves 0 and is not reported
  kAddAccount,       // adds a default account and sets week layout 0; failures are returned
};

struct ClientVariant {
  bool updateWritesAccountOne = false;  // the runtime's UpdateAccount always writes account 1
  bool getReadsAccountOne = false;      // the runtime's lock dialogs always read account 1
  bool checksAccountIds = false;        // the settings program refuses account ids below 1
  bool emptiesReservedText2 = false;    // the settings program's ClaimAccountOne
  AccountlessComputer accountless = AccountlessComputer::kLeaveWithout;  // FindOrClaimThisComputer

  static ClientVariant RuntimeTracker() {
    return {true, false, false, false, AccountlessComputer::kClaimAccountOne};
  }
  // Of the two lock dialogs only CPasswordDlgEx takes over account 1.
  static ClientVariant RuntimeLockDialog(bool claimsAccountOne = true) {
    return {true, true, false, false,
            claimsAccountOne ? AccountlessComputer::kClaimAccountOne
                             : AccountlessComputer::kLeaveWithout};
  }
  // The settings session's client; its password dialog asks for kAddAccount when it looks up
  // the account.
  static ClientVariant SettingsPage() {
    return {false, false, true, true, AccountlessComputer::kClaimAccountOne};
  }
};

class PolicyClient {
 public:
  PolicyClient(Clock& clock, Machine& machine, ClientVariant variant = {});

  // Creates a new component instance, releasing any earlier one. On failure the client has none.
  HResult Create(ComponentFactory& factory);
  void Attach(std::unique_ptr<PolicyComponent> component) { component_ = std::move(component); }
  void Release() { component_.reset(); }
  bool HasComponent() const { return component_ != nullptr; }
  PolicyComponent* component() const { return component_.get(); }

  int32_t accountId() const { return accountId_; }
  void setAccountId(int32_t id) { accountId_ = id; }
  int32_t sessionId() const { return sessionId_; }
  void setSessionId(int32_t id) { sessionId_ = id; }

  // Thin operations. "Holder's" values come from this client.
  HResult AddAccount(int32_t* newAccountId);  // default record for this computer
  HResult UpdateAccount(int32_t accountId, const AccountRecord& record);
  HResult GetAccount(int32_t accountId, AccountRecord* record);
  HResult SetPassword(const WString& password);                            // holder's account
  HResult SetPasswordAndHint(const WString& password, const WString& hint);  // holder's account
  HResult GetPasswordHint(int32_t accountId, WString* hint);  // a null hint becomes empty
  HResult GetLockMode(int32_t accountId, int32_t* lockMode);
  HResult GetExtraTime(ExtraTimeRecord* record);        // holder's account
  HResult SetExtraTime(const ExtraTimeRecord& record);  // holder's account
  HResult GetWeekLayout(int32_t* weekLayout);
  HResult SetWeekLayout(int32_t weekLayout);
  HResult IsWeekday(int32_t day, int32_t* answer);  // 1 or 0; kept calendar
  HResult FollowsWeekday(int32_t day, int32_t* answer);
  HResult FollowsWeekend(int32_t day, int32_t* answer);
  HResult BeginSession(int32_t* sessionId);  // holder's account, local time now
  HResult UpdateSession();                   // holder's session, local time now
  HResult EndSession();                      // holder's session, local time now
  HResult SetSessionMinutes(int32_t sessionId, int32_t minutes);
  HResult PrepareUsage(int32_t accountId);  // sends 30
  HResult GetUsedMinutesToday(int32_t* minutes);
  HResult GetExtraMinutesLeft(int32_t* minutes);
  HResult GetClockStatus(int32_t* status);
  HResult GetClockChange(ClockChangeRecord* record);
  HResult AcceptClockChange(int32_t accountId);
  HResult IsInternetEnabled(int32_t* enabled);  // 1 or 0
  HResult EnableInternet();
  HResult DisableInternet();
  HResult ShutdownComputer();

  // Procedures.
  HResult FindThisComputer(int32_t* accountId);
  HResult ClaimAccountOne(int32_t* accountId);
  // This computer's account as the variant settles it (see AccountlessComputer): the client's
  // account id and *accountId become it, and *foundId, when given, the find's own answer. A
  // failed find is returned with *accountId 0 and the client's id and *foundId as they were.
  HResult FindOrClaimThisComputer(int32_t* accountId, int32_t* foundId = nullptr);
  // The same with what happens to a computer without an account given by the caller.
  HResult FindOrClaimThisComputer(AccountlessComputer accountless, int32_t* accountId,
                                  int32_t* foundId = nullptr);
  HResult HasPassword(int32_t accountId, int32_t* hasPassword);
  HResult CheckPassword(int32_t accountId, const WString& typed, int32_t* matches);
  HResult ApplyLockAction(int32_t accountId);
  // Answers with the low 16 bits of a failure; writes the output only for a valid date.
  FoldedStatus GetSessionTime(SysTime* sessionLastTime);

 private:
  HResult ComputerName(WString* name);

  Clock& clock_;
  Machine& machine_;
  ClientVariant variant_;
  std::unique_ptr<PolicyComponent> component_;
  int32_t accountId_ = 0;
  int32_t sessionId_ = 0;
};

// 1 to 6 characters and no comma.
HResult IsValidPassword(const WString& text, int32_t* valid);

// The service operations' owner: its own instance and the kept IPolicyService. Every operation
// answers 0 or the low 16 bits of the failing code.
class PolicyServiceClient {
 public:
  // Creates the instance and keeps its service interface.
  FoldedStatus Create(ComponentFactory& factory);
  FoldedStatus Start();
  FoldedStatus Stop();
  FoldedStatus Status(ServiceStatusRecord* status);

 private:
  std::unique_ptr<PolicyComponent> component_;
};

// Starts the policy service through a component instance of its own, released afterwards.
FoldedStatus StartPolicyServiceOnce(ComponentFactory& factory);

}  // namespace vardel::policy
