#pragma once

#include <string>

#include "svc/service_parameters.h"

namespace tiklasvc {

// The real key, through the registry's ANSI functions.
class RegistryParametersKey final : public ParametersKey {
 public:
  bool writeApplication(const std::string& programPath) override;
};

}  // namespace tiklasvc
