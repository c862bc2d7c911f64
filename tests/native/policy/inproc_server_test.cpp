// Which registered file the programs load the component from: a full path as registered, never
// a name searched for or a text expanded from the user's environment.
#include <gtest/gtest.h>

#include "common/policy/inproc_server.h"

namespace vardel::policy {
namespace {

TEST(InprocServerPath, OnlyAFullPathWithNothingToExpand) {
  using K = RegisteredText;
  struct Case {
    K kind;
    std::u16string_view value;
    const char16_t* path;  // null: refused
  };
  constexpr char16_t kInstalled[] = u"C:\\Program Files\\Vardel\\VardelPolicy.dll";
  const Case cases[] = {
      {K::kString, kInstalled, kInstalled},
      // As RegQueryValueEx gives it, with its terminating null (or two).
      {K::kString, std::u16string_view(u"C:\\Vardel\\VardelPolicy.dll\0\0", 28),
       u"C:\\Vardel\\VardelPolicy.dll"},
      {K::kExpandString, kInstalled, kInstalled},
      {K::kString, u"Z:\\tmp\\build\\VardelPolicyTest.dll", u"Z:\\tmp\\build\\VardelPolicyTest.dll"},
      {K::kString, u"\\\\server\\share\\VardelPolicy.dll", u"\\\\server\\share\\VardelPolicy.dll"},
      {K::kString, u"\\\\?\\C:\\Vardel\\VardelPolicy.dll", u"\\\\?\\C:\\Vardel\\VardelPolicy.dll"},
      {K::kExpandString, u"%ProgramFiles%\\Vardel\\VardelPolicy.dll", nullptr},
      {K::kString, u"%ProgramFiles%\\Vardel\\VardelPolicy.dll", nullptr},
      {K::kString, u"C:\\%USERPROFILE%\\VardelPolicy.dll", nullptr},
      {K::kString, u"VardelPolicy.dll", nullptr},
      {K::kString, u"Vardel\\VardelPolicy.dll", nullptr},
      {K::kString, u"C:VardelPolicy.dll", nullptr},
      {K::kString, u"\\Vardel\\VardelPolicy.dll", nullptr},
      {K::kString, u"\"C:\\Vardel\\VardelPolicy.dll\"", nullptr},
      {K::kString, u"", nullptr},
      {K::kOther, kInstalled, nullptr},  // REG_BINARY, REG_MULTI_SZ, ...
  };
  for (const Case& c : cases) {
    const std::optional<WString> got = InprocServerPath(c.kind, c.value);
    const std::string what = ToUtf8(c.value) + " kind " + std::to_string(static_cast<int>(c.kind));
    if (c.path == nullptr) {
      EXPECT_FALSE(got.has_value()) << what;
    } else {
      EXPECT_EQ(got.value_or(u"<refused>"), WString(c.path)) << what;
    }
  }
}

}  // namespace
}  // namespace vardel::policy
