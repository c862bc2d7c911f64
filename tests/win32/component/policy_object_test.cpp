// The COM class's own lifetime, linked in directly (no registration needed).
#include <gtest/gtest.h>

#include <memory>

#include "component/recording_seams.h"
#include "component/win32/policy_object.h"

namespace vardel::component::win {
namespace {

// Notes how many module references are left when the object's ports are destroyed.
class ProbeActions : public RecordingOsActions {
 public:
  explicit ProbeActions(long* seen) : seen_(seen) {}
  ~ProbeActions() override { *seen_ = gModuleReferences.load(); }

 private:
  long* seen_;
};

TEST(PolicyObjectLifetime, TheModuleStaysReferencedUntilTheMembersAreDestroyed) {
  const long before = gModuleReferences.load();
  long seen = -1;
  auto* object = new PolicyObject(std::make_unique<ProbeActions>(&seen), nullptr);
  EXPECT_EQ(gModuleReferences.load(), before + 1);
  EXPECT_EQ(object->Release(), 0u);  // handle-check: reviewed: the count it returns is tested
  EXPECT_EQ(seen, before + 1);  // DllCanUnloadNow could not have said yes meanwhile
  EXPECT_EQ(gModuleReferences.load(), before);
}

}  // namespace
}  // namespace vardel::component::win
