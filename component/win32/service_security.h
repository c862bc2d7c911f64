#pragma once
// The policy service's permissions. SYSTEM and administrators: full control. Interactive users:
// query, start, interrogate and the custom controls (Internet off and on), but not stop: a
// child cannot switch the service off, the settings program (elevated) can.
namespace vardel::component::win {
constexpr wchar_t kServiceSddl[] =
    L"D:(A;;CCLCSWRPWPDTLOCRRC;;;SY)(A;;CCDCLCSWRPWPDTLOCRSDRCWDWO;;;BA)"
    L"(A;;CCLCSWRPLOCRRC;;;IU)";
}  // namespace vardel::component::win
