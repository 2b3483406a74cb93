/*
 * Turns a system error number into a fixed German text through a single switch, without state and
 * without reading errno itself. Callers therefore save the number first and pass it in. A number
 * without a case still gets a usable text, so the result is never empty.
 */
#include "platform/ErrorText.h"

#include <cerrno>

namespace vel {

std::string GermanErrorText(int error) {
  switch (error) {
    case 0: return "Kein Fehler";
    case EACCES: return "Zugriff verweigert";
    case EPERM: return "Die Operation ist nicht erlaubt";
    case ENOENT: return "Datei oder Verzeichnis nicht gefunden";
    case EEXIST: return "Die Datei existiert bereits";
    case EBUSY: return "Das Gerät oder die Ressource ist belegt";
    case ETXTBSY: return "Die Programmdatei wird gerade ausgeführt";
    case ENOSPC: return "Auf dem Datenträger ist kein Speicherplatz mehr frei";
#ifdef EDQUOT
    // Guarded because not every system defines this number.
    case EDQUOT: return "Das Speicherkontingent ist erschöpft";
#endif
    case EROFS: return "Das Dateisystem ist nur lesbar";
    case EISDIR: return "Das Ziel ist ein Verzeichnis";
    case ENOTDIR: return "Ein Teil des Pfades ist kein Verzeichnis";
    case ENOTEMPTY: return "Das Verzeichnis ist nicht leer";
    case EXDEV: return "Quelle und Ziel liegen auf verschiedenen Dateisystemen";
    case EIO: return "Ein-/Ausgabefehler";
    case ENAMETOOLONG: return "Der Dateiname ist zu lang";
    // The installation never follows a link (Platform.h): that is what ELOOP means here.
    case ELOOP: return "Der Weg zur Datei führt über eine symbolische Verknüpfung";
    case EMFILE:
    // The limit of the process and that of the whole system share one text.
    case ENFILE: return "Zu viele offene Dateien";
    case ENOMEM: return "Nicht genügend Arbeitsspeicher";
    case EINVAL: return "Ungültiges Argument";
    case EFBIG: return "Die Datei ist zu groß";
    case EMLINK: return "Die Datei hat weitere Namen";
    // On Linux EWOULDBLOCK has the same value, so a separate case for it would not compile.
    case EAGAIN: return "Die Ressource ist vorübergehend nicht verfügbar";
    case EINTR: return "Der Aufruf wurde unterbrochen";
    // For example, 9999 gives "Systemfehler 9999".
    default: return "Systemfehler " + std::to_string(error);
  }
}

}  // namespace vel
