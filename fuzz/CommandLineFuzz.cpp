// The command line on any arguments (the input cut at every NUL; the first piece is the
// program's own file).
#include "app/CommandLine.h"
#include "app/HelperMode.h"
#include "fuzz/FuzzTarget.h"
#include "platform/Platform.h"

using namespace vel;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::vector<std::string> argv = fuzz::SplitInput(fuzz::Text(data, size), '\0');
  const CommandLine commandLine(argv);
  const int count = commandLine.ParamCount();
  if (count < 0 || static_cast<std::size_t>(count) >= argv.size()) fuzz::Broken("argument count");
  for (int i = 1; i <= count; ++i)
    if (commandLine.ParamStr(i).empty()) fuzz::Broken("an empty argument is counted");
  if (!commandLine.ParamStr(count + 1).empty()) fuzz::Broken("an uncounted argument reads");
  if (commandLine.Arguments().size() != static_cast<std::size_t>(count)) fuzz::Broken("argument list");
  SelectsUninstallHelper(commandLine);
  ApplicationTitle(commandLine.ParamStr(0));
  return 0;
}
