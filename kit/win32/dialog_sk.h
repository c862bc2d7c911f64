#pragma once
// CDialogSK: a dialog from a template with a skin: a background bitmap (stretched to the client
// area, drawn from the top-left corner, or giving the window its size), colour-keyed layering
// where the platform offers it, and moving the window by dragging its background. Run modally
// (DoModal) or as a modeless child such as a page inside another window (Create). A modal dialog
// opens centred on its owner (or on the work area) unless OnInitDialog placed it; with no owner
// given it is owned by the thread's active window, so a message box shown from a dialog
// disables that dialog until it closes. The dialog procedure stores `this` at WM_INITDIALOG and
// dispatches to virtual handlers; each dialog answers its controls with a plain switch on the id.
#include <windows.h>

#include "common/base/window_messages.h"
#include "common/base/win32/raii.h"

namespace vardel::kit {

enum class BackgroundStyle { kStretch, kTopLeft, kResizeToBitmap };

using vardel::kWmPaintParentBackground;  // sent by the kit's controls to their parent

// Paints the background of child's parent under child into dc (the child's coordinates).
void PaintParentBackground(HWND child, HDC dc);

class CDialogSK {
 public:
  CDialogSK(int templateId, HINSTANCE module) : templateId_(templateId), module_(module) {}
  CDialogSK(const CDialogSK&) = delete;
  CDialogSK& operator=(const CDialogSK&) = delete;
  virtual ~CDialogSK();

  // Runs the dialog modally and returns its end code (-1 when it could not be created). Without
  // an owner, the thread's active window (if enabled and visible) becomes the owner.
  INT_PTR DoModal(HWND owner = nullptr);
  // Creates the dialog modeless inside parent (a template with WS_CHILD: a page), or as a
  // top-level window without one, and returns its window, or null. It lives until Destroy, its parent's destruction or this object's end;
  // IDOK and IDCANCEL do not end it (Enter and Esc in a page belong to the window around it).
  HWND Create(HWND parent);
  void Destroy();
  HWND Hwnd() const { return hwnd_; }
  HINSTANCE Module() const { return module_; }

  // Skin. A bitmap id of 0 removes the background.
  bool SetBitmap(int bitmapId);
  void SetBackgroundStyle(BackgroundStyle style);
  // Makes magenta (or key) pixels see-through where SetLayeredWindowAttributes exists.
  bool EnableColorKey(COLORREF key = RGB(255, 0, 255));
  void EnableEasyMove(bool on) { easyMove_ = on; }
  // Centres the window over its owner, or without one on the work area (the screen without the
  // taskbar) of the monitor it is on. Call it once the window has its size.
  void CenterWindow();

  // Paints the background (bitmap, or the dialog face colour) into dc over rect (client
  // coordinates of this dialog, shifted by the DC's origin).
  void PaintBackground(HDC dc, const RECT& clientRect);

  // Colours of the edit controls and list boxes (also a combo box's list) for dark skins, where
  // the system's white fields would glare: their text and background. Off by default.
  void SetControlColors(COLORREF text, COLORREF background);
  void ClearControlColors() { controlBrush_.reset(); }

 protected:
  virtual BOOL OnInitDialog() { return TRUE; }
  // True when handled. IDOK and IDCANCEL end the dialog with their id unless handled.
  virtual bool OnCommand(WORD /*id*/, WORD /*notifyCode*/, HWND /*control*/) { return false; }
  virtual void OnTimer(UINT_PTR /*timerId*/) {}
  // Any other message; set handled to answer it with the returned value.
  virtual INT_PTR OnMessage(UINT /*message*/, WPARAM, LPARAM, bool* /*handled*/) { return 0; }
  // Ends a modal dialog with code; destroys a modeless one.
  void EndDialog(INT_PTR code);

 private:
  static INT_PTR CALLBACK DialogProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
  INT_PTR Dispatch(UINT message, WPARAM wParam, LPARAM lParam, bool* handled);
  void ApplyBitmapSize();

  int templateId_;
  HINSTANCE module_;
  HWND hwnd_ = nullptr;
  vardel::win::UniqueHBitmap background_;
  SIZE backgroundSize_ = {0, 0};
  vardel::win::UniqueHBitmap stretched_;  // the background stretched to the client area
  SIZE stretchedSize_ = {0, 0};
  BackgroundStyle style_ = BackgroundStyle::kStretch;
  bool easyMove_ = true;
  bool modeless_ = false;
  vardel::win::UniqueHBrush controlBrush_;
  COLORREF controlText_ = 0;
  COLORREF controlBack_ = 0;
};

}  // namespace vardel::kit
