// The shipped language files (languages/<CODE>/data.xml): one for every code the language table
// can choose, each a UTF-8 XML document that holds exactly the keys of both programs, every one
// with a text. The files are read here by a strict reader of the subset of XML they are written in,
// through the same pair loop as the programs; the Windows tests read them again with XmlLite.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "common/ui/accelerators.h"
#include "common/ui/language_code.h"
#include "common/ui/language_file.h"
#include "common/ui/text_keys.h"

namespace vardel::ui {
namespace {

constexpr HResult kEBadXml = static_cast<HResult>(0xC00CEE01u);  // the reader's "bad document"

// Is bytes valid UTF-8 (no overlong forms, no surrogates, nothing above U+10FFFF)?
bool IsValidUtf8(const std::string& bytes, size_t* badAt) {
  const auto* s = reinterpret_cast<const unsigned char*>(bytes.data());
  const size_t n = bytes.size();
  for (size_t i = 0; i < n;) {
    const unsigned c = s[i];
    size_t len = 0;
    unsigned cp = 0;
    if (c < 0x80) { len = 1; cp = c; }
    else if ((c & 0xE0) == 0xC0) { len = 2; cp = c & 0x1F; }
    else if ((c & 0xF0) == 0xE0) { len = 3; cp = c & 0x0F; }
    else if ((c & 0xF8) == 0xF0) { len = 4; cp = c & 0x07; }
    else { *badAt = i; return false; }
    if (i + len > n) { *badAt = i; return false; }
    for (size_t k = 1; k < len; ++k) {
      if ((s[i + k] & 0xC0) != 0x80) { *badAt = i; return false; }
      cp = (cp << 6) | (s[i + k] & 0x3F);
    }
    const unsigned minimum[] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < minimum[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) { *badAt = i; return false; }
    i += len;
  }
  return true;
}

// A strict reader of what a language file may hold: the UTF-8 declaration, one root element,
// elements without a DTD or CDATA, comments, the five predefined entities and character
// references. The whole document is checked before the first node is handed out, so a broken
// file gives no pairs and says why.
class StrictXmlSource : public XmlNodeSource {
 public:
  explicit StrictXmlSource(std::string bytes) : bytes_(std::move(bytes)) { Parse(); }

  const std::string& error() const { return error_; }

  HResult Read(XmlNodeKind* kind) override {
    if (!error_.empty()) return kEBadXml;
    if (next_ >= nodes_.size()) return kSFalse;
    current_ = next_++;
    *kind = nodes_[current_].kind;
    return kSOk;
  }
  HResult GetPrefix(WString* out) override { *out = nodes_[current_].prefix; return kSOk; }
  HResult GetLocalName(WString* out) override { *out = nodes_[current_].name; return kSOk; }
  HResult GetValue(WString* out) override { *out = nodes_[current_].value; return kSOk; }
  bool IsEmptyElement() override { return nodes_[current_].empty; }

 private:
  struct Node {
    XmlNodeKind kind;
    WString prefix, name, value;
    bool empty = false;
  };
  static Node Plain(XmlNodeKind kind) {
    Node node;
    node.kind = kind;
    return node;
  }

  bool Fail(const std::string& what) {
    if (error_.empty()) error_ = what + " at byte " + std::to_string(pos_);
    return false;
  }
  bool StartsWith(const char* text) const { return bytes_.compare(pos_, std::char_traits<char>::length(text), text) == 0; }
  static bool IsNameChar(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-' || c == '.' || c == ':';
  }

  bool ReadName(std::string* name) {
    const size_t start = pos_;
    while (pos_ < bytes_.size() && IsNameChar(bytes_[pos_])) ++pos_;
    *name = bytes_.substr(start, pos_ - start);
    if (name->empty() || std::isdigit(static_cast<unsigned char>((*name)[0]))) return Fail("bad name");
    return true;
  }

  void SkipSpace() {
    while (pos_ < bytes_.size() && std::isspace(static_cast<unsigned char>(bytes_[pos_]))) ++pos_;
  }

