// vardel-admin.exe: the administrator tool over the store the component uses (the
// administrator setting, else ProgramData). Changes need an administrator's token.
#include <windows.h>

#include <iostream>

#include "common/base/win32/raii.h"
#include "common/base/win32/system.h"
#include "component/admin_tool.h"
#include "common/policy/win32/password_hash_bcrypt.h"
#include "component/win32/windows_seams.h"

namespace {

bool IsAdministrator() {
  SID_IDENTIFIER_AUTHORITY nt = SECURITY_NT_AUTHORITY;
  vardel::win::UniqueSid administrators;
  if (!::AllocateAndInitializeSid(&nt, 2, SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_ADMINS,
                                  0, 0, 0, 0, 0, 0, administrators.put())) {
    return false;
  }
  BOOL member = FALSE;
  if (!::CheckTokenMembership(nullptr, administrators.get(), &member)) member = FALSE;
  return member != FALSE;
}

// The settings program keeps its own copy of the password and hint; a reset removes it too.
void RemoveSettingsCopy() {
  const wchar_t key[] = L"SOFTWARE\\NORVALE\\VARDEL";
  ::RegDeleteKeyValueW(HKEY_LOCAL_MACHINE, key, L"ORVWord");
  ::RegDeleteKeyValueW(HKEY_LOCAL_MACHINE, key, L"ORVWordHint");
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  using namespace vardel::component;
  vardel::win::SystemClock clock;
  win::WinClockSense sense;
  win::DpapiProtector protector;
  win::ScmServiceControl service;
  AdminToolContext context;
  context.storePath = win::StorePathUtf8(win::StoreFolder());
  context.env.clock = &clock;
  context.env.clockSense = &sense;
  context.env.protector = &protector;
  context.env.deriveKey = vardel::policy::win::BCryptDerive;
  context.env.randomBytes = vardel::policy::win::BCryptRandom;
  context.env.service = &service;
  context.isAdministrator = IsAdministrator();
  context.afterPasswordReset = RemoveSettingsCopy;
  context.outputWritesCrLf = true;  // std::cout over standard output in text mode
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) args.push_back(win::ToUtf8(argv[i]));
  try {
    return RunAdminTool(args, context, std::cout, std::cerr);
  } catch (...) {
    std::cerr << "vardel-admin: unexpected failure\n";
    return kToolStoreFailed;
  }
}
