// A fresh device directory (hive and storage) for each test.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "platform/codepage.h"
#include "platform/device.h"
#include "platform/registry.h"
#include "tests/support/temp_dir.h"

class DeviceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::SetDeviceDirectoryForTesting(dir_.path());
    platform::RegistryReloadForTesting();
    std::string error;
    ASSERT_TRUE(platform::DeviceStartup(&error)) << error;
    // The tests' texts are written for the GBK device; a test of UTF-8 names it.
    platform::SetAnsiCodePageForTesting(platform::kGbkCodePage);
  }
  void TearDown() override { platform::SetAnsiCodePageForTesting(0); }

  std::string hive_path() const { return dir_ / "registry.reg"; }
  std::string storage(const std::string& name = "") const {
    return dir_.path() + "/storage" + (name.empty() ? "" : "/" + name);
  }
  // Replaces the hive file and makes the registry read it again.
  void WriteHive(const std::string& text) {
    WriteTestFile(hive_path(), text);
    platform::RegistryReloadForTesting();
  }

  TempDir dir_;
};
