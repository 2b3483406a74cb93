/*
 * Builds the German sentences that tell a user why a transfer failed. The message functions put
 * fixed text around the numbers or names they are given, and small helpers do the formatting:
 * GermanCount groups digits, Bytes adds the unit, Duration words a time limit and WithDetail
 * appends the backend's text unless it is empty. Nothing here keeps state, so the order of calls
 * does not matter.
 */
#include "engine/http/HttpMessages.h"

namespace vel {

namespace {

std::string WithDetail(std::string text, const std::string& detail) {
  if (!detail.empty()) text += " (" + detail + ")";
  return text;
}

// Only exactly 1 takes the singular: 0 gives "0 Bytes" and 1500 gives "1.500 Bytes".
std::string Bytes(std::uint64_t n) { return GermanCount(n) + (n == 1 ? " Byte" : " Bytes"); }

}  // namespace

std::string GermanCount(std::uint64_t n) {
  std::string digits = std::to_string(n);
  std::string out;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    // A dot goes in where the digits still to come form whole groups of three: for 1234567 at i =
    // 1 (six left) and i = 4 (three left). Without i > 0, 123456 would start with a dot.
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
    case HttpErrorKind::Cancelled:
      return WithDetail("Die Übertragung wurde abgebrochen", detail);
    // A kind added to HttpErrorKind without a case here gets this general text.
    default:
      return WithDetail("Fehler bei der Übertragung", detail);
  }
}

namespace {

// "5 Minuten", "1 Sekunde", "0,3 Sekunden"
std::string Duration(std::chrono::milliseconds limit) {
  const auto ms = limit.count();
  // Zero is a multiple of 60000 too; ms > 0 sends it on to read "0 Sekunden". 300000 gives "5
  // Minuten", 90000 gives "90 Sekunden".
  if (ms % 60000 == 0 && ms > 0) return std::to_string(ms / 60000) + (ms == 60000 ? " Minute" : " Minuten");
  if (ms % 1000 == 0) return std::to_string(ms / 1000) + (ms == 1000 ? " Sekunde" : " Sekunden");
  // Adding 1000 and cutting off the leading 1 keeps the zeros after the comma: 1050 leaves 50,
  // which becomes "050", so "1,050" and after trimming "1,05". The trimming stops before the comma
  // because the remainder is not 0 here.
  std::string amount = std::to_string(ms / 1000) + "," + std::to_string(ms % 1000 + 1000).substr(1);
  while (amount.back() == '0') amount.pop_back();
  return amount + " Sekunden";
}

}  // namespace

std::string TrickleMessage(std::chrono::milliseconds limit, std::uint64_t minimum) {
  return "Zeitüberschreitung: Der Server hat in " + Duration(limit) + " weniger als " + Bytes(minimum) +
         " gesendet";
}

std::string TotalLimitMessage(std::chrono::milliseconds limit) {
  return "Zeitüberschreitung: Die Antwort des Servers ist nach " + Duration(limit) + " noch nicht vollständig";
}

// Works like Duration but without the step for minutes, so 300000 reads "300 Sekunden" here.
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

// The division drops any remainder, so only a limit of whole MiB is shown exactly: 67108864 gives
// "64 MiB".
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
  // Reached only by a value outside the three enumerators; it gives the function a return on every
  // path.
  return text;
}

std::string UnsupportedProxyMessage(const std::string& setting, const std::string& shown) {
  return "Die Proxy-Einstellung " + setting + " (" + shown +
         ") wird nicht unterstützt: möglich sind http, https, socks5 und socks5h";
}

std::string ProxyAuthMessage(const std::string& proxy, bool refused) {
  return refused ? "Der Proxy " + proxy + " hat die Anmeldung abgelehnt"
                 : "Der Proxy " + proxy + " verlangt eine Anmeldung";
}

std::string ProxyUnreachableMessage(const std::string& proxy, const std::string& detail) {
  return WithDetail("Der Proxy " + proxy + " ist nicht erreichbar", detail);
}

std::string ProxyNotFoundMessage(const std::string& proxy, const std::string& detail) {
  return WithDetail("Der Proxy " + proxy + " wurde nicht gefunden", detail);
}

// The status has its own parentheses, so a detail follows in a second pair: "(Antwort 403) (...)".
std::string ProxyTunnelMessage(const std::string& proxy, long status, const std::string& detail) {
  return WithDetail("Der Proxy " + proxy + " hat die Verbindung zum Server abgelehnt (Antwort " +
                        std::to_string(status) + ")",
                    detail);
}

std::string HashMismatchMessage(const std::string& expected, const std::string& received) {
  return "Prüfsumme stimmt nicht überein (SHA-256 erwartet " + expected + ", erhalten " + received + ")";
}

}  // namespace vel
