#pragma once
// CSkinProgress: a progress bar drawn by the kit in the place of a placeholder control: a
// rounded track with a filled part in the bar colour.
#include <windows.h>

namespace vardel::kit {

class CSkinProgress {
 public:
  CSkinProgress() = default;
  CSkinProgress(const CSkinProgress&) = delete;
  CSkinProgress& operator=(const CSkinProgress&) = delete;
  ~CSkinProgress();

  // Creates the bar over placeholder (which it hides), range 0..range.
  bool Create(HWND placeholder, int range);
  void SetRange(int range);
  void SetPos(int pos);
  int GetPos() const { return pos_; }
  int GetRange() const { return range_; }
  // Advances by one step (not past the end) and returns the previous position.
  int StepIt();
  void SetColors(COLORREF bar, COLORREF track);
  HWND Hwnd() const { return hwnd_; }

 private:
  static LRESULT CALLBACK WindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
  void Paint(HDC dc, const RECT& rect) const;
  HWND hwnd_ = nullptr;
  int range_ = 100;
  int pos_ = 0;
  COLORREF bar_ = RGB(0, 110, 255);
  COLORREF track_ = RGB(225, 228, 234);
};

}  // namespace vardel::kit
