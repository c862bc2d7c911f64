#pragma once
// The platform half of "ORVWord": BCrypt's PBKDF2 and random bytes
// (common/policy/win32/password_hash_bcrypt.h).
#include "common/policy/win32/password_hash_bcrypt.h"
#include "settings/orv_word.h"

namespace vardel::settings::win {

using policy::win::BCryptDerive;
using policy::win::BCryptRandom;

// A fresh "ORVWord" text for password with kOrvWordIterations.
inline HResult MakeOrvWordText(const WString& password, WString* text) {
  return MakeOrvWord(password, BCryptRandom, BCryptDerive, kOrvWordIterations, text);
}

}  // namespace vardel::settings::win