  // Text up to the next '<' with its references replaced.
  bool ReadText(std::string* text) {
    while (pos_ < bytes_.size() && bytes_[pos_] != '<') {
      const char c = bytes_[pos_];
      if (c == '>') return Fail("'>' in text");
      if (c != '&') { text->push_back(c); ++pos_; continue; }
      const size_t end = bytes_.find(';', pos_);
      if (end == std::string::npos) return Fail("unterminated reference");
      const std::string ref = bytes_.substr(pos_ + 1, end - pos_ - 1);
      if (ref == "amp") text->push_back('&');
      else if (ref == "lt") text->push_back('<');
      else if (ref == "gt") text->push_back('>');
      else if (ref == "quot") text->push_back('"');
      else if (ref == "apos") text->push_back('\'');
      else if (ref.size() > 1 && ref[0] == '#') {
        const bool hex = ref[1] == 'x';
        const unsigned long cp = std::stoul(ref.substr(hex ? 2 : 1), nullptr, hex ? 16 : 10);
        if (cp == 0 || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return Fail("bad character reference");
        text->append(ToUtf8(cp <= 0xFFFF ? std::u16string(1, static_cast<char16_t>(cp))
                                         : std::u16string{static_cast<char16_t>(0xD7C0 + (cp >> 10)),
                                                          static_cast<char16_t>(0xDC00 | (cp & 0x3FF))}));
      } else {
        return Fail("unknown entity &" + ref + ";");
      }
      pos_ = end + 1;
    }
    return true;
  }

  static std::pair<WString, WString> Split(const std::string& qname) {
    const size_t colon = qname.find(':');
    if (colon == std::string::npos) return {WString(), FromUtf8(qname)};
    return {FromUtf8(qname.substr(0, colon)), FromUtf8(qname.substr(colon + 1))};
  }

  bool Parse() {
    size_t badAt = 0;
    if (!IsValidUtf8(bytes_, &badAt)) {
      pos_ = badAt;
      return Fail("not UTF-8");
    }
    if (StartsWith("\xEF\xBB\xBF")) pos_ = 3;
    const std::string decl = "<?xml version=\"1.0\" encoding=\"utf-8\"?>";
    if (bytes_.size() - pos_ < decl.size() ||
        !std::equal(decl.begin(), decl.end(), bytes_.begin() + static_cast<std::ptrdiff_t>(pos_),
                    [](char a, char b) { return std::tolower(static_cast<unsigned char>(a)) ==
                                                std::tolower(static_cast<unsigned char>(b)); })) {
      return Fail("no UTF-8 XML declaration");
    }
    pos_ += decl.size();
    std::vector<std::string> open;
    bool rootSeen = false;
    while (pos_ < bytes_.size()) {
      if (bytes_[pos_] != '<') {
        std::string text;
        if (!ReadText(&text)) return false;
        const bool blank = std::all_of(text.begin(), text.end(),
                                       [](char c) { return std::isspace(static_cast<unsigned char>(c)); });
        if (blank) { nodes_.push_back(Plain(XmlNodeKind::kOther)); continue; }
        if (open.empty()) return Fail("text outside the root element");
        nodes_.push_back({XmlNodeKind::kText, {}, {}, FromUtf8(text)});
        continue;
      }
      if (StartsWith("<!--")) {
        const size_t end = bytes_.find("-->", pos_ + 4);
        if (end == std::string::npos) return Fail("unterminated comment");
        pos_ = end + 3;
        nodes_.push_back(Plain(XmlNodeKind::kOther));
        continue;
      }
      if (StartsWith("<!") || StartsWith("<?")) return Fail("DTD, CDATA or processing instruction");
      if (StartsWith("</")) {
        pos_ += 2;
        std::string name;
        if (!ReadName(&name)) return false;
        SkipSpace();
        if (!StartsWith(">")) return Fail("bad end tag");
        ++pos_;
        if (open.empty() || open.back() != name) return Fail("end tag </" + name + "> does not match");
        open.pop_back();
        nodes_.push_back(Plain(XmlNodeKind::kEndElement));
        continue;
      }
      ++pos_;
      std::string name;
      if (!ReadName(&name)) return false;
      if (open.empty() && rootSeen) return Fail("a second root element");
      SkipSpace();
      while (pos_ < bytes_.size() && bytes_[pos_] != '>' && !StartsWith("/>")) {  // attributes
        std::string attribute;
        if (!ReadName(&attribute)) return false;
        SkipSpace();
        if (!StartsWith("=")) return Fail("attribute without value");
        ++pos_;
        SkipSpace();
        const char quote = pos_ < bytes_.size() ? bytes_[pos_] : 0;
        if (quote != '"' && quote != '\'') return Fail("unquoted attribute");
        const size_t end = bytes_.find(quote, pos_ + 1);
        if (end == std::string::npos || bytes_.find('<', pos_) < end) return Fail("unterminated attribute");
        pos_ = end + 1;
        SkipSpace();
      }
      if (pos_ >= bytes_.size()) return Fail("unterminated start tag");
      const bool empty = StartsWith("/>");
      pos_ += empty ? 2 : 1;
      auto [prefix, local] = Split(name);
      nodes_.push_back({XmlNodeKind::kElement, prefix, local, {}, empty});
      rootSeen = true;
      if (!empty) open.push_back(name);
      else nodes_.push_back(Plain(XmlNodeKind::kEndElement));
    }
    if (!open.empty()) return Fail("<" + open.back() + "> is not closed");
    if (!rootSeen) return Fail("no root element");
    return true;
  }

  std::string bytes_;
  std::string error_;
  size_t pos_ = 0;
  std::vector<Node> nodes_;
  size_t next_ = 0;
  size_t current_ = 0;
};

// What is wrong with a file's pairs against the key table of both programs: a key missing or
// empty, a key the programs do not have, a key given twice.
std::vector<std::string> KeyProblems(const CLanguageFile& file) {
  std::vector<std::string> problems;
  for (const TextKey& key : kTextKeys) {
    bool found = false;
    WString text;
    file.Find(key.key, &found, &text);
    if (!found) problems.push_back("missing or empty " + ToUtf8(key.key));
  }
  std::set<std::string> seen;  // keys in upper case: the programs ignore letter case
  for (const auto& [key, text] : file.Pairs()) {
    const bool known = std::any_of(std::begin(kTextKeys), std::end(kTextKeys),
                                   [&](const TextKey& k) { return EqualsIgnoringCase(k.key, key); });
    if (!known) problems.push_back("extra key " + ToUtf8(key));
    std::string upper = ToUtf8(key);
    std::transform(upper.begin(), upper.end(), upper.begin(), [](unsigned char c) { return std::toupper(c); });
    if (!seen.insert(upper).second) problems.push_back("key twice " + ToUtf8(key));
  }
  return problems;
}

// The pairs of a document and the reader's complaint, if any.
struct ReadResult {
  HResult status;
  std::string error;
  CLanguageFile file;
};

ReadResult ReadDocument(const std::string& bytes) {
  ReadResult result;
  StrictXmlSource source(bytes);
  result.status = result.file.Load(source);
  result.error = source.error();
  return result;
}

std::string ReadBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream all;
  all << in.rdbuf();
  return all.str();
}

const std::filesystem::path kLanguages = VARDEL_LANGUAGES_DIR;

// Every code that the table can give, from every 16-bit language identifier.
std::set<std::string> CodesOfTheTable() {
  std::set<std::string> codes;
  for (unsigned id = 0; id <= 0xFFFF; ++id) codes.insert(ToUtf8(LanguageCodeForLangId(static_cast<uint16_t>(id))));
  return codes;
}

TEST(LanguageFilesTest, OneFolderForEveryCodeOfTheTableAndNoOther) {
  const std::set<std::string> codes = CodesOfTheTable();
  EXPECT_EQ(codes.size(), 19u);
  std::set<std::string> folders;
  for (const auto& entry : std::filesystem::directory_iterator(kLanguages)) {
    if (entry.is_directory()) folders.insert(entry.path().filename().string());
  }
  EXPECT_EQ(folders, codes);
}

TEST(LanguageFilesTest, EveryFileReadsAndHoldsExactlyTheKeysOfBothPrograms) {
  for (const std::string& code : CodesOfTheTable()) {
    SCOPED_TRACE(code);
    const std::filesystem::path path = kLanguages / code / "data.xml";
    ASSERT_TRUE(std::filesystem::exists(path));
    ReadResult read = ReadDocument(ReadBytes(path));
    EXPECT_EQ(read.status, kSFalse) << read.error;
    EXPECT_EQ(KeyProblems(read.file), std::vector<std::string>());
    for (const auto& [key, text] : read.file.Pairs()) {
      // Blanks at either end would show in the controls (texts are used unchanged).
      EXPECT_FALSE(text.front() == u' ' || text.back() == u' ') << ToUtf8(key);
      EXPECT_EQ(text.find(u'\n'), WString::npos) << ToUtf8(key);
    }
  }
}

// A text with values holds the same %1 ... %9 as the English one: a value left out would not
// show, a number the program does not fill would show nothing.
TEST(LanguageFilesTest, EveryTextHoldsTheValuesOfTheEnglishText) {
  auto values = [](const WString& text) {
    std::set<char16_t> found;
    for (size_t i = 0; i + 1 < text.size(); ++i) {
      if (text[i] != u'%') continue;
      if (text[i + 1] >= u'1' && text[i + 1] <= u'9') found.insert(text[i + 1]);
      ++i;  // "%%" is one '%'
    }
    return found;
  };
  const ReadResult english = ReadDocument(ReadBytes(kLanguages / "ENG" / "data.xml"));
  ASSERT_EQ(english.status, kSFalse) << english.error;
  for (const std::string& code : CodesOfTheTable()) {
    const ReadResult read = ReadDocument(ReadBytes(kLanguages / code / "data.xml"));
    ASSERT_EQ(read.status, kSFalse) << code << ": " << read.error;
    for (const auto& [key, text] : read.file.Pairs()) {
      bool found = false;
      WString englishText;
      english.file.Find(key, &found, &englishText);
      EXPECT_EQ(values(text), values(englishText)) << code << " " << ToUtf8(key);
    }
  }
}

// Chinese and Japanese texts take full-width punctuation; ASCII ",?!:;()~" among CJK characters
// is a slip (Korean writes Western punctuation and is not checked).
TEST(LanguageFilesTest, ChineseAndJapaneseTextsUseFullWidthPunctuation) {
  for (const char* code : {"CHS", "CHT", "JAP"}) {
    SCOPED_TRACE(code);
    ReadResult read = ReadDocument(ReadBytes(kLanguages / code / "data.xml"));
    ASSERT_EQ(read.status, kSFalse) << read.error;
    for (const auto& [key, text] : read.file.Pairs()) {
      const bool cjk = std::any_of(text.begin(), text.end(), [](char16_t c) {
        return (c >= 0x3040 && c <= 0x9FFF) || (c >= 0xFF00 && c <= 0xFFEF);
      });
      if (!cjk) continue;
      // The accelerator "(&S)" after the text is written in ASCII, as the platform does.
      EXPECT_EQ(StripAccelerator(text).find_first_of(u",?!:;()~"), WString::npos)
          << ToUtf8(key) << ": " << ToUtf8(text);
    }
  }
}

// Case folding enough for the letters of our languages' accelerators (Alt+letter ignores case).
char16_t Folded(char16_t c) {
  if ((c >= u'A' && c <= u'Z') || (c >= 0xC0 && c <= 0xDE && c != 0xD7) ||
      (c >= 0x410 && c <= 0x42F)) {
    return static_cast<char16_t>(c + 0x20);
  }
  if (c >= 0x400 && c <= 0x40F) return static_cast<char16_t>(c + 0x50);
  if (c == 0x130) return u'i';  // Turkish dotted capital I
  return c;
}

bool HasCjk(const WString& text) {
  return std::any_of(text.begin(), text.end(), [](char16_t c) {
    return (c >= 0x3040 && c <= 0x9FFF) || (c >= 0xAC00 && c <= 0xD7AF) || (c >= 0xFF00 && c <= 0xFFEF);
  });
}

// Every text that labels a button or control has exactly one accelerator, unique within each
// window the text is shown in; Chinese, Japanese and Korean texts put it after the text as
// "(&S)"; texts that label nothing have none.
std::vector<std::string> AcceleratorProblems(const CLanguageFile& file, bool cjkLanguage) {
  std::vector<std::string> problems;
  auto textOf = [&](const char16_t* key) {
    bool present = false;
    WString text;
    file.Find(key, &present, &text);
    return text;
  };
  std::set<std::u16string> labelling;
  for (const AcceleratorWindow& window : AcceleratorWindows()) {
    for (const char16_t* key : window.keys) {
      if (!labelling.insert(key).second) continue;
      const WString text = textOf(key);
      const std::vector<char16_t> found = AcceleratorsOf(text);
      if (found.size() != 1) {
        problems.push_back(ToUtf8(key) + " has " + std::to_string(found.size()) + " accelerators");
      } else if (cjkLanguage && HasCjk(text) && StripAccelerator(text) + u"(&" + found[0] + u")" != text) {
        problems.push_back(ToUtf8(key) + " not as (&X) after the text");
      }
    }
  }
  for (const AcceleratorWindow& window : AcceleratorWindows()) {
    std::map<char16_t, std::string> taken;
    for (const char16_t* key : window.keys) {
      const std::vector<char16_t> found = AcceleratorsOf(textOf(key));
      if (found.size() != 1) continue;
      auto [at, fresh] = taken.emplace(Folded(found[0]), ToUtf8(key));
      if (!fresh) {
        problems.push_back(ToUtf8(key) + " shares its accelerator with " + at->second + " in the " +
                           window.name);
      }
    }
  }
  for (const auto& [key, text] : file.Pairs()) {
    if (labelling.count(key) == 0 && !AcceleratorsOf(text).empty()) {
      problems.push_back(ToUtf8(key) + " labels nothing but has an accelerator");
    }
  }
  return problems;
}

TEST(LanguageFilesTest, EveryControlLabelHasOneAcceleratorUniqueInItsWindow) {
  for (const std::string& code : CodesOfTheTable()) {
    SCOPED_TRACE(code);
    ReadResult read = ReadDocument(ReadBytes(kLanguages / code / "data.xml"));
    ASSERT_EQ(read.status, kSFalse) << read.error;
    const bool cjk = code == "CHS" || code == "CHT" || code == "JAP" || code == "KOR";
    EXPECT_EQ(AcceleratorProblems(read.file, cjk), std::vector<std::string>());
  }
}

TEST(LanguageFilesTest, TheAcceleratorCheckCatchesEachFault) {
  auto problems = [](std::vector<std::pair<const char16_t*, const char16_t*>> changed, bool cjk) {
    CLanguageFile file;
    for (const auto& [key, text] : changed) file.Add(key, text);
    // Every other labelling key gets a (Cyrillic) letter of its own.
    char16_t next = 0x430;
    for (const AcceleratorWindow& window : AcceleratorWindows()) {
      for (const char16_t* key : window.keys) {
        bool present = false;
        WString text;
        file.Find(key, &present, &text);
        if (!present) file.Add(key, WString(u"&") + next++);
      }
    }
    return AcceleratorProblems(file, cjk);
  };
  const std::vector<std::string> none;
  EXPECT_EQ(problems({{u"SAVE", u"&Save"}, {u"EXIT", u"&Exit"}}, false), none);
  EXPECT_EQ(problems({{u"SAVE", u"Save"}}, false),
            std::vector<std::string>{"SAVE has 0 accelerators"});
  EXPECT_EQ(problems({{u"SAVE", u"&Sa&ve"}}, false),
            std::vector<std::string>{"SAVE has 2 accelerators"});
  EXPECT_EQ(problems({{u"SAVE", u"&Save"}, {u"EXIT", u"&save"}}, false),
            std::vector<std::string>{"EXIT shares its accelerator with SAVE in the settings window"});
  EXPECT_EQ(problems({{u"SAVE", u"&\u4FDD\u5B58"}}, true),
            std::vector<std::string>{"SAVE not as (&X) after the text"});
  EXPECT_EQ(problems({{u"SAVE", u"\u4FDD\u5B58(&S)"}}, true), none);
  EXPECT_EQ(problems({{u"HOURS_A_DAY", u"%1 hours a &day"}}, false),
            std::vector<std::string>{"HOURS_A_DAY labels nothing but has an accelerator"});
  EXPECT_EQ(StripAccelerator(u"S&hutdown"), u"Shutdown");
  EXPECT_EQ(StripAccelerator(u"\u5173\u673A(&H)"), u"\u5173\u673A");
  EXPECT_EQ(StripAccelerator(u"A && B"), u"A & B");
}

// The check itself: each fault it must catch, in a small document.
TEST(LanguageFilesTest, TheCheckCatchesBrokenFilesAndWrongKeys) {
  std::string all;
  for (const TextKey& key : kTextKeys) all += "<" + ToUtf8(key.key) + ">x</" + ToUtf8(key.key) + ">";
  const std::string decl = "<?xml version=\"1.0\" encoding=\"utf-8\"?>";
  auto doc = [&](const std::string& body) { return decl + "<Strings>" + body + "</Strings>"; };
  auto without = [&](const std::string& key) {
    std::string body = all;
    const std::string element = "<" + key + ">x</" + key + ">";
    body.erase(body.find(element), element.size());
    return body;
  };

  ReadResult good = ReadDocument(doc("<!-- texts -->\n" + all + "\n"));
  EXPECT_EQ(good.status, kSFalse) << good.error;
  EXPECT_TRUE(KeyProblems(good.file).empty());

  const struct {
    std::string bytes;
    std::string problem;  // empty: the document does not read
  } cases[] = {
      {doc(without("SAVE")), "missing or empty SAVE"},
      {doc(without("HOURS_A_DAY") + "<HOURS_A_DAY></HOURS_A_DAY>"), "missing or empty HOURS_A_DAY"},
      {doc(without("HINT") + "<HINT/>"), "missing or empty HINT"},
      {doc(all + "<SAVE_ALL>x</SAVE_ALL>"), "extra key SAVE_ALL"},
      {doc(all + "<ok>y</ok>"), "key twice ok"},
      {doc(all).substr(0, doc(all).size() - 4), ""},                  // cut off
      {doc(all + "<OK>x</CANCEL>"), ""},                              // mismatched tags
      {doc(all + "<EXIT>Sch\xF6n</EXIT>"), ""},                       // Latin-1 byte
      {"<Strings>" + all + "</Strings>", ""},                         // no declaration
      {"<?xml version=\"1.0\" encoding=\"utf-16\"?><Strings>" + all + "</Strings>", ""},
      {doc(all + "<EXIT>a &nbsp; b</EXIT>"), ""},                     // unknown entity
      {doc(all + "<![CDATA[x]]>"), ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.problem.empty() ? c.bytes.substr(c.bytes.size() > 40 ? c.bytes.size() - 40 : 0) : c.problem);
    ReadResult read = ReadDocument(c.bytes);
    if (c.problem.empty()) {
      EXPECT_EQ(read.status, kEBadXml);
      EXPECT_FALSE(read.error.empty());
      EXPECT_TRUE(read.file.Pairs().empty());
    } else {
      EXPECT_EQ(read.status, kSFalse) << read.error;
      const std::vector<std::string> problems = KeyProblems(read.file);
      EXPECT_NE(std::find(problems.begin(), problems.end(), c.problem), problems.end());
    }
  }
}

}  // namespace
}  // namespace vardel::ui
