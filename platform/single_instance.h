#pragma once

#include <string>

namespace tikla {

// The rule that only one instance of the program runs: a named mutex on Windows, a lock file in
// `folder` elsewhere. The first instance holds it until the process ends.
class SingleInstance {
 public:
  virtual ~SingleInstance() = default;
  // False when another running instance holds it already.
  virtual bool acquire(const std::string& name, const std::string& folder) = 0;
};

}  // namespace tikla
