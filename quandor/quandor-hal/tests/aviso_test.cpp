/*
 * Checks the warning writer from outside and from inside. A child process whose stderr is a pipe
 * with no reader reports on stdout whether it muted itself. Then this process points its own
 * stderr at a temporary file, lets two threads write, restores stderr and sorts the file's lines
 * by content.
 */
#include "quandor_hal/aviso.hpp"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

TEST(Aviso, ClosedPipeMutesAfterTheFirstLineAndStopsFormatting) {
  FILE* p = popen(CHILD_EXE, "r");
  ASSERT_NE(p, nullptr);
  char buf[128] = {};
  ASSERT_NE(std::fgets(buf, sizeof buf, p), nullptr);
  EXPECT_EQ(pclose(p), 0);
  EXPECT_STREQ(buf, "muted=1 formats=1\n");
}

TEST(Aviso, WholeLinesFromTwoThreadsAndTheAddedLineFeed) {
  char path[] = "/tmp/morvex-aviso-XXXXXX";
  int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  std::fflush(stderr);
  int saved = dup(STDERR_FILENO);
  dup2(fd, STDERR_FILENO);
  const std::string a(300, 'a'), b(300, 'b');
  // The messages carry no line feed, so 400 separate lines come back only if the writer ends each
  // one itself and never interleaves the threads.
  std::thread t1([&] { for (int i = 0; i < 200; ++i) quandor_hal::aviso::escribir("{}", a); });
  std::thread t2([&] { for (int i = 0; i < 200; ++i) quandor_hal::aviso::escribir("{}", b); });
  t1.join();
  t2.join();
  quandor_hal::aviso::escribir("fin\n");
  std::fflush(stderr);
  dup2(saved, STDERR_FILENO);
  close(saved);
  close(fd);
  std::ifstream in(path);
  std::string line;
  int na = 0, nb = 0, empty = 0;
  while (std::getline(in, line)) {
    if (line == a) ++na;
    else if (line == b) ++nb;
    else if (line.empty()) ++empty;
    else if (line != "fin") ADD_FAILURE() << "torn line of " << line.size();
  }
  unlink(path);
  EXPECT_EQ(na, 200);
  EXPECT_EQ(nb, 200);
  EXPECT_EQ(empty, 1);  // a message ending in a line feed gets a second one
  EXPECT_FALSE(quandor_hal::aviso::enmudecido());
}
