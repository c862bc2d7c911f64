/*
 * Presents the weekday and weekend time limits as a child page and links its controls to the
 * model. Slider, picker and switch changes arrive in OnCommand and OnMessage and are passed to the
 * model, which shows its state through ShowValues, SetValueLabel and ApplyLock. OnInitDialog
 * prepares controls, skin, texts and accessible descriptions before it opens the model, since the
 * model's calls need all of them. RefreshSettings repeats the skin and text steps when the shared
 * settings change. The parent window is told of edits by a posted message.
 */
#include "settings/win32/time_limits_page.h"

#include <commctrl.h>

#include <cstring>
#include <string_view>

#include "common/base/win32/wide.h"
#include "common/policy/win32/record_conversion.h"
#include "common/ui/accelerators.h"
#include "common/ui/skin_colors.h"
#include "common/ui/win32/message_dlg.h"
#include "kit/win32/accessible.h"
#include "kit/win32/high_contrast.h"
#include "kit/win32/kit_control.h"
#include "settings/settings_ids.h"
#include "settings/settings_skin.h"
#include "settings/slider_scale.h"

namespace vardel::settings::win {

using vardel::win::Wide;

namespace {

constexpr COLORREF kGrey = RGB(0x7D, 0x7D, 0x7D);
constexpr COLORREF kWhite = RGB(255, 255, 255);
// The title icons are drawn on the light page colour, which is left out when they are shown.
constexpr COLORREF kTitleIconKey = RGB(243, 245, 248);


// Every label of the page, in template order.
constexpr int kLabelIds[] = {
    kIdWeekdayTitle,    kIdWeekdayAllowed,    kIdWeekdayValue,    kIdWeekdayMinLabel,
    kIdWeekdayMaxLabel, kIdWeekdayNonUse,     kIdWeekdayTilde,    kIdWeekSwitchCaption,
    kIdWeekendTitle,    kIdWeekendAllowed,    kIdWeekendValue,    kIdWeekendMinLabel,
    kIdWeekendMaxLabel, kIdWeekendNonUse,     kIdWeekendTilde};
constexpr size_t kLabelCount = sizeof kLabelIds / sizeof kLabelIds[0];

}  // namespace

// Entry i of labels_ belongs to entry i of kLabelIds everywhere on the page, so both have
// kLabelCount entries.
CTimeLimitsPage::CTimeLimitsPage(const SettingsSeams& seams, SettingsSession& session)
    : CDialogSK(kPageTemplate, seams.module ? seams.module : GetModuleHandleW(nullptr)),
      seams_(seams),
      model_(session),
      labels_(new kit::CLabel[kLabelCount]) {}

// The window has to go here, while the model and the control wrappers still exist. By the time the
// base destructor runs, these members are already destroyed.
CTimeLimitsPage::~CTimeLimitsPage() { Destroy(); }

WString CTimeLimitsPage::Text(const char16_t* key, int fallback) {
  return seams_.texts->Text(key, fallback);
}

// Puts a looked-up text on a control, with a colon added for captions that stand before a value.
// Because an empty result changes nothing, the English defaults set in OnInitDialog survive a
// missing text.
void CTimeLimitsPage::SetText(int id, const char16_t* key, int fallback, bool colon) {
  WString text = Text(key, fallback);
  if (text.empty()) return;  // the control keeps what it shows
  if (colon) text += u":";
  SetDlgItemTextW(Hwnd(), id, Wide(text));
}

BOOL CTimeLimitsPage::OnInitDialog() {
  HWND self = Hwnd();
  model_.SetTexts(seams_.texts);
  for (size_t i = 0; i < kLabelCount; ++i) labels_[i].SubclassDlgItem(self, kLabelIds[i]);
  weekdaySlider_.SubclassDlgItem(self, kIdWeekdaySlider);
  weekendSlider_.SubclassDlgItem(self, kIdWeekendSlider);
  for (int id : {kIdWeekdaySlider, kIdWeekendSlider}) {
    // The range has to be set before the model sends positions, because a trackbar limits a
    // position to its current range.
    SendDlgItemMessageW(self, id, TBM_SETRANGE, FALSE, MAKELPARAM(kSliderMin, kSliderMax));
    SendDlgItemMessageW(self, id, TBM_SETTICFREQ, 1, 0);
    SendDlgItemMessageW(self, id, TBM_SETPAGESIZE, 0, kSliderPageSize);
  }
  weekdaySwitch_.SubclassDlgItem(self, kIdWeekdaySwitch);
  weekendSwitch_.SubclassDlgItem(self, kIdWeekendSwitch);
  weekSwitch_.SubclassDlgItem(self, kIdWeekSwitch);
  // The pickers show hours and minutes only, in the user's short time format.
  wchar_t shortTime[80] = {};
  // If the lookup fails, the pickers keep their own format and pickerFormat_ stays empty, which
  // the accessible value in DescribeControls takes as its cue to use the locale's time without
  // seconds.
  if (GetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_SSHORTTIME, shortTime, 80) > 0) {
    pickerFormat_ = shortTime;
    for (int id : {kIdWeekdayStart, kIdWeekdayEnd, kIdWeekendStart, kIdWeekendEnd}) {
      SendDlgItemMessageW(self, id, DTM_SETFORMATW, 0, reinterpret_cast<LPARAM>(shortTime));
    }
  }
  // The title icons are drawn by the page, over its background.
  for (int id : {kIdWeekdayIcon, kIdWeekendIcon}) {
    HWND icon = GetDlgItem(self, id);
    // The static's type is a number in the low style bits, not a set of flags, so the old type
    // must be cleared first. SS_BITMAP (0x0E) combined with SS_OWNERDRAW (0x0D) would give 0x0F,
    // another type altogether. As owner-drawn controls the icons are painted in WM_DRAWITEM.
    SetWindowLongPtrW(icon, GWL_STYLE,
                      (GetWindowLongPtrW(icon, GWL_STYLE) & ~static_cast<LONG_PTR>(SS_TYPEMASK)) |
                          SS_OWNERDRAW);
  }
  EnableEasyMove(false);
  SetBackgroundStyle(kit::BackgroundStyle::kTopLeft);
  // What the slider labels show when the language file and the string table have nothing.
  SetDlgItemTextW(self, kIdWeekdayValue, L"30 minutes a day");
  SetDlgItemTextW(self, kIdWeekendValue, L"30 minutes a day");
  SetDlgItemTextW(self, kIdWeekdayMinLabel, L"Disable");
  SetDlgItemTextW(self, kIdWeekendMinLabel, L"Disable");
  SetDlgItemTextW(self, kIdWeekdayMaxLabel, L"8 hours");
  SetDlgItemTextW(self, kIdWeekendMaxLabel, L"8 hours");
  ApplySkin();
  ApplyTexts();
  // Layout 0 is a starting point for the titles; ShowValues sets them again from the model's own
  // layout.
  SetTitles(0);
  DescribeControls();
  // These tips replace the defaults given above if a text is found, and stand until the model
  // calls SetValueLabel.
  SetText(kIdWeekdayValue, u"WEEKDAY_SLIDER_TIP", kStrWeekdayTip, false);
  SetText(kIdWeekendValue, u"WEEKEND_SLIDER_TIP", kStrWeekendTip, false);
  // Comes last, because the model gets this page as its view and may call it straight away. A
  // failure does not close the page; it is only kept in fatal_.
  const HResult hr = model_.Open(*this);
  if (Failed(hr)) fatal_ = hr;
  // FALSE tells the dialog manager not to move the focus into the page.
  return FALSE;
}

