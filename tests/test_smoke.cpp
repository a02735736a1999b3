/*
 * Gives stage1 300 ms from a fresh checkpoint, kills it and expects a known result line already on
 * disk.
 */
#include <gtest/gtest.h>

#include "TestSupport.h"

using namespace testing_support;

TEST(Smoke, Stage1RecordsBlockReturnsFromAFreshStart) {
  TempDir dir;
  copyExampleBaseWords(dir.path());
  writeFile(dir.file("save.txt"), "2\r\nb.\r\n0\r\n");
  RunningProgram stage1(STAGE1_BIN, {}, dir.path());
  usleep(300000);
  stage1.kill();
  EXPECT_NE(readFile(dir.file("first_res.txt")).find("1990/7249\r\n"), std::string::npos);
}
