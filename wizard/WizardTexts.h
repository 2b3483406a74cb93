#pragma once
// The texts of the wizard's message boxes ("\r" starts a new line).

namespace vel::texts {

inline constexpr const char* kManualStart =
    "Das Update kann nicht manuell ausgeführt werden.\r"
    "Bitte starten Sie das Update über den Vellumark.";
inline constexpr const char* kProgramFileMissing =
    "Die übergebene Programmdatei konnte nicht gefunden werden.";
inline constexpr const char* kRightsWarning =
    "WARNUNG: Das Updateprogramm wurde ohne Administratorrechte gestartet.\r"
    "Bitte beachten Sie, dass für eine Aktualisierung der Dateien im Programmordner sehr "
    "wahrscheinlich Administratorrechte notwendig sind.\r"
    "Möchten Sie dennoch fortfahren?";
// A folder the update must change cannot be changed by this process: the folder stands
// between the first two parts, the system's reason ("Keine Berechtigung") after the
// second, then a full stop and one of the two endings: the offer to start again with
// administrator rights (Yes/No), or whom to ask where the system offers no such start.
inline constexpr const char* kNotWritableBefore = "Das Updateprogramm kann im Ordner \"";
inline constexpr const char* kNotWritableMiddle = "\" keine Dateien ändern.\rGrund: ";
inline constexpr const char* kRestartElevatedQuestion =
    "\rMit Administratorrechten neu starten?";
inline constexpr const char* kAskYourAdministrator =
    "\rBitte wenden Sie sich an Ihren Administrator: Er kann das Update ausführen oder Ihnen "
    "die Rechte für diesen Ordner geben.";
// Followed by the system's reason.
inline constexpr const char* kRestartFailed =
    "Das Updateprogramm konnte nicht mit Administratorrechten gestartet werden.\rFehler: ";
// Followed by the engine's error text.
inline constexpr const char* kNotLoaded = "Die Updateinformationen konnten nicht geladen werden.\rFehler: ";
inline constexpr const char* kLogCopied = "Das Logfile wurde in die Zwischenablage kopiert.";
// The close box while the search for updates, or the downloads, can still be stopped.
inline constexpr const char* kStopSearchQuestion = "Soll die Suche nach Updates abgebrochen werden?";
inline constexpr const char* kStopUpdateQuestion = "Soll das Update abgebrochen werden?";
// The log's line when the user has stopped the search for updates.
inline constexpr const char* kSearchStopped = "Suche nach Updates abgebrochen.";
// The web page link: the address stands between the two parts.
inline constexpr const char* kNotAWebAddressBefore = "Die Adresse \"";
inline constexpr const char* kNotAWebAddressAfter =
    "\" wird nicht geöffnet: Geöffnet werden nur Internetadressen, die mit http:// oder "
    "https:// beginnen.\r"
    "Bitte wenden Sie sich an den Hersteller des Vellumarks.";
// The system had no program to open the address with; the desktop's opener is named
// where users know it by name (Linux), not on Windows, where the shell hands it on.
inline constexpr const char* kNoUrlOpenerBefore = "Die Adresse \"";
#ifdef _WIN32
inline constexpr const char* kNoUrlOpenerAfter =
    "\" konnte nicht geöffnet werden, weil kein Programm zum Öffnen von Internetadressen "
    "eingerichtet ist.\r"
    "Bitte öffnen Sie die Adresse selbst in Ihrem Browser.";
#else
inline constexpr const char* kNoUrlOpenerAfter =
    "\" konnte nicht geöffnet werden, weil kein Programm zum Öffnen von Internetadressen "
    "gefunden wurde (xdg-open).\r"
    "Bitte öffnen Sie die Adresse selbst in Ihrem Browser.";
#endif

}  // namespace vel::texts