// Runs at start and again on each refresh, so whatever is set here must bear being set twice. The
// page bitmap is changed before the sliders are reset, since their channel is drawn with a kept
// background.
void CTimeLimitsPage::ApplySkin() {
  const ui::Skin& skin = *seams_.skin;
  SetBitmap(PageBackground(skin));
  weekdaySlider_.ResetBackground();
  weekendSlider_.ResetBackground();
  for (size_t i = 0; i < kLabelCount; ++i) {
    kit::CLabel& label = labels_[i];
    label.SetTransparent(true);
    const int id = kLabelIds[i];
    const bool title = id == kIdWeekdayTitle || id == kIdWeekendTitle;
    label.SetTextColor(title ? skin.TitleText() : skin.LabelText());
    if (title) label.SetFontSize(12);
    const bool caption = title || id == kIdWeekdayAllowed || id == kIdWeekendAllowed ||
                         id == kIdWeekdayNonUse || id == kIdWeekendNonUse;
    label.SetFontBold(caption);
    // The section titles carry the accelerators of their sections (the captions beneath stand
    // twice on the page), the week switch's caption that of the switch.
    label.SetAccelerator(title || id == kIdWeekSwitchCaption);
  }
}

// Must run before SetTitles: the switch caption is written here with its accelerator, and
// SetTitles may then replace it with the stripped form. In the reverse order, title and caption
// could claim the same accelerator.
void CTimeLimitsPage::ApplyTexts() {
  SetText(kIdWeekdayMaxLabel, u"RANGE_MAX", kStrRangeMax, false);
  SetText(kIdWeekendMaxLabel, u"RANGE_MAX", kStrRangeMax, false);
  SetText(kIdWeekdayMinLabel, u"DISABLE", kStrDisable, false);
  SetText(kIdWeekendMinLabel, u"DISABLE", kStrDisable, false);
  SetText(kIdWeekdayAllowed, u"ALLOWED_TIME", kStrAllowedTime, true);
  SetText(kIdWeekendAllowed, u"ALLOWED_TIME", kStrAllowedTime, true);
  SetText(kIdWeekdayNonUse, u"NON_USE_TIME", kStrNonUseTime, true);
  SetText(kIdWeekendNonUse, u"NON_USE_TIME", kStrNonUseTime, true);
  SetText(kIdWeekSwitchCaption, u"WEEKDAY1_TITLE", kStrWeekday1Title, false);
}

