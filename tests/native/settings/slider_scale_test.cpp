// The allowed-time slider: stored allowance to position and back, and the value labels.
#include "settings/slider_scale.h"

#include <gtest/gtest.h>

#include <memory>
#include <map>

namespace vardel::settings {
namespace {

TEST(SliderScaleTest, StoredAllowanceToPosition) {
  struct Case {
    VBool limitOn;
    int32_t minutes;
    int position;
  };
  const Case cases[] = {
      {kVTrue, 30, 1},     {kVTrue, 60, 2},    {kVTrue, 120, 4},   {kVTrue, 480, 16},
      // Between positions: the nearer one, the lower on a tie; never "Disable" while on.
      {kVTrue, 25, 1},     {kVTrue, 45, 1},    {kVTrue, 46, 2},    {kVTrue, 74, 2},
      {kVTrue, 76, 3},     {kVTrue, 1, 1},     {kVTrue, 0, 1},     {kVTrue, -30, 1},
      // Above 8 hours: the top of the scale, not "Disable".
      {kVTrue, 510, 16},   {kVTrue, 1440, 16}, {kVTrue, INT32_MAX, 16},
      // A limit that is off shows "Disable" whatever the minutes (the default record: 120).
      {kVFalse, 120, 0},   {kVFalse, 360, 0},  {kVFalse, 0, 0},
      // Only -1 is on.
      {1, 120, 0},         {-2, 120, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SliderPositionFromStored(c.limitOn, c.minutes), c.position)
        << "flag " << c.limitOn << ", minutes " << c.minutes;
  }
}

TEST(SliderScaleTest, PositionToStoredAllowanceAndBack) {
  EXPECT_EQ(StoredFromSliderPosition(0).limitOn, kVFalse);
  EXPECT_EQ(StoredFromSliderPosition(0).minutes, 0);
  for (int p : {-1, 17, 100}) {
    EXPECT_EQ(StoredFromSliderPosition(p).limitOn, kVFalse) << p;
    EXPECT_EQ(StoredFromSliderPosition(p).minutes, 0) << p;
  }
  for (int p = 0; p <= kSliderMax; ++p) {
    const StoredAllowance s = StoredFromSliderPosition(p);
    if (p > 0) {
      EXPECT_EQ(s.limitOn, kVTrue);
      EXPECT_EQ(s.minutes, p * 30);
    }
    EXPECT_EQ(SliderPositionFromStored(s.limitOn, s.minutes), p) << "round trip of " << p;
  }
}

class Strings : public ui::StringTable {
 public:
  WString Load(int id) override {
    static const std::map<int, WString> texts = {
        {1106, u"Disable"}, {1121, u"%1 hours a day"}, {1122, u"%1 minutes a day"}};
    auto it = texts.find(id);
    return it == texts.end() ? WString() : it->second;
  }
};

TEST(SliderScaleTest, ValueLabelsPerLanguage) {
  ui::CLanguageFile chinese;
  chinese.Add(u"HOURS_A_DAY", u"每天%1小时");
  chinese.Add(u"MINUTES_A_DAY", u"每天%1分钟");
  chinese.Add(u"DISABLE", u"停用");
  ui::CLanguageFile german;
  german.Add(u"HOURS_A_DAY", u"%1 Stunden am Tag");
  const ui::CLanguageFile none;
  struct Case {
    const ui::CLanguageFile* file;
    int position;
    const char16_t* label;
  };
  const Case cases[] = {
      {&none, 0, u"Disable"},
      {&none, 1, u"30 minutes a day"},
      {&none, 2, u"1.0 hours a day"},
      {&none, 3, u"1.5 hours a day"},
      {&none, 16, u"8.0 hours a day"},
      {&none, 17, u"Disable"},  // outside the range
      {&chinese, 0, u"停用"},
      {&chinese, 1, u"每天30分钟"},
      {&chinese, 4, u"每天2.0小时"},
      {&chinese, 13, u"每天6.5小时"},
      // A text the file lacks comes from the string table.
      {&german, 2, u"1.0 Stunden am Tag"},
      {&german, 1, u"30 minutes a day"},
  };
  for (const Case& c : cases) {
    const ui::TextService texts(*c.file, std::make_unique<Strings>(), u"ENG");
    EXPECT_EQ(SliderValueLabel(c.position, texts), c.label) << c.position;
  }
}

}  // namespace
}  // namespace vardel::settings
