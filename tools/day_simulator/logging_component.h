/*
 * Two decorators stand between a caller and the policy layer: the factory stands in for another
 * factory, and the component for what that factory makes. Both hold a reference to one
 * caller-owned vector of strings, so creations and method calls from all wrapped instances can
 * land in a single list, in the order they happen. Ownership differs between the two: a component
 * owns the object it wraps, while the factory only borrows its inner factory. Whoever sets this up
 * must therefore keep the vector and the inner factory alive for as long as the wrappers use them.
 */
#pragma once
// LoggingComponent: a PolicyComponent that forwards every call to another one and logs it first,
// in the form of the scripted component's call log ("Method(arg,...)"), so the day simulator
// prints the same timeline against the real store as against the scripted component.
#include <memory>
#include <string>
#include <vector>

#include "common/policy/policy_component.h"

namespace vardel::simulator {

class LoggingComponent : public policy::PolicyComponent {
 public:
  // Ownership of the wrapped component moves in here, but the log is only referenced, so it must
  // be declared before, and destroyed after, anything that still calls this object.
  LoggingComponent(std::unique_ptr<policy::PolicyComponent> inner, std::vector<std::string>& log)
      : inner_(std::move(inner)), log_(log) {}

  // Marking each method as an override makes the compiler reject a signature that no longer
  // matches the interface. Since the entry is logged before the call is forwarded, it can't show
  // what the call later writes through its output pointers.
  HResult KeepCalendar() override;
  HResult KeepService() override;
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
  HResult GetWeekLayout(int32_t* layout) override;
  HResult SetWeekLayout(int32_t layout) override;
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

 private:
  // Takes the argument text already joined into one string; in the documented form, "IsWeekday"
  // with "3" reads "IsWeekday(3)".
  void Log(const char* method, const std::string& args);

  // Destroyed together with this wrapper.
  std::unique_ptr<policy::PolicyComponent> inner_;
  std::vector<std::string>& log_;
};

// Wraps every instance another factory makes; logs "Create()" as the scripted factory does.
class LoggingFactory : public policy::ComponentFactory {
 public:
  LoggingFactory(policy::ComponentFactory& inner, std::vector<std::string>& log)
      : inner_(inner), log_(log) {}
  // The new instance is handed over through the unique_ptr, so the caller owns it and it may
  // outlive this factory, though not the log.
  HResult Create(std::unique_ptr<policy::PolicyComponent>* component) override;

 private:
  policy::ComponentFactory& inner_;
  std::vector<std::string>& log_;
};

}  // namespace vardel::simulator
