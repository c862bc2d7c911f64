/*
 * Loads a program's texts from its XML language file and reads its string resources. LoadTexts has
 * the code and path chosen; LoadLanguageFile then opens the file, scans it for markup, moves the
 * handle into a size-capped stream and has XmlLite parse that, while XmlLiteSource hands the nodes
 * to CLanguageFile::Load. The scan must come before the stream is made, because it works on the
 * bare handle and rewinds it.
 */
#include "common/ui/win32/language_file_reader.h"

#include <objidl.h>
#include <xmllite.h>

#include <cstring>
#include <memory>

#include "common/base/win32/raii.h"
#include "common/base/win32/wide.h"
#include "common/ui/win32/settings_registry.h"

namespace vardel::ui::win {
namespace {

using vardel::win::ComPtr;
using vardel::win::FromWide;
using vardel::win::UniqueFileHandle;
using vardel::win::Wide;

// {7279FC81-709D-4095-B63D-69FE4B0D9030}
const IID kIidXmlReader = {0x7279fc81, 0x709d, 0x4095, {0xb6, 0x3d, 0x69, 0xfe, 0x4b, 0x0d, 0x90, 0x30}};

// MinGW ships no import library for xmllite.dll: its one entry point is found at run time.
using CreateXmlReaderFn = HRESULT(WINAPI*)(REFIID, void**, IMalloc*);

// The module handle is a function static, loaded on the first call and not freed here, so the code
// behind the readers stays mapped. On success the caller owns the reference in *reader.
HResult CreateReader(IXmlReader** reader) {
  // From the system folder only: never a copy planted beside the program or in the current
  // directory (the settings program runs elevated).
  static HMODULE module = LoadLibraryExW(L"xmllite.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
  if (module == nullptr) return HResultFromWin32(static_cast<Win32Error>(GetLastError()));
  auto create = reinterpret_cast<CreateXmlReaderFn>(
      reinterpret_cast<void*>(GetProcAddress(module, "CreateXmlReader")));
  if (create == nullptr) return HResultFromWin32(static_cast<Win32Error>(GetLastError()));
  return create(kIidXmlReader, reinterpret_cast<void**>(reader), nullptr);
}

// A read-only sequential stream over a file that refuses to go past a byte limit, so a huge file
// cannot make the reader buffer it all.
class CappedFileStream final : public ISequentialStream {
 public:
  // Reading starts at the handle's current position; left_ counts the bytes that may still be
  // handed out.
  CappedFileStream(UniqueFileHandle file, DWORD maxBytes) : file_(std::move(file)), left_(maxBytes) {}

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    if (out == nullptr) return E_POINTER;
    if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_ISequentialStream)) {
      *out = static_cast<ISequentialStream*>(this);
      // By COM's rules a pointer handed out here carries its own reference, which the receiver
      // releases.
      AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return InterlockedIncrement(&refs_); }
  ULONG STDMETHODCALLTYPE Release() override {
    const ULONG left = InterlockedDecrement(&refs_);
    if (left == 0) delete this;
    return left;
  }
  HRESULT STDMETHODCALLTYPE Read(void* buffer, ULONG size, ULONG* read) override {
    if (read != nullptr) *read = 0;
    if (size > 0 && left_ == 0) {
      // Anything beyond the limit counts as too large, not as the end of the document.
      char probe = 0;
      DWORD got = 0;
      // With a limit of 10, a 10-byte file gives the probe nothing and ends normally with S_FALSE,
      // while an 11-byte file yields a byte and fails. A probe that fails to read counts as too
      // large as well.
      if (ReadFile(file_.get(), &probe, 1, &got, nullptr) && got == 0) return S_FALSE;
      tooLarge_ = true;
      return kEFileTooLarge;
    }
    // The smaller of the two keeps left_ from wrapping below zero: with 100 bytes left, a request
    // for 4096 reads at most 100.
    const DWORD want = size < left_ ? size : left_;
    DWORD got = 0;
    if (!ReadFile(file_.get(), buffer, want, &got, nullptr)) {
      return HResultFromWin32(static_cast<Win32Error>(GetLastError()));
    }
    left_ -= got;
    if (read != nullptr) *read = got;
    // A short read is S_FALSE with the count in *read, also when the limit rather than the end of
    // the file cut it.
    return got < size ? S_FALSE : S_OK;
  }
  HRESULT STDMETHODCALLTYPE Write(const void*, ULONG, ULONG*) override { return STG_E_ACCESSDENIED; }
  bool TooLarge() const { return tooLarge_; }

