#pragma once
// Names for the cases of parameterised tests, so that test lists read well and stay the
// same from build to build: a case's label, with every run of characters a test name
// cannot hold turned into one '_' and German letters spelt out (ä -> ae).

#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <string_view>

namespace vel::test {

inline std::string CaseName(std::string_view label) {
  static constexpr struct {
    std::string_view utf8, ascii;
  } kLetters[] = {{"ä", "ae"}, {"ö", "oe"}, {"ü", "ue"}, {"Ä", "Ae"},
                  {"Ö", "Oe"}, {"Ü", "Ue"}, {"ß", "ss"}};
  std::string name;
  bool gap = false;
  for (std::size_t i = 0; i < label.size();) {
    std::string_view spelt;
    for (const auto& letter : kLetters)
      if (label.substr(i).starts_with(letter.utf8)) spelt = letter.ascii;
    const unsigned char c = static_cast<unsigned char>(label[i]);
    const bool plain = c < 0x80 && std::isalnum(c);
    if (spelt.empty() && !plain) {
      gap = !name.empty();
      ++i;
      continue;
    }
    if (gap) name += '_';
    gap = false;
    if (plain) {
      name += static_cast<char>(c);
      ++i;
    } else {
      name += spelt;
      i += 2;  // each of these letters is two bytes in UTF-8
    }
  }
  return name.empty() ? "empty" : name;
}

// A name for a case that is a piece of text itself: letters and digits stay, every other
// byte is spelt as a word ("1..2" -> "1_dot_dot_2", "" -> "empty", 0xFF -> "xFF"), so
// texts that differ only in punctuation get different names.
inline std::string SpeltName(std::string_view text) {
  static constexpr struct {
    char c;
    std::string_view word;
  } kWords[] = {{'.', "dot"},       {' ', "blank"},     {'-', "minus"},   {'+', "plus"},
                {'_', "underscore"}, {'/', "slash"},    {'\\', "backslash"}, {'&', "amp"},
                {'=', "eq"},        {'#', "hash"},      {'%', "percent"}, {'?', "question"},
                {':', "colon"},     {'~', "tilde"},     {'$', "dollar"},  {'"', "quote"},
                {'\r', "CR"},       {'\n', "LF"},       {'\t', "TAB"},    {'\0', "NUL"},
                {',', "comma"},     {';', "semicolon"}, {'[', "lbracket"}, {']', "rbracket"}};
  std::string name;
  bool inWord = false;
  for (const char ch : text) {
    const unsigned char c = static_cast<unsigned char>(ch);
    if (c < 0x80 && std::isalnum(c)) {
      if (!name.empty() && !inWord) name += '_';
      name += ch;
      inWord = true;
      continue;
    }
    if (!name.empty()) name += '_';
    inWord = false;
    std::string_view word;
    for (const auto& w : kWords)
      if (w.c == ch) word = w.word;
    if (!word.empty()) {
      name += word;
    } else {
      static constexpr char kHex[] = "0123456789ABCDEF";
      name += 'x';
      name += kHex[c >> 4];
      name += kHex[c & 15];
    }
  }
  return name.empty() ? "empty" : name;
}

// For INSTANTIATE_TEST_SUITE_P: names each case by its `label` or `name` member, or
// spells the parameter itself when it is text.
struct ByLabel {
  template <class T>
  std::string operator()(const ::testing::TestParamInfo<T>& info) const {
    if constexpr (requires { info.param.label; })
      return CaseName(info.param.label);
    else if constexpr (requires { info.param.name; })
      return CaseName(info.param.name);
    else
      return SpeltName(info.param);
  }
};

}  // namespace vel::test
