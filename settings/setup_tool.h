#pragma once
// The Internet Off set-up's portable part: which set-up tool runs, its command line, and when
// the filter service counts as registered.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "common/base/text.h"

namespace vardel::settings {

// The command line is copied into a buffer of this many characters (with its terminating null).
constexpr size_t kCommandLineUnits = 261;
constexpr int32_t kSetupWaitMilliseconds = 1000;
inline constexpr char16_t kSetupFailedText[] = u"Execute Quorvane fail!!";
inline constexpr char16_t kFilterServiceKey[] = u"SYSTEM\\CurrentControlSet\\services\\OrvNdisMcs";

// "Quorvanex64.exe" for a 32-bit process on 64-bit Windows, else "Quorvane.exe".
WString SetupToolName(bool wow64);

// A double quote, the program's folder (its module path up to and with the last backslash), the
// tool's name, a double quote and a space. Empty when the module path names no folder, or when
// the line would not fit the 261-character buffer with its null (a long installation path must
// not run a cut-off command line).
WString SetupToolCommandLine(const WString& modulePath, bool wow64);

// The registry value "Group" as read (type and bytes): registered when it is a REG_SZ or
// REG_EXPAND_SZ, ends with its null, and reads exactly "NDIS" (letter case counts).
bool IsFilterGroupRegistered(uint32_t valueType, const std::vector<uint8_t>& data);

}  // namespace vardel::settings
