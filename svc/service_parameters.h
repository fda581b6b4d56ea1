#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

// tiklasvc: records in the registry where tikla is installed, so that the service host of the
// service "tiklasvc" can start it. All texts are in the system's ANSI code page.
namespace tiklasvc {

inline constexpr std::size_t kMaxText = 255;
inline constexpr const char* kDefaultDirectory = "c:\\program\\brannholm\\tikla";
inline constexpr const char* kParametersKey =
    "SYSTEM\\CurrentControlSet\\Services\\tiklasvc\\Parameters";
inline constexpr const char* kApplicationValue = "Application";

// "WIN32S", "WIN95", "WIN NT" by platform identifier (0, 1, 2), "" for any other; version 4.10
// is "WIN98" on any platform.
std::string OperatingSystemName(unsigned long platformId, unsigned long major, unsigned long minor);

// The first argument of a command line whose first word is the program: words are separated by
// blanks (spaces, tabs), double quotes group blanks into a word and are dropped. Empty when there
// is none.
std::string FirstArgument(std::string_view commandLine);

// The argument with its letters A-Z in lower case, cut at 255 characters; the default directory
// when that leaves nothing.
std::string InstallationDirectory(std::string_view argument);

// The directory followed by "\tikla.exe" as it is (a trailing backslash stays), cut at 255
// characters.
std::string ProgramPath(const std::string& directory);

// The service's Parameters key under HKEY_LOCAL_MACHINE.
class ParametersKey {
 public:
  virtual ~ParametersKey() = default;
  // Opens the key with full access, creating it and any missing key above it, and writes the
  // string value Application; false when either step fails.
  virtual bool writeApplication(const std::string& programPath) = 0;
};

// The whole program: prints its four lines (each ended by CR LF) through `print` and writes the
// registry between the second and the third. Returns the exit code: 0 when the value was
// written, 1 when it was not, so that an installer can tell.
int RunTiklasvc(const std::string& operatingSystem, std::string_view commandLine,
                ParametersKey& key, const std::function<void(std::string_view)>& print);

}  // namespace tiklasvc
