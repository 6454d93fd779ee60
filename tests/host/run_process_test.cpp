// The test servers started as processes end with the process that started them, even when it
// is killed outright (as a sanitizer's finding or a hung test's time limit ends it).
#include "tests/host/run_process.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>

namespace {

// Whether the process `pid` has ended: gone, or a zombie waiting for its new parent to reap it.
bool Ended(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return true;
  const auto name_end = line.rfind(')');
  return name_end != std::string::npos && line.size() > name_end + 2 && line[name_end + 2] == 'Z';
}

TEST(EmulatorProcessTest, EndsWhenTheProcessThatStartedItIsKilled) {
  hosttest::TempDir dir;
  int report[2];
  ASSERT_EQ(::pipe(report), 0);
  const pid_t starter = ::fork();
  if (starter == 0) {
    ::close(report[0]);
    hosttest::EmulatorProcess emulator(dir.path(), {});
    const pid_t pid = emulator.ok() ? emulator.pid() : -1;
    (void)!::write(report[1], &pid, sizeof pid);
    for (;;) ::pause();  // until killed
  }
  ::close(report[1]);
  pid_t emulator = -1;
  ASSERT_EQ(::read(report[0], &emulator, sizeof emulator), static_cast<ssize_t>(sizeof emulator));
  ::close(report[0]);
  ASSERT_GT(emulator, 0) << "veyra-emulator did not start";
  ASSERT_FALSE(Ended(emulator));

  ASSERT_EQ(::kill(starter, SIGKILL), 0);
  ASSERT_EQ(::waitpid(starter, nullptr, 0), starter);
  // A bound that only catches an emulator left running.
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!Ended(emulator) && std::chrono::steady_clock::now() < limit) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  const bool ended = Ended(emulator);
  if (!ended) ::kill(emulator, SIGKILL);
  EXPECT_TRUE(ended) << "veyra-emulator " << emulator << " outlived the process that started it";
}

}  // namespace
