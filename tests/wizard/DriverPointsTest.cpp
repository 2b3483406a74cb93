// The points at which the Xvfb driver (tools/lib/wizard-window.sh) clicks and looks must
// lie on the controls it means, in the window as it is built.
#include <QPoint>
#include <QWidget>

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <regex>
#include <sstream>

#include "tests/support/CaseName.h"
#include "wizard/qt/TfrmMain.h"

namespace vel {
namespace {

// NAME=value pairs of the driver's assignments (several may share a line).
std::map<std::string, int> DriverPoints() {
  std::ifstream in(VEL_SOURCE_DIR "/tools/lib/wizard-window.sh");
  std::stringstream text;
  text << in.rdbuf();
  const std::string all = text.str();
  std::map<std::string, int> values;
  const std::regex assignment(R"(\b(WIZARD_[A-Z_]+)=([0-9]+)\b)");
  for (auto it = std::sregex_iterator(all.begin(), all.end(), assignment);
       it != std::sregex_iterator(); ++it)
    values[(*it)[1]] = std::stoi((*it)[2]);
  return values;
}

struct PointCase {
  const char* label;
  const char* point;  // the driver's variables are <point>_X and <point>_Y
  const char* control;
};

class DriverPoint : public ::testing::TestWithParam<PointCase> {};

TEST_P(DriverPoint, LiesOnItsControl) {
  const std::map<std::string, int> values = DriverPoints();
  const std::string x = std::string(GetParam().point) + "_X", y = std::string(GetParam().point) + "_Y";
  ASSERT_TRUE(values.contains(x) && values.contains(y)) << "no " << x << "/" << y << " in the driver";
  qt::TfrmMain form({});
  auto* control = form.findChild<QWidget*>(QString::fromLatin1(GetParam().control));
  ASSERT_NE(control, nullptr);
  const QRect onForm(control->mapTo(&form, QPoint(0, 0)), control->size());
  EXPECT_TRUE(onForm.contains(values.at(x), values.at(y)))
      << GetParam().point << " (" << values.at(x) << "," << values.at(y) << ") is not on "
      << GetParam().control << " at " << onForm.x() << "," << onForm.y() << " " << onForm.width()
      << "x" << onForm.height();
}

INSTANTIATE_TEST_SUITE_P(Points, DriverPoint,
                         ::testing::Values(PointCase{"Next", "WIZARD_NEXT", "btNext"},
                                           PointCase{"CopyLog", "WIZARD_COPYLOG", "btCopyLog"},
                                           PointCase{"Cancel", "WIZARD_CANCEL", "btCancel"},
                                           PointCase{"LogProbe", "WIZARD_LOG_PROBE", "memoLog"},
                                           PointCase{"InfoProbe", "WIZARD_INFO_PROBE", "reInfo"}),
                         vel::test::ByLabel());

}  // namespace
}  // namespace vel
