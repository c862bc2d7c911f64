#pragma once
// CLanguageFile: the (key, text) pairs of one language file and the text lookup over them.
// The pull reader behind XmlNodeSource is XmlLite on Windows; the loop that turns its nodes into
// pairs lives here, so its rules and its guards against bad files are the same everywhere.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

#include "common/base/status.h"
#include "common/base/text.h"

namespace vardel::ui {

// The reader is out of step with the file: it keeps answering without moving on (a file cut off
// inside text), or the file is larger than a language file can sensibly be.
constexpr HResult kEReaderStalled = static_cast<HResult>(0x8007054Fu);  // ERROR_INTERNAL_ERROR
constexpr HResult kEFileTooLarge = static_cast<HResult>(0x800700DFu);   // ERROR_FILE_TOO_LARGE
// A text that could not be decoded (the reader put U+FFFD in place of bytes it could not read):
// the file is not in the encoding it claims.
constexpr HResult kEBadEncoding = static_cast<HResult>(0x80070459u);  // ERROR_NO_UNICODE_TRANSLATION
// Open succeeded in reading but the file held no pair.
constexpr HResult kEHandle = static_cast<HResult>(0x80070006u);

// A file with no markup at all (not one '<'), such as a file holding only a byte-order mark: not
// a language file, refused before any XML reader sees it.
constexpr HResult kENoMarkup = static_cast<HResult>(0x8007000Du);  // ERROR_INVALID_DATA

// kWhitespace: whitespace-only content between elements, which moves the reader on but gives no
// pair; a run of them is no progress.
enum class XmlNodeKind { kElement, kText, kEndElement, kWhitespace, kOther };

// One pull reader over one document. Read answers kSOk with a node, kSFalse at the end of the
// input, or a failure.
class XmlNodeSource {
 public:
  virtual ~XmlNodeSource() = default;
  virtual HResult Read(XmlNodeKind* kind) = 0;
  virtual HResult GetPrefix(WString* prefix) = 0;
  virtual HResult GetLocalName(WString* name) = 0;
  virtual HResult GetValue(WString* value) = 0;
  virtual bool IsEmptyElement() = 0;
};

// The program's string resources, the fallback of every lookup.
class StringTable {
 public:
  virtual ~StringTable() = default;
  // The string with this number, or empty when there is none.
  virtual WString Load(int id) = 0;
};

struct ReadLimits {
  size_t maxNodes = 200000;        // nodes of any kind
  size_t maxTextUnits = 4u << 20;  // UTF-16 units over all pair texts
  size_t maxIdleNodes = 64;        // successive text or whitespace nodes that give nothing
};

using DebugSink = std::function<void(const WString& line)>;

class CLanguageFile {
 public:
  using Pair = std::pair<WString, WString>;

  // Reads every pair of the document into the list (appending). Returns the reader's status at
  // the end (kSFalse for a clean end of input) or the first failure; pairs read before a failure
  // stay. When debug is set, each step is written to it (the runtime's reader does this).
  HResult Load(XmlNodeSource& source, const DebugSink& debug = nullptr,
               const ReadLimits& limits = ReadLimits());

  // Empty key or a missing output: kEInvalidArg. Otherwise 0 with found/text set from the first
  // pair whose key equals key ignoring letter case (found false and text empty when none).
  HResult Find(const WString& key, bool* found, WString* text) const;

  // The text for key, or the string resource fallbackId (none when 0 or below, or no table).
  WString GetText(const WString& key, int fallbackId, StringTable* strings) const;
  // The text for key, or builtIn when the file does not have it (keys without a string resource).
  WString GetText(const WString& key, const WString& builtIn) const;

  void Clear() { pairs_.clear(); }
  const std::vector<Pair>& Pairs() const { return pairs_; }
  void Add(WString key, WString text) { pairs_.emplace_back(std::move(key), std::move(text)); }

 private:
  std::vector<Pair> pairs_;
};

// Letter case ignored for ASCII and Latin-1 letters, the letters keys are written in.
bool EqualsIgnoringCase(const WString& a, const WString& b);

// printf-style "%08.8lx" of a status, for the debug lines.
WString Hex8(HResult hr);

// Puts values in place of %1 to %9 in a text looked up above; "%%" is one '%', any other '%'
// stays as it is. The values' order is the text's, so each language orders them itself.
WString FillPlaceholders(const WString& text, const std::vector<WString>& values);

}  // namespace vardel::ui
