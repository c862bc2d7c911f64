// The owners of common/base/win32/raii.h against the real calls: each gives back what it holds
// once, at the end of its scope, and a selection is undone before its object is deleted.
#include <gtest/gtest.h>
#include <windows.h>
#include <sddl.h>

#include <stdexcept>

#include "common/base/win32/raii.h"

namespace vardel::win {
namespace {

DWORD GdiObjects() { return GetGuiResources(GetCurrentProcess(), GR_GDIOBJECTS); }

TEST(Raii, GdiObjectsDcsAndSelectionsGoBack) {
  HGDIOBJ stockFont = nullptr;
  {
    const WindowDc screen(nullptr);
    stockFont = GetCurrentObject(screen.get(), OBJ_FONT);
  }
  const DWORD before = GdiObjects();
  for (int i = 0; i < 50; ++i) {
    const WindowDc screenDc(nullptr);
    ASSERT_TRUE(screenDc);
    const UniqueHdc memory(CreateCompatibleDC(screenDc.get()));
    ASSERT_TRUE(memory);
    const UniqueHBitmap bitmap(CreateCompatibleBitmap(screenDc.get(), 8, 8));
    const UniqueHBrush brush(CreateSolidBrush(RGB(1, 2, 3)));
    const UniqueHPen pen(CreatePen(PS_SOLID, 1, RGB(4, 5, 6)));
    const UniqueHRgn region(CreateRectRgn(0, 0, 4, 4));
    const HGDIOBJ originalBrush = GetCurrentObject(memory.get(), OBJ_BRUSH);
    {
      const SelectedObject selectedBitmap(memory.get(), bitmap.get());
      const SelectedObject selectedBrush(memory.get(), brush.get());
      const SelectedObject selectedPen(memory.get(), pen.get());
      const SelectedObject nothing(memory.get(), nullptr);  // selects nothing, restores nothing
      EXPECT_EQ(GetCurrentObject(memory.get(), OBJ_BRUSH), brush.get());
      EXPECT_EQ(GetCurrentObject(memory.get(), OBJ_PEN), pen.get());
    }
    EXPECT_EQ(GetCurrentObject(memory.get(), OBJ_BRUSH), originalBrush);
    EXPECT_NE(GetCurrentObject(memory.get(), OBJ_BITMAP), bitmap.get());
  }
  // Wine may not count GDI objects; where it does, none is left over.
  const DWORD after = GdiObjects();
  if (before != 0) {
    EXPECT_LE(after, before);
  }
  EXPECT_NE(stockFont, nullptr);
}

int gFreed = 0;
void CountingLocalFree(void* p) {
  ++gFreed;
  FreeLocal(p);
}

TEST(Raii, LocalMemoryIsFreedAlsoWhenAThrowComesFirst) {
  // The system's LocalFree memory, as the DPAPI and FormatMessage callers hold it.
  {
    UniqueLocal sd;
    ASSERT_TRUE(ConvertStringSecurityDescriptorToSecurityDescriptorW(L"D:(A;;GA;;;SY)",
                                                                     SDDL_REVISION_1, sd.put(),
                                                                     nullptr));
    EXPECT_TRUE(IsValidSecurityDescriptor(sd.get()));
    UniqueLocalPtr<wchar_t> text(static_cast<wchar_t*>(LocalAlloc(LMEM_FIXED, 16)));
    ASSERT_TRUE(text);
    wchar_t* raw = text.release();
    EXPECT_FALSE(text);
    const UniqueLocalPtr<wchar_t> taken(raw);  // the released block is the caller's to free
  }
  // The owner's close runs once when an exception unwinds past it, and not again.
  gFreed = 0;
  try {
    UniqueAny<void*, CountingLocalFree> block(LocalAlloc(LMEM_FIXED, 32));
    ASSERT_TRUE(block);
    throw std::runtime_error("between the allocation and the free");
  } catch (const std::runtime_error&) {
  }
  EXPECT_EQ(gFreed, 1);
}

TEST(Raii, HandlesAndServicesCloseOnce) {
  HANDLE raw = nullptr;
  {
    UniqueHandle event(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    ASSERT_TRUE(event);
    raw = event.get();
    UniqueHandle moved(std::move(event));
    EXPECT_FALSE(event);
    EXPECT_EQ(moved.get(), raw);
    DWORD flags = 0;
    EXPECT_TRUE(GetHandleInformation(raw, &flags));
  }
  DWORD flags = 0;
  SetLastError(0);
  EXPECT_FALSE(GetHandleInformation(raw, &flags));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));

  UniqueService manager(OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT));
  ASSERT_TRUE(manager);
  UniqueService missing(OpenServiceW(manager.get(), L"VardelNoSuchService", SERVICE_QUERY_STATUS));
  EXPECT_FALSE(missing);
  EXPECT_EQ(LastErrorResult(),
            HResultFromWin32(static_cast<vardel::Win32Error>(ERROR_SERVICE_DOES_NOT_EXIST)));
  SetLastError(0);
  EXPECT_EQ(LastErrorResult(), kEFail);  // no error set is still a failure
}

TEST(Raii, ComApartmentBalancesItsStart) {
  {
    const ComApartment outer;
    ASSERT_TRUE(outer.Initialised());
    EXPECT_EQ(outer.Result(), S_OK);
    {
      const ComApartment inner;  // a nested start answers S_FALSE and is undone too
      EXPECT_EQ(inner.Result(), S_FALSE);
    }
    const ComApartment other(COINIT_APARTMENTTHREADED);  // refused: nothing to undo
    EXPECT_EQ(other.Result(), RPC_E_CHANGED_MODE);
    EXPECT_FALSE(other.Initialised());
  }
  // Every start was undone: the thread starts afresh.
  const ComApartment again(COINIT_APARTMENTTHREADED);
  EXPECT_EQ(again.Result(), S_OK);
}

}  // namespace
}  // namespace vardel::win
