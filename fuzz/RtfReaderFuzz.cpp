// The RTF reader on any text, into a real text document (offscreen).
#include <QGuiApplication>
#include <QTextDocument>

#include <cstdlib>

#include "fuzz/FuzzTarget.h"
#include "wizard/qt/RtfReader.h"

using namespace vel;

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  static QGuiApplication app(*argc, *argv);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  QTextDocument doc;
  if (!ReadRtf(fuzz::Text(data, size), doc) && !doc.isEmpty())
    fuzz::Broken("a refused text left something in the document");
  return 0;
}
