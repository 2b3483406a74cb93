// The RTF reader and the information text: what a text shows, its formats, and that
// broken input is refused (never crashes) so the caller falls back to plain text.
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>

#include <random>
#include <string>

#include <gtest/gtest.h>

#include "wizard/qt/InfoText.h"
#include "wizard/qt/RtfReader.h"

namespace vel {
namespace {

// The document's text with paragraphs as "\n"; line separators and other characters
// stay as they are (so U+2028 and U+00A0 can be told apart from "\n" and " ").
std::string Shown(const QTextDocument& doc) {
  // toPlainText() would turn U+2028 into a newline and U+00A0 into a blank, so the raw text is
  // taken and just the paragraph separator U+2029 is replaced.
  QString raw = doc.toRawText();
  raw.replace(QChar(QChar::ParagraphSeparator), QChar('\n'));
  return raw.toStdString();
}

// The format of the first character of needle in doc.
QTextCharFormat FormatOf(const QTextDocument& doc, const QString& needle) {
  // The first occurrence counts, so a needle has to be unique in its test document. A missing one
  // is recorded as a failure here and the function still returns a format, that of position 0.
  const int at = doc.toRawText().indexOf(needle);
  EXPECT_GE(at, 0) << needle.toStdString();
  // QTextCursor takes a non-const document even for reading; nothing is changed through it here.
  QTextCursor cursor(const_cast<QTextDocument*>(&doc));
  // charFormat() describes the character before the cursor, so the cursor goes behind the needle's
  // first character.
  cursor.setPosition(at + 1);
  return cursor.charFormat();
}

// The name becomes part of the test's name, so it must be unique in its list and made of letters
// and digits. The expected text is UTF-8 in the form Shown() returns.
struct TextCase {
  const char* name;
  std::string rtf;
  std::string shown;
};

class RtfText : public ::testing::TestWithParam<TextCase> {};

TEST_P(RtfText, ShowsTheDocumentsText) {
  QTextDocument doc;
  // A refused text would make the comparison below meaningless, so the test ends here.
  ASSERT_TRUE(ReadRtf(GetParam().rtf, doc));
  EXPECT_EQ(Shown(doc), GetParam().shown);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RtfText,
    ::testing::Values(
        TextCase{"Plain", R"({\rtf1 Hallo Welt})", "Hallo Welt"},
        TextCase{"Paragraphs", R"({\rtf1 eins\par zwei\par drei})", "eins\nzwei\ndrei"},
        TextCase{"TrailingParagraphMark", R"({\rtf1 eins\par})", "eins\n"},
        TextCase{"LineBreakStaysInParagraph", R"({\rtf1 a\line b})", "a\u2028b"},
        TextCase{"Tab", R"({\rtf1 a\tab b})", "a\tb"},
        TextCase{"EscapedSpecials", R"({\rtf1 \{x\}\\})", "{x}\\"},
        TextCase{"ControlSymbols", R"({\rtf1 a\~b\-c\_d})", "a\u00A0bc\u2011d"},
        TextCase{"DelimiterBlankIsNotText", R"({\rtf1\b fett\b0  normal})", "fett normal"},
        TextCase{"SourceLineEndsIgnored", "{\\rtf1 a\r\nb\rc\nd}", "abcd"},
        TextCase{"BackslashLineEndIsParagraph", "{\\rtf1 a\\\nb}", "a\nb"},
        TextCase{"DefaultCodePage1252", R"({\rtf1 Gr\'fc\'dfe \'80})", "Grüße €"},
        TextCase{"DeclaredCodePage1251", R"({\rtf1\ansi\ansicpg1251 \'cf\'f0\'e8})", "При"},
        TextCase{"RawUtf8", "{\\rtf1 Grüße}", "Grüße"},
        TextCase{"UnicodeSkipsOneFallback", R"({\rtf1 \u8364?x})", "€x"},
        TextCase{"UnicodeSkipsHexFallback", R"({\rtf1 \u252\'fc!})", "ü!"},
        TextCase{"UnicodeSkipCountFromUc", R"({\rtf1\uc2 \u8364??x})", "€x"},
        TextCase{"UnicodeNoSkip", R"({\rtf1\uc0 \u8364 x})", "€x"},
        TextCase{"UnicodeSkipEndsAtGroup", R"({\rtf1 {\uc3 \u8364?}x})", "€x"},
        TextCase{"UnicodeNegative", R"({\rtf1 \u-3913?})", "\uF0B7"},
        TextCase{"UnicodeSurrogatePair", R"({\rtf1 \u-10179?\u-8704?})", "\U0001F600"},
        TextCase{"TypographicWords", R"({\rtf1 \ldblquote a\rdblquote\emdash\bullet})",
                 "\u201Ca\u201D\u2014\u2022"},
        TextCase{"SkippedDestinations",
                 R"({\rtf1{\fonttbl{\f0 Arial;}}{\colortbl;\red255\green0\blue0;})"
                 R"({\stylesheet{\s0 Normal;}}{\info{\title T}{\author A}}{\*\generator Riched20;})"
                 R"({\header H}{\footer F}{\pict\wmetafile8 0102ff}Text})",
                 "Text"},
        TextCase{"UnknownStarDestination", R"({\rtf1 a{\*\unbekannt b{c}}d})", "ad"},
        TextCase{"FieldShowsItsResult",
                 R"({\rtf1{\field{\*\fldinst HYPERLINK "http://x"}{\fldrslt Link}}})", "Link"},
        TextCase{"BinaryDataSkipped", "{\\rtf1 a{\\pict\\bin3 {}}x}b}", "ab"},
        TextCase{"BlanksAfterClosingBrace", "{\\rtf1 a}\r\n \t", "a"},
        TextCase{"UnknownWordsIgnored", R"({\rtf1\viewkind4\lang1031\f0 Text\nowidctlpar})", "Text"}),
    [](const auto& info) { return std::string(info.param.name); });

// There is no expected text here: each of these inputs has to end in false and an empty document.
struct BrokenCase {
  const char* name;
  std::string rtf;
};

class RtfBroken : public ::testing::TestWithParam<BrokenCase> {};

TEST_P(RtfBroken, IsRefusedAndLeavesTheDocumentEmpty) {
  QTextDocument doc;
  // Text is put in first, so an empty document afterwards proves that the failed read cleared it
  // and did not just leave it alone.
  doc.setPlainText("vorher");
  EXPECT_FALSE(ReadRtf(GetParam().rtf, doc));
  EXPECT_TRUE(doc.isEmpty());
}

// Each input has one defect, so a refusal can be traced to one rule. NestedTooDeep has 2001
// opening and 2001 closing braces, counting the outer group: it is balanced, and depth alone is
// the reason to refuse it. BinaryBeyondEnd announces 99 bytes where three follow. An unknown word
// is no defect in itself, but one of 40 letters is.
INSTANTIATE_TEST_SUITE_P(
    Cases, RtfBroken,
    ::testing::Values(BrokenCase{"NoHeader", "Hallo Welt"}, BrokenCase{"HeaderMisspelt", R"({\rt a})"},
                      BrokenCase{"Empty", ""}, BrokenCase{"GroupNeverCloses", R"({\rtf1 a{\b b})"},
                      BrokenCase{"ExtraClosingBrace", R"({\rtf1 a}})"},
                      BrokenCase{"TextAfterDocument", R"({\rtf1 a} b)"},
                      BrokenCase{"HexTooShort", R"({\rtf1 \'4})"}, BrokenCase{"HexNotHex", R"({\rtf1 \'zz})"},
                      BrokenCase{"BackslashAtEnd", "{\\rtf1 a\\"},
                      BrokenCase{"BinaryBeyondEnd", R"({\rtf1 \bin99 ab})"},
                      BrokenCase{"ParameterTooLong", R"({\rtf1 \fs12345678901 a})"},
                      // Long enough to overflow any integer while it is being read.
                      BrokenCase{"ParameterOf25Digits", R"({\rtf1 \fs1234567890123456789012345 a})"},
                      BrokenCase{"NegativeParameterOf25Digits", R"({\rtf1 \li-9999999999999999999999999 a})"},
                      BrokenCase{"WordTooLong", "{\\rtf1 \\" + std::string(40, 'a') + " x}"},
                      BrokenCase{"MinusWithoutDigits", R"({\rtf1 \u- x})"},
                      BrokenCase{"NestedTooDeep",
                                 "{\\rtf1 " + std::string(2000, '{') + std::string(2001, '}')}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(RtfFormat, CharacterFormatsFollowGroupsAndSwitches) {
  QTextDocument doc;
  // The blank after a control word ends the word and is not shown. Where two follow, as after \i0,
  // the second is text and keeps the words apart.
  ASSERT_TRUE(ReadRtf(R"({\rtf1 normal {\b fett} \i kursiv\i0  \ul unter\ulnone  )"
                      R"(\b\i beides\plain  schlicht \strike weg\strike0  \super hoch\nosupersub})",
                      doc));
  EXPECT_EQ(FormatOf(doc, "normal").fontWeight(), QFont::Normal);
  EXPECT_EQ(FormatOf(doc, "fett").fontWeight(), QFont::Bold);
  EXPECT_TRUE(FormatOf(doc, "kursiv").fontItalic());
  EXPECT_EQ(FormatOf(doc, "kursiv").fontWeight(), QFont::Normal);  // the group ended the bold
  EXPECT_TRUE(FormatOf(doc, "unter").fontUnderline());
  EXPECT_FALSE(FormatOf(doc, "unter").fontItalic());
  EXPECT_EQ(FormatOf(doc, "beides").fontWeight(), QFont::Bold);
  EXPECT_TRUE(FormatOf(doc, "beides").fontItalic());
  // \plain takes back both \b and \i at once, without a group having ended.
  EXPECT_EQ(FormatOf(doc, "schlicht").fontWeight(), QFont::Normal);
  EXPECT_FALSE(FormatOf(doc, "schlicht").fontItalic());
  EXPECT_TRUE(FormatOf(doc, "weg").fontStrikeOut());
  EXPECT_EQ(FormatOf(doc, "hoch").verticalAlignment(), QTextCharFormat::AlignSuperScript);
}

TEST(RtfFormat, FontSizeIsInHalfPointsAndDefaultsToTheView) {
  QTextDocument doc;
  ASSERT_TRUE(ReadRtf(R"({\rtf1 ohne {\fs28 vierzehn} {\fs17 halb}})", doc));
  // Without \fs the property must be missing altogether, not set to some default, so that the
  // view's own font decides the size.
  EXPECT_FALSE(FormatOf(doc, "ohne").hasProperty(QTextFormat::FontPointSize));
  EXPECT_DOUBLE_EQ(FormatOf(doc, "vierzehn").fontPointSize(), 14.0);
  // 17 half-points are 8.5 points; a whole-number division would give 8.
  EXPECT_DOUBLE_EQ(FormatOf(doc, "halb").fontPointSize(), 8.5);
}

TEST(RtfFormat, ColoursComeFromTheColourTable) {
  QTextDocument doc;
  // The empty entry before the first semicolon is number 0, the automatic colour. Red is therefore
  // number 1 and green number 2, and number 9 lies beyond the table.
  ASSERT_TRUE(ReadRtf(R"({\rtf1{\colortbl;\red255\green0\blue0;\red0\green128\blue0;})"
                      R"(\cf1 rot \cf2 gruen \cf0 auto \cf9 fehlt {\highlight2 hinterlegt}})",
                      doc));
  EXPECT_EQ(FormatOf(doc, "rot").foreground().color(), QColor(255, 0, 0));
  EXPECT_EQ(FormatOf(doc, "gruen").foreground().color(), QColor(0, 128, 0));
  EXPECT_FALSE(FormatOf(doc, "auto").hasProperty(QTextFormat::ForegroundBrush));
  // A number beyond the table is not an error: the text is read and goes without a colour of its
  // own.
  EXPECT_FALSE(FormatOf(doc, "fehlt").hasProperty(QTextFormat::ForegroundBrush));
  // \highlight uses the same table as \cf but sets the background.
  EXPECT_EQ(FormatOf(doc, "hinterlegt").background().color(), QColor(0, 128, 0));
}

TEST(RtfFormat, ParagraphAlignmentAppliesToItsParagraphAndPardResetsIt) {
  QTextDocument doc;
  // \par ends a paragraph and the last one has none, so two marks make three blocks. The centring
  // has to be gone after \pard, while \qr holds for the paragraph it begins.
  ASSERT_TRUE(ReadRtf(R"({\rtf1\qc mitte\par\pard links\par\qr rechts})", doc));
  ASSERT_EQ(doc.blockCount(), 3);
  // The mask drops the vertical bits, which an alignment value may also carry.
  EXPECT_EQ(doc.findBlockByNumber(0).blockFormat().alignment() & Qt::AlignHorizontal_Mask,
            Qt::AlignHCenter);
  EXPECT_EQ(doc.findBlockByNumber(1).blockFormat().alignment() & Qt::AlignHorizontal_Mask,
            Qt::AlignLeft);
  EXPECT_EQ(doc.findBlockByNumber(2).blockFormat().alignment() & Qt::AlignHorizontal_Mask,
            Qt::AlignRight);
}

// A complete document with tables, a skipped destination, both kinds of escaped characters, a
// colour change and a picture, so that cuts and damage hit many states of the reader. It has to
// stay valid, with its last brace closing the document, because both robustness tests start from
// it. Four backslashes in the source are two in the RTF and one in the shown text.
const std::string kSample =
    "{\\rtf1\\ansi\\ansicpg1252\\deff0{\\fonttbl{\\f0\\fswiss Arial;}}"
    "{\\colortbl ;\\red0\\green0\\blue255;}\r\n"
    "{\\*\\generator Msftedit 5.41.21.2510;}\\viewkind4\\uc1\\pard\\lang1031\\f0\\fs18"
    "{\\b Neu in Vellumark 1.4:}\\par\r\n"
    "- Briefvorlagen im Ordner data\\\\templates\\par\r\n"
    "- \\cf1 Automatisches\\cf0  Speichern f\\'fcr alle 5 Minuten \\u8364?\\par\r\n"
    "{\\pict\\pngblip\\picw10\\pich10 89504e470d0a}}\r\n";

TEST(RtfRobustness, EveryTruncationOfASampleIsRefused) {
  QTextDocument whole;
  // Unless the whole sample is accepted, the refusal of its beginnings would prove nothing.
  ASSERT_TRUE(ReadRtf(kSample, whole));
  EXPECT_EQ(Shown(whole),
            "Neu in Vellumark 1.4:\n- Briefvorlagen im Ordner data\\templates\n"
            "- Automatisches Speichern für alle 5 Minuten €\n");
  // A cut at the last brace leaves that brace out, so each length from 0 up to here is an
  // unfinished document. Longer cuts lack no more than the line end after it and would be
  // accepted.
  const std::size_t end = kSample.rfind('}');
  for (std::size_t n = 0; n <= end; ++n) {
    QTextDocument doc;
    EXPECT_FALSE(ReadRtf(kSample.substr(0, n), doc)) << "cut at " << n;
    EXPECT_TRUE(doc.isEmpty());
  }
}

TEST(RtfRobustness, RandomDamageNeverCrashesAndFailureLeavesNothing) {
  // The seed is fixed and std::mt19937 gives the same numbers with every standard library, so a
  // failing round can be repeated. The plain remainders keep it so; the results of the library's
  // distributions may differ.
  std::mt19937 random(20240611);
  // Mostly characters that mean something in RTF, plus the byte FC, which is never valid in UTF-8.
  const std::string alphabet = "{}\\'*0123456789abcdefuz -;\r\n\xfc";
  for (int round = 0; round < 3000; ++round) {
    std::string text = kSample;
    const int edits = 1 + static_cast<int>(random() % 6);
    for (int e = 0; e < edits; ++e) {
      // The text must not be empty here, since a remainder by zero is undefined.
      const std::size_t at = random() % text.size();
      switch (random() % 3) {
        case 0: text[at] = alphabet[random() % alphabet.size()]; break;
        // erase() stops at the end of the text when fewer characters are left than it is told to
        // remove.
        case 1: text.erase(at, 1 + random() % 8); break;
        default: text.insert(at, 1, alphabet[random() % alphabet.size()]); break;
      }
      // Keeps the text at one character or more for the next edit.
      if (text.empty()) text = "{";
    }
    QTextDocument doc;
    // Damaged text can still be valid RTF, so success is accepted without looking at the result. A
    // failure must leave the document empty.
    if (!ReadRtf(text, doc)) {
      EXPECT_TRUE(doc.isEmpty());
    }
  }
}

TEST(InfoText, LineMarkersBecomeCarriageReturnsOnlyInCapitals) {
  // Two markers in a row give two carriage returns, and thus an empty line.
  EXPECT_EQ(ExpandLineMarkers("Neu:#NL#- Fehler#NL##NL#Ende"), "Neu:\r- Fehler\r\rEnde");
  EXPECT_EQ(ExpandLineMarkers("a#nl#b#Nl#c"), "a#nl#b#Nl#c");
  // An unfinished marker at the end stays as it is.
  EXPECT_EQ(ExpandLineMarkers("#NL"), "#NL");
  EXPECT_EQ(ExpandLineMarkers(""), "");
}

struct InfoCase {
  const char* name;
  std::string info;  // as the server sends it
  std::string shown;
  bool bold;         // the first character is bold
};

class InfoTextShown : public ::testing::TestWithParam<InfoCase> {};

TEST_P(InfoTextShown, AsTheOfferPageShowsIt) {
  // QTextEdit is a widget, so a QApplication must exist before this runs.
  QTextEdit view;
  LoadInfoText(view, ExpandLineMarkers(GetParam().info));
  EXPECT_EQ(Shown(*view.document()), GetParam().shown);
  QTextCursor cursor(view.document());
  // Behind the first character, whose format charFormat() then gives; the expected text must
  // therefore not be empty.
  cursor.setPosition(1);
  EXPECT_EQ(cursor.charFormat().fontWeight() == QFont::Bold, GetParam().bold);
}

// Markers are expanded before the text is read. In MarkerInsideRtfHasNoEffect the marker becomes a
// carriage return, which the RTF reader ignores as a source line end, so "ab" remains.
// BrokenRtfShownAsPlainText lacks its last brace; the reader refuses it and the source appears
// unchanged.
INSTANTIATE_TEST_SUITE_P(
    Cases, InfoTextShown,
    ::testing::Values(
        InfoCase{"TwoWordsTwoLines", "Hallo#NL#Welt", "Hallo\nWelt", false},
        InfoCase{"SmallMarkerUnchanged", "Hallo#nl#Welt", "Hallo#nl#Welt", false},
        InfoCase{"CarriageReturnLineFeedIsOneBreak", "a\r\nb\rc", "a\nb\nc", false},
        InfoCase{"RtfFormatted", R"({\rtf1 {\b Neu}\par Fehler behoben})", "Neu\nFehler behoben", true},
        InfoCase{"MarkerInsideRtfHasNoEffect", R"({\rtf1 {\b a#NL#b}})", "ab", true},
        InfoCase{"BrokenRtfShownAsPlainText", R"({\rtf1 {\b kaputt})", R"({\rtf1 {\b kaputt})", false}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vel
