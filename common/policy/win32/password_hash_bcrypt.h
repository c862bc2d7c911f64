#pragma once
// The platform half of the password's one-way record (common/policy/password_hash.h):
// PBKDF2-HMAC-SHA256 and random bytes from BCrypt, for the policy service's engine and the
// settings program's registry copy.
#include <windows.h>

#include "common/policy/password_hash.h"

namespace vardel::policy::win {

HResult BCryptDerive(const std::string& password, const Bytes& salt, uint32_t iterations,
                     size_t keyBytes, Bytes* key);
HResult BCryptRandom(size_t count, Bytes* out);

}  // namespace vardel::policy::win
