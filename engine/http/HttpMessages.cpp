#include "engine/http/HttpMessages.h"

namespace vel {

namespace {

std::string WithDetail(std::string text, const std::string& detail) {
  if (!detail.empty()) text += " (" + detail + ")";
  return text;
}

std::string Bytes(std::uint64_t n) { return GermanCount(n) + (n == 1 ? " Byte" : " Bytes"); }

}  // namespace

std::string GermanCount(std::uint64_t n) {
  std::string digits = std::to_string(n);
  std::string out;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) out += '.';
    out += digits[i];
  }
  return out;
}

std::string FailureMessage(HttpErrorKind kind, const std::string& detail) {
  switch (kind) {
    case HttpErrorKind::Refused:
      return WithDetail("Keine Verbindung zum Server möglich", detail);
    case HttpErrorKind::HostNotFound:
      return WithDetail("Der Server wurde nicht gefunden", detail);
    case HttpErrorKind::ConnectTimeout:
      return WithDetail("Zeitüberschreitung beim Verbindungsaufbau zum Server", detail);
    case HttpErrorKind::Tls:
      return WithDetail("Keine sichere Verbindung zum Server möglich", detail);
    case HttpErrorKind::CutShort:
      return WithDetail("Die Übertragung wurde vorzeitig beendet, die Antwort ist unvollständig", detail);
    case HttpErrorKind::ConnectionLost:
      return WithDetail("Die Verbindung zum Server wurde unterbrochen", detail);
    case HttpErrorKind::Write:
      return WithDetail("Die empfangenen Daten können nicht in die Datei geschrieben werden", detail);
    default:
      return WithDetail("Fehler bei der Übertragung", detail);
  }
}

std::string StalledMessage(std::chrono::milliseconds limit) {
  const auto ms = limit.count();
  std::string amount;
  if (ms % 1000 == 0) {
    amount = std::to_string(ms / 1000) + (ms == 1000 ? " Sekunde" : " Sekunden");
  } else {
    amount = std::to_string(ms / 1000) + "," + std::to_string(ms % 1000 + 1000).substr(1);
    while (amount.back() == '0') amount.pop_back();
    amount += " Sekunden";
  }
  return "Zeitüberschreitung: Der Server hat " + amount + " lang keine Daten gesendet";
}

std::string TooLargeMessage(std::uint64_t limit) {
  return "Die Antwort des Servers ist zu groß (mehr als " + GermanCount(limit / (1024 * 1024)) + " MiB)";
}

std::string TooManyRedirectsMessage(int followed) {
  return "Zu viele Weiterleitungen (mehr als " + std::to_string(followed) + ")";
}

std::string InsecureRedirectMessage(const std::string& target) {
  return "Weiterleitung von einer verschlüsselten (https) auf eine unverschlüsselte Adresse abgelehnt (" +
         target + ")";
}

std::string NotTheFileMessage(const std::string& statusLine) {
  return "Der Server hat nicht die vollständige Datei gesendet (" + statusLine + ")";
}

std::string EncodedMessage(const std::string& encoding) {
  return "Der Server hat die Datei umkodiert gesendet (Content-Encoding: " + encoding + ")";
}

std::string SizeMismatchMessage(std::uint64_t expected, std::uint64_t seen, SizeSeen how) {
  std::string text = "Dateigröße stimmt nicht überein: erwartet " + Bytes(expected) + ", ";
  switch (how) {
    case SizeSeen::Received: return text + "erhalten " + Bytes(seen);
    case SizeSeen::AtLeast: return text + "erhalten mindestens " + Bytes(seen);
    case SizeSeen::Announced: return text + "vom Server angekündigt " + Bytes(seen);
  }
  return text;
}

std::string HashMismatchMessage(const std::string& expected, const std::string& received) {
  return "Prüfsumme stimmt nicht überein (SHA-256 erwartet " + expected + ", erhalten " + received + ")";
}

}  // namespace vel
