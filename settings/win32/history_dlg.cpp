/*
 * Shows computer use per day as a chart with a legend, a sentence for the chosen day and a list of
 * today's sessions. Load fills the model and ShowModel rebuilds the controls from it: list lines,
 * one child window per day in the chart, then the selection through Select. Keys and clicks reach
 * ChartProc, which finds the dialog through the chart's user data and passes them to ChartMessage.
 * The painting code reads the model and selected_ afresh each time, so a change of state only has
 * to invalidate the chart. PlotRect and SlotRect give painting, clicks and the child windows the
 * same geometry.
 */
#include "settings/win32/history_dlg.h"

#include <algorithm>

#include "common/base/win32/wide.h"
#include "common/policy/win32/record_conversion.h"
#include "common/ui/accelerators.h"
#include "common/ui/language_code.h"
#include "settings/settings_ids.h"

namespace vardel::settings::win {

using vardel::win::Wide;

namespace {

constexpr wchar_t kChartClass[] = L"VardelHistoryChart";
constexpr wchar_t kBarClass[] = L"VardelHistoryBar";

// Both classes share one structure, and only the procedure and the name change between the two
// calls. No background brush is set, so both window procedures answer WM_ERASEBKGND themselves.
void RegisterClasses(HINSTANCE module, WNDPROC chart, WNDPROC bar) {
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.style = CS_HREDRAW | CS_VREDRAW;
  wc.lpfnWndProc = chart;
  wc.hInstance = module;
  wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  wc.lpszClassName = kChartClass;
  RegisterClassExW(&wc);  // a second window finds it registered
  wc.lpfnWndProc = bar;
  wc.lpszClassName = kBarClass;
  RegisterClassExW(&wc);
}

}  // namespace

// Dates and times in the formats of the window's language.
class CHistoryDlg::LocaleFormat : public DateFormat {
 public:
  explicit LocaleFormat(uint16_t langId) : lcid_(MAKELCID(langId, SORT_DEFAULT)) {}
  WString LongDate(const SysTime& date) override { return Date(date, DATE_LONGDATE, nullptr); }
  // The picture "d" gives the day of the month without a leading zero. The flags must be 0 here,
  // because Windows rejects DATE_LONGDATE together with a picture.
  WString DayLabel(const SysTime& date) override { return Date(date, 0, L"d"); }
  WString Time(const SysTime& time) override {
    const SYSTEMTIME s = wire::ToWire(time);
    wchar_t text[64];
    const int n = GetTimeFormatW(lcid_, TIME_NOSECONDS, &s, nullptr, text, 64);
    // The count returned includes the terminating null: "14:05" gives 6, of which 5 characters are
    // kept. A failure gives 0 and so an empty string.
    return n > 1 ? vardel::win::FromWide(text, static_cast<size_t>(n - 1)) : WString();
  }

