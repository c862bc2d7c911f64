#pragma once
// Where the programs load the policy component from: the file registered for its class under
// HKLM (an administrator's registration), read by the programs themselves instead of through
// CoCreateInstance, which for a process that is not elevated prefers a per-user registration
// (HKCU\Software\Classes\CLSID) that the user can write.
#include <optional>
#include <string_view>

#include "common/base/text.h"

namespace vardel::policy {

// The kind of the registered value: REG_SZ, REG_EXPAND_SZ, anything else.
enum class RegisteredText { kString, kExpandString, kOther };

// The file to load for the InprocServer32 value: its text up to the first null, when that is a
// full path with nothing to expand. None for anything else: a bare or relative name would be
// looked for along the DLL search path (the program's folder, the working folder, PATH) and a
// "%name%" expanded from the environment, both of them the user's to choose.
std::optional<WString> InprocServerPath(RegisteredText kind, std::u16string_view value);

}  // namespace vardel::policy
