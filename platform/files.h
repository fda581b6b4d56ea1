#pragma once

#include <string>

namespace tikla {

// Files and folders, with the platform's own paths (on Windows, UTF-8 text turned into wide
// paths). Failures that the program reports are thrown as std::runtime_error with the message
// the operator sees.
class FileSystem {
 public:
  virtual ~FileSystem() = default;

  // Creates or replaces the file with exactly these bytes. Throws
  // "Cannot create file \"<path>\". <reason>" when it cannot.
  virtual void writeFile(const std::string& path, const std::string& bytes) = 0;
};

}  // namespace tikla
