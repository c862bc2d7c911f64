// vardel-admin on the build machine: the same commands over a store path given with --store
// (the tests and the day simulator use it). There is no rights check here.
#include <iostream>

#include "common/base/clock.h"
#include "component/admin_tool.h"
#include "component/recording_seams.h"

int main(int argc, char** argv) {
  vardel::CrtClock clock;
  vardel::component::HostClockSense sense;
  vardel::component::TestProtector protector;
  vardel::component::AdminToolContext context;
  context.storePath = "policy.db";
  context.env.clock = &clock;
  context.env.clockSense = &sense;
  context.env.protector = &protector;
  vardel::component::UseTestPasswordHashing(&context.env);
  context.isAdministrator = true;
  return vardel::component::RunAdminTool(std::vector<std::string>(argv + 1, argv + argc), context,
                                         std::cout, std::cerr);
}
