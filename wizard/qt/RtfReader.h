#pragma once
// A small reader for rich text (RTF): character formatting, colours, paragraphs, code
// pages and Unicode escapes. Fonts, style sheets, pictures, headers, document information
// and every "{\*" destination are skipped. Qt itself reads no RTF.

#include <string_view>

class QTextDocument;

namespace vel {

// True when text begins with the RTF header "{\rtf".
bool IsRtf(std::string_view text);

// Replaces doc's content by the document rtf. Bytes outside escapes are UTF-8; "\'hh"
// escapes are in the declared code page (\ansicpg, default 1252). Returns false, leaving
// doc empty, for anything not well-formed: a missing header, groups that do not close,
// a broken escape, text after the closing brace, nesting deeper than a sane limit.
bool ReadRtf(std::string_view rtf, QTextDocument& doc);

}  // namespace vel