// Sets the section titles and the switch caption for a week layout, and loads new icons if the
// layout differs from the one shown. The texts are written on each call, as the language may have
// changed while the layout did not.
void CTimeLimitsPage::SetTitles(int32_t weekLayout) {
  const WeekVariant v = WeekVariantFor(weekLayout);
  SetText(kIdWeekdayTitle, v.weekdayKey, v.weekdayFallback, false);
  SetText(kIdWeekendTitle, v.weekendKey, v.weekendFallback, false);
  // In the Sunday-to-Thursday week the weekday title shows the switch caption's text: the title
  // keeps the accelerator (for the slider beneath it), the caption shows the text without it.
  const WString caption = Text(u"WEEKDAY1_TITLE", kStrWeekday1Title);
  if (!caption.empty()) {
    // The view makes this a comparison of the characters; comparing the two key pointers could
    // fail for equal texts.
    const bool sameText = std::u16string_view(v.weekdayKey) == u"WEEKDAY1_TITLE";
    SetDlgItemTextW(Hwnd(), kIdWeekSwitchCaption,
                    Wide(sameText ? ui::StripAccelerator(caption) : caption));
  }
  if (weekLayout == shownWeekLayout_) return;
  // Recorded before loading, so an icon that fails to load is not tried again until the layout
  // changes or RefreshSettings resets the value.
  shownWeekLayout_ = weekLayout;
  weekdayIcon_.reset(static_cast<HBITMAP>(
      LoadImageW(Module(), MAKEINTRESOURCEW(v.weekdayIcon), IMAGE_BITMAP, 0, 0, 0)));
  weekendIcon_.reset(static_cast<HBITMAP>(
      LoadImageW(Module(), MAKEINTRESOURCEW(v.weekendIcon), IMAGE_BITMAP, 0, 0, 0)));
  // The new bitmaps are already in place when the repaint is requested. The reset above has freed
  // the previous ones.
  InvalidateRect(GetDlgItem(Hwnd(), kIdWeekdayIcon), nullptr, FALSE);
  InvalidateRect(GetDlgItem(Hwnd(), kIdWeekendIcon), nullptr, FALSE);
}