 private:
  ~CappedFileStream() = default;
  UniqueFileHandle file_;
  DWORD left_;
  // Starts at 1 for the creator, who therefore calls no AddRef; the private destructor leaves
  // Release to delete the object.
  LONG refs_ = 1;
  bool tooLarge_ = false;
};

// Every XML document has a '<' (in UTF-8 and UTF-16 alike a 0x3C byte). A file without one is
// refused here: Wine's reader aborts the process on a file holding only a byte-order mark.
// Leaves the file read from its start again.
HResult CheckForMarkup(HANDLE file, DWORD maxBytes) {
  char chunk[4096];
  DWORD seen = 0;
  bool markup = false;
  // Stops at the first chunk with a '<'. The count is tested only between chunks, so a file
  // without one may be read up to one chunk past maxBytes.
  while (!markup && seen <= maxBytes) {
    DWORD got = 0;
    if (!ReadFile(file, chunk, sizeof chunk, &got, nullptr)) {
      return HResultFromWin32(static_cast<Win32Error>(GetLastError()));
    }
    if (got == 0) break;
    markup = std::memchr(chunk, '<', got) != nullptr;
    seen += got;
  }
  // The file pointer belongs to the handle that the stream takes over later; without the rewind
  // XmlLite would start behind the scanned chunks.
  if (SetFilePointer(file, 0, nullptr, FILE_BEGIN) == INVALID_SET_FILE_POINTER) {
    return HResultFromWin32(static_cast<Win32Error>(GetLastError()));
  }
  return markup ? kSOk : kENoMarkup;
}

class XmlLiteSource final : public XmlNodeSource {
 public:
  // The reader is borrowed, not referenced, so it must outlive this object.
  explicit XmlLiteSource(IXmlReader* reader) : reader_(reader) {}
  HResult Read(XmlNodeKind* kind) override {
    XmlNodeType type = XmlNodeType_None;
    const HRESULT hr = reader_->Read(&type);
    // Compared with S_OK and not tested with FAILED, because XmlLite reports the end of the
    // document as S_FALSE; that status goes to the caller as it is, with *kind untouched.
    if (hr != S_OK) return hr;
    switch (type) {
      case XmlNodeType_Element: *kind = XmlNodeKind::kElement; break;
      case XmlNodeType_Text: *kind = XmlNodeKind::kText; break;
      case XmlNodeType_EndElement: *kind = XmlNodeKind::kEndElement; break;
      case XmlNodeType_Whitespace: *kind = XmlNodeKind::kWhitespace; break;
      default: *kind = XmlNodeKind::kOther; break;  // CDATA, comments, PIs...
    }
    return kSOk;
  }
  HResult GetPrefix(WString* out) override { return Take(&IXmlReader::GetPrefix, out); }
  HResult GetLocalName(WString* out) override { return Take(&IXmlReader::GetLocalName, out); }
  HResult GetValue(WString* out) override { return Take(&IXmlReader::GetValue, out); }
  bool IsEmptyElement() override { return reader_->IsEmptyElement() != FALSE; }

 private:
  // Shared body of the three getters, which differ only in the reader method they pass. The text
  // belongs to the reader and lasts only until it moves on, hence the conversion to a WString
  // right away. On failure *out is left alone.
  HResult Take(HRESULT (STDMETHODCALLTYPE IXmlReader::*get)(LPCWSTR*, UINT*), WString* out) {
    LPCWSTR text = nullptr;
    UINT length = 0;
    const HRESULT hr = (reader_->*get)(&text, &length);
    if (FAILED(hr)) return hr;
    *out = text == nullptr ? WString() : FromWide(text, length);
    return kSOk;
  }
  IXmlReader* reader_;
};

}  // namespace

