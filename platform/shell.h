#pragma once

#include <string>

namespace tikla {

// The desktop shell's "open" verb: a web address opens in the browser, a document in the program
// registered for it. Whether that worked is not reported: the program goes on either way.
class Shell {
 public:
  virtual ~Shell() = default;
  virtual void open(const std::string& target) = 0;
};

}  // namespace tikla