 private:
  WString Date(const SysTime& date, DWORD flags, const wchar_t* picture) {
    const SYSTEMTIME s = wire::ToWire(date);
    wchar_t text[128];
    const int n = GetDateFormatW(lcid_, flags, &s, picture, text, 128);
    return n > 1 ? vardel::win::FromWide(text, static_cast<size_t>(n - 1)) : WString();
  }
  LCID lcid_;
};

// Prepares what does not need a window: the classes, the colours, the background brush and the
// wording. The factory and the text service are kept as references, so both must outlive this
// object.
CHistoryDlg::CHistoryDlg(policy::ComponentFactory& factory, HINSTANCE module,
                         const ui::TextService& texts, const ui::Skin& skin, Clock& clock,
                         Machine& machine)
    : CDialogSK(kHistoryTemplate, module),
      factory_(factory),
      language_(texts),
      langId_(ui::LangIdForLanguageCode(texts.languageCode())),
      colors_(HistoryPalette(skin.themeColor(), skin.themeBackdrop())),
      model_(clock, machine) {
  // Registered before the dialog is created, because a dialog cannot create a control whose class
  // is unknown.
  RegisterClasses(module, &CHistoryDlg::ChartProc, &CHistoryDlg::BarProc);
  background_.reset(CreateSolidBrush(colors_.background));
  texts_.noAccount = Text(u"HISTORY_NO_ACCOUNT",
                          u"No limits have been saved on this computer yet, so there is no usage to show.");
  texts_.noUsage = Text(u"HISTORY_NO_USAGE", u"The computer has not been used in these days.");
  texts_.readFailed = Text(u"HISTORY_READ_FAILED", u"The usage could not be read (error %1).");
  texts_.dayUsed = Text(u"HISTORY_DAY_USED", u"%1: %2 minutes used");
  texts_.dayLimit = Text(u"HISTORY_DAY_LIMIT", u"allowance %1 minutes");
  texts_.dayNoLimit = Text(u"HISTORY_DAY_NO_LIMIT", u"no limit");
  texts_.dayExtra = Text(u"HISTORY_DAY_EXTRA", u"%1 extra minutes granted");
  texts_.dayClock = Text(u"HISTORY_DAY_CLOCK", u"the clock was changed");
  texts_.session = Text(u"HISTORY_SESSION", u"%1 \u2013 %2: %3 minutes");
  texts_.sessionRunning = Text(u"HISTORY_SESSION_RUNNING", u"%1 \u2013 now: %2 minutes");
  texts_.noSessions = Text(u"HISTORY_NO_SESSIONS", u"No sessions today.");
}

CHistoryDlg::~CHistoryDlg() = default;

WString CHistoryDlg::Text(const char16_t* key, const char16_t* builtIn) const {
  return language_.Text(key, builtIn);
}

BOOL CHistoryDlg::OnInitDialog() {
  HWND self = Hwnd();
  // The title uses the text of a button, whose accelerator mark has to go because a caption would
  // show the ampersand as a character.
  SetWindowTextW(self, Wide(ui::StripAccelerator(Text(u"HISTORY", u"&Usage history"))));
  SetDlgItemTextW(self, kIdHistoryRange14, Wide(Text(u"HISTORY_14_DAYS", u"14 &days")));
  SetDlgItemTextW(self, kIdHistoryRange30, Wide(Text(u"HISTORY_30_DAYS", u"30 d&ays")));
  SetDlgItemTextW(self, kIdHistoryToday, Wide(Text(u"HISTORY_TODAY", u"&Today's sessions")));
  SetDlgItemTextW(self, IDCANCEL, Wide(Text(u"CLOSE", u"&Close")));
  // The bold font copies the dialog's own font and changes only the weight, so face and size stay
  // matched. A control does not own a font set with WM_SETFONT, hence the member that keeps it
  // alive.
  LOGFONTW font{};
  GetObjectW(reinterpret_cast<HFONT>(SendMessageW(self, WM_GETFONT, 0, 0)), sizeof font, &font);
  font.lfWeight = FW_BOLD;
  boldFont_.reset(CreateFontIndirectW(&font));
  SendDlgItemMessageW(self, kIdHistoryToday, WM_SETFONT, reinterpret_cast<WPARAM>(boldFont_.get()),
                      FALSE);
  chart_ = GetDlgItem(self, kIdHistoryChart);
  // From here on ChartProc can reach this object. It also compares chart_, so both must be set
  // before Load, whose Select and repaint rely on the chart answering.
  SetWindowLongPtrW(chart_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
  CheckRadioButton(self, kIdHistoryRange14, kIdHistoryRange30, kIdHistoryRange14);
  Load(kHistoryShortRange);
  SetFocus(IsWindowVisible(chart_)                                   ? chart_
           : IsWindowVisible(GetDlgItem(self, kIdHistoryRange14)) ? GetDlgItem(self, kIdHistoryRange14)
                                                                   : GetDlgItem(self, IDCANCEL));
  // FALSE tells the dialog manager to leave the focus as set above.
  return FALSE;
}

// The only place that fills the model. ShowModel has to follow at once, since the old child
// windows and selection belong to the former range.
void CHistoryDlg::Load(int32_t days) {
  model_.Load(factory_, days);
  ShowModel();
}

// Brings every control in line with the model's state. It can run repeatedly, so it first removes
// what the previous run created.
void CHistoryDlg::ShowModel() {
  HWND self = Hwnd();
  for (HWND bar : bars_) DestroyWindow(bar);
  bars_.clear();
  const bool shown = model_.state() == HistoryModel::State::kShown;
  const WString message = model_.Message(texts_);
  SetDlgItemTextW(self, kIdHistoryMessage, Wide(message));
  ShowWindow(GetDlgItem(self, kIdHistoryMessage), shown ? SW_HIDE : SW_SHOW);
  ShowWindow(chart_, shown ? SW_SHOW : SW_HIDE);
  ShowWindow(GetDlgItem(self, kIdHistoryDetail), shown ? SW_SHOW : SW_HIDE);
  // With an account but no use in the range, the range buttons and the session list stay visible,
  // so that the user can still try 30 days. In the other states only the message is left.
  const bool account = model_.state() == HistoryModel::State::kShown ||
                       model_.state() == HistoryModel::State::kNoUsage;
  ShowWindow(GetDlgItem(self, kIdHistoryLegend), shown ? SW_SHOW : SW_HIDE);
  for (int id : {kIdHistoryRange14, kIdHistoryRange30}) {
    ShowWindow(GetDlgItem(self, id), account ? SW_SHOW : SW_HIDE);
  }
  ShowWindow(GetDlgItem(self, kIdHistoryToday), account ? SW_SHOW : SW_HIDE);
  ShowWindow(GetDlgItem(self, kIdHistorySessions), account ? SW_SHOW : SW_HIDE);

  HWND list = GetDlgItem(self, kIdHistorySessions);
  SendMessageW(list, LB_RESETCONTENT, 0, 0);
  LocaleFormat format(langId_);
  for (size_t i = 0; i < model_.sessions().size(); ++i) {
    SendMessageW(list, LB_ADDSTRING, 0,
                 reinterpret_cast<LPARAM>(Wide(model_.SessionLine(i, texts_, format))));
  }
  // The list gets a line of its own when there are no sessions, so it is not left blank.
  if (model_.sessions().empty()) {
    SendMessageW(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(Wide(texts_.noSessions)));
  }

  if (shown) {
    for (size_t i = 0; i < model_.days().size(); ++i) {
      // Slots are in the chart's client coordinates, which is what a child of the chart needs for
      // its position.
      const RECT slot = SlotRect(static_cast<int>(i));
      // The window text is the day's full sentence, which a screen reader reads as the name. The
      // child id is i + 1, so that no bar has the id 0.
      HWND bar = CreateWindowExW(0, kBarClass, Wide(model_.DayName(i, texts_, format)),
                                 WS_CHILD | WS_VISIBLE, slot.left, slot.top,
                                 slot.right - slot.left, slot.bottom - slot.top, chart_,
                                 reinterpret_cast<HMENU>(static_cast<INT_PTR>(i + 1)), Module(),
                                 nullptr);
      if (bar) bars_.push_back(bar);
    }
    // Comes after the bars are created, because Select may announce one of them. It also renews
    // the index: day 25 of 30 would lie outside a range of 14, where the last day is 13.
    Select(static_cast<int>(model_.days().size()) - 1);  // today
  }
  InvalidateRect(chart_, nullptr, TRUE);
}

// Callers may pass an index beyond either end: with 14 days, the right arrow on day 13 asks for 14
// and stays on 13. The empty case must leave first, because clamp needs an upper bound that is not
// below 0.
void CHistoryDlg::Select(int day) {
  if (model_.days().empty()) return;
  selected_ = std::clamp(day, 0, static_cast<int>(model_.days().size()) - 1);
  LocaleFormat format(langId_);
  const WString name = model_.DayName(static_cast<size_t>(selected_), texts_, format);
  SetDlgItemTextW(Hwnd(), kIdHistoryDetail, Wide(name));
  // The chart is named by its chosen day, and the day's bar is announced as the focus.
  SetWindowTextW(chart_, Wide(name));
  // The keyboard focus stays on the chart itself, so the event names the bar's window instead. It
  // is sent only while the chart has the focus; otherwise a reload would announce a focus that is
  // elsewhere.
  if (GetFocus() == chart_ && static_cast<size_t>(selected_) < bars_.size()) {
    NotifyWinEvent(EVENT_OBJECT_FOCUS, bars_[static_cast<size_t>(selected_)], OBJID_CLIENT,
                   CHILDID_SELF);
  }
  InvalidateRect(chart_, nullptr, TRUE);
}

// The margins are given for 96 dpi and scaled to the screen: at 144 dpi the left one grows from 34
// to 51 pixels and the lower one from 18 to 27.
RECT CHistoryDlg::PlotRect() const {
  RECT client;
  GetClientRect(chart_, &client);
  const vardel::win::WindowDc screen(nullptr);
  const int dpi = GetDeviceCaps(screen.get(), LOGPIXELSY);
  RECT plot = client;
  plot.left += MulDiv(34, dpi, 96);   // the hour labels
  plot.top += MulDiv(10, dpi, 96);    // room for the clock-change marks
  plot.right -= MulDiv(6, dpi, 96);
  plot.bottom -= MulDiv(18, dpi, 96);  // the day labels
  return plot;
}

// Each edge is computed from the whole width, so the right edge of one slot is the left edge of
// the next and rounding never adds up. With a width of 500 and 14 days, slot 0 covers 0 to 36,
// slot 1 covers 36 to 71 and the last ends at 500. At least one day is assumed, to avoid dividing
// by zero.
RECT CHistoryDlg::SlotRect(int i) const {
  const RECT plot = PlotRect();
  const int n = std::max<int>(1, static_cast<int>(model_.days().size()));
  const int width = plot.right - plot.left;
  RECT slot = plot;
  slot.left = plot.left + MulDiv(width, i, n);
  slot.right = plot.left + MulDiv(width, i + 1, n);
  // The slot starts at the top of the chart, not of the plot, so it includes the strip with the
  // clock-change marks. It ends above the day labels.
  slot.top = 0;
  slot.bottom = plot.bottom;
  return slot;
}

// Paints back to front: background, grid, then for each day the extra time, the used time, the
// allowance line, the clock mark, the label and the focus frame. A later step may cover an earlier
// one, so the order matters.
void CHistoryDlg::PaintChart(HDC dc) {
  RECT client;
  GetClientRect(chart_, &client);
  FillRect(dc, &client, background_.get());
  if (model_.state() != HistoryModel::State::kShown) return;
  const RECT plot = PlotRect();
  const int scale = model_.ScaleMinutes();
  const int height = plot.bottom - plot.top;
  // Minutes count upwards from the bottom of the plot: with a height of 200 and a scale of 480,
  // 120 minutes lie 50 pixels above it. The scale must not be 0.
  auto yOf = [&](int minutes) { return plot.bottom - MulDiv(height, minutes, scale); };
  const vardel::win::WindowDc screen(nullptr);
  const int dpi = GetDeviceCaps(screen.get(), LOGPIXELSY);
  // Never less than one pixel, so that thin lines and gaps do not vanish.
  auto px = [&](int n) { return std::max(1, MulDiv(n, dpi, 96)); };

  HFONT font = reinterpret_cast<HFONT>(SendMessageW(Hwnd(), WM_GETFONT, 0, 0));
  const vardel::win::SelectedObject selectFont(dc, font);
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, colors_.text);

  // The grid: a line at every hour (every two above eight hours), labelled.
  const int step = scale > 8 * 60 ? 120 : 60;
  const vardel::win::UniqueHPen gridPen(CreatePen(PS_SOLID, 1, colors_.grid));
  {
    const vardel::win::SelectedObject selectPen(dc, gridPen.get());
    // A scale of 480 minutes gives lines at 0 to 8 hours, one for each hour; a scale of 600 gives
    // 0, 2, 4, 6, 8 and 10.
    for (int m = 0; m <= scale; m += step) {
      const int y = yOf(m);
      MoveToEx(dc, plot.left, y, nullptr);
      LineTo(dc, plot.right, y);
      wchar_t label[16];
      wsprintfW(label, L"%d h", m / 60);
      RECT r = {0, y - px(8), plot.left - px(4), y + px(8)};
      DrawTextW(dc, label, -1, &r, DT_RIGHT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
    }
  }

  LocaleFormat format(langId_);
  const vardel::win::UniqueHBrush barBrush(CreateSolidBrush(colors_.bar));
  const vardel::win::UniqueHBrush extraBrush(CreateSolidBrush(colors_.extra));
  const vardel::win::UniqueHBrush clockBrush(CreateSolidBrush(colors_.clock));
  const vardel::win::UniqueHPen limitPen(CreatePen(PS_SOLID, px(2), colors_.limit));
  const vardel::win::UniqueHPen focusPen(CreatePen(PS_DOT, 1, colors_.text));
  const int n = static_cast<int>(model_.days().size());
  for (int i = 0; i < n; ++i) {
    const policy::DayUsage& d = model_.days()[static_cast<size_t>(i)];
    const RECT slot = SlotRect(i);
    // A fifth of the slot stays empty, split between both sides with the odd pixel on the right. A
    // slot 36 wide has a gap of 7: 3 on the left and 4 on the right.
    const int gap = std::max<int>(px(2), (slot.right - slot.left) / 5);
    const int left = slot.left + gap / 2;
    const int right = slot.right - (gap - gap / 2);
    const bool limited = d.allowance == policy::DayUsage::Allowance::kLimit;
    // The extra time sits on top of the allowance: 120 minutes with 30 granted fills from 120 to
    // 150. It is painted before the used time, which then covers the part already used up.
    if (limited && d.extraMinutesGranted > 0) {
      RECT extra = {left, yOf(d.allowanceMinutes + d.extraMinutesGranted), right,
                    yOf(d.allowanceMinutes)};
      FillRect(dc, &extra, extraBrush.get());
    }
    if (d.minutesUsed > 0) {
      // Any use shows at least one pixel. One minute on a scale of 480 in a plot 200 high rounds
      // to 0 and would otherwise leave the day looking unused.
      RECT bar = {left, std::min(yOf(d.minutesUsed), plot.bottom - 1), right, plot.bottom};
      FillRect(dc, &bar, barBrush.get());
    }
    // Drawn after the bar so that it stays visible across it, and over nearly the whole slot so
    // that it shows on days without use too.
    if (limited) {
      const vardel::win::SelectedObject selectPen(dc, limitPen.get());
      const int y = yOf(d.allowanceMinutes);
      MoveToEx(dc, slot.left + 1, y, nullptr);
      LineTo(dc, slot.right - 1, y);
    }
    if (d.clockChanged) {
      // A triangle pointing down in the margin that PlotRect keeps above the plot. The null pen
      // leaves it without an outline.
      const int cx = (slot.left + slot.right) / 2;
      const POINT mark[] = {{cx - px(4), plot.top - px(8)}, {cx + px(4), plot.top - px(8)},
                            {cx, plot.top - px(1)}};
      const vardel::win::SelectedObject selectBrush(dc, clockBrush.get());
      const vardel::win::SelectedObject selectPen(dc, GetStockObject(NULL_PEN));
      Polygon(dc, mark, 3);
    }
    // Day labels: every day in 14, every other one (and today) in 30.
    if (n <= kHistoryShortRange || (n - 1 - i) % 2 == 0) {
      // Counting back from the last day keeps today labelled: of 30 days, 29, 27 and so on down to
      // 1 get a label.
      const WString label = format.DayLabel(HistoryModel::DateOf(d));
      // The label may reach 6 scaled pixels into the neighbouring slots, as a slot can be narrower
      // than its text.
      RECT r = {slot.left - px(6), plot.bottom + px(2), slot.right + px(6), client.bottom};
      DrawTextW(dc, Wide(label), -1, &r, DT_CENTER | DT_TOP | DT_SINGLELINE | DT_NOPREFIX);
    }
    // The frame depends on the focus, which is why ChartMessage repaints when the focus comes or
    // goes. The null brush keeps the day under it visible.
    if (i == selected_ && GetFocus() == chart_) {
      const vardel::win::SelectedObject selectPen(dc, focusPen.get());
      const vardel::win::SelectedObject selectBrush(dc, GetStockObject(NULL_BRUSH));
      Rectangle(dc, slot.left, plot.top - px(9), slot.right, client.bottom);
    }
  }
}

// Lays the entries out from left to right, with x as the running position. Symbol sizes follow the
// height of the control, and the colours are those PaintChart uses.
void CHistoryDlg::PaintLegend(const DRAWITEMSTRUCT& item) {
  HDC dc = item.hDC;
  FillRect(dc, &item.rcItem, background_.get());
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, colors_.text);
  const vardel::win::SelectedObject selectFont(
      dc, reinterpret_cast<HFONT>(SendMessageW(Hwnd(), WM_GETFONT, 0, 0)));
  const int h = item.rcItem.bottom - item.rcItem.top;
  const int box = h / 2;
  int x = item.rcItem.left;
  const int mid = (item.rcItem.top + item.rcItem.bottom) / 2;
  struct Entry {
    WString text;
    COLORREF color;
    int kind;  // 0 box, 1 line, 2 triangle
  } entries[] = {{Text(u"HISTORY_USED", u"Used"), colors_.bar, 0},
                 {Text(u"HISTORY_ALLOWANCE", u"Allowance"), colors_.limit, 1},
                 {Text(u"HISTORY_EXTRA", u"Extra time"), colors_.extra, 0},
                 {Text(u"HISTORY_CLOCK", u"Clock changed"), colors_.clock, 2}};
  for (const Entry& e : entries) {
    const vardel::win::UniqueHBrush brush(CreateSolidBrush(e.color));
    if (e.kind == 0) {
      RECT r = {x, mid - box / 2, x + box, mid + box / 2 + 1};
      FillRect(dc, &r, brush.get());
    } else if (e.kind == 1) {
      RECT r = {x, mid - 1, x + box, mid + 1};
      FillRect(dc, &r, brush.get());
    } else {
      const POINT mark[] = {{x, mid - box / 2}, {x + box, mid - box / 2}, {x + box / 2, mid + box / 2}};
      const vardel::win::SelectedObject selectBrush(dc, brush.get());
      const vardel::win::SelectedObject selectPen(dc, GetStockObject(NULL_PEN));
      Polygon(dc, mark, 3);
    }
    x += box + 3;
    RECT r = {x, item.rcItem.top, item.rcItem.right, item.rcItem.bottom};
    RECT measure = r;
    // This call only measures: it sets measure.right to the end of the text and draws nothing. The
    // next entry starts one symbol width after that.
    DrawTextW(dc, Wide(e.text), -1, &measure, DT_CALCRECT | DT_SINGLELINE | DT_NOPREFIX);
    DrawTextW(dc, Wide(e.text), -1, &r, DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
    x = measure.right + box;
  }
}

LRESULT CHistoryDlg::ChartMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_GETDLGCODE:
      // Without this answer the dialog manager would take the arrow keys to move between controls,
      // and they would not arrive as WM_KEYDOWN.
      return DLGC_WANTARROWS;
    case WM_KEYDOWN: {
      const int last = static_cast<int>(model_.days().size()) - 1;
      switch (wParam) {
        case VK_LEFT: Select(selected_ - 1); return 0;
        case VK_RIGHT: Select(selected_ + 1); return 0;
        case VK_HOME: Select(0); return 0;
        case VK_END: Select(last); return 0;
        default: break;
      }
      break;
    }
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
      InvalidateRect(chart_, nullptr, TRUE);
      // Choosing the same day again makes Select announce its bar, now that the chart has the
      // focus.
      if (message == WM_SETFOCUS) Select(selected_);
      return 0;
    case WM_LBUTTONDOWN: {  // a click chooses the day under it
      // The focus is taken first, so that the Select below announces the clicked day.
      SetFocus(chart_);
      // The cast to short keeps the sign of the coordinate. Only x is compared, so a click on a
      // day's label chooses it too, while one on the hour labels chooses nothing.
      const int x = static_cast<short>(LOWORD(lParam));
      for (int i = 0; i < static_cast<int>(model_.days().size()); ++i) {
        const RECT slot = SlotRect(i);
        if (x >= slot.left && x < slot.right) Select(i);
      }
      return 0;
    }
    case WM_ERASEBKGND:
      // PaintChart fills the whole client area itself, so erasing first would only cause flicker.
      return 1;
    case WM_PAINT: {
      PAINTSTRUCT ps;
      HDC dc = BeginPaint(chart_, &ps);
      PaintChart(dc);
      EndPaint(chart_, &ps);
      return 0;
    }
    default:
      break;
  }
  return DefWindowProcW(chart_, message, wParam, lParam);
}