HResult LoadLanguageFile(CLanguageFile* file, const WString& path, const DebugSink& debug,
                         DWORD maxBytes) {
  if (file == nullptr) return kEInvalidArg;
  if (path.empty())
    return HResultFromWin32(
        static_cast<Win32Error>(ERROR_FILE_NOT_FOUND));  // no place for the file
  // Other readers are let in but writers are not, so the content cannot change between the markup
  // scan and the parse.
  UniqueFileHandle handle(CreateFileW(Wide(path), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!handle) return HResultFromWin32(static_cast<Win32Error>(GetLastError()));
  HResult hr = CheckForMarkup(handle.get(), maxBytes);
  if (Failed(hr)) return hr;
  ComPtr<CappedFileStream> stream;
  // From here the stream owns the handle, and handle itself is empty.
  stream.reset(new CappedFileStream(std::move(handle), maxBytes));
  ComPtr<IXmlReader> reader;
  IXmlReader* raw = nullptr;
  hr = CreateReader(&raw);
  if (Failed(hr)) return hr;
  reader.reset(raw);
  // A file with a document type definition fails to parse, which rules out entity expansion and
  // external entities.
  hr = reader->SetProperty(XmlReaderProperty_DtdProcessing, DtdProcessing_Prohibit);
  if (Failed(hr)) return hr;
  hr = reader->SetInput(stream.get());
  if (Failed(hr)) return hr;
  XmlLiteSource source(reader.get());
  // The file object may already hold pairs, so success is measured by growth: going from 5 to 6 is
  // kSOk, staying at 5 is kEHandle.
  const size_t before = file->Pairs().size();
  hr = file->Load(source, debug);
  // The stream's flag is asked because the status that comes back through the reader and Load need
  // not be the one the stream returned.
  if (stream->TooLarge() && Failed(hr)) return kEFileTooLarge;
  if (Failed(hr)) return hr;
  return file->Pairs().size() > before ? kSOk : kEHandle;
}

WString LanguageCodeFor(Program program) {
  WString code;
  const HResult read = ReadLanguageCode(&code);
  // The read status goes along with the code, so that a failed read can be told from a stored
  // value.
  return ChooseLanguageCode(program, read, code, GetSystemDefaultLangID());
}

WString LanguageFilePathFor(Program program) {
  const WString code = LanguageCodeFor(program);
  wchar_t modulePath[MAX_PATH] = {};
  const DWORD length = GetModuleFileNameW(nullptr, modulePath, MAX_PATH);
  return LanguageFilePathForModule(length == 0 ? WString() : FromWide(modulePath, length), code);
}

HResult OpenLanguageFile(CLanguageFile* file, Program program) {
  if (file == nullptr) return kEInvalidArg;
  // Cleared before anything can fail, so pairs of an earlier language neither mix with the new
  // ones nor outlive a failed load.
  file->Clear();
  DebugSink debug;
  if (program == Program::kRuntime) {
    debug = [](const WString& line) { OutputDebugStringW(Wide(line)); };
  }
  return LoadLanguageFile(file, LanguageFilePathFor(program), debug);
}

WString ResourceStrings::Load(int id) {
  const wchar_t* text = nullptr;
  // With a length of 0 LoadStringW hands out a pointer into the resource itself.
  const int length = LoadStringW(module_ ? module_ : GetModuleHandleW(nullptr), static_cast<UINT>(id),
                                 reinterpret_cast<wchar_t*>(&text), 0);
  // Resource strings carry no terminating null, so the returned length is what bounds the text. A
  // missing string gives an empty one.
  if (length <= 0 || text == nullptr) return WString();
  return FromWide(text, static_cast<size_t>(length));
}

TextService LoadTexts(Program program, HINSTANCE module) {
  CLanguageFile language;
  // The status is not needed: after a failure language holds the pairs read so far, perhaps none,
  // and lookups of other keys use their fallbacks.
  OpenLanguageFile(&language, program);
  return TextService(std::move(language), std::make_unique<ResourceStrings>(module),
                     LanguageCodeFor(program));
}

}  // namespace vardel::ui::win
