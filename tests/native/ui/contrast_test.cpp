// Every text the skins draw against the image or colour it is drawn on, in every theme and on
// both backdrops, by the contrast ratio of WCAG 2.1. The images are the generator's own output
// (drawn for this test from resources/bitmaps.table), and each text is checked against the
// worst pixel of the part of the image it sits on.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "common/ui/message_dialog_model.h"
#include "common/ui/skin_colors.h"
#include "common/ui/theme.h"
#include "resources/runtime/resource_ids.h"
#include "resources/settings/resource_ids.h"
#include "settings/history_model.h"
#include "settings/settings_skin.h"

namespace vardel::ui {
namespace {

double Linear(uint32_t channel) {
  const double c = channel / 255.0;
  return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

double Luminance(uint32_t colorref) {
  return 0.2126 * Linear(colorref & 0xFF) + 0.7152 * Linear((colorref >> 8) & 0xFF) +
         0.0722 * Linear((colorref >> 16) & 0xFF);
}

double ContrastRatio(uint32_t a, uint32_t b) {
  const double la = Luminance(a), lb = Luminance(b);
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

TEST(ContrastTest, RatioAsWcagDefinesIt) {
  EXPECT_NEAR(ContrastRatio(Rgb(0, 0, 0), Rgb(255, 255, 255)), 21.0, 1e-9);
  EXPECT_NEAR(ContrastRatio(Rgb(255, 255, 255), Rgb(255, 255, 255)), 1.0, 1e-9);
  // Known answers: #777777 on white is just under 4.5, #767676 just over.
  EXPECT_NEAR(ContrastRatio(Rgb(0x77, 0x77, 0x77), Rgb(255, 255, 255)), 4.48, 0.005);
  EXPECT_NEAR(ContrastRatio(Rgb(0x76, 0x76, 0x76), Rgb(255, 255, 255)), 4.54, 0.005);
  EXPECT_NEAR(ContrastRatio(Rgb(0, 0, 255), Rgb(255, 255, 255)), 8.59, 0.005);
}

// A 24-bit bottom-up BMP as the generator writes it, pixels as COLORREFs.
struct Image {
  int width = 0;
  int height = 0;
  std::vector<uint32_t> pixels;  // top row first
  uint32_t At(int x, int y) const { return pixels[static_cast<size_t>(y) * width + x]; }
};

uint32_t Le32(const std::vector<unsigned char>& b, size_t at) {
  return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<uint32_t>(b[at + 3]) << 24);
}

const Image& LoadImage(const std::string& program, int number) {
  static std::map<std::string, Image> cache;
  const std::string path =
      std::string(VARDEL_TEST_IMAGES_DIR) + "/" + program + "/" + std::to_string(number) + ".bmp";
  auto found = cache.find(path);
  if (found != cache.end()) return found->second;
  Image& image = cache[path];
  std::ifstream file(path, std::ios::binary);
  const std::vector<unsigned char> bytes{std::istreambuf_iterator<char>(file), {}};
  if (bytes.size() < 54 || bytes[28] != 24) {
    ADD_FAILURE() << "no 24-bit bitmap " << path;
    return image;
  }
  image.width = static_cast<int>(Le32(bytes, 18));
  image.height = static_cast<int>(Le32(bytes, 22));
  const size_t stride = (static_cast<size_t>(image.width) * 3 + 3) & ~size_t{3};
  const size_t offset = Le32(bytes, 10);
  image.pixels.resize(static_cast<size_t>(image.width) * image.height);
  for (int y = 0; y < image.height; ++y) {
    const size_t row = offset + stride * (image.height - 1 - y);
    for (int x = 0; x < image.width; ++x) {
      const size_t p = row + static_cast<size_t>(x) * 3;
      image.pixels[static_cast<size_t>(y) * image.width + x] = Rgb(bytes[p + 2], bytes[p + 1], bytes[p]);
    }
  }
  return image;
}

// Where on its image a text sits.
enum class Area {
  kWhole,       // anywhere (labels placed over a flat backdrop)
  kBelowHeader, // the settings window below its coloured header and the line under it
  kBelowStripe, // a message background inside its hairline frame, below its top stripe (5 pixels)
  kLockTexts,   // the lock background from the password caption down to the warning text
  kPillMiddle,  // a pill button's middle third, where its one line of text is centred
};

constexpr uint32_t kNoKey = 0xFFFFFFFFu;
constexpr uint32_t kMagenta = Rgb(255, 0, 255);
constexpr uint32_t kBlack = Rgb(0, 0, 0);
constexpr uint32_t kWhite = Rgb(255, 255, 255);

struct Pair {
  std::string what;
  uint32_t text;
  std::string program;  // "" for a plain colour in `colour`
  int image;
  uint32_t key;         // the image's transparent colour (shows the backdrop, not the image)
  Area area;
  uint32_t colour;
  bool large;           // 14 pt bold or 18 pt and larger
};

double WorstRatio(const Pair& p, std::string* worstAt) {
  if (p.program.empty()) return ContrastRatio(p.text, p.colour);
  const Image& image = LoadImage(p.program, p.image);
  int x0 = 0, y0 = 0, x1 = image.width, y1 = image.height;
  switch (p.area) {
    case Area::kWhole: break;
    case Area::kBelowHeader:  // inside the rounded corners
      y0 = 107;
      x0 = 10;
      x1 = image.width - 10;
      y1 = image.height - 10;
      break;
    case Area::kBelowStripe:
      y0 = 5;
      x0 = 1;
      x1 = image.width - 1;
      y1 = image.height - 1;
      break;
    case Area::kLockTexts:  // template rows 204..396 of 419, stretched over the image's height
      y0 = 204 * image.height / 419;
      y1 = 396 * image.height / 419;
      break;
    case Area::kPillMiddle:
      y0 = image.height / 3;
      y1 = image.height * 2 / 3;
      x0 = image.height / 2;
      x1 = image.width - image.height / 2;
      break;
  }
  double worst = 99;
  for (int y = y0; y < y1; ++y) {
    for (int x = x0; x < x1; ++x) {
      const uint32_t px = image.At(x, y);
      if (px == p.key || px == kMagenta) continue;
      const double r = ContrastRatio(p.text, px);
      if (r < worst) {
        worst = r;
        *worstAt = "pixel (" + std::to_string(x) + "," + std::to_string(y) + ")";
      }
    }
  }
  return worst;
}

std::vector<Pair> SkinPairs() {
  std::vector<Pair> pairs;
  auto add = [&](std::string what, uint32_t text, std::string program, int image, uint32_t key,
                 Area area, bool large = false) {
    pairs.push_back({std::move(what), text, std::move(program), image, key, area, 0, large});
  };
  // A pill button in its states: face (normal, disabled), the theme's image under the pointer
  // (hover; pressed only moves it down).
  auto pill = [&](const std::string& where, const std::string& program, int face, int hover) {
    add(where + " button", kTextOnImage, program, face, kWhite, Area::kPillMiddle);
    add(where + " button disabled", kDisabledButtonText, program, face, kWhite, Area::kPillMiddle);
    add(where + " button hover/pressed", kTextOnImage, program, hover, kBlack, Area::kPillMiddle);
  };
  for (int theme = 0; theme < 4; ++theme) {
    for (int backdrop = 0; backdrop < 2; ++backdrop) {
      const std::string in = " (theme " + std::to_string(theme) + ", backdrop " +
                             std::to_string(backdrop) + ")";
      // Settings: the main window, its page, its password dialog, its message dialog.
      const int window = settings::MainBackground(ui::Skin(theme, backdrop));
      add("window hint and lock mode label" + in, LabelTextColor(backdrop), "settings", window,
          kNoKey, Area::kBelowHeader);
      pill("window Save/Exit" + in, "settings", settings::ButtonFaceImage(ui::Skin(theme, backdrop)),
           settings::ButtonHoverImage(ui::Skin(theme, backdrop)));
      pairs.push_back({"window usage history button" + in, kTextOnImage, "", 0, kNoKey,
                       Area::kWhole, HeaderButtonColor(theme), false});
      const settings::HistoryColors history = settings::HistoryPalette(theme, backdrop);
      pairs.push_back({"usage history texts" + in, history.text, "", 0, kNoKey, Area::kWhole,
                       history.background, false});
      const int page = backdrop == 0 ? BRENMOOR_IDB_PAGE_DARK : BRENMOOR_IDB_PAGE_LIGHT;
      add("page labels" + in, LabelTextColor(backdrop), "settings", page, kNoKey, Area::kWhole);
      add("page titles" + in, TitleTextColor(theme, backdrop), "settings", page, kNoKey,
          Area::kWhole);
      if (backdrop == 0) {
        pairs.push_back({"combo field on the dark backdrop", kDarkFieldText, "", 0, kNoKey,
                         Area::kWhole, kDarkFieldBackground, false});
      }
      const MessageDlgProfile& settingsMessage = kSettingsMessageDlg;
      add("settings message and password labels" + in, kTextOnImage, "settings",
          settingsMessage.images.messageBackground[theme], kNoKey, Area::kBelowStripe);
      pill("settings message/password" + in, "settings", settingsMessage.images.faceLight,
           settingsMessage.images.buttonHover[theme]);
      // Runtime: the lock dialogs and the message dialog.
      add("lock captions and countdown" + in, kTextOnImage, "runtime", WICKMERE_IDB_LOCK_BACKGROUND,
          kNoKey, Area::kLockTexts);
      const int lockHover[4] = {WICKMERE_IDB_HOVER_BLUE, WICKMERE_IDB_HOVER_ORANGE,
                                WICKMERE_IDB_HOVER_GREEN, WICKMERE_IDB_HOVER_RED};
      pill("lock dialog" + in, "runtime",
           backdrop == 0 ? WICKMERE_IDB_FACE_DARK : WICKMERE_IDB_FACE_LIGHT, lockHover[theme]);
      const MessageDlgProfile& runtimeMessage = kRuntimeMessageDlg;
      add("runtime message" + in, kTextOnImage, "runtime", runtimeMessage.images.messageBackground[theme],
          kNoKey, Area::kBelowStripe);
      pill("runtime message" + in, "runtime", runtimeMessage.images.faceLight,
           runtimeMessage.images.buttonHover[theme]);
    }
  }
  return pairs;
}

TEST(ContrastTest, EveryTextAgainstWhatItIsDrawnOn) {
  for (const Pair& p : SkinPairs()) {
    std::string worstAt;
    const double ratio = WorstRatio(p, &worstAt);
    const double needed = p.large ? 3.0 : 4.5;
    EXPECT_GE(ratio, needed) << p.what << ": " << ratio << " at " << worstAt;
  }
}

}  // namespace
}  // namespace vardel::ui
