#pragma once

#include <string>

#include "platform/single_instance.h"

namespace tikla {

// The single-instance rule on POSIX: an exclusive flock() on "<folder>/<name>.lock", held through
// a descriptor that stays open (and is not inherited by programs we start) while this object
// lives. The lock belongs to the open file description, so a second object in the same process
// is refused like a second process.
class PosixSingleInstance final : public SingleInstance {
 public:
  PosixSingleInstance() = default;
  ~PosixSingleInstance() override;
  PosixSingleInstance(const PosixSingleInstance&) = delete;
  PosixSingleInstance& operator=(const PosixSingleInstance&) = delete;

  // False only when another holder has the lock. A lock file that cannot be opened does not stop
  // the program: without it we cannot tell, and the settings in that folder fail visibly anyway.
  // Acquiring again while holding the lock returns true.
  bool acquire(const std::string& name, const std::string& folder) override;

 private:
  int fd_ = -1;
};

}  // namespace tikla
