// Eight runs at once into one base while another program of the base keeps
// taking the lock: every message whole, numbered once, with its own run's
// text, and a base korvald-check finds clean.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "e2e/base_reader.h"
#include "e2e/harness.h"

namespace korvald::e2e {
namespace {

// A BBS that holds the lock a few milliseconds at a time, over and over.
void BusyHolder(const std::filesystem::path& info, const std::atomic<bool>& stop, std::atomic<int>* holds) {
  const int fd = open(info.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) return;
  while (!stop) {
    struct flock fl = {};
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    fl.l_start = 407;
    fl.l_len = 1;
    if (fcntl(fd, F_OFD_SETLK, &fl) == 0) {
      ++*holds;
      std::this_thread::sleep_for(std::chrono::milliseconds(3));
      fl.l_type = F_UNLCK;
      fcntl(fd, F_OFD_SETLK, &fl);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  close(fd);
}

TEST(Stress, EightWritersAndABusyBbsLeaveACleanBase) {
  constexpr int kWriters = 8;
  constexpr int kUsers = 500;
  Installation ra;
  std::vector<TestUser> users;
  for (int i = 0; i < kUsers; ++i) users.push_back({"User " + std::to_string(i), "H" + std::to_string(i), 10, 1});
  ra.MakeStandard(users);
  ra.WriteFile(ra.BaseDir() / "MSGINFO.BBS", std::string(406, '\0'));

  std::atomic<bool> stop{false};
  std::atomic<int> holds{0};
  std::thread bbs(BusyHolder, ra.BaseDir() / "MSGINFO.BBS", std::cref(stop), &holds);

  std::vector<RunResult> results(kWriters);
  std::vector<std::thread> writers;
  for (int w = 0; w < kWriters; ++w) {
    // Each run in a directory of its own, as two runs in one are refused.
    const std::filesystem::path work = ra.Root() / ("work" + std::to_string(w));
    std::filesystem::create_directories(work);
    ra.WriteFile(work / "notice.txt", "text of writer " + std::to_string(w) + "\r\n");
    writers.emplace_back([&, w, work] {
      RunOptions options = ra.KorvaldOptions({"S", "10", "1", "notice.txt", "W" + std::to_string(w)});
      options.cwd = work;
      options.timeout_seconds = 240;
      results[w] = e2e::Run(KORVALD_BINARY, options);
    });
  }
  for (std::thread& t : writers) t.join();
  stop = true;
  bbs.join();

  for (int w = 0; w < kWriters; ++w) ASSERT_EQ(results[w].exit_code, 0) << w << results[w].out << results[w].err;
  EXPECT_GT(holds.load(), 0);
  const StoredBase base = ReadBase(ra.BaseDir());
  ASSERT_EQ(base.headers.size(), static_cast<std::size_t>(kWriters * kUsers));
  std::set<std::uint16_t> numbers;
  for (const StoredHeader& h : base.headers) {
    numbers.insert(h.number);
    const std::string writer = h.subject.substr(1);
    EXPECT_TRUE(Contains(base.TextOf(h), "text of writer " + writer + "\r")) << h.number;
  }
  EXPECT_EQ(numbers.size(), base.headers.size());
  EXPECT_EQ(*numbers.begin(), 1);
  EXPECT_EQ(*numbers.rbegin(), kWriters * kUsers);
  EXPECT_EQ(base.total, kWriters * kUsers);

  RunOptions check;
  check.args = {ra.BaseDir().string()};
  const RunResult checked = e2e::Run(KORVALD_CHECK, check);
  EXPECT_EQ(checked.exit_code, 0) << checked.out;
}

}  // namespace
}  // namespace korvald::e2e
