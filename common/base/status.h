#pragma once
// Status codes in the HRESULT convention: zero or positive is success, negative is failure.
#include <cstdint>
#include <iosfwd>

namespace vardel {

using HResult = int32_t;
// A plain Win32 error number (ERROR_ACCESS_DENIED is 5), not an HRESULT: 0 is success, and a
// failure is positive, so Failed() cannot test it. A type of its own, so that the compiler tells
// it from an HResult and from a folded status: a number from Windows becomes one at the edge
// (static_cast<Win32Error>(GetLastError())), and HResultFromWin32 or Value() turn it back.
enum class Win32Error : int32_t {};
// A status folded to the low 16 bits of a failing code (FoldStatus): 0 for success, else a
// positive number that reads as a Win32 error. Also not an HRESULT, and a type of its own.
enum class FoldedStatus : int32_t {};

constexpr int32_t Value(Win32Error e) { return static_cast<int32_t>(e); }
constexpr int32_t Value(FoldedStatus s) { return static_cast<int32_t>(s); }
constexpr FoldedStatus kFoldedOk{0};
constexpr bool IsFailure(FoldedStatus s) { return s != kFoldedOk; }
// A folded failure reads as the Win32 error it carries.
constexpr Win32Error AsWin32Error(FoldedStatus s) { return static_cast<Win32Error>(Value(s)); }
// Written as their numbers (test output, logs).
std::ostream& operator<<(std::ostream& out, Win32Error e);
std::ostream& operator<<(std::ostream& out, FoldedStatus s);
// A Win32 error as a folded status (its low 16 bits, as FoldStatus keeps of its HRESULT).
constexpr FoldedStatus Folded(Win32Error e) {
  return static_cast<FoldedStatus>(static_cast<int32_t>(static_cast<uint32_t>(Value(e)) & 0xFFFFu));
}

constexpr HResult kSOk = 0;
constexpr HResult kSFalse = 1;
constexpr HResult kEPointer = static_cast<HResult>(0x80004003u);
constexpr HResult kENotImpl = static_cast<HResult>(0x80004001u);
constexpr HResult kEFail = static_cast<HResult>(0x80004005u);
constexpr HResult kEUnexpected = static_cast<HResult>(0x8000FFFFu);
constexpr HResult kENoInterface = static_cast<HResult>(0x80004002u);
constexpr HResult kEInvalidArg = static_cast<HResult>(0x80070057u);
constexpr HResult kEOutOfMemory = static_cast<HResult>(0x8007000Eu);
constexpr HResult kEAccessDenied = static_cast<HResult>(0x80070005u);

// Win32 error numbers the programs hand around as plain statuses.
constexpr Win32Error kErrorAccessDenied{5};
constexpr Win32Error kErrorInvalidParameter{87};
constexpr Win32Error kErrorNoAccount{232};
// ERROR_INTERNAL_ERROR: what a failure becomes when its low 16 bits say nothing (see FoldStatus).
constexpr Win32Error kErrorInternalError{1359};

constexpr bool Succeeded(HResult hr) { return hr >= 0; }
constexpr bool Failed(HResult hr) { return hr < 0; }

// A positive Win32 error e becomes 0x80070000 + (e & 0xFFFF); 0 or below is returned unchanged.
constexpr HResult HResultFromWin32(Win32Error error) {
  return Value(error) <= 0
             ? Value(error)
             : static_cast<HResult>(0x80070000u | (static_cast<uint32_t>(Value(error)) & 0xFFFFu));
}

// The accounting and the service operations hand on only the low 16 bits of a code.
constexpr FoldedStatus Low16(HResult hr) {
  return static_cast<FoldedStatus>(static_cast<int32_t>(static_cast<uint32_t>(hr) & 0xFFFFu));
}
// A call's outcome as such a status: 0 for success, the low 16 bits of a failing code. A failure
// whose low 16 bits are zero (0x800A0000, say) would read as success, so it becomes
// kErrorInternalError instead.
constexpr FoldedStatus FoldStatus(HResult hr) {
  return Succeeded(hr)               ? kFoldedOk
         : Low16(hr) != kFoldedOk     ? Low16(hr)
                                      : Folded(kErrorInternalError);
}

}  // namespace vardel

// Returns the status of expr from the enclosing function when it is a failure; expr is
// evaluated once. For HRESULT-style statuses only (HResult, or a Windows HRESULT), never for a
// Win32Error or a FoldedStatus, whose failures are positive.
#define VARDEL_RETURN_IF_FAILED(expr)                          \
  do {                                                         \
    const ::vardel::HResult vardel_status_ = (expr);           \
    if (::vardel::Failed(vardel_status_)) return vardel_status_; \
  } while (0)
