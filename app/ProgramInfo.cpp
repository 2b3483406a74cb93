/*
 * Decides from the first argument whether the program only prints a text, and builds the two
 * texts. main asks SelectsInfo before it sets up the window interface and prints the matching text
 * as returned, so each text ends with its own newline.
 */
#include "app/ProgramInfo.h"

#include "engine/UpdateRequest.h"

#ifndef VEL_PROGRAM_VERSION
#error "VEL_PROGRAM_VERSION must give the program's four-part version"
#endif

namespace vel {

// Without arguments ParamStr(1) is "", which gives None; arguments after the first are not looked
// at, so "--help x" still gives Help.
InfoRequest SelectsInfo(const CommandLine& commandLine) {
  const std::string& first = commandLine.ParamStr(1);
  if (first == "--help") return InfoRequest::Help;
  if (first == "--version") return InfoRequest::Version;
  return InfoRequest::None;
}

std::string UsageText(const std::string& updateServerHost) {
  return "Aufruf: update -enableUpdate <Programmdatei>\n"
         "       update -uninstallHelper <Wartedatei> <Startdatei>\n"
         "       update --help | --version\n"
         "\n"
         "Der Update-Assistent von Vellumark. Vellumark startet ihn mit -enableUpdate und\n"
         "dem Pfad seiner Programmdatei; der Assistent fragt den Update-Server nach einer\n"
         "neueren Version und installiert sie in den Ordner dieser Datei.\n"
         "\n"
         "  -enableUpdate <Programmdatei>     den Assistenten für diese Installation öffnen\n"
         "  -uninstallHelper <Wartedatei> <Startdatei>\n"
         "                                    ohne Fenster warten, bis die Wartedatei gelöscht\n"
         "                                    werden kann, dann die Startdatei öffnen\n"
         "  --help                            diese Hilfe ausgeben\n"
         "  --version                         die Version ausgeben\n"
         "\n"
         "Update-Server: " +
         ServerBaseUrl(updateServerHost) + "/\n";
}

// The macro must expand to a string literal, as the compiler joins it to its neighbours.
std::string VersionText() { return "update (Vellumark Auto Update) " VEL_PROGRAM_VERSION "\n"; }

}  // namespace vel
