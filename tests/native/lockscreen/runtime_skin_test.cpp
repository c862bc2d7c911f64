// The runtime's images per theme and backdrop.
#include "runtime/runtime_skin.h"

#include <gtest/gtest.h>

namespace vardel::runtime {
namespace {

TEST(RuntimeSkinTest, TrayIconAndLockButtons) {
  struct Case {
    int color, backdrop;
    int trayIcon;
    LockButtonImages buttons;
  };
  const Case cases[] = {
      {0, 0, 148, {true, 151, 154}}, {1, 1, 149, {true, 153, 172}}, {2, 0, 150, {true, 152, 154}},
      {3, 1, 155, {true, 167, 172}}, {4, 0, 148, {false, 0, 0}},    {-1, 1, 148, {false, 0, 0}},
  };
  for (const Case& c : cases) {
    const ui::Skin skin(c.color, c.backdrop);
    // Colors 4 and -1 have no icon of their own and get 148, the icon of color 0.
    EXPECT_EQ(TrayIconImage(skin), c.trayIcon) << c.color;
    const LockButtonImages buttons = LockButtons(skin);
    // The same two colors get no buttons, with both image numbers 0.
    EXPECT_EQ(buttons.shown, c.buttons.shown) << c.color;
    EXPECT_EQ(buttons.hover, c.buttons.hover) << c.color;
    // The face follows the backdrop, 154 on 0 and 172 on 1, while the hover image differs by
    // color.
    EXPECT_EQ(buttons.face, c.buttons.face) << c.color << "/" << c.backdrop;
  }
}

}  // namespace
}  // namespace vardel::runtime
