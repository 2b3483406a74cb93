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
// Followed by the engine's error text.
inline constexpr const char* kNotLoaded = "Die Updateinformationen konnten nicht geladen werden.\rFehler: ";
inline constexpr const char* kLogCopied = "Das Logfile wurde in die Zwischenablage kopiert.";

}  // namespace vel::texts