// Gives the controls names, roles and values for assistive programs. The functions passed on look
// up texts and states when they are called, so one call at start is enough even if texts, values
// or the week layout change later.
void CTimeLimitsPage::DescribeControls() {
  HWND self = Hwnd();
  auto shown = [self](int id) { return kit::AccessibleText(GetDlgItem(self, id)); };
  auto text = [this](const char16_t* key, const char16_t* builtIn) {
    return std::wstring(Wide(seams_.texts->Text(key, builtIn)));
  };
  // Lists the control ids of one section. The member pointer selects that section's flag in
  // PageValues, so one loop body serves both weekday and weekend.
  struct Section {
    int title, allowed, value, nonUse, slider, nonUseSwitch, start, end;
    bool PageValues::*nonUseOn;
  };
  const Section sections[] = {
      {kIdWeekdayTitle, kIdWeekdayAllowed, kIdWeekdayValue, kIdWeekdayNonUse, kIdWeekdaySlider,
       kIdWeekdaySwitch, kIdWeekdayStart, kIdWeekdayEnd, &PageValues::weekdayNonUseOn},
      {kIdWeekendTitle, kIdWeekendAllowed, kIdWeekendValue, kIdWeekendNonUse, kIdWeekendSlider,
       kIdWeekendSwitch, kIdWeekendStart, kIdWeekendEnd, &PageValues::weekendNonUseOn}};
  // The functions made in this loop outlive the local table. Their [=] capture copies the whole
  // Section, although s is a reference; capturing by reference would leave them with a dangling
  // one.
  for (const Section& s : sections) {
    // The slider's value is the text shown beside it ("2.0 hours a day").
    kit::DescribeAccessible(
        GetDlgItem(self, s.slider), ROLE_SYSTEM_SLIDER,
        [=] { return shown(s.title) + L": " + shown(s.allowed); }, [=] { return shown(s.value); });
    // The section title is part of the name because both sections use the same caption. The
    // checked state comes from the model, so it does not depend on which image the button shows.
    kit::DescribeAccessible(GetDlgItem(self, s.nonUseSwitch), [=](kit::AccessibleFacts& facts) {
      facts.role = ROLE_SYSTEM_CHECKBUTTON;
      facts.name = shown(s.title) + L": " + shown(s.nonUse);
      if (model_.Values().*s.nonUseOn) facts.state |= STATE_SYSTEM_CHECKED;
    });
    struct Picker {
      int id;
      const char16_t* key;
      const char16_t* builtIn;
    };
    // The key and built-in text are copied as pointers, which is enough because they point to
    // string literals.
    for (const Picker& p : {Picker{s.start, u"NON_USE_START", u"Start of the non-use time"},
                            Picker{s.end, u"NON_USE_END", u"End of the non-use time"}}) {
      HWND picker = GetDlgItem(self, p.id);
      kit::DescribeAccessible(
          picker, ROLE_SYSTEM_SPINBUTTON,
          [=] { return shown(s.title) + L": " + text(p.key, p.builtIn); },
          [this, picker] {
            SYSTEMTIME time = {};
            wchar_t value[80] = {};
            // Formats the picker's time as the picker itself was told to show it. If the picker
            // has no valid time, or formatting fails, the value is empty.
            if (SendMessageW(picker, DTM_GETSYSTEMTIME, 0, reinterpret_cast<LPARAM>(&time)) !=
                    GDT_VALID ||
                GetTimeFormatW(LOCALE_USER_DEFAULT, pickerFormat_.empty() ? TIME_NOSECONDS : 0,
                               &time, pickerFormat_.empty() ? nullptr : pickerFormat_.c_str(),
                               value, 80) <= 0) {
              return std::wstring();
            }
            return std::wstring(value);
          });
    }
  }
  kit::DescribeAccessible(GetDlgItem(self, kIdWeekSwitch), [=](kit::AccessibleFacts& facts) {
    facts.role = ROLE_SYSTEM_CHECKBUTTON;
    facts.name = shown(kIdWeekSwitchCaption);
    // Layout 1 is the switch's "on" position, here as in ApplyLock.
    if (model_.Values().weekLayout == 1) facts.state |= STATE_SYSTEM_CHECKED;
  });
}

