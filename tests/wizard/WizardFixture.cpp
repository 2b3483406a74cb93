#include "tests/wizard/WizardFixture.h"

#include <QCoreApplication>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

#include "engine/TUpdate.h"

namespace vel::test {

WizardFixture::WizardFixture() {
  ResetUpdateState();
  SetUpdateServerHost(server.HostPort());
  programDir = dir.Path() + "Vellumark/";
  programFile = dir.Write("Vellumark/vellumark", "alte Version");
  fake.versions[programFile] = FileVersion{{1, 0, 0, 0}};
  fake.ownProgramFile = "/opt/vellumark/Update.bin";
}

WizardFixture::~WizardFixture() { ResetUpdateState(); }

void WizardFixture::Announce(const Announcement& a) {
  std::string ini = "[General]\r\nCurrentVersion=" + a.version + "\r\nInfo=" + a.info +
                    "\r\nUpdateWebsite=" + a.website + "\r\n[UpdateFiles]\r\n";
  for (std::size_t i = 0; i < a.files.size(); ++i)
    ini += std::to_string(i + 1) + "=" + a.files[i] + "\r\n";
  server.Route("/update/update.php", Reply::Ok(ini));
}

std::unique_ptr<TfrmMain> WizardFixture::Open(const std::vector<std::string>& args) {
  auto form = std::make_unique<TfrmMain>(args);
  form->show();
  QCoreApplication::processEvents();  // the start checks run once the window is up
  return form;
}

void WizardFixture::ClickNext(TfrmMain& form) {
  QTest::mouseClick(form.Ui().btNext, Qt::LeftButton);
}

std::vector<std::string> WizardFixture::LogLines(const TfrmMain& form) {
  std::vector<std::string> lines;
  if (form.Ui().memoLog->document()->isEmpty()) return lines;
  for (const QString& line : form.Ui().memoLog->toPlainText().split(QChar('\n')))
    lines.push_back(line.toStdString());
  return lines;
}

std::size_t WizardFixture::InformationRequests() const {
  std::size_t n = 0;
  for (const auto& r : server.Requests()) n += r.path == "/update/update.php";
  return n;
}

}  // namespace vel::test
