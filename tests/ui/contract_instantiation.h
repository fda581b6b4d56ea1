/*
 * Gives each backend one macro that runs the whole control contract suite against its factory;
 * SetUp builds a fresh backend for each test and keeps it in b.
 */
#pragma once

#include <gtest/gtest.h>

#include "tests/ui/control_contract.h"

namespace tikla::ui::contract {
// The suite every backend instantiates.
class ControlContract : public ::testing::TestWithParam<BackendFactory> {
 protected:
  void SetUp() override { b = GetParam()(); }
  std::unique_ptr<Backend> b;
};
}  // namespace tikla::ui::contract

#define TIKLA_CONTRACT_BACKEND(name, factory)     \
  INSTANTIATE_TEST_SUITE_P(name, ControlContract, \
                           ::testing::Values(static_cast<BackendFactory>(factory)));
