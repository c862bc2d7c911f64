/*
 * Maps the current skin to the image ids the settings windows load. Each lookup keeps no state: a
 * single table of ids goes to Skin::Pick where the theme alone decides, a dark and a light table
 * where the backdrop counts too, and a plain Dark() test where only the backdrop does. The main
 * window asks again after a settings change, so a new skin takes effect without anything to reset
 * here.
 */
#include "settings/settings_skin.h"

#include "settings/settings_ids.h"

namespace vardel::settings {

int WindowIcon(const ui::Skin& skin) {
  // The order blue, orange, green, red is the same in every table here. Pick sees positions, not
  // names, so a swapped entry would show another theme's image.
  static const int icons[4] = {BRENMOOR_IDI_BLUE, BRENMOOR_IDI_ORANGE, BRENMOOR_IDI_GREEN,
                               BRENMOOR_IDI_RED};
  return skin.Pick(icons);
}

int MainBackground(const ui::Skin& skin) {
  static const int dark[4] = {BRENMOOR_IDB_WINDOW_BLUE_DARK, BRENMOOR_IDB_WINDOW_ORANGE_DARK,
                              BRENMOOR_IDB_WINDOW_GREEN_DARK, BRENMOOR_IDB_WINDOW_RED_DARK};
  static const int light[4] = {BRENMOOR_IDB_WINDOW_BLUE_LIGHT, BRENMOOR_IDB_WINDOW_ORANGE_LIGHT,
                               BRENMOOR_IDB_WINDOW_GREEN_LIGHT, BRENMOOR_IDB_WINDOW_RED_LIGHT};
  return skin.Pick(dark, light);
}

int ButtonHoverImage(const ui::Skin& skin) { return skin.Pick(ui::kSettingsImages.buttonHover); }

int ButtonFaceImage(const ui::Skin& skin) {
  return skin.Dark() ? ui::kSettingsImages.faceDark : ui::kSettingsImages.faceLight;
}

PadlockImages Padlock(const ui::Skin& skin, bool lockedLook) {
  static const int openDark[4] = {
      BRENMOOR_IDB_PADLOCK_OPEN_BLUE_DARK, BRENMOOR_IDB_PADLOCK_OPEN_ORANGE_DARK,
      BRENMOOR_IDB_PADLOCK_OPEN_GREEN_DARK, BRENMOOR_IDB_PADLOCK_OPEN_RED_DARK};
  static const int openLight[4] = {
      BRENMOOR_IDB_PADLOCK_OPEN_BLUE_LIGHT, BRENMOOR_IDB_PADLOCK_OPEN_ORANGE_LIGHT,
      BRENMOOR_IDB_PADLOCK_OPEN_GREEN_LIGHT, BRENMOOR_IDB_PADLOCK_OPEN_RED_LIGHT};
  static const int closedDark[4] = {
      BRENMOOR_IDB_PADLOCK_CLOSED_BLUE_DARK, BRENMOOR_IDB_PADLOCK_CLOSED_ORANGE_DARK,
      BRENMOOR_IDB_PADLOCK_CLOSED_GREEN_DARK, BRENMOOR_IDB_PADLOCK_CLOSED_RED_DARK};
  static const int closedLight[4] = {
      BRENMOOR_IDB_PADLOCK_CLOSED_BLUE_LIGHT, BRENMOOR_IDB_PADLOCK_CLOSED_ORANGE_LIGHT,
      BRENMOOR_IDB_PADLOCK_CLOSED_GREEN_LIGHT, BRENMOOR_IDB_PADLOCK_CLOSED_RED_LIGHT};
  // Both states are looked up whatever the look, because the hover image is the opposite padlock:
  // it previews what a click does.
  const int open = skin.Pick(openDark, openLight);
  const int closed = skin.Pick(closedDark, closedLight);
  // The closed images are keyed on white, the open ones on black. The main window derives the
  // hover image's key from this one (black when this is white, white when it is 0), so the two
  // returns must stay opposites.
  if (lockedLook) return {closed, open, 0x00FFFFFFu};
  return {open, closed, 0x00000000u};
}

int PageBackground(const ui::Skin& skin) {
  return skin.Dark() ? BRENMOOR_IDB_PAGE_DARK : BRENMOOR_IDB_PAGE_LIGHT;
}

int NeutralSwitchImage(const ui::Skin& skin) {
  return skin.Dark() ? BRENMOOR_IDB_SWITCH_NEUTRAL_DARK : BRENMOOR_IDB_SWITCH_NEUTRAL_LIGHT;
}

int ColouredSwitchImage(const ui::Skin& skin) {
  static const int dark[4] = {BRENMOOR_IDB_SWITCH_BLUE_DARK, BRENMOOR_IDB_SWITCH_ORANGE_DARK,
                              BRENMOOR_IDB_SWITCH_GREEN_DARK, BRENMOOR_IDB_SWITCH_RED_DARK};
  static const int light[4] = {BRENMOOR_IDB_SWITCH_BLUE_LIGHT, BRENMOOR_IDB_SWITCH_ORANGE_LIGHT,
                               BRENMOOR_IDB_SWITCH_GREEN_LIGHT, BRENMOOR_IDB_SWITCH_RED_LIGHT};
  return skin.Pick(dark, light);
}

int PasswordBackground(const ui::Skin& skin) {
  return skin.Pick(ui::kSettingsImages.messageBackground);
}

int PasswordButtonFace() { return ui::kSettingsImages.faceLight; }

}  // namespace vardel::settings
