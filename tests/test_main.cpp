// Main of every test binary without windows.

#include <gtest/gtest.h>

#include "tests/test_support.h"

int main(int argc, char** argv) {
  test_support::PinLocale();
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
