#pragma once
// A fresh folder under /tmp for the files a test writes, removed with everything in it
// when the test ends.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

namespace temp_folder {

class TempFolderTest : public ::testing::Test {
 protected:
  void SetUp() override {
#if defined(_WIN32)
    // The C runtime there has no mkdtemp: a random name in the user's temporary folder.
    std::random_device random;
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("kv_test." + std::to_string(random()));
    ASSERT_TRUE(std::filesystem::create_directory(folder));
    folder_ = folder.generic_string();
#else
    std::string pattern = "/tmp/kv_test.XXXXXX";
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    folder_ = pattern;
#endif
  }
  void TearDown() override {
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
  }

  /// Writes `content` byte for byte to `name` in the folder and returns its path.
  std::string Write(const std::string& name, const std::string& content) const {
    const std::string path = folder_ + "/" + name;
    std::ofstream(path, std::ios::binary) << content;
    return path;
  }
  const std::string& Folder() const { return folder_; }

 private:
  std::string folder_;
};

}  // namespace temp_folder
