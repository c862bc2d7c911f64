#pragma once
// Screenshots for the Windows tests: a window's screen rectangle saved as a PNG file.
#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

namespace vardel::testing {

struct Capture {
  int width = 0;
  int height = 0;
  std::vector<uint32_t> pixels;  // 0x00RRGGBB, top row first
  uint32_t At(int x, int y) const { return pixels[static_cast<size_t>(y) * width + x]; }
};

// What the screen shows under window's rectangle.
Capture CaptureWindow(HWND window);
// Writes capture as an 8-bit RGB PNG (stored, uncompressed deflate blocks).
bool WritePng(const Capture& capture, const std::wstring& path);
// The folder for screenshots: build/win64/screenshots beside the test programs' tree
// (VARDEL_SCREENSHOT_DIR at build time), created when missing.
std::wstring ScreenshotFolder();

}  // namespace vardel::testing
