#pragma once
// The platform half of "ORVWord": PBKDF2-HMAC-SHA256 and random bytes from BCrypt.
#include <windows.h>

#include "settings/orv_word.h"

namespace vardel::settings::win {

HResult BCryptDerive(const std::string& password, const Bytes& salt, uint32_t iterations,
                     size_t keyBytes, Bytes* key);
HResult BCryptRandom(size_t count, Bytes* out);

// A fresh "ORVWord" text for password with kOrvWordIterations.
HResult MakeOrvWordText(const WString& password, WString* text);

}  // namespace vardel::settings::win
