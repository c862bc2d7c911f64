#include "settings/win32/brenmoor_dlg.h"

#include <commctrl.h>

#include "common/base/win32/wide.h"
#include "common/policy/win32/system_services.h"
#include "common/ui/accelerators.h"
#include "common/ui/skin_colors.h"
#include "common/ui/win32/language_file_reader.h"
#include "common/ui/win32/message_dlg.h"
#include "settings/settings_ids.h"
#include "settings/settings_skin.h"
#include "common/base/win32/system.h"
#include "kit/win32/accessible.h"
#include "kit/win32/high_contrast.h"
#include "kit/win32/kit_control.h"
#include "settings/win32/history_dlg.h"
#include "settings/win32/service_progress_dlg.h"

namespace vardel::settings::win {

using vardel::win::Wide;

namespace {

constexpr COLORREF kWhite = RGB(255, 255, 255);
constexpr COLORREF kBlack = RGB(0, 0, 0);
constexpr int kQuestionYesNo = 36;

}  // namespace

CBrenmoorDlg::CBrenmoorDlg(const SettingsSeams& seams, vardel::win::SingleInstance* instance,
                           const SetupSeams& setup)
    : CDialogSK(kMainTemplate, seams.module ? seams.module : GetModuleHandleW(nullptr)),
      seams_(seams),
      instance_(instance),
      setup_(setup),
      session_(*seams.clock, *seams.machine, *seams.factory),
      model_(session_, *this),
      page_(seams, session_) {}

CBrenmoorDlg::~CBrenmoorDlg() { watcher_.StopSettingsWatcher(); }

WString CBrenmoorDlg::Text(const char16_t* key, int fallback) {
  return seams_.texts->Text(key, fallback);
}

WString CBrenmoorDlg::Text(const char16_t* key, const char16_t* builtIn) {
  return seams_.texts->Text(key, builtIn);
}

void CBrenmoorDlg::SetIcons() {
  const int icon = WindowIcon(*seams_.skin);
  bigIcon_.reset(static_cast<HICON>(LoadImageW(Module(), MAKEINTRESOURCEW(icon), IMAGE_ICON,
                                                GetSystemMetrics(SM_CXICON),
                                                GetSystemMetrics(SM_CYICON), 0)));
  smallIcon_.reset(static_cast<HICON>(LoadImageW(Module(), MAKEINTRESOURCEW(icon), IMAGE_ICON,
                                                  GetSystemMetrics(SM_CXSMICON),
                                                  GetSystemMetrics(SM_CYSMICON), 0)));
  SendMessageW(Hwnd(), WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(bigIcon_.get()));
  SendMessageW(Hwnd(), WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(smallIcon_.get()));
}

BOOL CBrenmoorDlg::OnInitDialog() {
  HWND self = Hwnd();
  watcher_.StartSettingsWatcher(self);
  SetIcons();
  if (instance_ != nullptr) instance_->Publish(self);

  padlock_.SubclassDlgItem(self, kIdPadlock);
  save_.SubclassDlgItem(self, kIdSave);
  exit_.SubclassDlgItem(self, kIdExit);
  close_.SubclassDlgItem(self, kIdClose);
  minimize_.SubclassDlgItem(self, kIdMinimize);
  hint_.SubclassDlgItem(self, kIdHint);
  lockModeLabel_.SubclassDlgItem(self, kIdLockModeLabel);
  ApplyTexts();
  DescribeControls();
  SetWindowTextW(self, L"Vardel");
  SetBackgroundStyle(kit::BackgroundStyle::kStretch);
  EnableColorKey(RGB(255, 0, 255));
  EnableEasyMove(true);

  if (page_.Create(self) == nullptr) {
    const DWORD error = GetLastError();
    HResult hr = HResultFromWin32(static_cast<Win32Error>(error));
    if (!Failed(hr)) hr = kEFail;
    ShowError(hr);
    ::EndDialog(self, kFatalExitCode);
    return TRUE;
  }
  pageCreated_ = true;
  if (Failed(page_.FatalStatus())) {
    ShowError(page_.FatalStatus());
    ::EndDialog(self, kFatalExitCode);
    return TRUE;
  }
  PlacePage();
  ShowWindow(page_.Hwnd(), SW_SHOW);
  ApplySkin();
  model_.Open();
  OrderForReading();
  // The focus starts on the first control that acts: the padlock (locked, the page has nothing
  // to focus). Its cue shows once the keyboard is used.
  FocusPadlock();
  return FALSE;
}

void CBrenmoorDlg::DescribeControls() {
  HWND self = Hwnd();
  auto named = [this](const char16_t* key, const char16_t* builtIn) {
    return [this, key, builtIn] { return std::wstring(Wide(ui::StripAccelerator(Text(key, builtIn)))); };
  };
  // The padlock is named for what a click does: unlock while the settings are locked.
  kit::DescribeAccessible(GetDlgItem(self, kIdPadlock), ROLE_SYSTEM_PUSHBUTTON, [this] {
    return std::wstring(Wide(model_.lockedLook() ? Text(u"UNLOCK_SETTINGS", u"Unlock the settings")
                                                 : Text(u"LOCK_SETTINGS", u"Lock the settings")));
  });
  // The usage history button is drawn by this window (not a kit button): named by its text.
  kit::DescribeAccessible(GetDlgItem(self, kIdHistory),
                          [](kit::AccessibleFacts& facts) { facts.role = ROLE_SYSTEM_PUSHBUTTON; });
  kit::DescribeAccessible(GetDlgItem(self, kIdMinimize), ROLE_SYSTEM_PUSHBUTTON,
                          named(u"MINIMIZE", u"Minimize"));
  kit::DescribeAccessible(GetDlgItem(self, kIdClose), ROLE_SYSTEM_PUSHBUTTON,
                          named(u"CLOSE", u"&Close"));
  kit::DescribeField(GetDlgItem(self, kIdLockModeCombo), GetDlgItem(self, kIdLockModeLabel));
}

void CBrenmoorDlg::OrderForReading() {
  // Tab follows the z-order: the title band from left to right (the usage history, then the
  // caption buttons), the page, then the bottom row from left to right. The lock mode label sits right before its combo box, so that its
  // accelerator moves the focus there. (The page, made at run time, would otherwise come last.)
  HWND self = Hwnd();
  HWND previous = HWND_TOP;
  for (HWND control : {GetDlgItem(self, kIdHistory), GetDlgItem(self, kIdMinimize),
                       GetDlgItem(self, kIdClose), page_.Hwnd(),
                       GetDlgItem(self, kIdPadlock), GetDlgItem(self, kIdHint),
                       GetDlgItem(self, kIdLockModeLabel), GetDlgItem(self, kIdLockModeCombo),
                       GetDlgItem(self, kIdSave), GetDlgItem(self, kIdExit)}) {
    if (control == nullptr) continue;
    SetWindowPos(control, previous, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    previous = control;
  }
}

void CBrenmoorDlg::FocusPadlock() {
  SendMessageW(Hwnd(), WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(GetDlgItem(Hwnd(), kIdPadlock)), TRUE);
}

void CBrenmoorDlg::PlacePage() {
  RECT client;
  GetClientRect(Hwnd(), &client);
  const vardel::win::WindowDc screen(nullptr);
  const int dpiX = GetDeviceCaps(screen.get(), LOGPIXELSX);
  const Rect r = PagePlacement({client.left, client.top, client.right, client.bottom}, dpiX);
  SetWindowPos(page_.Hwnd(), nullptr, r.left, r.top, r.right - r.left, r.bottom - r.top,
               SWP_NOZORDER | SWP_NOACTIVATE);
}

void CBrenmoorDlg::ApplyTexts() {
  HWND self = Hwnd();
  auto apply = [&](int id, const WString& text) {
    if (!text.empty()) SetDlgItemTextW(self, id, Wide(text));
  };
  apply(kIdHint, Text(model_.lockedLook() ? u"LOCK_WARNING" : u"UNLOCK_WARNING",
                      model_.lockedLook() ? kStrLockWarning : kStrUnlockWarning));
  apply(kIdSave, Text(u"SAVE", kStrSave));
  apply(kIdHistory, Text(u"HISTORY", u"&Usage history"));
  apply(kIdExit, Text(u"EXIT", kStrExit));
  const WString lockMode = Text(u"MSG_LOCK_MODE", kStrLockMode);
  if (!lockMode.empty()) apply(kIdLockModeLabel, lockMode + u":");
  hint_.SetTransparent(true);
  hint_.SetTextColor(seams_.skin->LabelText());
  lockModeLabel_.SetTransparent(true);
  lockModeLabel_.SetTextColor(seams_.skin->LabelText());
  lockModeLabel_.SetFontBold(true);
  lockModeLabel_.SetAccelerator(true);
  // The entries again, keeping the selection.
  HWND combo = GetDlgItem(self, kIdLockModeCombo);
  const LRESULT selected = SendMessageW(combo, CB_GETCURSEL, 0, 0);
  SendMessageW(combo, CB_RESETCONTENT, 0, 0);
  for (const WString& entry : {Text(u"SHUTDOWN", u"Shutdown"), Text(u"MSG_INTERNET_OFF", u"Internet Off")}) {
    // The texts are the lock dialog's button labels: their accelerators mean nothing here.
    SendMessageW(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(Wide(ui::StripAccelerator(entry))));
  }
  if (selected != CB_ERR) SendMessageW(combo, CB_SETCURSEL, selected, 0);
}

void CBrenmoorDlg::ApplySkin() {
  const ui::Skin& skin = *seams_.skin;
  SetBitmap(MainBackground(skin));
  const int hover = ButtonHoverImage(skin);
  const int face = ButtonFaceImage(skin);
  save_.SetBitmaps(Module(), hover, kBlack, face, kWhite);
  exit_.SetBitmaps(Module(), hover, kBlack, face, kWhite);
  save_.SetPill(true);
  exit_.SetPill(true);
  minimize_.SetBitmaps(Module(), BRENMOOR_IDB_MINIMIZE_HOVER, kBlack, BRENMOOR_IDB_MINIMIZE, kBlack);
  close_.SetBitmaps(Module(), BRENMOOR_IDB_CLOSE_HOVER, kBlack, BRENMOOR_IDB_CLOSE, kBlack);
  ApplyLook(model_.lockedLook());
  // Dark backdrops get dark fields, so the combo box does not glare.
  if (skin.Dark()) {
    SetControlColors(ui::kDarkFieldText, ui::kDarkFieldBackground);
  } else {
    ClearControlColors();
  }
}

void CBrenmoorDlg::ApplyLook(bool lockedLook) {
  const PadlockImages images = Padlock(*seams_.skin, lockedLook);
  // The hover image has the other look's outside colour.
  const COLORREF hoverTransparent = images.transparent == 0 ? kWhite : kBlack;
  padlock_.SetBitmaps(Module(), images.hover, hoverTransparent, images.normal,
                      static_cast<COLORREF>(images.transparent));
  const WString hint = Text(lockedLook ? u"LOCK_WARNING" : u"UNLOCK_WARNING",
                            lockedLook ? kStrLockWarning : kStrUnlockWarning);
  if (!hint.empty()) SetDlgItemTextW(Hwnd(), kIdHint, Wide(hint));
  EnableWindow(GetDlgItem(Hwnd(), kIdExit), TRUE);
  // The padlock's accessible name follows the look (what a click does).
  NotifyWinEvent(EVENT_OBJECT_NAMECHANGE, GetDlgItem(Hwnd(), kIdPadlock), OBJID_CLIENT,
                 CHILDID_SELF);
}

bool CBrenmoorDlg::SaveButtonVisible() {
  return (GetWindowLongPtrW(GetDlgItem(Hwnd(), kIdSave), GWL_STYLE) & WS_VISIBLE) != 0;
}

void CBrenmoorDlg::EnableSave(bool enabled) { EnableWindow(GetDlgItem(Hwnd(), kIdSave), enabled); }

void CBrenmoorDlg::EnableLockModeCombo(bool enabled) {
  EnableWindow(GetDlgItem(Hwnd(), kIdLockModeCombo), enabled);
}

void CBrenmoorDlg::SelectLockMode(int index) {
  SendDlgItemMessageW(Hwnd(), kIdLockModeCombo, CB_SETCURSEL, index, 0);
}

int CBrenmoorDlg::AskSaveQuestion() {
  ui::win::CMessageDlg box(ui::win::SettingsMessageDlg(), *seams_.texts, *seams_.skin, Module());
  box.SetMessageText(Text(u"MSG_SAVE_CHANGE", kStrSaveChange), kQuestionYesNo);
  return static_cast<int>(box.DoModal(Hwnd()));
}

int CBrenmoorDlg::RunPasswordDialog() {
  CPasswordDlg dialog(seams_, session_);
  const int end = static_cast<int>(dialog.DoModal(Hwnd()));
  if (Failed(dialog.FatalStatus())) {
    // The dialog showed why; the program cannot go on without its account.
    ::EndDialog(Hwnd(), kFatalExitCode);
    return kFatalExitCode;
  }
  return end;
}

// The history window reads the store through its own component instance; it works in both the
// locked and the editing state and changes nothing.
void CBrenmoorDlg::RunHistory() {
  CHistoryDlg dialog(*seams_.factory, Module(), *seams_.texts, *seams_.skin, *seams_.clock,
                     *seams_.machine);
  dialog.DoModal(Hwnd());
}

// The history button sits on the window's title band: a rounded pill in the theme's deep shade
// (ui::HeaderButtonColor) with a white outline and white text, white with text of that shade
// while pressed.
void CBrenmoorDlg::DrawHistoryButton(const DRAWITEMSTRUCT& item) {
  // Off screen, from the band's own pixels: the button's DC clips to its parent, not to it.
  kit::DrawBuffered(item, [&](HDC dc, RECT r) {
    kit::PaintParentBackground(item.hwndItem, dc);
    const bool pressed = (item.itemState & ODS_SELECTED) != 0;
    const bool focused =
        (item.itemState & ODS_FOCUS) != 0 && (item.itemState & ODS_NOFOCUSRECT) == 0;
    // In high contrast a system button's face and text.
    const bool highContrast = kit::HighContrastOn();
    const COLORREF shade = highContrast ? kit::HighContrastColor(ui::kHighContrast.buttonFace)
                                        : seams_.skin->HeaderButton();
    const COLORREF ink = highContrast ? kit::HighContrastColor(ui::kHighContrast.buttonText) : kWhite;
    const vardel::win::UniqueHPen pen(CreatePen(PS_SOLID, focused ? 2 : 1, ink));
    const vardel::win::UniqueHBrush fill(CreateSolidBrush(pressed ? ink : shade));
    const vardel::win::SelectedObject selectPen(dc, pen.get());
    const vardel::win::SelectedObject selectBrush(dc, fill.get());
    const int round = r.bottom - r.top;
    RoundRect(dc, r.left, r.top, r.right, r.bottom, round, round);
    wchar_t text[128];
    GetWindowTextW(item.hwndItem, text, 128);
    const vardel::win::SelectedObject selectFont(
        dc, reinterpret_cast<HFONT>(SendMessageW(item.hwndItem, WM_GETFONT, 0, 0)));
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, pressed ? shade : ink);
    // The accelerator's underline shows unless the window hides keyboard cues.
    const bool cuesHidden = (item.itemState & ODS_NOACCEL) != 0;
    DrawTextW(dc, text, -1, &r,
              DT_CENTER | DT_VCENTER | DT_SINGLELINE | (cuesHidden ? DT_HIDEPREFIX : 0));
  });
}

int CBrenmoorDlg::RunServiceProgress(HResult* failure) {
  CServiceProgressDlg dialog(session_, Module());
  // The page has just locked its controls: paint that now, not over the progress dialog.
  RedrawWindow(Hwnd(), nullptr, nullptr, RDW_UPDATENOW | RDW_ALLCHILDREN);
  // Over the header, above the page (centred on the window it hid the weekend's title).
  RECT header, page;
  GetWindowRect(Hwnd(), &header);
  GetWindowRect(page_.Hwnd(), &page);
  header.bottom = page.top;
  dialog.PlaceIn(header);
  const int end = static_cast<int>(dialog.Run(Hwnd()));
  *failure = dialog.FailureCode();
  return end;
}

bool CBrenmoorDlg::RunInternetOffSetup() { return win::RunInternetOffSetup(Hwnd(), setup_); }

void CBrenmoorDlg::ShowError(HResult code) {
  ui::win::CMessageDlg box(ui::win::SettingsMessageDlg(), *seams_.texts, *seams_.skin, Module());
  box.SetErrorCode(1, code);
  box.DoModal(Hwnd());
}

void CBrenmoorDlg::EndDialog(int code) {
  ::EndDialog(Hwnd(), code);
  watcher_.StopSettingsWatcher();
}

void CBrenmoorDlg::SendPageEditable(bool editable) {
  SendMessageW(page_.Hwnd(), kWmPageEditable, editable ? 1 : 0, 0);
}

void CBrenmoorDlg::SendPageSaved() {
  SendMessageW(page_.Hwnd(), kWmPageSaved, 0, 0);
  // Saved means locked again: the focus goes back to the padlock (Save is disabled now).
  FocusPadlock();
}

void CBrenmoorDlg::OnSettingsChanged() {
  // The program's texts and skin, shared with the page and the dialogs, read again.
  *seams_.skin = ui::win::CurrentSkin();
  *seams_.texts = ui::win::LoadTexts(ui::Program::kSettings, seams_.module);
  ApplyTexts();
  page_.RefreshSettings();
  SetIcons();
  ApplySkin();
  RedrawWindow(Hwnd(), nullptr, nullptr,
               RDW_INVALIDATE | RDW_ERASE | RDW_FRAME | RDW_ALLCHILDREN | RDW_UPDATENOW);
}

bool CBrenmoorDlg::OnCommand(WORD id, WORD notifyCode, HWND) {
  if (id == kIdLockModeCombo) {
    if (notifyCode == CBN_SELCHANGE) {
      const LRESULT index = SendDlgItemMessageW(Hwnd(), kIdLockModeCombo, CB_GETCURSEL, 0, 0);
      if (index != CB_ERR) model_.OnLockModeSelected(static_cast<int>(index));
    }
    return true;
  }
  if (notifyCode != BN_CLICKED) return false;
  switch (id) {
    case kIdPadlock: model_.OnPadlock(); return true;
    case kIdSave: model_.OnSave(); return true;
    case kIdExit:
    case kIdClose:
    case IDCANCEL:  // Esc leaves like Exit, with the question when changes are pending
      model_.OnExit();
      return true;
    case kIdMinimize: ShowWindow(Hwnd(), SW_MINIMIZE); return true;
    case kIdHistory: RunHistory(); return true;
    case IDOK: return true;  // Enter does not end the window
    default: return false;
  }
}

INT_PTR CBrenmoorDlg::OnMessage(UINT message, WPARAM wParam, LPARAM lParam, bool* handled) {
  switch (message) {
    case WM_DRAWITEM:
      if (wParam == static_cast<WPARAM>(kIdHistory)) {
        DrawHistoryButton(*reinterpret_cast<const DRAWITEMSTRUCT*>(lParam));
        *handled = true;
        return TRUE;
      }
      return 0;  // the kit's controls draw themselves
    case kWmPageModified:
      *handled = true;
      model_.OnPageModified(wParam == 1);
      return 0;
    case kWmSettingsChanged:
      *handled = true;
      if (pageCreated_) OnSettingsChanged();
      return 0;
    default:
      return 0;
  }
}

int RunBrenmoor(HINSTANCE module) {
  vardel::win::SingleInstance instance;
  if (HWND first = instance.Claim(reinterpret_cast<const wchar_t*>(kInstanceMappingName))) {
    // A running copy: its window restored (also from minimized), brought to the top and made
    // the foreground window.
    ShowWindow(first, SW_RESTORE);
    BringWindowToTop(first);
    SetForegroundWindow(first);
    return 0;
  }
  INITCOMMONCONTROLSEX controls = {sizeof controls, ICC_WIN95_CLASSES | ICC_DATE_CLASSES};
  InitCommonControlsEx(&controls);
  // The composition root: COM, the clock, the machine, the component factory, the texts and the
  // skin made once here and handed to every window of the program (main window, page, password,
  // history and restart dialogs, message boxes).
  const vardel::win::ComApartment apartment;
  vardel::win::SystemServices services;
  ui::TextService texts = ui::win::LoadTexts(ui::Program::kSettings, module);
  ui::Skin skin = ui::win::CurrentSkin();
  INT_PTR end = 0;
  {
    SettingsSeams seams;
    seams.module = module;
    seams.clock = &services.clock;
    seams.machine = &services.machine;
    seams.factory = &services.factory;
    seams.texts = &texts;
    seams.skin = &skin;
    CBrenmoorDlg dialog(seams, &instance);
    end = dialog.DoModal(nullptr);
  }
  return end == kFatalExitCode || end == -1 ? kFatalExitCode : 0;
}

}  // namespace vardel::settings::win
