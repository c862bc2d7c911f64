/*
 * Builds the set-up tool's quoted command line and judges from a registry value's raw bytes
 * whether the filter service is registered. It starts no process and reads no registry itself.
 */
#include "settings/setup_tool.h"

#include "common/ui/language_code.h"

namespace vardel::settings {

namespace {
constexpr uint32_t kRegSz = 1;
constexpr uint32_t kRegExpandSz = 2;
}  // namespace

WString SetupToolName(bool wow64) { return wow64 ? u"Quorvanex64.exe" : u"Quorvane.exe"; }

WString SetupToolCommandLine(const WString& modulePath, bool wow64) {
  const WString folder = ui::FolderOfModulePath(modulePath);
  if (folder.empty()) return WString();
  WString line = u"\"" + folder + SetupToolName(wow64) + u"\" ";
  // The 1 is the terminating null: a line of 260 characters fits, one of 261 gives an empty
  // result.
  if (line.size() + 1 > kCommandLineUnits) return WString();
  return line;
}

bool IsFilterGroupRegistered(uint32_t valueType, const std::vector<uint8_t>& data) {
  if (valueType != kRegSz && valueType != kRegExpandSz) return false;
  if (data.size() < 2) return false;
  WString text;
  // Units are stored low byte first; an odd last byte is ignored.
  for (size_t i = 0; i + 1 < data.size(); i += 2) {
    text.push_back(static_cast<char16_t>(data[i] | (data[i + 1] << 8)));
  }
  // The text ends at its first null; a value without one is not a string.
  const size_t end = text.find(u'\0');
  return end != WString::npos && text.substr(0, end) == u"NDIS";
}

}  // namespace vardel::settings
