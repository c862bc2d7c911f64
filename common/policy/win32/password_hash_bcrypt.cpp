/*
 * Derives keys with PBKDF2-HMAC-SHA256 and draws random bytes through BCrypt. Each function builds
 * its result in a local buffer and moves it to the caller's output only on success, so a failure
 * leaves that output untouched. BCrypt failures come back as HRESULTs.
 */
#include "common/policy/win32/password_hash_bcrypt.h"

#include <bcrypt.h>

#include "common/base/win32/raii.h"

namespace vardel::policy::win {

namespace {

// An NTSTATUS failure as a status code (HRESULT_FROM_NT).
HResult FromNtStatus(NTSTATUS status) {
  // Sets the NT facility bit and keeps the rest: 0xC000000D becomes 0xD000000D, still negative and
  // so still a failure.
  return static_cast<HResult>(static_cast<uint32_t>(status) | 0x10000000u);
}

class Algorithm {
 public:
  Algorithm(const wchar_t* id, ULONG flags)
      : status_(BCryptOpenAlgorithmProvider(handle_.put(), id, nullptr, flags)) {}
  NTSTATUS status() const { return status_; }
  BCRYPT_ALG_HANDLE get() const { return handle_.get(); }

 private:
  // Must stay declared before status_: members initialise in declaration order, and status_'s
  // initialiser writes the opened handle into this one.
  vardel::win::UniqueAlgorithm handle_;
  NTSTATUS status_;
};

}  // namespace

HResult BCryptDerive(const std::string& password, const Bytes& salt, uint32_t iterations,
                     size_t keyBytes, Bytes* key) {
  Algorithm hmac(BCRYPT_SHA256_ALGORITHM, BCRYPT_ALG_HANDLE_HMAC_FLAG);
  if (!BCRYPT_SUCCESS(hmac.status())) return FromNtStatus(hmac.status());
  Bytes out(keyBytes);
  Bytes pw(password.begin(), password.end());
  Bytes s = salt;
  const NTSTATUS status = BCryptDeriveKeyPBKDF2(
      hmac.get(), pw.empty() ? nullptr : pw.data(), static_cast<ULONG>(pw.size()),
      s.empty() ? nullptr : s.data(), static_cast<ULONG>(s.size()), iterations, out.data(),
      static_cast<ULONG>(out.size()), 0);
  // Runs before the status check, so the password copy is wiped on failure too.
  SecureZeroMemory(pw.data(), pw.size());
  if (!BCRYPT_SUCCESS(status)) return FromNtStatus(status);
  *key = std::move(out);
  return kSOk;
}

HResult BCryptRandom(size_t count, Bytes* out) {
  Bytes bytes(count);
  const NTSTATUS status = BCryptGenRandom(nullptr, bytes.data(), static_cast<ULONG>(bytes.size()),
                                          BCRYPT_USE_SYSTEM_PREFERRED_RNG);
  if (!BCRYPT_SUCCESS(status)) return FromNtStatus(status);
  *out = std::move(bytes);
  return kSOk;
}
}  // namespace vardel::policy::win
