// Texts for Windows: line breaks as "\r\n", the clipboard with them.
#include <gtest/gtest.h>

#include "platform/Platform.h"
#include "platform/UserInterface.h"
#include "platform/win32/Win32.h"
#include "platform/win32/WinUi.h"
#include "tests/support/CaseName.h"

namespace vel {
namespace {

struct BreakCase {
  const char* label;
  const char* text;
  const char* windows;
};

const BreakCase kBreaks[] = {
    {"carriage return", "a\rb", "a\r\nb"},
    {"line feed", "a\nb", "a\r\nb"},
    {"both stay one", "a\r\nb", "a\r\nb"},
    {"two returns two lines", "a\r\rb", "a\r\n\r\nb"},
    {"no break", "Übersicht", "Übersicht"},
};

class LineBreakTest : public ::testing::TestWithParam<BreakCase> {};

// Each pair runs as a test of its own. "both stay one" guards against doubling: "a\r\nb" must come
// back unchanged, not as "a\r\r\nb", while "a\r\rb" must give two breaks.
TEST_P(LineBreakTest, BreaksAsWindowsWritesThem) {
  EXPECT_EQ(WindowsLineBreaks(GetParam().text), GetParam().windows);
}

INSTANTIATE_TEST_SUITE_P(Texts, LineBreakTest, ::testing::ValuesIn(kBreaks),
                         [](const auto& info) { return test::CaseName(info.param.label); });

// Goes through the real system clipboard: the lone "\r" must arrive as "\r\n", and the "ö" of the
// narrow text as one UTF-16 unit.
TEST(ClipboardTest, LogTextArrivesWithWindowsLineBreaks) {
  ui().SetClipboardText("Beginne Download von x\rLösche y");
  ASSERT_TRUE(OpenClipboard(nullptr));
  HANDLE data = GetClipboardData(CF_UNICODETEXT);
  ASSERT_NE(data, nullptr);
  // The text is copied here because the pointer from GlobalLock holds only until the unlock, and
  // the handle stays the clipboard's.
  const std::wstring text = static_cast<const wchar_t*>(GlobalLock(data));
  GlobalUnlock(data);
  CloseClipboard();
  EXPECT_EQ(text, L"Beginne Download von x\r\nL\u00f6sche y");
}

}  // namespace
}  // namespace vel
