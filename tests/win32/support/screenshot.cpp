/*
 * Copies a window's rectangle from the screen and encodes it as a PNG by hand, with no image or
 * compression library. The capture reads the screen, not the window, so anything lying over the
 * window is in the picture and painting must be finished before the call. WritePng builds the
 * scanlines, wraps them in a zlib stream of stored blocks, and has Chunk frame each part; the file
 * is opened only once the whole image is in memory.
 */
#include "tests/win32/support/screenshot.h"

#include <cstdio>

#include "common/base/win32/raii.h"

namespace vardel::testing {
namespace {

uint32_t Crc(const unsigned char* data, size_t size, uint32_t crc = 0) {
  static uint32_t table[256];
  static bool ready = false;
  if (!ready) {
    for (uint32_t n = 0; n < 256; ++n) {
      uint32_t c = n;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      table[n] = c;
    }
    ready = true;
  }
  crc = ~crc;
  for (size_t i = 0; i < size; ++i) crc = table[(crc ^ data[i]) & 0xFF] ^ (crc >> 8);
  return ~crc;
}

void Put32(std::vector<unsigned char>& out, uint32_t v) {
  for (int s = 24; s >= 0; s -= 8) out.push_back(static_cast<unsigned char>(v >> s));
}

// The length counts data alone, while the CRC covers the type and the data but not the length.
// Empty data still gives a valid chunk of 12 bytes, as IEND needs.
void Chunk(std::vector<unsigned char>& out, const char* type, const std::vector<unsigned char>& data) {
  Put32(out, static_cast<uint32_t>(data.size()));
  std::vector<unsigned char> body(type, type + 4);
  body.insert(body.end(), data.begin(), data.end());
  out.insert(out.end(), body.begin(), body.end());
  Put32(out, Crc(body.data(), body.size()));
}

}  // namespace

Capture CaptureWindow(HWND window) {
  Capture capture;
  RECT rect;
  GetWindowRect(window, &rect);
  capture.width = rect.right - rect.left;
  capture.height = rect.bottom - rect.top;
  const win::WindowDc screen(nullptr);
  const win::UniqueHdc memory(CreateCompatibleDC(screen.get()));
  BITMAPINFO info = {};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = capture.width;
  // A negative height makes the rows run top down, the order Capture::At indexes; a positive one
  // would turn the picture upside down.
  info.bmiHeader.biHeight = -capture.height;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  void* bits = nullptr;
  const win::UniqueHBitmap bitmap(
      CreateDIBSection(screen.get(), &info, DIB_RGB_COLORS, &bits, nullptr, 0));
  const win::SelectedObject selected(memory.get(), bitmap.get());
  BitBlt(memory.get(), 0, 0, capture.width, capture.height, screen.get(), rect.left, rect.top,
         SRCCOPY);
  // GDI may still hold the blit in its batch, so it is flushed before the bits are read directly.
  GdiFlush();
  const auto* source = static_cast<const uint32_t*>(bits);
  capture.pixels.assign(source, source + static_cast<size_t>(capture.width) * capture.height);
  // The top byte carries no colour and may hold anything; cleared, it cannot make two equal
  // pictures compare as different.
  for (uint32_t& p : capture.pixels) p &= 0x00FFFFFF;
  return capture;
}

bool WritePng(const Capture& capture, const std::wstring& path) {
  std::vector<unsigned char> raw;
  for (int y = 0; y < capture.height; ++y) {
    // Each row starts with its filter type, 0 for none, so a 2 x 2 image gives 2 * (1 + 6) = 14
    // bytes.
    raw.push_back(0);
    for (int x = 0; x < capture.width; ++x) {
      const uint32_t p = capture.At(x, y);
      raw.push_back(static_cast<unsigned char>(p >> 16));
      raw.push_back(static_cast<unsigned char>(p >> 8));
      raw.push_back(static_cast<unsigned char>(p));
    }
  }
  std::vector<unsigned char> z = {0x78, 0x01};
  uint32_t a = 1, b = 0;
  for (unsigned char c : raw) {
    a = (a + c) % 65521;
    b = (b + a) % 65521;
  }
  // A stored block holds at most 65535 bytes: 70000 bytes become one block of 65535 with flag 0
  // and a last one of 4465 with flag 1. The test for pos == 0 gives empty input its one final
  // block, and the break then ends the loop.
  for (size_t pos = 0; pos < raw.size() || pos == 0;) {
    const size_t n = raw.size() - pos < 65535 ? raw.size() - pos : 65535;
    z.push_back(pos + n == raw.size() ? 1 : 0);
    // The length goes low byte first, then its complement: 4465 (0x1171) is written as 71 11 8E
    // EE.
    z.push_back(static_cast<unsigned char>(n));
    z.push_back(static_cast<unsigned char>(n >> 8));
    z.push_back(static_cast<unsigned char>(~n));
    z.push_back(static_cast<unsigned char>(~n >> 8));
    z.insert(z.end(), raw.begin() + pos, raw.begin() + pos + n);
    pos += n;
    if (n == 0) break;
  }
  // The Adler-32 sum covers the raw bytes, not the blocks, and goes high byte first, unlike the
  // block lengths.
  Put32(z, (b << 16) | a);
  std::vector<unsigned char> png = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  std::vector<unsigned char> header;
  Put32(header, static_cast<uint32_t>(capture.width));
  Put32(header, static_cast<uint32_t>(capture.height));
  header.insert(header.end(), {8, 2, 0, 0, 0});
  Chunk(png, "IHDR", header);
  Chunk(png, "IDAT", z);
  Chunk(png, "IEND", {});
  FILE* file = _wfopen(path.c_str(), L"wb");
  if (file == nullptr) return false;
  const bool ok = fwrite(png.data(), 1, png.size(), file) == png.size();
  // The close comes first in the test so that it happens after a short write too, and an error
  // while flushing counts as failure.
  return fclose(file) == 0 && ok;
}

std::wstring ScreenshotFolder() {
  const char* dir = VARDEL_SCREENSHOT_DIR;
  std::wstring folder(dir, dir + strlen(dir));
  CreateDirectoryW(folder.c_str(), nullptr);
  return folder;
}

}  // namespace vardel::testing