// The first image is the one for hovering, the second the normal face. An editable switch shows
// the opposite state's image on hover: one that is on is coloured and turns neutral under the
// mouse. One that is not editable has no hover image and is neutral even if its value is on.
void CTimeLimitsPage::SetSwitchLook(kit::CButtonST& button, bool editable, bool on) {
  const int neutral = NeutralSwitchImage(*seams_.skin);
  const int coloured = ColouredSwitchImage(*seams_.skin);
  if (!editable) {
    button.SetBitmaps(Module(), 0, kWhite, neutral, kWhite);
  } else if (on) {
    button.SetBitmaps(Module(), neutral, kWhite, coloured, kWhite);
  } else {
    button.SetBitmaps(Module(), coloured, kWhite, neutral, kWhite);
  }
}

// Brings sliders, pickers and titles in line with v. Value labels, enabled states and switch
// images are not touched here; SetValueLabel and ApplyLock set those.
void CTimeLimitsPage::ShowValues(const PageValues& v) {
  HWND self = Hwnd();
  // TBM_SETPOS does not send WM_HSCROLL, so setting a position here does not come back to the
  // model as a change by the user.
  SendDlgItemMessageW(self, kIdWeekdaySlider, TBM_SETPOS, TRUE, v.weekdayPosition);
  SendDlgItemMessageW(self, kIdWeekendSlider, TBM_SETPOS, TRUE, v.weekendPosition);
  const std::pair<int, const SysTime*> pickers[] = {{kIdWeekdayStart, &v.weekdayStart},
                                                    {kIdWeekdayEnd, &v.weekdayEnd},
                                                    {kIdWeekendStart, &v.weekendStart},
                                                    {kIdWeekendEnd, &v.weekendEnd}};
  for (const auto& [id, time] : pickers) {
    SYSTEMTIME shown = {};
    SendDlgItemMessageW(self, id, DTM_GETSYSTEMTIME, 0, reinterpret_cast<LPARAM>(&shown));
    const SYSTEMTIME wanted = wire::ToWire(*time);
    // SYSTEMTIME is eight 16-bit fields without padding, so comparing bytes compares the values.
    // The date counts too: an equal hour and minute on another day still sets the picker. A picker
    // that already matches is left alone.
    if (memcmp(&shown, &wanted, sizeof shown) != 0) {
      SendDlgItemMessageW(self, id, DTM_SETSYSTEMTIME, GDT_VALID, reinterpret_cast<LPARAM>(&wanted));
    }
  }
  SetTitles(v.weekLayout);
}

// The label is changed before the event is raised, because a listener that responds by asking for
// the slider's value is given the label's text.
void CTimeLimitsPage::SetValueLabel(Slider slider, const WString& text) {
  const bool weekday = slider == Slider::kWeekday;
  SetDlgItemTextW(Hwnd(), weekday ? kIdWeekdayValue : kIdWeekendValue, Wide(text));
  // The slider's accessible value is this text.
  NotifyWinEvent(EVENT_OBJECT_VALUECHANGE, GetDlgItem(Hwnd(), weekday ? kIdWeekdaySlider : kIdWeekendSlider),
                 OBJID_CLIENT, CHILDID_SELF);
}

