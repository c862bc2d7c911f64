// The settings program's images per theme and backdrop.
#include "settings/settings_skin.h"

#include <gtest/gtest.h>

namespace vardel::settings {
namespace {

TEST(MainSkinTest, TablesPerThemeAndBackdrop) {
  const int icons[] = {184, 185, 150, 198};
  const int dark[] = {166, 153, 168, 197};
  const int light[] = {205, 215, 214, 216};
  const int hover[] = {170, 163, 171, 193};
  const int padA[2][4] = {{165, 136, 169, 191}, {210, 212, 211, 213}};
  const int padB[2][4] = {{164, 131, 167, 190}, {206, 208, 207, 209}};
  for (int t = 0; t < 4; ++t) {
    EXPECT_EQ(WindowIcon(ui::Skin(t, 1)), icons[t]);
    EXPECT_EQ(MainBackground(ui::Skin(t, 0)), dark[t]);
    EXPECT_EQ(MainBackground(ui::Skin(t, 1)), light[t]);
    EXPECT_EQ(ButtonHoverImage(ui::Skin(t, 1)), hover[t]);
    for (int b = 0; b < 2; ++b) {
      const PadlockImages locked = Padlock(ui::Skin(t, b), true);
      EXPECT_EQ(locked.normal, padB[b][t]);
      EXPECT_EQ(locked.hover, padA[b][t]);
      EXPECT_EQ(locked.transparent, 0xFFFFFFu);
      const PadlockImages open = Padlock(ui::Skin(t, b), false);
      EXPECT_EQ(open.normal, padA[b][t]);
      EXPECT_EQ(open.hover, padB[b][t]);
      EXPECT_EQ(open.transparent, 0u);
    }
  }
  EXPECT_EQ(ButtonFaceImage(ui::Skin(0, 0)), 162);
  EXPECT_EQ(ButtonFaceImage(ui::Skin(0, 1)), 199);
  EXPECT_EQ(WindowIcon(ui::Skin(7, 1)), 184);  // no theme: the blue one
}

// The page's and the password dialog's images, a theme outside 0..3 and a backdrop other than 0
// among the cases (the blue theme's images, the light backdrop's).
TEST(SettingsSkinTest, PageAndPasswordImages) {
  struct Case {
    int color, backdrop;
    int page, neutralSwitch, colouredSwitch, passwordBackground;
  };
  const Case cases[] = {
      {0, 0, 154, 217, 219, 172}, {1, 0, 154, 217, 223, 174}, {2, 1, 204, 218, 222, 173},
      {3, 1, 204, 218, 226, 194}, {9, 0, 154, 217, 219, 172}, {-1, 2, 204, 218, 220, 172},
  };
  for (const Case& c : cases) {
    const ui::Skin skin(c.color, c.backdrop);
    EXPECT_EQ(PageBackground(skin), c.page) << c.color << "/" << c.backdrop;
    EXPECT_EQ(NeutralSwitchImage(skin), c.neutralSwitch) << c.color << "/" << c.backdrop;
    EXPECT_EQ(ColouredSwitchImage(skin), c.colouredSwitch) << c.color << "/" << c.backdrop;
    EXPECT_EQ(PasswordBackground(skin), c.passwordBackground) << c.color << "/" << c.backdrop;
  }
  EXPECT_EQ(PasswordButtonFace(), 199);  // white on either backdrop
}

}  // namespace
}  // namespace vardel::settings
