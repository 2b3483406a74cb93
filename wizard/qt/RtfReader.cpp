/*
 * Reads an RTF text in one forward pass and writes it into a QTextDocument through a cursor. Run
 * goes by the next byte: braces push and pop a Group with the formatting in force, a backslash
 * leads to ControlSequence and ControlWord, and other bytes are text. Text waits in run_, and
 * undecoded bytes in hex_, until a Flush call writes it; this has to happen before formatting or
 * group changes. Malformed input makes Run return false, and ReadRtf then empties the document so
 * that its caller can fall back.
 */
#include "wizard/qt/RtfReader.h"

#include <QColor>
#include <QStringDecoder>
#include <QTextBlockFormat>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QTextDocument>

#include <algorithm>
#include <array>
#include <optional>
#include <string>
#include <vector>

namespace vel {

namespace {

constexpr std::size_t kMaxDepth = 256;     // real documents nest a dozen deep
constexpr std::size_t kMaxWordLength = 32;  // longest control word the format allows
// Enough for any 32-bit value, as 2147483648 has ten digits, while the largest ten-digit number
// still fits the long long that ControlWord adds up in.
constexpr std::size_t kMaxDigits = 10;
// For example, "\li720" is half an inch and becomes a margin of 48 pixels.
constexpr double kTwipsPerPixel = 15.0;     // 1440 twips per inch at 96 dpi

// Destinations whose content is never shown, even without the "\*" marker.
constexpr std::array<std::string_view, 35> kSkippedDestinations = {
    "fonttbl",   "stylesheet", "info",         "pict",     "header",    "headerl",
    "headerr",   "headerf",    "footer",       "footerl",  "footerr",   "footerf",
    "object",    "listtable",  "listoverridetable",        "rsidtbl",   "generator",
    "themedata", "colorschememapping",         "latentstyles",          "datastore",
    "xmlnstbl",  "filetbl",    "revtbl",       "template", "nonshppict", "shp",
    "shpinst",   "fldinst",    "footnote",     "annotation", "atnid",   "atnauthor",
    "xe",        "tc"};

// What becomes of a group's characters: Text goes to the document, Skip is dropped, and in
// ColorTable a semicolon closes an entry.
enum class Dest { Text, Skip, ColorTable };

struct CharState {
  bool bold = false;
  bool italic = false;
  bool underline = false;
  bool strike = false;
  int halfPoints = 0;  // 0: the view's own size
  // Looked up when text is written, not when the word is read, so the colour table has to come
  // before the text that uses it.
  int color = -1;      // index into the colour table; -1: automatic
  int highlight = -1;
  int vertical = 0;    // 1 superscript, -1 subscript
};

struct ParaState {
  Qt::Alignment align = Qt::AlignLeft;
  int leftTwips = 0;
  int rightTwips = 0;
  // Relative to the left margin; a negative value gives a hanging indent.
  int firstTwips = 0;
  int beforeTwips = 0;
  int afterTwips = 0;
};

// An opening brace pushes a copy of the enclosing group and a closing one drops it, which brings
// back the earlier formatting. Because dest is copied too, groups nested in a skipped destination
// are skipped as well.
struct Group {
  CharState ch;
  ParaState para;
  Dest dest = Dest::Text;
  int uc = 1;  // characters that stand in for each \uN
};

bool IsHex(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
// Expects a character that passed IsHex. Setting bit 0x20 turns capitals into small letters, so
// 'B' and 'b' both give 11.
int HexValue(char c) {
  if (c <= '9') return c - '0';
  return (c | 0x20) - 'a' + 10;
}
bool IsLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Tries names such as "windows-1251" first and then the "CP437" form. A page Qt knows under
// neither name is read as windows-1252.
QStringDecoder DecoderFor(int codePage) {
  const QByteArray name = "windows-" + QByteArray::number(codePage);
  QStringDecoder d(name.constData());
  if (d.isValid()) return d;
  QStringDecoder cp(("CP" + QByteArray::number(codePage)).constData());
  if (cp.isValid()) return cp;
  return QStringDecoder("windows-1252");
}

class Parser {
 public:
  Parser(std::string_view in, QTextDocument& doc) : in_(in), cursor_(&doc) {}

  // Succeeds when the outermost group closes and nothing but blanks follows. Text before the first
  // brace, an unmatched brace or a malformed control word gives false, possibly after part of the
  // document was written.
  bool Run() {
    decoder_ = DecoderFor(1252);
    while (pos_ < in_.size()) {
      const char c = in_[pos_];
      if (c == '{') {
        // In "a{\b b}c" this writes the "a" plain before the new group can turn bold on; the flush
        // at the closing brace writes the "b" before its group is gone.
        FlushAll();
        if (stack_.size() >= kMaxDepth) return false;
        stack_.push_back(stack_.empty() ? Group{} : stack_.back());
        skipChars_ = 0;
        ++pos_;
      } else if (c == '}') {
        FlushAll();
        if (stack_.empty()) return false;
        stack_.pop_back();
        skipChars_ = 0;
        ++pos_;
        if (stack_.empty()) return OnlyBlanksFollow();
      } else if (c == '\\') {
        if (!ControlSequence()) return false;
      } else if (stack_.empty()) {
        return false;  // text before the header
      } else if (c == '\r' || c == '\n' || c == '\0') {
        ++pos_;  // line ends in the source carry no meaning
      } else {
        PlainBytes();
      }
    }
    return false;  // the outermost group never closed
  }

  // Call after Run has succeeded. Paragraph formats a block when the block ends, so the last one
  // is still unformatted here; its group is closed by now, and lastPara_ kept the settings.
  void Finish() {
    FlushAll();
    cursor_.setBlockFormat(BlockFormat(lastPara_));
  }

 private:
  Group& Top() { return stack_.back(); }

  bool OnlyBlanksFollow() {
    for (; pos_ < in_.size(); ++pos_) {
      const char c = in_[pos_];
      if (c != ' ' && c != '\r' && c != '\n' && c != '\t' && c != '\0') return false;
    }
    return true;
  }

  // One run of ordinary bytes, taken as UTF-8 (the text reaches the wizard as UTF-8).
  void PlainBytes() {
    const std::size_t start = pos_;
    while (pos_ < in_.size()) {
      const char c = in_[pos_];
      if (c == '{' || c == '}' || c == '\\' || c == '\r' || c == '\n' || c == '\0') break;
      ++pos_;
    }
    // Bytes from earlier "\'hh" escapes come before this text, so they are decoded into run_
    // first.
    FlushHex();
    const QString text = QString::fromUtf8(in_.data() + start, static_cast<qsizetype>(pos_ - start));
    for (const QChar ch : text) {
      if (ConsumeSkip()) continue;
      Char(ch);
    }
  }

  bool ControlSequence() {
    ++pos_;  // the backslash
    if (pos_ >= in_.size()) return false;
    const char c = in_[pos_];
    if (IsLetter(c)) return ControlWord();
    ++pos_;
    if (c == '\'') {
      if (pos_ + 1 >= in_.size() || !IsHex(in_[pos_]) || !IsHex(in_[pos_ + 1])) return false;
      // "\'e4" gives 14 * 16 + 4 = 228, which is "ä" in windows-1252.
      const char byte = static_cast<char>(HexValue(in_[pos_]) * 16 + HexValue(in_[pos_ + 1]));
      pos_ += 2;
      if (ConsumeSkip() || stack_.empty()) return true;
      if (Top().dest == Dest::Text) hex_.append(byte);
      return true;
    }
    FlushHex();
    if (stack_.empty()) return false;
    // Marks a destination that a reader may ignore if it does not know it; the text words that
    // follow in the group then have no effect.
    if (c == '*') {
      Top().dest = Dest::Skip;
      return true;
    }
    if (ConsumeSkip()) return true;
    switch (c) {
      case '\\': case '{': case '}': Char(QChar(c)); break;
      case '~': Char(QChar(0x00A0)); break;
      case '_': Char(QChar(0x2011)); break;
      case '\r': case '\n': Paragraph(); break;
      case '\t': Char(QChar('\t')); break;
      default: break;  // \- optional hyphen, \| and \: index marks: nothing to show
    }
    return true;
  }

  // Reads the letters, an optional signed number and one delimiting blank: "\fs24 Hi" yields the
  // word fs with 24 and leaves "Hi" as text.
  bool ControlWord() {
    const std::size_t start = pos_;
    while (pos_ < in_.size() && IsLetter(in_[pos_])) ++pos_;
    if (pos_ - start > kMaxWordLength) return false;
    const std::string word(in_.substr(start, pos_ - start));
    bool negative = false;
    if (pos_ < in_.size() && in_[pos_] == '-') {
      negative = true;
      ++pos_;
    }
    const std::size_t digits = pos_;
    while (pos_ < in_.size() && IsDigit(in_[pos_])) ++pos_;
    // Counted before any arithmetic: a longer parameter is malformed, and reading it
    // would overflow the accumulator.
    if (pos_ - digits > kMaxDigits) return false;
    long long value = 0;
    for (std::size_t i = digits; i < pos_; ++i) value = value * 10 + (in_[i] - '0');
    const bool hasParam = pos_ > digits;
    if (negative && !hasParam) return false;
    if (pos_ < in_.size() && in_[pos_] == ' ') ++pos_;  // the delimiting blank belongs to the word
    if (stack_.empty()) return false;
    // Brings the number into the range of int before the cast; 9999999999 becomes 2147483647.
    value = std::clamp(negative ? -value : value, -2147483648LL, 2147483647LL);
    const std::optional<int> param = hasParam ? std::optional<int>(static_cast<int>(value)) : std::nullopt;

    FlushHex();
    // Comes before the skipping, since the raw bytes after this word may contain braces or
    // backslashes and must be jumped over in whatever group they stand.
    if (word == "bin") return SkipBinary(param.value_or(0));
    if (ConsumeSkip()) return true;
    Word(word, param);
    return true;
  }

  bool SkipBinary(int count) {
    // Compared with what is left rather than added to pos_, so a huge count cannot overflow the
    // position.
    if (count < 0 || static_cast<std::size_t>(count) > in_.size() - pos_) return false;
    pos_ += static_cast<std::size_t>(count);
    return true;
  }

  void Word(const std::string& w, std::optional<int> param) {
    Group& g = Top();
    // A switch word without a number turns its property on: "\b" and "\b1" are bold, "\b0" is not.
    const bool on = param.value_or(1) != 0;
    const int n = param.value_or(0);

    // ControlWord has already decoded the waiting bytes, so a change of code page affects later
    // ones only.
    if (w == "ansicpg") decoder_ = DecoderFor(n);
    else if (w == "ansi") decoder_ = DecoderFor(1252);
    else if (w == "pc") decoder_ = DecoderFor(437);
    else if (w == "pca") decoder_ = DecoderFor(850);
    else if (w == "mac") decoder_ = DecoderFor(10000);
    else if (w == "uc") g.uc = std::max(0, n);
    else if (std::find(kSkippedDestinations.begin(), kSkippedDestinations.end(), w) !=
             kSkippedDestinations.end()) {
      // Text collected earlier in this group still belongs to the document and is written before
      // the destination changes.
      FlushText();
      g.dest = Dest::Skip;
    } else if (w == "colortbl") {
      FlushText();
      g.dest = Dest::ColorTable;
      colors_.clear();
      pendingColor_ = std::nullopt;
    } else if (g.dest == Dest::ColorTable) {
      ColorComponent(w, n);
    } else if (g.dest == Dest::Text) {
      TextWord(w, param, on, n);
    }
  }

  void ColorComponent(const std::string& w, int n) {
    const int v = std::clamp(n, 0, 255);
    // Components that are not named stay 0. A semicolon without any component before it stores an
    // empty entry, which stands for the automatic colour.
    if (!pendingColor_) pendingColor_ = QColor(0, 0, 0);
    if (w == "red") pendingColor_->setRed(v);
    else if (w == "green") pendingColor_->setGreen(v);
    else if (w == "blue") pendingColor_->setBlue(v);
  }

  void TextWord(const std::string& w, std::optional<int> param, bool on, int n) {
    if (w == "u") {
      const int unit = n < 0 ? n + 65536 : n;
      if (unit >= 0 && unit <= 0xFFFF) Char(QChar(static_cast<char16_t>(unit)));
      else if (unit > 0xFFFF && unit <= 0x10FFFF) {
        const char32_t point = static_cast<char32_t>(unit);
        for (const QChar ch : QString::fromUcs4(&point, 1)) Char(ch);
      }
      skipChars_ = Top().uc;
      return;
    }
    if (w == "par" || w == "sect" || w == "page" || w == "row") return Paragraph();
    if (w == "line") return Char(QChar(QChar::LineSeparator));
    if (w == "tab" || w == "cell") return Char(QChar('\t'));
    if (w == "emdash") return Char(QChar(0x2014));
    if (w == "endash") return Char(QChar(0x2013));
    if (w == "bullet") return Char(QChar(0x2022));
    if (w == "lquote") return Char(QChar(0x2018));
    if (w == "rquote") return Char(QChar(0x2019));
    if (w == "ldblquote") return Char(QChar(0x201C));
    if (w == "rdblquote") return Char(QChar(0x201D));
    if (w == "emspace") return Char(QChar(0x2003));
    if (w == "enspace") return Char(QChar(0x2002));

    // The words above add characters or end a paragraph; those below change formatting. What is
    // waiting must be written first, because FlushText takes the format from the group at the
    // moment of writing.
    FlushText();
    CharState& ch = Top().ch;
    ParaState& para = Top().para;
    if (w == "plain") ch = CharState{};
    else if (w == "pard") para = ParaState{};
    else if (w == "b") ch.bold = on;
    else if (w == "i") ch.italic = on;
    else if (w == "ul" || w == "uld" || w == "uldb" || w == "uldash" || w == "ulw" || w == "ulth" ||
             w == "ulwave")
      ch.underline = on;
    else if (w == "ulnone") ch.underline = false;
    else if (w == "strike" || w == "striked") ch.strike = on;
    else if (w == "fs") ch.halfPoints = param ? std::clamp(n, 0, 3276) : 24;
    else if (w == "cf") ch.color = n;
    else if (w == "highlight" || w == "cb" || w == "chcbpat") ch.highlight = n;
    else if (w == "super") ch.vertical = 1;
    else if (w == "sub") ch.vertical = -1;
    else if (w == "nosupersub") ch.vertical = 0;
    else if (w == "ql") para.align = Qt::AlignLeft;
    else if (w == "qc") para.align = Qt::AlignHCenter;
    else if (w == "qr") para.align = Qt::AlignRight;
    else if (w == "qj") para.align = Qt::AlignJustify;
    else if (w == "li") para.leftTwips = n;
    else if (w == "ri") para.rightTwips = n;
    else if (w == "fi") para.firstTwips = n;
    else if (w == "sb") para.beforeTwips = n;
    else if (w == "sa") para.afterTwips = n;
    // every other word changes nothing that this view shows
  }

  // True while the characters that stand in for a \uN are being passed over.
  bool ConsumeSkip() {
    if (skipChars_ <= 0) return false;
    --skipChars_;
    return true;
  }

  void Char(QChar ch) {
    if (stack_.empty()) return;
    Group& g = Top();
    if (g.dest == Dest::Text) {
      run_.append(ch);
      lastPara_ = g.para;
    } else if (g.dest == Dest::ColorTable && ch == QChar(';')) {
      colors_.push_back(pendingColor_);
      pendingColor_ = std::nullopt;
    }
  }

  void Paragraph() {
    FlushText();
    const Group& g = Top();
    if (g.dest != Dest::Text) return;
    // Paragraph words may come anywhere before the end of the paragraph, so the block gets its
    // format here. The next block starts with the same settings, which in RTF last until "\pard".
    cursor_.setBlockFormat(BlockFormat(g.para));
    cursor_.insertBlock(BlockFormat(g.para), CharFormat(g.ch));
    lastPara_ = g.para;
  }

  void FlushHex() {
    if (hex_.isEmpty()) return;
    // Decodes the collected bytes in one go, so both halves of a double-byte character meet.
    run_ += decoder_.decode(hex_);
    hex_.clear();
    if (!stack_.empty()) lastPara_ = Top().para;
  }

  // Writes the collected characters with the formatting in force for them.
  void FlushText() {
    FlushHex();
    if (run_.isEmpty() || stack_.empty()) return;
    cursor_.insertText(run_, CharFormat(Top().ch));
    run_.clear();
  }
  void FlushAll() { FlushText(); }

  QTextCharFormat CharFormat(const CharState& s) const {
    QTextCharFormat f;
    f.setFontWeight(s.bold ? QFont::Bold : QFont::Normal);
    f.setFontItalic(s.italic);
    f.setFontUnderline(s.underline);
    f.setFontStrikeOut(s.strike);
    // Half points allow sizes such as 10.5, from "\fs21".
    if (s.halfPoints > 0) f.setFontPointSize(s.halfPoints / 2.0);
    if (const auto c = Color(s.color)) f.setForeground(*c);
    if (const auto c = Color(s.highlight)) f.setBackground(*c);
    if (s.vertical > 0) f.setVerticalAlignment(QTextCharFormat::AlignSuperScript);
    if (s.vertical < 0) f.setVerticalAlignment(QTextCharFormat::AlignSubScript);
    return f;
  }

  static QTextBlockFormat BlockFormat(const ParaState& p) {
    QTextBlockFormat f;
    f.setAlignment(p.align);
    f.setLeftMargin(p.leftTwips / kTwipsPerPixel);
    f.setRightMargin(p.rightTwips / kTwipsPerPixel);
    f.setTextIndent(p.firstTwips / kTwipsPerPixel);
    f.setTopMargin(p.beforeTwips / kTwipsPerPixel);
    f.setBottomMargin(p.afterTwips / kTwipsPerPixel);
    return f;
  }

  // Empty both for an index outside the table and for an entry that holds the automatic colour;
  // CharFormat then leaves the property unset.
  std::optional<QColor> Color(int index) const {
    if (index < 0 || static_cast<std::size_t>(index) >= colors_.size()) return std::nullopt;
    return colors_[static_cast<std::size_t>(index)];
  }

  // A view, not a copy: the text must outlive the parser.
  std::string_view in_;
  std::size_t pos_ = 0;
  QTextCursor cursor_;
  std::vector<Group> stack_;
  QStringDecoder decoder_;
  QByteArray hex_;  // "\'hh" bytes not yet decoded: a double-byte character spans two
  QString run_;     // characters not yet written, all in one format
  int skipChars_ = 0;
  ParaState lastPara_;
  std::vector<std::optional<QColor>> colors_;
  std::optional<QColor> pendingColor_;
};

}  // namespace

bool IsRtf(std::string_view text) { return text.substr(0, 5) == "{\\rtf"; }

bool ReadRtf(std::string_view rtf, QTextDocument& doc) {
  // Cleared before the header check too, so the document is empty whenever the result is false.
  doc.clear();
  if (!IsRtf(rtf)) return false;
  Parser parser(rtf, doc);
  if (!parser.Run()) {
    doc.clear();
    return false;
  }
  parser.Finish();
  return true;
}

}  // namespace vel
