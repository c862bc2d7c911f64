#pragma once
// The policy service's notices to a user session: a message box the session's user sees on its
// desktop (WTSSendMessageW from the service, which needs no process in the session). The
// service does not wait for it to be read.
#include "component/seams.h"

namespace vardel::component::win {

class WtsSessionNotifier : public SessionNotifier {
 public:
  HResult Notify(uint32_t session, SessionNotice notice) override;
};

}  // namespace vardel::component::win