LRESULT CALLBACK CHistoryDlg::ChartProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  auto* self = reinterpret_cast<CHistoryDlg*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  // Messages sent while the chart is being created arrive before OnInitDialog has stored the
  // pointer, and they get the default treatment.
  if (self && self->chart_ == hwnd) return self->ChartMessage(message, wParam, lParam);
  return DefWindowProcW(hwnd, message, wParam, lParam);
}

// A bar draws nothing of its own (the chart under it does); it names its day and takes clicks.
LRESULT CALLBACK CHistoryDlg::BarProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_ERASEBKGND:
      return 1;
    case WM_PAINT: {
      PAINTSTRUCT ps;
      // The empty BeginPaint and EndPaint pair marks the area as painted; without it Windows would
      // keep sending WM_PAINT.
      BeginPaint(hwnd, &ps);
      EndPaint(hwnd, &ps);
      return 0;
    }
    case WM_NCHITTEST:
      return HTTRANSPARENT;  // clicks go to the chart
    default:
      return DefWindowProcW(hwnd, message, wParam, lParam);
  }
}

bool CHistoryDlg::OnCommand(WORD id, WORD notifyCode, HWND) {
  if ((id == kIdHistoryRange14 || id == kIdHistoryRange30) && notifyCode == BN_CLICKED) {
    const int32_t days = id == kIdHistoryRange30 ? kHistoryLongRange : kHistoryShortRange;
    // Clicking the range already shown does not read again, except after a failed reading, where
    // the same button serves as a retry.
    if (days != model_.range() || model_.state() == HistoryModel::State::kNotRead) Load(days);
    return true;
  }
  return false;  // IDCANCEL (Close, Esc, the close box) ends the window
}

