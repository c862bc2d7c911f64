// XmlLite under the language-file rules, on small files written by the test.
#include "common/ui/win32/language_file_reader.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "common/base/win32/raii.h"
#include "common/base/win32/wide.h"

namespace vardel::ui::win {
namespace {

using Pairs = std::vector<CLanguageFile::Pair>;
using vardel::win::Wide;

WString TempPath(const wchar_t* name) {
  wchar_t folder[MAX_PATH];
  GetTempPathW(MAX_PATH, folder);
  return vardel::win::FromWide(folder) + vardel::win::FromWide(name);
}

// Replaces a file left by an earlier run, since the names are fixed. The handle allows no sharing,
// so it has to be closed, as it is on return, before the reader opens the path. The inner call
// needs its "::" because this function hides the Windows one of the same name.
WString WriteFile(const wchar_t* name, const std::string& bytes) {
  const WString path = TempPath(name);
  const vardel::win::UniqueFileHandle h(
      CreateFileW(Wide(path), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr));
  EXPECT_NE(h.get(), INVALID_HANDLE_VALUE);
  DWORD written = 0;
  ::WriteFile(h.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
  return path;
}

// Low byte first whatever the machine's own order: U+78BA becomes BA 78.
std::string Utf16Le(const std::u16string& text, bool bom) {
  std::string out = bom ? std::string("\xFF\xFE", 2) : std::string();
  for (char16_t c : text) {
    out += static_cast<char>(c & 0xFF);
    out += static_cast<char>(c >> 8);
  }
  return out;
}

struct Result {
  HResult status;
  Pairs pairs;
  double seconds;
};

// Each load fills a new CLanguageFile, so no pair carries over from the file before. The pairs are
// returned whatever the status is, which lets the tests check what a broken-off load had read.
// Only the load itself is timed.
Result Load(const WString& path, DWORD maxBytes = kMaxLanguageFileBytes) {
  CLanguageFile file;
  const auto start = std::chrono::steady_clock::now();
  const HResult hr = LoadLanguageFile(&file, path, nullptr, maxBytes);
  const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
  return {hr, file.Pairs(), took.count()};
}

TEST(LanguageFileReaderTest, WellFormedFiles) {
  const std::string mixed =
      "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<!-- texts -->\n<Strings lang=\"x\">\n"
      "  <SAVE>Save</SAVE>\n  <CANCEL attr=\"no\"> Cancel </CANCEL>\n"
      "  <a>x<b>y</b>z</a>\n  <EMPTY/>\n  <OK></OK>\n  <C><![CDATA[cdata]]></C>\n"
      "  <?pi ignored?>\n  <p:PFX xmlns:p=\"urn:p\">pre</p:PFX>\n  <W>   </W>\n"
      "  <save>second</save>\n</Strings>\n";
  // Text is filed under the latest start tag, and an end tag does not bring the outer one back: in
  // <a>x<b>y</b>z</a> the z goes to b, not a. Elements that are empty or hold only whitespace or
  // CDATA give no pair. A namespace prefix is dropped, spaces around a text stay, and SAVE and
  // save are separate keys.
  const Pairs expected = {{u"SAVE", u"Save"}, {u"CANCEL", u" Cancel "}, {u"a", u"x"},
                          {u"b", u"y"},       {u"b", u"z"},             {u"PFX", u"pre"},
                          {u"save", u"second"}};
  // One expected list serves UTF-8 with and without a byte order mark, and UTF-16. The UTF-16 text
  // is shorter, without the comment, the attributes and the processing instruction, none of which
  // may add a pair.
  const struct {
    const wchar_t* name;
    std::string bytes;
  } files[] = {
      {L"vardel_plain.xml", mixed},
      {L"vardel_bom8.xml", "\xEF\xBB\xBF" + mixed},
      {L"vardel_utf16.xml",
       Utf16Le(u"<?xml version=\"1.0\" encoding=\"utf-16\"?><Strings><SAVE>Save</SAVE>"
               u"<CANCEL> Cancel </CANCEL><a>x<b>y</b>z</a><EMPTY/><OK></OK><C><![CDATA[c]]></C>"
               u"<p:PFX xmlns:p=\"urn:p\">pre</p:PFX><W> </W><save>second</save></Strings>",
               true)},
  };
  for (const auto& f : files) {
    const Result r = Load(WriteFile(f.name, f.bytes));
    EXPECT_EQ(r.status, kSOk) << std::hex << r.status;
    EXPECT_EQ(r.pairs, expected);
  }
  // Two three-byte UTF-8 sequences must come out as one UTF-16 unit each: E7 A2 BA is U+78BA.
  const Result chinese = Load(WriteFile(L"vardel_cht.xml", "<S><OK>\xE7\xA2\xBA\xE5\xAE\x9A</OK></S>"));
  EXPECT_EQ(chinese.pairs, (Pairs{{u"OK", u"\u78BA\u5B9A"}}));
}

TEST(LanguageFileReaderTest, BadFilesEndWithAnErrorAndThePairsBefore) {
  // A text counts once it was read whole: "two" is kept although the wrong end tag follows it,
  // while the cut "tw" and the text with the lone byte E9, which is not valid UTF-8, are dropped.
  // A well-formed file without any text is an error as well. The binary sample passes its length
  // because it contains zero bytes.
  const struct {
    const wchar_t* name;
    std::string bytes;
    Pairs pairs;
    HResult status;  // 0: any failure
  } files[] = {
      {L"vardel_cut_text.xml", "<S><A>one</A><B>tw", {{u"A", u"one"}}, 0},
      {L"vardel_cut_tag.xml", "<S><A>one</A><B", {{u"A", u"one"}}, 0},
      {L"vardel_mismatch.xml", "<S><A>one</A><B>two</C></S>", {{u"A", u"one"}, {u"B", u"two"}}, 0},
      {L"vardel_latin1.xml", "<S><A>one</A><B>caf\xE9</B></S>", {{u"A", u"one"}}, 0},
      {L"vardel_unknown_enc.xml", "<?xml version=\"1.0\" encoding=\"x-vardel\"?><S><A>a</A></S>", {}, 0},
      {L"vardel_binary.xml", std::string("\x00\x01\x02\xFF\xFE\x00<<", 8), {}, 0},
      {L"vardel_nothing.xml", "<S><A/><B></B></S>", {}, kEHandle},
      {L"vardel_empty.xml", "", {}, 0},
      // No markup at all: refused before the reader (Wine's aborts the process on a lone BOM).
      {L"vardel_bom8_only.xml", "\xEF\xBB\xBF", {}, kENoMarkup},
      {L"vardel_bom16_only.xml", "\xFF\xFE", {}, kENoMarkup},
      {L"vardel_text_only.xml", "\xEF\xBB\xBF  SAVE Save\r\n", {}, kENoMarkup},
  };
  for (const auto& f : files) {
    const Result r = Load(WriteFile(f.name, f.bytes));
    EXPECT_TRUE(Failed(r.status)) << vardel::ToUtf8(vardel::win::FromWide(f.name));
    if (f.status != 0) {
      EXPECT_EQ(r.status, f.status);
    }
    EXPECT_EQ(r.pairs, f.pairs) << vardel::ToUtf8(vardel::win::FromWide(f.name));
    // A wide bound that only tells a slow load from one that hardly gets on; the whitespace test
    // below sets a tight one.
    EXPECT_LT(r.seconds, 10.0);
  }
  // A missing file must come back as the system's own error, 2 wrapped as 0x80070002, so a caller
  // can tell it from a file that is broken.
  EXPECT_EQ(Load(TempPath(L"vardel_no_such_file.xml")).status,
            HResultFromWin32(static_cast<vardel::Win32Error>(ERROR_FILE_NOT_FOUND)));
}

// Files that leave the reader handing out whitespace without getting anywhere end at once as
// stalled, not after 200,000 nodes as "too large".
TEST(LanguageFileReaderTest, WhitespaceWithoutProgressEndsQuickly) {
  const struct {
    const wchar_t* name;
    std::string bytes;
  } files[] = {
      {L"vardel_ws_cut.xml", "<S><A>one</A>\r\n   \r\n   \r\n"},
      {L"vardel_ws_cut_tag.xml", "<S><A>one</A>\n\t\t<"},
      {L"vardel_ws_after_end.xml", "<S><A>one</A></S>\n   \n   "},
  };
  for (const auto& f : files) {
    SCOPED_TRACE(vardel::ToUtf8(vardel::win::FromWide(f.name)));
    const Result r = Load(WriteFile(f.name, f.bytes));
    // Only the too-large status is ruled out. The third file is complete, with whitespace after
    // its root element, so success would pass for it too.
    EXPECT_NE(r.status, kEFileTooLarge);
    EXPECT_EQ(r.pairs, (Pairs{{u"A", u"one"}}));
    EXPECT_LT(r.seconds, 0.2);
  }
}

TEST(LanguageFileReaderTest, HugeFileStopsAtTheByteLimit) {
  std::string big = "<S>";
  // The keys are numbered so that every pair is different and the count shows whether one was
  // lost; the file comes to about 35 KB.
  for (int i = 0; i < 2000; ++i) big += "<K" + std::to_string(i) + ">text</K" + std::to_string(i) + ">";
  big += "</S>";
  const WString path = WriteFile(L"vardel_big.xml", big);
  const Result whole = Load(path);
  EXPECT_EQ(whole.status, kSOk);
  EXPECT_EQ(whole.pairs.size(), 2000u);
  // The limit falls well inside the file: <S> takes 3 bytes, K0 to K9 13 each, K10 to K99 15 each
  // and the next ones 17 each, so 253 whole elements fit into 4096 bytes. The bounds below are
  // loose, so the exact place of the cut is not fixed by this test.
  const Result capped = Load(path, 4096);
  EXPECT_EQ(capped.status, kEFileTooLarge);
  EXPECT_GT(capped.pairs.size(), 10u);
  EXPECT_LT(capped.pairs.size(), 2000u);
  // The pairs read before the limit are kept from the first one on, although the load as a whole
  // failed.
  EXPECT_EQ(capped.pairs[0], (CLanguageFile::Pair{u"K0", u"text"}));
}

}  // namespace
}  // namespace vardel::ui::win
