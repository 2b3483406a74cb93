/*
 * Drives the real Qt form for the tests: opens it, clicks its Next button and reads its log back
 * line by line.
 */
#include "tests/wizard/WizardFixture.h"

#include <QCoreApplication>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

namespace vel::test {

std::unique_ptr<qt::TfrmMain> WizardFixture::OpenWindow(const std::vector<std::string>& args) {
  auto form = std::make_unique<qt::TfrmMain>(args);
  form->show();
  QCoreApplication::processEvents();  // the start checks run once the window is up
  return form;
}

void WizardFixture::ClickNext(qt::TfrmMain& form) {
  QTest::mouseClick(form.Ui().btNext, Qt::LeftButton);
}

std::vector<std::string> WizardFixture::LogLines(const qt::TfrmMain& form) {
  std::vector<std::string> lines;
  // Splitting an empty text would still give one empty line, so an empty log is answered here with
  // no lines.
  if (form.Ui().memoLog->document()->isEmpty()) return lines;
  for (const QString& line : form.Ui().memoLog->toPlainText().split(QChar('\n')))
    lines.push_back(line.toStdString());
  return lines;
}

}  // namespace vel::test
