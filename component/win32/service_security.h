#pragma once
// The permissions the component sets. The policy service's: SYSTEM and administrators: full control. Interactive users:
// query, start, interrogate and the custom controls (Internet off and on), but not stop: a
// child cannot switch the service off, the settings program (elevated) can.
#include <windows.h>

namespace vardel::component::win {
constexpr wchar_t kServiceSddl[] =
    L"D:(A;;CCLCSWRPWPDTLOCRRC;;;SY)(A;;CCDCLCSWRPWPDTLOCRSDRCWDWO;;;BA)"
    L"(A;;CCLCSWRPLOCRRC;;;IU)";

// The beat channel's pipes (common/policy/win32/runtime_beat_pipe.h). SYSTEM and administrators:
// full control. Interactive users: write data, read attributes and synchronize (0x100082), what
// a client needs to send a message -- not FILE_CREATE_PIPE_INSTANCE (FILE_APPEND_DATA, part of
// GENERIC_WRITE), so no user can create an instance of the pipe and take the runtime's beats.
constexpr wchar_t kBeatPipeSddl[] = L"D:(A;;GA;;;SY)(A;;GA;;;BA)(A;;0x100082;;;IU)";

// The broker pipe (component/win32/broker_pipe.h). SYSTEM and administrators: full control.
// Interactive users: read and write data, read and write attributes (the message read mode),
// read control and synchronize (0x12019B) -- not FILE_CREATE_PIPE_INSTANCE, so no user can
// serve an instance of the pipe to the programs.
constexpr wchar_t kBrokerPipeSddl[] = L"D:(A;;GA;;;SY)(A;;GA;;;BA)(A;;0x12019B;;;IU)";
// What a client asks for: the rights above that it uses.
constexpr DWORD kBrokerPipeClientAccess =
    FILE_READ_DATA | FILE_WRITE_DATA | FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES | SYNCHRONIZE;

// The store folder's access list: SYSTEM and administrators only, full control, inherited by
// the files; no one else opens the store (the programs reach it through the policy service).
// OWNER RIGHTS: whoever owns the folder or a file in it -- also a user who made a -wal file
// when every user's program still opened the store -- may read it and its access list but no
// longer rewrite the list or take it over. Protected: nothing is inherited from above. The
// owner (SYSTEM when the service applies it, administrators at registration) is set with it.
constexpr wchar_t kStoreFolderDacl[] =
    L"D:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;FR;;;OW)";
}  // namespace vardel::component::win
