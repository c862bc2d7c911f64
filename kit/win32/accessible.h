#pragma once
// What a screen reader is told about a control: the control's WM_GETOBJECT for its client object
// is answered with the platform's standard object (CreateStdAccessibleObject) wrapped so that its
// name, role, state and value say what the control is as the kit draws it (an owner-drawn push
// button that shows a switch is a check box, a padlock image is a button named for what it does,
// a slider's value is the text shown beside it). Everything else comes from the standard object.
#include <windows.h>
#include <oleacc.h>

#include <functional>
#include <string>

namespace vardel::kit {

// IID_IAccessible spelled out: the symbol in MinGW's oleacc import library is not the IID.
inline constexpr IID kIidAccessible = {0x618736E0, 0x3C3D, 0x11CF,
                                       {0x81, 0x0C, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};

struct AccessibleFacts {
  std::wstring name;  // preset to the window text without its accelerator marker; empty: the
                      // standard object's name
  long role = 0;      // 0: the standard object's role
  long state = 0;     // added to the standard object's state
  bool hasValue = false;
  std::wstring value;
};

// Called on the control's thread each time a screen reader asks, so the facts are always those
// shown; it fills in what differs from the preset facts.
using AccessibleDescriber = std::function<void(AccessibleFacts&)>;

// Ties describe to control until the control is destroyed; a later call replaces it.
void DescribeAccessible(HWND control, AccessibleDescriber describe);

// A control named by text and given role (and, when valueOf is set, the value it returns).
void DescribeAccessible(HWND control, long role, std::function<std::wstring()> nameOf,
                        std::function<std::wstring()> valueOf = nullptr);

// A field named by its label: an edit (role text; a password field protected and its value never
// told) or a combo box (its value the chosen entry).
void DescribeField(HWND field, HWND label);

// The text of a window as a name: without its accelerator marker ("&S", "(&S)") and without a
// trailing colon.
std::wstring AccessibleText(HWND window);

}  // namespace vardel::kit
