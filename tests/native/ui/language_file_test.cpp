/*
 * Checks how a language file is read into name and text pairs and how those pairs are looked up,
 * without a real XML reader. Small helpers build nodes, ScriptedSource plays them back through
 * Read and the Get calls, and CLanguageFile::Load turns them into pairs. Find and GetText then
 * search the pairs, with MapStrings supplying the string resources to fall back on. Load's status
 * and its pairs are checked separately, because pairs completed before an error are kept.
 */
#include "common/ui/language_file.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>

namespace vardel::ui {
namespace {

// A reader that hands out a scripted list of nodes.
struct Node {
  XmlNodeKind kind;
  WString prefix;
  WString name;
  WString value;
  // Stands for <E/>: no End() node follows such an element in the scripts.
  bool empty = false;
  HResult failGet = kSOk;  // status of the first Get* on this node
};

Node El(WString name, bool empty = false) { return {XmlNodeKind::kElement, u"", name, u"", empty}; }
Node PEl(WString prefix, WString name) { return {XmlNodeKind::kElement, prefix, name, u""}; }
Node Tx(WString value) { return {XmlNodeKind::kText, u"", u"", value}; }
// An end node carries no name, so a script cannot tell the loader which element was closed.
Node End() { return {XmlNodeKind::kEndElement, u"", u"", u""}; }
Node Other() { return {XmlNodeKind::kOther, u"", u"", u""}; }
Node Ws() { return {XmlNodeKind::kWhitespace, u"", u"", u"  "}; }

class ScriptedSource : public XmlNodeSource {
 public:
  // kSFalse is the ordinary end of the input; a test passes a failure code instead to make the
  // reader break off after its last node.
  explicit ScriptedSource(std::vector<Node> nodes, HResult atEnd = kSFalse)
      : nodes_(std::move(nodes)), atEnd_(atEnd) {}
  HResult Read(XmlNodeKind* kind) override {
    // next_ is the node to hand out and current_ the one handed out last, which the Get calls and
    // IsEmptyElement read. They are therefore meaningful only after a successful Read. When
    // repeating, current_ stays on the last node, so its kind and its strings come back each time.
    if (next_ >= nodes_.size()) {
      if (repeatLast_ && !nodes_.empty()) {  // a reader that never gets anywhere
        *kind = nodes_.back().kind;
        return kSOk;
      }
      return atEnd_;
    }
    current_ = next_++;
    *kind = nodes_[current_].kind;
    return kSOk;
  }
  HResult GetPrefix(WString* out) override { return Get(&Node::prefix, out); }
  HResult GetLocalName(WString* out) override { return Get(&Node::name, out); }
  HResult GetValue(WString* out) override { return Get(&Node::value, out); }
  bool IsEmptyElement() override { return nodes_[current_].empty; }
  bool repeatLast_ = false;

