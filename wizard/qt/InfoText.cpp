/*
 * Fills the view through the RTF reader or, when that refuses the text, with plain lines,
 * replacing "\r\n" before lone "\r".
 */
#include "wizard/qt/InfoText.h"

#include <QString>
#include <QTextEdit>

#include "wizard/qt/RtfReader.h"

namespace vel {

void LoadInfoText(QTextEdit& view, const std::string& text) {
  if (IsRtf(text) && ReadRtf(text, *view.document())) return;
  QString plain = QString::fromUtf8(text);
  plain.replace(QLatin1String("\r\n"), QLatin1String("\n"));
  plain.replace(QChar('\r'), QChar('\n'));
  view.setPlainText(plain);
}

}  // namespace vel
