#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tikla {

// Names of the temporary files that replace a file atomically: "<file>.<process id>.<n>.tmp"
// beside it, so that the leftovers of a killed process can be told and cleared.

inline std::string temporaryFileName(const std::string& path, unsigned long processId,
                                     unsigned count) {
  return path + "." + std::to_string(processId) + "." + std::to_string(count) + ".tmp";
}

// The process id in `entry` when it is the name of such a file for the file named `name`.
inline std::optional<unsigned long> temporaryFileOwner(std::string_view entry,
                                                       std::string_view name) {
  constexpr std::string_view kSuffix = ".tmp";
  if (entry.size() < name.size() + kSuffix.size() || !entry.starts_with(name) ||
      !entry.ends_with(kSuffix)) {
    return std::nullopt;
  }
  entry = entry.substr(name.size(), entry.size() - name.size() - kSuffix.size());
  // Now ".<process id>.<n>".
  const auto number = [](std::string_view s) {
    return !s.empty() && s.size() <= 9 &&
           s.find_first_not_of("0123456789") == std::string_view::npos;
  };
  const std::size_t dot = entry.find('.', 1);
  if (entry.empty() || entry.front() != '.' || dot == std::string_view::npos ||
      !number(entry.substr(1, dot - 1)) || !number(entry.substr(dot + 1))) {
    return std::nullopt;
  }
  return std::stoul(std::string(entry.substr(1, dot - 1)));
}

}  // namespace tikla
