// The single-instance decision: a start hands over only to a copy of its own file that owns the
// stored window; a mapping made first by any other program proves nothing.
#include <gtest/gtest.h>

#include "common/base/single_instance.h"

namespace vardel {
namespace {

// Both tests compare against this path, so the spellings in their tables must change along with
// it.
constexpr char16_t kOwn[] = u"C:\\Program Files\\Vardel\\Wickmere.exe";

TEST(SingleInstance, SameImagePathByFullPath) {
  struct Case {
    const char16_t* other;
    bool same;
  };
  for (const Case c : {
           Case{kOwn, true},
           Case{u"c:\\program files\\VARDEL\\wickmere.EXE", true},
           Case{u"\\\\?\\C:\\Program Files\\Vardel\\Wickmere.exe", true},
           Case{u"\\??\\C:\\Program Files\\Vardel\\Wickmere.exe", true},
           Case{u"C:/Program Files/Vardel/Wickmere.exe", true},
           Case{u"C:\\Users\\kid\\Wickmere.exe", false},       // a copy elsewhere
           Case{u"C:\\Program Files\\Vardel\\Brenmoor.exe", false},
           Case{u"C:\\Program Files\\Vardel\\Wickmere.exe.old", false},
           Case{u"C:\\Program Files\\Vardel\\Wickmere.ex", false},
           Case{u"D:\\Program Files\\Vardel\\Wickmere.exe", false},
           Case{u"Wickmere.exe", false},
           Case{u"", false},
       }) {
    // Both orders are asked, since either argument may carry the prefix or the other slashes.
    EXPECT_EQ(SameImagePath(c.other, kOwn), c.same) << ToUtf8(c.other);
    EXPECT_EQ(SameImagePath(kOwn, c.other), c.same) << ToUtf8(c.other);
  }
  EXPECT_TRUE(SameImagePath(u"\\\\?\\UNC\\server\\share\\Wickmere.exe",
                            u"\\\\SERVER\\share\\wickmere.exe"));
  // Paths that are not full name no file for sure, not even when equal.
  EXPECT_FALSE(SameImagePath(u"Wickmere.exe", u"Wickmere.exe"));
  // Without a backslash after the drive, the path depends on that drive's current directory, so
  // two processes can mean different files by it.
  EXPECT_FALSE(SameImagePath(u"C:Wickmere.exe", u"C:Wickmere.exe"));
  EXPECT_FALSE(SameImagePath(u"\\Vardel\\Wickmere.exe", u"\\Vardel\\Wickmere.exe"));
}

TEST(SingleInstance, TrustsOnlyALiveWindowOfThisProgramsFile) {
  struct Case {
    const char* what;
    // In order: whether the mapping was there, the window value it holds, whether that window is
    // alive, its process's path, this program's own path.
    FirstCopyFacts facts;
    bool trust;
  };
  // Trust needs all the facts together: the last row is the trusted one with just the mapping flag
  // cleared, and an empty path on either side refuses too.
  const Case cases[] = {
      {"the first start", {false, 0, false, u"", kOwn}, false},
      {"a running copy's window", {true, 0x10064, true, kOwn, kOwn}, true},
      {"the copy's window, its path as the system gives it",
       {true, 0x10064, true, u"\\\\?\\c:\\PROGRAM FILES\\vardel\\WICKMERE.EXE", kOwn}, true},
      {"a mapping holding 0 (made by anyone, or a copy not yet showing its window)",
       {true, 0, false, u"", kOwn}, false},
      {"a window gone", {true, 0x10064, false, u"", kOwn}, false},
      {"a window of another program", {true, 0x10064, true, u"C:\\Tools\\squat.exe", kOwn}, false},
      {"a window of a copy of this program elsewhere",
       {true, 0x10064, true, u"C:\\Users\\kid\\Wickmere.exe", kOwn}, false},
      {"a window whose process could not be asked", {true, 0x10064, true, u"", kOwn}, false},
      {"this program's own path unknown", {true, 0x10064, true, kOwn, u""}, false},
      {"facts without the mapping", {false, 0x10064, true, kOwn, kOwn}, false},
  };
  for (const Case& c : cases) EXPECT_EQ(TrustFirstCopy(c.facts), c.trust) << c.what;
}

}  // namespace
}  // namespace vardel
