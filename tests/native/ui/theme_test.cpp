/*
 * Pins how stored theme settings turn into usable values and accent colours, including the
 * fallbacks for failed reads and odd numbers.
 */
#include "common/ui/theme.h"

#include <gtest/gtest.h>

namespace vardel::ui {
namespace {

TEST(ThemeTest, DefaultsAfterReading) {
  EXPECT_EQ(ThemeColorOrDefault(kEFail, kUnreadThemeValue), 0);
  // A successful read can still be replaced: 4 becomes 0, yet 9 is kept and counts as unthemed.
  EXPECT_EQ(ThemeColorOrDefault(kSOk, 4), 0);
  EXPECT_EQ(ThemeColorOrDefault(kSOk, 2), 2);
  EXPECT_EQ(ThemeColorOrDefault(kSOk, 9), 9);
  EXPECT_FALSE(IsThemed(ThemeColorOrDefault(kSOk, 9)));
  EXPECT_EQ(ThemeBackdropOrDefault(kEFail, kUnreadThemeValue), 1);
  // For the backdrop, 2 falls back to 1, and only 0 is shown to be dark.
  EXPECT_EQ(ThemeBackdropOrDefault(kSOk, 2), 1);
  EXPECT_EQ(ThemeBackdropOrDefault(kSOk, 0), 0);
  EXPECT_TRUE(IsDarkBackdrop(ThemeBackdropOrDefault(kSOk, 0)));
  EXPECT_FALSE(IsDarkBackdrop(ThemeBackdropOrDefault(kSOk, 7)));
}

TEST(ThemeTest, AccentColours) {
  EXPECT_EQ(AccentColor(0, true), 0x00FF6E00u);
  EXPECT_EQ(AccentColor(1, true), 0x000064FFu);
  EXPECT_EQ(AccentColor(2, true), 0x0000C800u);
  EXPECT_EQ(AccentColor(3, true), 0x000000FFu);
  // Theme 9 shares the colour of theme 0; with false, the theme no longer matters.
  EXPECT_EQ(AccentColor(9, true), 0x00FF6E00u);
  for (int theme = 0; theme < 5; ++theme) EXPECT_EQ(AccentColor(theme, false), 0x007D7D7Du);
  EXPECT_EQ(kWmSettingsChanged, 1528u);
}

}  // namespace
}  // namespace vardel::ui
