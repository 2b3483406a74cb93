/*
 * Expands the markers to carriage returns and fills a text view; only the plain-text path turns
 * those returns into line feeds.
 */
#include "wizard/InfoText.h"

#include <QString>
#include <QTextEdit>

#include "wizard/RtfReader.h"

namespace vel {

std::string ExpandLineMarkers(const std::string& info) {
  static const std::string marker = "#NL#";
  std::string out;
  std::size_t from = 0;
  for (std::size_t at; (at = info.find(marker, from)) != std::string::npos; from = at + marker.size())
    out.append(info, from, at - from).append("\r");
  return out.append(info, from);
}

void LoadInfoText(QTextEdit& view, const std::string& text) {
  if (IsRtf(text) && ReadRtf(text, *view.document())) return;
  QString plain = QString::fromUtf8(text);
  // Pairs go first: in the other order "\r\n" would become two line feeds and show an empty line.
  plain.replace(QLatin1String("\r\n"), QLatin1String("\n"));
  plain.replace(QChar('\r'), QChar('\n'));
  view.setPlainText(plain);
}

}  // namespace vel
