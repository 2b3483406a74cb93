// The branding value read from the real registry of the test's Wine prefix, with the
// values written by the system's own reg.exe into the 32-bit view (where the product's
// installer writes them on 64-bit Windows).
#include <gtest/gtest.h>
#include "platform/win32/Win32.h"

#include <optional>
#include <stdexcept>
#include <string>

#include "WinTestFiles.h"
#include "platform/Platform.h"
#include "tests/support/CaseName.h"

namespace vel {
namespace {

using test::RunReg;

struct ValueCase {
  const char* label;
  const char* type;  // reg.exe's /t
  const char* data;  // reg.exe's /d
  std::optional<std::string> expected;  // nothing: reading throws the type error
};

const ValueCase kValueCases[] = {
    {"plain string", "REG_SZ", "Vellumark Büro", "Vellumark Büro"},
    {"empty string", "REG_SZ", "", ""},
    {"expandable string stays unexpanded", "REG_EXPAND_SZ", "%SystemRoot%\\x", "%SystemRoot%\\x"},
    {"multi string", "REG_MULTI_SZ", "a\\0b", std::nullopt},
    {"dword", "REG_DWORD", "7", std::nullopt},
    {"dword big endian", "REG_DWORD_BIG_ENDIAN", "7", std::nullopt},
    {"qword", "REG_QWORD", "7", std::nullopt},
    {"binary", "REG_BINARY", "4142", std::nullopt},
    {"none", "REG_NONE", "", std::nullopt},
};

class RegistryValueTest : public ::testing::TestWithParam<ValueCase> {};

// Each case under a key of its own, so cases may run side by side in one prefix.
std::string KeyFor(const std::string& label) { return "Software\\VellumarkTest\\" + test::CaseName(label); }

TEST_P(RegistryValueTest, ReadsStringsAndRefusesEveryOtherType) {
  const ValueCase& c = GetParam();
  const std::string key = KeyFor(c.label);
  ASSERT_EQ(RunReg("add \"HKLM\\" + key + "\" /v Branding /t " + c.type + " /d \"" + c.data +
                   "\" /f /reg:32"),
            0);
  if (c.expected) {
    EXPECT_EQ(platform().ReadRegistryString(key, "Branding"), c.expected);
  } else {
    try {
      platform().ReadRegistryString(key, "Branding");
      ADD_FAILURE() << "no error for " << c.type;
    } catch (const std::runtime_error& e) {
      EXPECT_STREQ(e.what(), "Ungültiger Datentyp für 'Branding'");
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Types, RegistryValueTest, ::testing::ValuesIn(kValueCases),
                         [](const auto& info) { return test::CaseName(info.param.label); });

TEST(RegistryTest, MissingKeyOrValueReadsAsNothingAndCreatesNoKey) {
  const std::string key = "Software\\VellumarkTest\\Missing";
  RunReg("delete \"HKLM\\" + key + "\" /f /reg:32");  // left by an earlier run in this prefix
  EXPECT_EQ(platform().ReadRegistryString(key, "Branding"), std::nullopt);
  EXPECT_NE(RunReg("query \"HKLM\\" + key + "\" /reg:32"), 0) << "the key was created";
  ASSERT_EQ(RunReg("add \"HKLM\\" + key + "\" /v Other /t REG_SZ /d x /f /reg:32"), 0);
  EXPECT_EQ(platform().ReadRegistryString(key, "Branding"), std::nullopt);
}

TEST(RegistryTest, ReadsThe32BitViewNotThe64BitOne) {
  const std::string key = "Software\\VellumarkTest\\Views";
  ASSERT_EQ(RunReg("add \"HKLM\\" + key + "\" /v Branding /t REG_SZ /d wow64 /f /reg:32"), 0);
  ASSERT_EQ(RunReg("add \"HKLM\\" + key + "\" /v Branding /t REG_SZ /d native /f /reg:64"), 0);
  EXPECT_EQ(platform().ReadRegistryString(key, "Branding"), "wow64");
}

TEST(RegistryTest, TextEndsAtTheFirstNul) {
  // reg.exe cannot write a NUL into a string; the API can.
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, L"Software\\VellumarkTest\\Nul", 0, nullptr, 0,
                            KEY_WRITE | KEY_WOW64_32KEY, nullptr, &key, nullptr),
            ERROR_SUCCESS);
  const wchar_t data[] = L"abc\0def";
  ASSERT_EQ(RegSetValueExW(key, L"Branding", 0, REG_SZ, reinterpret_cast<const BYTE*>(data),
                           sizeof data),
            ERROR_SUCCESS);
  RegCloseKey(key);
  EXPECT_EQ(platform().ReadRegistryString("Software\\VellumarkTest\\Nul", "Branding"), "abc");
}

}  // namespace
}  // namespace vel