 private:
  HResult Get(WString Node::*field, WString* out) {
    // The status is not used up: a further Get on the same node fails the same way, and out is
    // left alone.
    if (Failed(nodes_[current_].failGet)) return nodes_[current_].failGet;
    *out = nodes_[current_].*field;
    return kSOk;
  }
  std::vector<Node> nodes_;
  HResult atEnd_;
  size_t next_ = 0;
  size_t current_ = 0;
};

class MapStrings : public StringTable {
 public:
  std::map<int, WString> strings;
  // An unknown id gives an empty string, which is what GetText returns when neither the file nor
  // the resources have a text.
  WString Load(int id) override {
    auto it = strings.find(id);
    return it == strings.end() ? WString() : it->second;
  }
};

using Pairs = std::vector<CLanguageFile::Pair>;

// The text z follows the end of b but still goes to b, since ending an element does not bring its
// parent back. E and F hold no text and give no pair.
TEST(LanguageFileTest, TextNodesBecomePairsWithTheLastStartedElement) {
  // <Strings><SAVE>Save</SAVE><CANCEL>Cancel</CANCEL><a>x<b>y</b>z</a><E/><F></F></Strings>
  ScriptedSource source({El(u"Strings"), El(u"SAVE"), Tx(u"Save"), End(), El(u"CANCEL"),
                         Tx(u"Cancel"), End(), El(u"a"), Tx(u"x"), El(u"b"), Tx(u"y"), End(),
                         Tx(u"z"), End(), El(u"E", true), El(u"F"), End(), Other(), End()});
  CLanguageFile file;
  EXPECT_EQ(file.Load(source), kSFalse);
  EXPECT_EQ(file.Pairs(), (Pairs{{u"SAVE", u"Save"}, {u"CANCEL", u"Cancel"}, {u"a", u"x"},
                                 {u"b", u"y"}, {u"b", u"z"}}));
}

TEST(LanguageFileTest, FindIgnoresCaseTakesTheFirstAndKeepsSpaces) {
  CLanguageFile file;
  file.Add(u"save", u"Sichern");
  file.Add(u"OK", u" Gut ");
  file.Add(u"ok", u"second");
  bool found = false;
  WString text = u"stale";
  EXPECT_EQ(file.Find(u"SAVE", &found, &text), kSOk);
  EXPECT_TRUE(found);
  EXPECT_EQ(text, u"Sichern");
  EXPECT_EQ(file.Find(u"Ok", &found, &text), kSOk);
  EXPECT_EQ(text, u" Gut ");
  // text still holds the value of the previous search. A miss is not an error: it returns kSOk,
  // clears found and must empty text too.
  EXPECT_EQ(file.Find(u"EXIT", &found, &text), kSOk);
  EXPECT_FALSE(found);
  EXPECT_EQ(text, u"");
  EXPECT_EQ(file.Find(u"", &found, &text), kEInvalidArg);
  EXPECT_EQ(file.Find(u"OK", nullptr, &text), kEInvalidArg);
  EXPECT_EQ(file.Find(u"OK", &found, nullptr), kEInvalidArg);
}

// An element without text leaves no pair, so OK and CANCEL come from the resources although the
// file names them. An empty name, which Find refuses, also goes to the fallback. The overload
// without a table takes the fallback text itself.
TEST(LanguageFileTest, GetTextFallsBackToTheStringResource) {
  ScriptedSource source({El(u"Strings"), El(u"OK"), End(), El(u"CANCEL", true), El(u"SAVE"),
                         Tx(u"Sichern"), End(), End()});
  CLanguageFile file;
  file.Load(source);
  MapStrings strings;
  strings.strings = {{1106, u"Ok"}, {1104, u"Cancel"}, {1103, u"Save"}};
  EXPECT_EQ(file.GetText(u"OK", 1106, &strings), u"Ok");          // empty element
  EXPECT_EQ(file.GetText(u"CANCEL", 1104, &strings), u"Cancel");  // <CANCEL/>
  EXPECT_EQ(file.GetText(u"save", 1103, &strings), u"Sichern");
  EXPECT_EQ(file.GetText(u"MSG_INTERNET_OFF", 0, &strings), u"");  // no fallback
  EXPECT_EQ(file.GetText(u"", 1103, &strings), u"Save");
  EXPECT_EQ(file.GetText(u"OK", 1106, nullptr), u"");
  EXPECT_EQ(file.GetText(u"MSG_INTERNET_OFF", u"Internet Off"), u"Internet Off");
  EXPECT_EQ(file.GetText(u"SAVE", u"Save"), u"Sichern");
}

TEST(LanguageFileTest, FailuresKeepThePairsBefore) {
  const HResult kBroken = static_cast<HResult>(0xC00CEE2Du);
  {
    ScriptedSource source({El(u"A"), Tx(u"1"), End()}, kBroken);
    CLanguageFile file;
    EXPECT_EQ(file.Load(source), kBroken);
    EXPECT_EQ(file.Pairs(), (Pairs{{u"A", u"1"}}));
  }
  {
    Node bad = El(u"B");
    bad.failGet = kEOutOfMemory;
    // Reading B's name fails, so Load must stop there; going on would attach the text 2 to A, the
    // last element it knows.
    ScriptedSource source({El(u"A"), Tx(u"1"), End(), bad, Tx(u"2")});
    CLanguageFile file;
    EXPECT_EQ(file.Load(source), kEOutOfMemory);
    EXPECT_EQ(file.Pairs(), (Pairs{{u"A", u"1"}}));
  }
}

TEST(LanguageFileTest, UndecodableTextEndsWithAnError) {
  // U+FFFD is the character decoders put in place of bytes they cannot decode. The text holding it
  // is dropped whole, and the pair before it stays.
  ScriptedSource source({El(u"A"), Tx(u"1"), End(), El(u"B"), Tx(u"caf\uFFFD"), End()});
  CLanguageFile file;
  EXPECT_EQ(file.Load(source), kEBadEncoding);
  EXPECT_EQ(file.Pairs(), (Pairs{{u"A", u"1"}}));
}

TEST(LanguageFileTest, AReaderThatStopsMovingEndsWithAnError) {
  // What Wine's reader does on a file cut off inside text: empty text nodes without end.
  ScriptedSource source({El(u"A"), Tx(u"1"), End(), El(u"B"), Tx(u"")});
  source.repeatLast_ = true;
  CLanguageFile file;
  EXPECT_EQ(file.Load(source), kEReaderStalled);
  EXPECT_EQ(file.Pairs(), (Pairs{{u"A", u"1"}}));
}

// A reader stuck on whitespace-only nodes makes no progress either: it is stopped after the
// idle limit, not run on to the node limit and reported as a huge file. One whitespace node
// between elements, as every indented file has, is progress as usual.
TEST(LanguageFileTest, AReaderStuckOnWhitespaceEndsAsStalled) {
  ScriptedSource stuck({El(u"A"), Tx(u"1"), End(), Ws()});
  stuck.repeatLast_ = true;
  CLanguageFile file;
  EXPECT_EQ(file.Load(stuck), kEReaderStalled);
  EXPECT_EQ(file.Pairs(), (Pairs{{u"A", u"1"}}));

  std::vector<Node> indented;
  // The file holds 500 whitespace nodes but never two in a row, so an idle count that did not
  // start again on progress could stop it wrongly.
  for (int i = 0; i < 500; ++i) {
    for (Node n : {Ws(), El(u"K"), Tx(u"v"), End()}) indented.push_back(n);
  }
  ScriptedSource fine(indented);
  CLanguageFile file2;
  EXPECT_EQ(file2.Load(fine), kSFalse);
  EXPECT_EQ(file2.Pairs().size(), 500u);
}

TEST(LanguageFileTest, HugeDocumentsEndWithAnError) {
  ReadLimits limits;
  // The five nodes allowed are A, 1, the end, B and 2, so both pairs are complete before the limit
  // ends the load.
  limits.maxNodes = 5;
  ScriptedSource many({El(u"A"), Tx(u"1"), End(), El(u"B"), Tx(u"2"), End()});
  many.repeatLast_ = true;
  CLanguageFile file;
  EXPECT_EQ(file.Load(many, nullptr, limits), kEFileTooLarge);
  EXPECT_EQ(file.Pairs().size(), 2u);

  // Resetting matters: this script has six nodes and would hit the node limit of 5. Of the 6 text
  // units, 1234 uses 4 and 5678 would bring the sum to 8, so the second text is not stored, not
  // even in part.
  limits = ReadLimits();
  limits.maxTextUnits = 6;
  ScriptedSource big({El(u"A"), Tx(u"1234"), End(), El(u"B"), Tx(u"5678"), End()});
  CLanguageFile file2;
  EXPECT_EQ(file2.Load(big, nullptr, limits), kEFileTooLarge);
  EXPECT_EQ(file2.Pairs(), (Pairs{{u"A", u"1234"}}));
}

TEST(LanguageFileTest, DebugLines) {
  Node badValue = El(u"C");
  badValue.failGet = static_cast<HResult>(0x8000000Au);
  // An empty element logs only its marker, with no name and no end line. On the last node every
  // Get fails, so the message about the prefix shows that the prefix is asked for first.
  ScriptedSource source({El(u"A"), Tx(u"x"), End(), El(u"E", true), PEl(u"p", u"B"), Tx(u"y"),
                         End(), badValue});
  std::vector<WString> lines;
  CLanguageFile file;
  file.Load(source, [&lines](const WString& line) { lines.push_back(line); });
  EXPECT_EQ(lines, (std::vector<WString>{u"Element: A=\"x\" \n", u"XmlNodeType_EndElement\n",
                                          u" (empty)", u"Element: p:B=\"y\" \n",
                                          u"XmlNodeType_EndElement\n",
                                          u"Error getting prefix, error is 8000000a"}));
}

}  // namespace
}  // namespace vardel::ui
