#pragma once
// UTF-16 text, the programs' string type on every platform, and conversions to UTF-8.
#include <optional>
#include <string>
#include <string_view>

namespace vardel {

using WString = std::u16string;
// A string that may be null, as a BSTR may: the component tells "never set" from "empty".
using NullableWString = std::optional<WString>;

std::string ToUtf8(std::u16string_view text);
WString FromUtf8(std::string_view text);

}  // namespace vardel
