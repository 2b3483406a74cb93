/*
 * Prepares the ground on which the wizard's flow runs in tests. The constructor clears the update
 * state, points it at the loopback server and installs a program file; the destructor clears the
 * state again, as it outlives the fixture. What FormShow depends on must be set before Open, which
 * calls it at once.
 */
#include "tests/wizard/FlowFixture.h"

#include "engine/TUpdate.h"

namespace vel::test {

FlowFixture::FlowFixture() {
  ResetUpdateState();
  SetUpdateServerHost(server.HostPort());
  programDir = dir.Path() + "Vellumark/";
  programFile = dir.Write("Vellumark/vellumark", "alte Version");
  fake.versions[programFile] = FileVersion{{1, 0, 0, 0}};
  fake.ownProgramFile = "/opt/vellumark/Update.bin";
}

FlowFixture::~FlowFixture() { ResetUpdateState(); }

void FlowFixture::Announce(const Announcement& a) {
  std::string ini = "[General]\r\nCurrentVersion=" + a.version + "\r\nInfo=" + a.info +
                    "\r\nUpdateWebsite=" + a.website + "\r\n[UpdateFiles]\r\n";
  // Entries are numbered from 1, so the first file becomes the line "1=URL;target".
  for (std::size_t i = 0; i < a.files.size(); ++i)
    ini += std::to_string(i + 1) + "=" + a.files[i] + "\r\n";
  server.Route("/update/update.php", Reply::Ok(ini));
}

std::unique_ptr<Wizard> FlowFixture::Open(const std::vector<std::string>& args) {
  auto wizard = std::make_unique<Wizard>(args, clock);
  wizard->flow.FormShow();
  return wizard;
}

std::size_t FlowFixture::InformationRequests() const {
  std::size_t n = 0;
  for (const auto& r : server.Requests()) n += r.path == "/update/update.php";
  return n;
}

}  // namespace vel::test
