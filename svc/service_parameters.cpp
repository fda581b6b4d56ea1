/*
 * Turns a command line into the registry value the service needs. It takes the first argument,
 * lowercases it into an installation directory (or the default) and appends the program's name. It
 * then hands the path to a ParametersKey and reports the outcome through the caller's print
 * function.
 */
#include "svc/service_parameters.h"

namespace tiklasvc {

std::string OperatingSystemName(unsigned long platformId, unsigned long major,
                                unsigned long minor) {
  // This check comes before the switch, so version 4.10 wins over any platform identifier.
  if (major == 4 && minor == 10) return "WIN98";
  switch (platformId) {
    case 0:
      return "WIN32S";
    case 1:
      return "WIN95";
    case 2:
      return "WIN NT";
    default:
      return "";
  }
}

namespace {

bool IsBlank(char c) {
  return c == ' ' || c == '\t';
}

// Reads the word at `pos` (blanks before it skipped), leaving `pos` after it.
std::string NextWord(std::string_view line, std::size_t& pos) {
  while (pos < line.size() && IsBlank(line[pos])) ++pos;
  std::string word;
  bool quoted = false;
  for (; pos < line.size() && (quoted || !IsBlank(line[pos])); ++pos) {
    if (line[pos] == '"') {
      // A quote only toggles grouping and is never copied: "\"c:\\my dir\" x" gives c:\my dir, and
      // an unclosed quote runs to the line's end.
      quoted = !quoted;
    } else {
      word += line[pos];
    }
  }
  return word;
}

}  // namespace

std::string FirstArgument(std::string_view commandLine) {
  std::size_t pos = 0;
  NextWord(commandLine, pos);  // the program
  return NextWord(commandLine, pos);
}

std::string InstallationDirectory(std::string_view argument) {
  // The argument is cut before lowercasing, and only ASCII A-Z change, so other ANSI bytes pass
  // through unchanged.
  std::string directory(argument.substr(0, kMaxText));
  for (char& c : directory) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return directory.empty() ? kDefaultDirectory : directory;
}

std::string ProgramPath(const std::string& directory) {
  // The cut applies to the joined text, so a directory near 255 characters loses part of the file
  // name.
  return (directory + "\\tikla.exe").substr(0, kMaxText);
}

int RunTiklasvc(const std::string& operatingSystem, std::string_view commandLine,
                ParametersKey& key, const std::function<void(std::string_view)>& print) {
  print("Operating system: " + operatingSystem + "\r\n");
  print("\r\n");
  const std::string path = ProgramPath(InstallationDirectory(FirstArgument(commandLine)));
  const bool written = key.writeApplication(path);
  print(("Directory: " + path).substr(0, kMaxText) + "\r\n");
  print(written ? "Write OK\r\n" : "Write to registry failed\r\n");
  return written ? 0 : 1;
}

}  // namespace tiklasvc