INT_PTR CHistoryDlg::OnMessage(UINT message, WPARAM wParam, LPARAM lParam, bool* handled) {
  switch (message) {
    case WM_CTLCOLORDLG:
    case WM_CTLCOLORSTATIC:
    case WM_CTLCOLORBTN:
    case WM_CTLCOLORLISTBOX: {
      HDC dc = reinterpret_cast<HDC>(wParam);
      SetTextColor(dc, colors_.text);
      SetBkColor(dc, colors_.background);
      *handled = true;
      // The system uses this brush but does not free it, so it stays a member for as long as the
      // window can ask for it.
      return reinterpret_cast<INT_PTR>(background_.get());
    }
    case WM_ERASEBKGND: {
      RECT r;
      GetClientRect(Hwnd(), &r);
      FillRect(reinterpret_cast<HDC>(wParam), &r, background_.get());
      *handled = true;
      return TRUE;
    }
    case WM_DRAWITEM: {
      const auto* item = reinterpret_cast<const DRAWITEMSTRUCT*>(lParam);
      // Only the legend is drawn here; any other owner-drawn item is left unhandled.
      if (item->CtlID == static_cast<UINT>(kIdHistoryLegend)) {
        PaintLegend(*item);
        *handled = true;
        return TRUE;
      }
      break;
    }
    default:
      break;
  }
  return 0;
}

}  // namespace vardel::settings::win