// Applies the lock and the on/off flags together. Unlocked, with the weekday window on and the
// weekend window off, sliders, switches and weekday pickers are enabled while the weekend pickers
// are not. Locked, all of them are disabled.
void CTimeLimitsPage::ApplyLock(bool locked, const PageValues& v) {
  HWND self = Hwnd();
  const bool editable = !locked;
  EnableWindow(GetDlgItem(self, kIdWeekdaySlider), editable);
  EnableWindow(GetDlgItem(self, kIdWeekendSlider), editable);
  EnableWindow(GetDlgItem(self, kIdWeekdaySwitch), editable);
  EnableWindow(GetDlgItem(self, kIdWeekendSwitch), editable);
  EnableWindow(GetDlgItem(self, kIdWeekSwitch), editable);
  // Pickers of a window that is off stay disabled.
  EnableWindow(GetDlgItem(self, kIdWeekdayStart), editable && v.weekdayNonUseOn);
  EnableWindow(GetDlgItem(self, kIdWeekdayEnd), editable && v.weekdayNonUseOn);
  EnableWindow(GetDlgItem(self, kIdWeekendStart), editable && v.weekendNonUseOn);
  EnableWindow(GetDlgItem(self, kIdWeekendEnd), editable && v.weekendNonUseOn);
  SetSwitchLook(weekdaySwitch_, editable, v.weekdayNonUseOn);
  SetSwitchLook(weekendSwitch_, editable, v.weekendNonUseOn);
  // The week switch shows its on/off image once an account's layout was applied, also locked.
  SetSwitchLook(weekSwitch_, editable || model_.accountId() >= 1, v.weekLayout == 1);
  // Raised for all three switches, whether or not their state changed. Listeners then read the
  // checked state from the model.
  for (int id : {kIdWeekdaySwitch, kIdWeekendSwitch, kIdWeekSwitch}) {
    NotifyWinEvent(EVENT_OBJECT_STATECHANGE, GetDlgItem(self, id), OBJID_CLIENT, CHILDID_SELF);
  }
  const COLORREF colour = locked ? kGrey : static_cast<COLORREF>(seams_.skin->Accent(true));
  weekdaySlider_.SetColors(colour, colour);
  weekendSlider_.SetColors(colour, colour);
}

// Posted rather than sent, so the parent reacts after the current message is done and cannot call
// back into the page in the middle of a model update.
void CTimeLimitsPage::PostModified() {
  PostMessageW(GetParent(Hwnd()), kWmPageModified, 1, 0);
}

void CTimeLimitsPage::ShowError(HResult code) {
  ui::win::CMessageDlg box(ui::win::SettingsMessageDlg(), *seams_.texts, *seams_.skin, Module());
  box.SetErrorCode(1, code);
  // The page is a child window, so the box is owned by its parent.
  box.DoModal(GetParent(Hwnd()));
}

// Takes over a changed skin or language. The texts come before the model's refresh for the reason
// given at ApplyTexts.
void CTimeLimitsPage::RefreshSettings() {
  ApplySkin();
  ApplyTexts();
  // No layout has the value -1, so the next SetTitles call reloads the icons even if the layout is
  // still the same.
  shownWeekLayout_ = -1;
  model_.Refresh();
  InvalidateRect(Hwnd(), nullptr, TRUE);
}

// Passes switch clicks on by control id. Nothing on the page changes here; the model holds the
// value, and the image is set by ApplyLock.
bool CTimeLimitsPage::OnCommand(WORD id, WORD notifyCode, HWND) {
  if (notifyCode != BN_CLICKED) return false;
  switch (id) {
    case kIdWeekdaySwitch:
    case kIdWeekendSwitch:
    case kIdWeekSwitch:
      model_.OnSwitchClicked(id);
      return true;
    default:
      return false;
  }
}

