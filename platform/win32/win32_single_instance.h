#pragma once

#include <string>

#include "platform/single_instance.h"
#include "platform/win32/win32_support.h"

namespace tikla {

// The single-instance rule on Windows: a named mutex. The first instance creates it, owned, and
// keeps its handle while this object lives (for the process's life); a later instance finds it.
class Win32SingleInstance final : public SingleInstance {
 public:
  // `folder` is not used: the mutex name is machine-wide already. Acquiring again while holding
  // the mutex returns true.
  bool acquire(const std::string& name, const std::string& folder) override;

 private:
  win32::UniqueHandle mutex_;
};

}  // namespace tikla
