#pragma once

#include <filesystem>
#include <memory>
#include <random>
#include <string>

#include "platform/single_instance.h"

namespace tikla::test {

// This platform's real single-instance rule (one per test file that CMake chose).
std::unique_ptr<SingleInstance> makeSingleInstance();

// A fresh folder for lock files and a name no other run uses, removed at the end.
class InstanceTest {
 protected:
  InstanceTest() {
    std::random_device random;
    const std::string unique = std::to_string(random()) + "-" + std::to_string(random());
    folder_ = std::filesystem::temp_directory_path() / ("tikla-instance-" + unique);
    std::filesystem::create_directories(folder_);
    name_ = "TiklaTest" + unique;
  }
  ~InstanceTest() {
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
  }
  InstanceTest(const InstanceTest&) = delete;
  InstanceTest& operator=(const InstanceTest&) = delete;

  std::string folder() const { return folder_.string(); }
  const std::string& name() const { return name_; }

 private:
  std::filesystem::path folder_;
  std::string name_;
};

}  // namespace tikla::test
