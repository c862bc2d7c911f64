#include "settings/main_window_model.h"

#include "settings/settings_ids.h"

namespace vardel::settings {

namespace {
constexpr int kYes = 6;
}  // namespace

Rect PagePlacement(const Rect& c, int dpiX) {
  if (dpiX == 96) return {c.left, c.top + 106, c.right, c.bottom - 110};
  return {c.left + 6, c.top + c.bottom * 106 / 504, c.right, c.bottom * 394 / 504 + 1};
}

void MainWindowModel::Open() {
  session_.setEditing(false);
  lockedLook_ = true;
  view_.ApplyLook(true);
  view_.EnableSave(session_.modified());
  view_.EnableLockModeCombo(false);
  view_.SelectLockMode(session_.values().lockMode == 1 ? 1 : 0);
}

void MainWindowModel::OnPageModified(bool modified) {
  if (!view_.SaveButtonVisible()) return;
  view_.EnableSave(modified);
  session_.setModified(modified);
}

bool MainWindowModel::AskAndSave() {
  if (!view_.SaveButtonVisible() || !session_.modified()) return true;
  const int answer = view_.AskSaveQuestion();
  if (answer == 1 || answer == kYes) return RunSaveSequence();
  return true;
}

void MainWindowModel::Lock() {
  lockedLook_ = true;
  view_.ApplyLook(true);
  view_.EnableSave(session_.modified());
  session_.setEditing(false);
  view_.EnableLockModeCombo(false);
}

void MainWindowModel::OnPadlock() {
  if (session_.editing()) {
    // As on Exit: a save that failed keeps the editing state and the changes for another try.
    if (!AskAndSave()) return;
    Lock();
    view_.SendPageEditable(false);
    view_.SendPageSaved();
    return;
  }
  // Only an accepted password unlocks: not a cancel, a fatal end, or a dialog that could not
  // be created (-1).
  if (view_.RunPasswordDialog() != 1) return;
  lockedLook_ = false;
  view_.ApplyLook(false);
  view_.EnableSave(session_.modified());
  session_.setEditing(true);
  view_.SendPageEditable(true);
  view_.EnableLockModeCombo(true);
}

void MainWindowModel::OnSave() {
  if (!session_.modified()) return;
  RunSaveSequence();
}

bool MainWindowModel::RunSaveSequence() {
  const HResult hr = session_.Save([this](HResult* failure) {
    // Written: the page shows its controls locked while the service restarts.
    view_.SendPageEditable(false);
    return view_.RunServiceProgress(failure);
  });
  if (Failed(hr)) {
    view_.ShowError(hr);
    return false;
  }
  view_.EnableSave(false);
  view_.SendPageSaved();
  Lock();
  return true;
}

void MainWindowModel::OnExit() {
  // A save that failed keeps the window, and the changes on it, for another try.
  if (!AskAndSave()) return;
  view_.EndDialog(1);
}

void MainWindowModel::OnLockModeSelected(int index) {
  if (view_.SaveButtonVisible()) {
    session_.setModified(true);
    view_.EnableSave(true);
  }
  session_.values().lockMode = index;
  if (index == 1 && !view_.RunInternetOffSetup()) {
    view_.SelectLockMode(0);
    session_.values().lockMode = 0;
  }
}

}  // namespace vardel::settings
