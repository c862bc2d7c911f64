#pragma once
// SettingsSession: what the settings program's windows share. One policy client (one component
// instance) and this computer's account, found or claimed once; the values being edited; the
// editing state and the unsaved-changes flag; and the save sequence. The main window, the page,
// the password dialog and the restart's progress dialog are views of it: each reads and changes
// the session, and their window messages only tell each other to show what changed.
#include <cstdint>
#include <functional>

#include "common/base/clock.h"
#include "common/base/machine.h"
#include "common/base/status.h"
#include "common/base/sys_time.h"
#include "common/base/text.h"
#include "common/policy/policy_client.h"

namespace vardel::settings {

// What the page shows and a save writes.
struct PageValues {
  int weekdayPosition = 0;
  int weekendPosition = 0;
  bool weekdayNonUseOn = false;
  bool weekendNonUseOn = false;
  SysTime weekdayStart, weekdayEnd, weekendStart, weekendEnd;
  int32_t weekLayout = 0;  // 1: weekdays Sunday to Thursday
  int32_t lockMode = policy::kLockShutdown;

  friend bool operator==(const PageValues& a, const PageValues& b) {
    return a.weekdayPosition == b.weekdayPosition && a.weekendPosition == b.weekendPosition &&
           a.weekdayNonUseOn == b.weekdayNonUseOn && a.weekendNonUseOn == b.weekendNonUseOn &&
           a.weekdayStart == b.weekdayStart && a.weekdayEnd == b.weekdayEnd &&
           a.weekendStart == b.weekendStart && a.weekendEnd == b.weekendEnd &&
           a.weekLayout == b.weekLayout && a.lockMode == b.lockMode;
  }
};

// The values shown for a stored record: sliders by SliderPositionFromStored, a switch on only for
// -1, the window times as stored, a lock mode above 2 as 0.
PageValues ValuesFromRecord(const policy::AccountRecord& record, int32_t weekLayout);

// The record a save writes: the page's values, the account id and computer name, two empty
// texts and the extra-time tail exactly as it was stored. Window times are written as they are,
// also across midnight or with equal ends, and also while their switch is off.
policy::AccountRecord RecordFromValues(const PageValues& values, int32_t accountId,
                                       const WString& computerName,
                                       const policy::ExtraTimeRecord& storedExtraTime);

class SettingsSession {
 public:
  SettingsSession(Clock& clock, Machine& machine, policy::ComponentFactory& factory);

  // The program's opening: the component instance and this computer's account (a failure of
  // either is fatal), account 1 taken over when the computer has none, then the stored values
  // or, without an account, the defaults. A stored record that cannot be read leaves the
  // defaults; its failure goes to *unreadRecord and refuses every save of this session.
  HResult Open(HResult* unreadRecord);
  // The password dialog's account: this computer's, added with the default record and week
  // layout 0 when there is none. The component is made here when the session has none yet.
  HResult AccountForPassword(int32_t* accountId);

  policy::PolicyClient& client() { return client_; }
  int32_t accountId() const { return client_.accountId(); }

  PageValues& values() { return values_; }
  const PageValues& values() const { return values_; }
  bool editing() const { return editing_; }
  void setEditing(bool editing) { editing_ = editing; }
  bool modified() const { return modified_; }
  void setModified(bool modified) { modified_ = modified; }

  // The save sequence: the values written to this computer's account with the week layout, the
  // policy service restarted by `restart` (the progress dialog: its end code, 1 when the service
  // runs again, and what failed otherwise), then nothing is unsaved and editing is over. A
  // failure of any step is returned (never a code that reads as success) and leaves the editing
  // state and the unsaved changes as they were.
  HResult Save(const std::function<int(HResult* failure)>& restart);
  // The save's first step alone.
  HResult WriteValues();

  // The restart's service interface: a fresh instance for each restart, and its status.
  FoldedStatus PrepareRestart() { return service_.Create(factory_); }
  policy::PolicyServiceClient& service() { return service_; }

 private:
  HResult Connect();

  Clock& clock_;
  Machine& machine_;
  policy::ComponentFactory& factory_;
  policy::PolicyClient client_;
  policy::PolicyServiceClient service_;
  PageValues values_;
  HResult unreadRecord_ = kSOk;
  bool editing_ = false;
  bool modified_ = false;
};

}  // namespace vardel::settings
