#pragma once
// The permissions the component sets. The policy service's: SYSTEM and administrators: full control. Interactive users:
// query, start, interrogate and the custom controls (Internet off and on), but not stop: a
// child cannot switch the service off, the settings program (elevated) can.
namespace vardel::component::win {
constexpr wchar_t kServiceSddl[] =
    L"D:(A;;CCLCSWRPWPDTLOCRRC;;;SY)(A;;CCDCLCSWRPWPDTLOCRSDRCWDWO;;;BA)"
    L"(A;;CCLCSWRPLOCRRC;;;IU)";

// The beat channel's pipes (common/policy/win32/runtime_beat_pipe.h). SYSTEM and administrators:
// full control. Interactive users: write data, read attributes and synchronize (0x100082), what
// a client needs to send a message -- not FILE_CREATE_PIPE_INSTANCE (FILE_APPEND_DATA, part of
// GENERIC_WRITE), so no user can create an instance of the pipe and take the runtime's beats.
constexpr wchar_t kBeatPipeSddl[] = L"D:(A;;GA;;;SY)(A;;GA;;;BA)(A;;0x100082;;;IU)";

// The store folder's owner and access list, set on registration whether the folder is new or
// not. Owner: administrators (an owner may always rewrite the access list, so a folder created
// earlier by a user must not stay theirs). SYSTEM and administrators: full control, inherited. Users, on the folder itself: list and
// read, create files and subfolders, traverse (0x1200AF) -- no DELETE, no delete-child, no
// WRITE_DAC or WRITE_OWNER, so they can neither remove nor re-permission it. Users, on the files
// inside (inherit-only, files only): read, write, append and DELETE (0x13019F) -- SQLite creates
// and deletes the -wal, -shm and -journal files as whichever user's connection is first or
// last, and write access to policy.db already lets a user destroy its content; still no
// WRITE_DAC or WRITE_OWNER.
constexpr wchar_t kStoreFolderSddl[] =
    L"O:BAD:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;;0x1200AF;;;BU)(A;OIIO;0x13019F;;;BU)";
}  // namespace vardel::component::win
