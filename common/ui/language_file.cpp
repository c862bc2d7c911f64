/*
 * Turns the node stream of an XML reader into a flat list of key and text pairs, then answers
 * lookups from it. Load remembers the latest start element and files each non-empty text under its
 * local name, while counters stop oversized or stuck input. Find scans the list in order, both
 * GetText forms add a fallback to it, and FillPlaceholders completes a text afterwards.
 */
#include "common/ui/language_file.h"

namespace vardel::ui {
namespace {

char16_t Fold(char16_t c) {
  if (c >= u'a' && c <= u'z') return static_cast<char16_t>(c - 0x20);
  // Lowercase Latin-1 letters lie 0x20 above their capitals, as 0xE9 and 0xC9 do. 0xF7 is the
  // division sign, and 0xFF is left out because its capital lies outside Latin-1.
  if (c >= 0xE0 && c <= 0xFE && c != 0xF7) return static_cast<char16_t>(c - 0x20);
  return c;
}

}  // namespace

bool EqualsIgnoringCase(const WString& a, const WString& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (Fold(a[i]) != Fold(b[i])) return false;
  }
  return true;
}

WString Hex8(HResult hr) {
  static const char16_t kDigits[] = u"0123456789abcdef";
  const uint32_t v = static_cast<uint32_t>(hr);
  WString out(8, u'0');
  // Fills from the right: the lowest four bits go to out[7], the highest to out[0]. The unsigned
  // copy keeps the shifts free of sign bits.
  for (int i = 0; i < 8; ++i) out[7 - i] = kDigits[(v >> (4 * i)) & 0xF];
  return out;
}

HResult CLanguageFile::Load(XmlNodeSource& source, const DebugSink& debug,
                            const ReadLimits& limits) {
  auto say = [&debug](const WString& line) {
    if (debug) debug(line);
  };
  WString prefix;
  WString localName;
  size_t nodes = 0;
  size_t textUnits = 0;
  size_t idle = 0;
  for (;;) {
    XmlNodeKind kind = XmlNodeKind::kOther;
    const HResult read = source.Read(&kind);
    // The end of input leaves through here too, so a clean load returns kSFalse, not kSOk.
    if (read != kSOk) return read;
    if (++nodes > limits.maxNodes) return kEFileTooLarge;
    switch (kind) {
      case XmlNodeKind::kElement: {
        idle = 0;
        WString newPrefix;
        WString newName;
        WString value;
        HResult hr = source.GetPrefix(&newPrefix);
        if (Failed(hr)) {
          say(u"Error getting prefix, error is " + Hex8(hr));
          return hr;
        }
        hr = source.GetLocalName(&newName);
        if (Failed(hr)) {
          say(u"Error getting local name, error is " + Hex8(hr));
          return hr;
        }
        // The element's value is not used, but a failure to read it still ends the load.
        hr = source.GetValue(&value);
        if (Failed(hr)) {
          say(u"Error getting value, error is " + Hex8(hr));
          return hr;
        }
        // Set only after all three reads succeeded, and kept until the next start element; an end
        // element does not clear them.
        prefix = std::move(newPrefix);
        localName = std::move(newName);
        if (source.IsEmptyElement()) say(u" (empty)");
        break;
      }
      case XmlNodeKind::kText: {
        WString value;
        const HResult hr = source.GetValue(&value);
        if (Failed(hr)) {
          say(u"Error getting value, error is " + Hex8(hr));
          return hr;
        }
        // Empty texts and whitespace share one counter, so alternating between them still reaches
        // the limit. With the default of 64, the 65th in a row fails.
        if (value.empty()) {
          // A well-formed text node is never empty: a reader handing out empty ones is stuck.
          if (++idle > limits.maxIdleNodes) return kEReaderStalled;
          break;
        }
        idle = 0;
        if (value.find(u'\uFFFD') != WString::npos) return kEBadEncoding;
        textUnits += value.size();
        if (textUnits > limits.maxTextUnits) return kEFileTooLarge;
        if (prefix.empty()) {
          say(u"Element: " + localName + u"=\"" + value + u"\" \n");
        } else {
          say(u"Element: " + prefix + u":" + localName + u"=\"" + value + u"\" \n");
        }
        // The name is copied, not moved, because another text node may follow under the same
        // element. The prefix is not part of the key.
        pairs_.emplace_back(localName, std::move(value));
        break;
      }
      case XmlNodeKind::kWhitespace:
        // One whitespace node lies between two elements; a reader handing out one after
        // another without an element between is stuck on them.
        if (++idle > limits.maxIdleNodes) return kEReaderStalled;
        break;
      case XmlNodeKind::kEndElement:
        idle = 0;
        say(u"XmlNodeType_EndElement\n");
        break;
      case XmlNodeKind::kOther:
        idle = 0;
        break;
    }
  }
}

HResult CLanguageFile::Find(const WString& key, bool* found, WString* text) const {
  // On this return the outputs are left as they were.
  if (key.empty() || found == nullptr || text == nullptr) return kEInvalidArg;
  *found = false;
  text->clear();
  for (const Pair& pair : pairs_) {
    if (EqualsIgnoringCase(pair.first, key)) {
      *found = true;
      *text = pair.second;
      break;
    }
  }
  return kSOk;
}

WString CLanguageFile::GetText(const WString& key, int fallbackId, StringTable* strings) const {
  bool found = false;
  WString text;
  // A pair whose text is empty still counts as found, so the fallback is not used for it.
  if (Succeeded(Find(key, &found, &text)) && found) return text;
  if (fallbackId <= 0 || strings == nullptr) return WString();
  return strings->Load(fallbackId);
}

WString CLanguageFile::GetText(const WString& key, const WString& builtIn) const {
  bool found = false;
  WString text;
  if (Succeeded(Find(key, &found, &text)) && found) return text;
  return builtIn;
}

WString FillPlaceholders(const WString& text, const std::vector<WString>& values) {
  WString out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == u'%' && i + 1 < text.size()) {
      const char16_t next = text[i + 1];
      if (next == u'%') {
        out += u'%';
        ++i;
        continue;
      }
      if (next >= u'1' && next <= u'9') {
        const size_t index = static_cast<size_t>(next - u'1');
        // A number without a value disappears from the text: "%3" with two values adds nothing.
        // Inserted values are not scanned again, so a "%1" inside one stays as it is.
        if (index < values.size()) out += values[index];
        ++i;
        continue;
      }
    }
    // Also reached by a "%" at the end of the text and by "%0".
    out += text[i];
  }
  return out;
}

}  // namespace vardel::ui
