#pragma once
// CHistoryDlg (template 160): the usage history window. HistoryModel reads and words it; this
// view draws the chart (class VardelHistoryChart: one bar per day, the allowance as a line across
// it, the extra time granted above the line, a mark on days with a clock change), lists today's
// sessions and switches between 14 and 30 days. Each bar is a child window named by its
// sentence, so screen readers read the values; the arrow keys move between the days in the
// chart and the line under it says the chosen day.
#include <windows.h>

#include <vector>

#include "common/base/clock.h"
#include "common/base/machine.h"
#include "common/base/win32/raii.h"
#include "common/ui/skin.h"
#include "common/ui/text_service.h"
#include "kit/win32/dialog_sk.h"
#include "settings/history_model.h"

namespace vardel::settings::win {

class CHistoryDlg : public kit::CDialogSK {
 public:
  // texts: the program's, which the window's language (its date and time formats) follows too.
  CHistoryDlg(policy::ComponentFactory& factory, HINSTANCE module, const ui::TextService& texts,
              const ui::Skin& skin, Clock& clock, Machine& machine);
  ~CHistoryDlg() override;

  const HistoryModel& Model() const { return model_; }
  // The bars' windows, oldest day first.
  const std::vector<HWND>& Bars() const { return bars_; }
  int SelectedDay() const { return selected_; }

 protected:
  BOOL OnInitDialog() override;
  bool OnCommand(WORD id, WORD notifyCode, HWND control) override;
  INT_PTR OnMessage(UINT message, WPARAM wParam, LPARAM lParam, bool* handled) override;

 private:
  static LRESULT CALLBACK ChartProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
  static LRESULT CALLBACK BarProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

  WString Text(const char16_t* key, const char16_t* builtIn) const;
  void Load(int32_t days);
  void ShowModel();
  void Select(int day);
  // The plot area inside the chart's client area, and the slot of day i in it.
  RECT PlotRect() const;
  RECT SlotRect(int i) const;
  void PaintChart(HDC dc);
  void PaintLegend(const DRAWITEMSTRUCT& item);
  LRESULT ChartMessage(UINT message, WPARAM wParam, LPARAM lParam);

  class LocaleFormat;

  policy::ComponentFactory& factory_;
  const ui::TextService& language_;
  uint16_t langId_;
  HistoryColors colors_;
  HistoryModel model_;
  HistoryTexts texts_;
  HWND chart_ = nullptr;
  std::vector<HWND> bars_;
  int selected_ = -1;
  vardel::win::UniqueHBrush background_;
  vardel::win::UniqueHFont boldFont_;
};

}  // namespace vardel::settings::win