// Sets handled for the messages the page takes over. The other paths return 0 and leave the flag
// as the caller set it.
INT_PTR CTimeLimitsPage::OnMessage(UINT message, WPARAM wParam, LPARAM lParam, bool* handled) {
  switch (message) {
    case kWmPageSaved:
      *handled = true;
      model_.OnSaved();
      return 0;
    case kWmPageEditable:
      *handled = true;
      // Exactly 1 unlocks the page; any other value locks it.
      model_.SetEditable(wParam == 1);
      return 0;
    case WM_HSCROLL: {
      // Every position change: mouse, keyboard and wheel alike.
      HWND control = reinterpret_cast<HWND>(lParam);
      // A null lParam means a window's own scroll bar, not a slider.
      if (control == nullptr) return 0;
      const int id = GetDlgCtrlID(control);
      if (id != kIdWeekdaySlider && id != kIdWeekendSlider) return 0;
      *handled = true;
      // The position is asked of the control because wParam carries it for thumb messages only,
      // not for keys or page clicks.
      const int position = static_cast<int>(SendMessageW(control, TBM_GETPOS, 0, 0));
      model_.OnSliderPosition(id == kIdWeekdaySlider ? Slider::kWeekday : Slider::kWeekend,
                              position);
      return 0;
    }
    case WM_NOTIFY: {
      const auto* header = reinterpret_cast<const NMHDR*>(lParam);
      const int id = static_cast<int>(header->idFrom);
      if (header->code == NM_CUSTOMDRAW && (id == kIdWeekdaySlider || id == kIdWeekendSlider)) {
        *handled = true;
        kit::CMySliderControl& slider = id == kIdWeekdaySlider ? weekdaySlider_ : weekendSlider_;
        return slider.OnCustomDraw(*reinterpret_cast<const NMCUSTOMDRAW*>(lParam));
      }
      if (header->code == DTN_DATETIMECHANGE) {
        const auto* change = reinterpret_cast<const NMDATETIMECHANGE*>(lParam);
        // A change that leaves a picker without a valid time is not passed on, so the model sees
        // no empty time.
        if (change->dwFlags != GDT_VALID) return 0;
        *handled = true;
        model_.OnPickerChanged(id, wire::FromWire(change->st));
        return 0;
      }
      return 0;
    }
    case WM_CTLCOLORSTATIC: {
      // The trackbars fill their background white; their channel drawing ANDs it with the
      // kept background, which leaves the background.
      const int id = GetDlgCtrlID(reinterpret_cast<HWND>(lParam));
      // The labels send this message as well; it is left unhandled for them.
      if (id != kIdWeekdaySlider && id != kIdWeekendSlider) return 0;
      *handled = true;
      if (kit::HighContrastOn()) {  // the system draws the channel over the window colour
        SetBkColor(reinterpret_cast<HDC>(wParam), kit::HighContrastColor(ui::kHighContrast.backdrop));
        // System and stock brushes belong to Windows, so handing one out on every call leaks
        // nothing and there is nothing to delete.
        return reinterpret_cast<INT_PTR>(GetSysColorBrush(ui::kHighContrast.backdrop));
      }
      return reinterpret_cast<INT_PTR>(GetStockObject(WHITE_BRUSH));
    }
    case WM_DRAWITEM: {
      const auto* item = reinterpret_cast<const DRAWITEMSTRUCT*>(lParam);
      if (item->CtlID != kIdWeekdayIcon && item->CtlID != kIdWeekendIcon) return 0;
      *handled = true;
      HBITMAP image = item->CtlID == kIdWeekdayIcon ? weekdayIcon_.get() : weekendIcon_.get();
      kit::DrawBuffered(*item, [&](HDC dc, RECT) {
        // The background is painted before the image is tested, so a title without an icon shows
        // the plain page instead of stale pixels.
        kit::PaintParentBackground(item->hwndItem, dc);
        if (image == nullptr) return;
        BITMAP info = {};
        GetObjectW(image, sizeof info, &info);
        const vardel::win::UniqueHdc memory(CreateCompatibleDC(dc));
        // Declared after the memory DC and therefore destroyed before it: the bitmap is deselected
        // while the DC still exists, and the page can later free or reuse it.
        const vardel::win::SelectedObject selected(memory.get(), image);
        TransparentBlt(dc, 0, 0, info.bmWidth, info.bmHeight, memory.get(), 0, 0, info.bmWidth,
                       info.bmHeight, kTitleIconKey);
      });
      return TRUE;
    }
    default:
      return 0;
  }
}

}  // namespace vardel::settings::win
