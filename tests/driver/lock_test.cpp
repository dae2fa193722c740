#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <string>

#include "driver/base_fixture.h"
#include "msgbase/hudson/hudson_base.h"
#include "msgbase/write_faults.h"
#include "driver/post_message.h"
#include "platform/clock.h"
#include "platform/file.h"
#include "platform/process.h"

namespace korvald::driver::testing {
using namespace korvald::msgbase;  // NOLINT: the records under test
namespace {

// Another program of the base, holding the lock through its own open file
// description.
class Holder {
 public:
  explicit Holder(const std::filesystem::path& info) {
    fd_ = ::open(info.c_str(), O_RDWR);
  }
  ~Holder() { Release(); }
  bool Lock() {
    struct flock fl = {};
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    fl.l_start = 407;
    fl.l_len = 1;
    return fd_ >= 0 && ::fcntl(fd_, F_OFD_SETLK, &fl) == 0;
  }
  void Release() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_ = -1;
};

// Whether some other program could take the lock now.
bool LockIsFree(const std::filesystem::path& info) {
  Holder probe(info);
  return probe.Lock();
}

// The clock and the system calls as the tests drive them.
std::uint32_t g_ticks = 0;
std::uint32_t g_after_first_read = 0;  // 0: ticks advance only by pauses
int g_tick_reads = 0;
int g_pauses = 0;
int g_release_after = -1;  // pauses after which the holder lets go
Holder* g_holder = nullptr;
bool g_break_on_pause = false;
int g_lock_calls = 0;
int g_unlock_request_opens = 0;
platform::SysCalls g_real;

std::uint32_t Ticks() {
  if (g_tick_reads++ > 0 && g_after_first_read != 0) return g_after_first_read;
  return g_ticks;
}

void Pause(unsigned) {
  ++g_pauses;
  g_ticks += 10;
  if (g_holder != nullptr && g_pauses == g_release_after) g_holder->Release();
  if (g_break_on_pause) platform::RaiseBreakForTest(platform::BreakKind::kInterrupt);
}

platform::HostError CountingLock(platform::HostHandle h, const platform::LockRequest& request) {
  ++g_lock_calls;
  return g_real.lock(h, request);
}

platform::HostError CountingOpen(const char* path, const platform::OpenOptions& options, platform::HostHandle* h) {
  std::string name = path;
  for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (name.find("mbunlock.now") != std::string::npos) ++g_unlock_request_opens;
  return g_real.open(path, options, h);
}

class LockTest : public BaseTest {
 protected:
  void SetUp() override {
    BaseTest::SetUp();
    Write("MSGINFO.BBS", std::string(406, '\0'));
    g_ticks = 1000;
    g_after_first_read = 0;
    g_tick_reads = 0;
    g_pauses = 0;
    g_release_after = -1;
    g_holder = nullptr;
    g_break_on_pause = false;
    g_lock_calls = 0;
    g_unlock_request_opens = 0;
    g_real = platform::Sys();
    platform::Sys().lock = CountingLock;
    platform::Sys().open = CountingOpen;
    platform::Sys().ticks = Ticks;
    platform::Sys().pause = Pause;
  }
  void TearDown() override {
    g_holder = nullptr;
    platform::ClearBreak();
    BaseTest::TearDown();
  }
  std::filesystem::path Info() const { return PathOf("MSGINFO.BBS"); }
};

// The clock is read only once the lock is refused: a free lock costs no
// look at it, and no pause.
TEST_F(LockTest, AFreeLockIsTakenWithoutReadingTheClock) {
  EXPECT_EQ(Post("Bob"), 0);
  EXPECT_EQ(Read("MSGIDX.BBS").size(), 3u) << Screen();
  EXPECT_EQ(g_tick_reads, 0);
  EXPECT_EQ(g_pauses, 0);
}

TEST_F(LockTest, RefusedFor273TicksEndsWithoutWriting) {
  Write("MBUNLOCK.NOW", "left over");
  Holder holder(Info());
  ASSERT_TRUE(holder.Lock());
  const std::string before = Snapshot();

  EXPECT_EQ(Post("Bob"), 0);

  EXPECT_NE(Screen().find("Unable to lock message base!"), std::string::npos) << Screen();
  EXPECT_EQ(Snapshot(), before);
  // Attempts at ticks 1000, 1010, ... 1280: the first at or past 1273 ends it.
  EXPECT_EQ(g_pauses, 28);
  EXPECT_EQ(g_ticks, 1280u);
  // The holder was asked once, with an empty flag file.
  EXPECT_EQ(g_unlock_request_opens, 1);
  EXPECT_EQ(std::filesystem::file_size(PathOf("MBUNLOCK.NOW")), 0u);
  EXPECT_FALSE(PostingBase().IsOpen());
}

TEST_F(LockTest, CounterBelowItsStartEndsTheWaitAtOnce) {
  // The first reading is just before midnight, the next just after.
  g_ticks = 1572000;
  g_after_first_read = 3;
  Holder holder(Info());
  ASSERT_TRUE(holder.Lock());

  EXPECT_EQ(Post("Bob"), 0);
  EXPECT_NE(Screen().find("Unable to lock message base!"), std::string::npos);
  EXPECT_EQ(g_lock_calls, 1);
  EXPECT_EQ(g_pauses, 0);
  EXPECT_EQ(Read("MSGIDX.BBS"), "");
}

TEST_F(LockTest, WaitsForTheHolderThenPosts) {
  Holder holder(Info());
  ASSERT_TRUE(holder.Lock());
  g_holder = &holder;
  g_release_after = 5;

  EXPECT_EQ(Post("Bob"), 0);
  EXPECT_EQ(Read("MSGIDX.BBS"), std::string("\x01\x00\x01", 3));
  EXPECT_EQ(g_unlock_request_opens, 1);
  EXPECT_TRUE(std::filesystem::exists(PathOf("MBUNLOCK.NOW")));
  EXPECT_TRUE(LockIsFree(Info()));  // released after the message
}

TEST_F(LockTest, CtrlCDuringTheWaitEndsBeforeAnythingIsWritten) {
  Holder holder(Info());
  ASSERT_TRUE(holder.Lock());
  g_break_on_pause = true;
  const std::string before = Snapshot();

  EXPECT_EQ(Post("Bob"), 255);
  EXPECT_EQ(Snapshot(), before);
  EXPECT_LE(g_pauses, 2);
  EXPECT_FALSE(PostingBase().IsOpen());
}

TEST_F(LockTest, LocksUnavailableMeansWritingWithoutTheLockAndSayingSoOnce) {
  platform::Sys().lock = [](platform::HostHandle, const platform::LockRequest&) {
    ++g_lock_calls;
    return platform::HostError(platform::HostErrorKind::kNoLocks);
  };
  const std::string dir = Dir(), work = WorkFile();
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(Run([=] {
              for (const char* who : {"Bob", "Carl"}) {
                PostMessage(1, Str255(dir), Str255(work), Str255("Sysop"), Str255(who), Str255("Hi"),
                            Str255("KORVALD v3.3"));
              }
            }),
            0);
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(Read("MSGIDX.BBS"), std::string("\x01\x00\x01\x02\x00\x01", 6));
  EXPECT_EQ(g_lock_calls, 2);  // one attempt a message, and no unlock of a lock never held
  EXPECT_EQ(g_pauses, 0);
  EXPECT_FALSE(std::filesystem::exists(PathOf("MBUNLOCK.NOW")));
  const std::string note = "takes no locks: the base is shared unsafely; run korvald only while nothing else uses it";
  ASSERT_NE(err.find(note), std::string::npos) << err;
  EXPECT_EQ(err.find(note), err.rfind(note)) << err;  // once per run
}

// A run without the lock cannot tell a run that died from one still
// writing, so a record left beside the base stops it with nothing touched.
TEST_F(LockTest, LocksUnavailableAndARecordLeftRefusesWithNothingTouched) {
  ASSERT_EQ(Post("Ann"), 0);
  std::string record = Read("MSGRBK.BBS");
  record.replace(0, 4, "KVRB");  // as it was before its clearing
  Write("MSGRBK.BBS", record);
  const std::string before = Snapshot();
  platform::Sys().lock = [](platform::HostHandle, const platform::LockRequest&) {
    return platform::HostError(platform::HostErrorKind::kNoLocks);
  };
  EXPECT_EQ(Post("Bob"), 0);
  EXPECT_NE(Screen().find("Message base left by an interrupted run, and it cannot be locked."),
            std::string::npos)
      << Screen();
  EXPECT_EQ(Snapshot(), before);
  EXPECT_EQ(Read("MSGRBK.BBS"), record);
}

// A directory where MBUNLOCK.NOW cannot be made (read-only, say) still
// gets the whole wait, and the sysop is told why the holder was not asked.
TEST_F(LockTest, AnUnlockRequestThatCannotBeMadeStillWaits) {
  platform::Sys().open = [](const char* path, const platform::OpenOptions& options, platform::HostHandle* h) {
    std::string name = path;
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (name.find("mbunlock.now") != std::string::npos) {
      ++g_unlock_request_opens;
      return platform::HostError(platform::HostErrorKind::kReadOnly);
    }
    return g_real.open(path, options, h);
  };
  Holder holder(Info());
  ASSERT_TRUE(holder.Lock());
  const std::string before = Snapshot();

  ::testing::internal::CaptureStderr();
  EXPECT_EQ(Post("Bob"), 0);
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(Screen().find("Unable to lock message base!"), std::string::npos) << Screen();
  EXPECT_EQ(g_pauses, 28);
  EXPECT_EQ(g_unlock_request_opens, 1);
  EXPECT_EQ(Snapshot(), before);
  EXPECT_NE(err.find("could not ask the holder of the lock to let go ("), std::string::npos) << err;
  EXPECT_NE(err.find("MBUNLOCK.NOW"), std::string::npos) << err;
}

// The request is made in a directory others may write to: a link planted
// in its place would have the request empty the file it names.
TEST_F(LockTest, AnUnlockRequestThatIsALinkLeavesWhatItNamesAlone) {
  const std::filesystem::path target = std::filesystem::path(Dir()) / "elsewhere.dat";
  Write("elsewhere.dat", "precious");
  std::filesystem::create_symlink(target, PathOf("MBUNLOCK.NOW"));
  Holder holder(Info());
  ASSERT_TRUE(holder.Lock());

  ::testing::internal::CaptureStderr();
  EXPECT_EQ(Post("Bob"), 0);
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(Screen().find("Unable to lock message base!"), std::string::npos) << Screen();
  EXPECT_EQ(Read("elsewhere.dat"), "precious");
  EXPECT_TRUE(std::filesystem::is_symlink(PathOf("MBUNLOCK.NOW")));
  EXPECT_NE(err.find("symbolic link"), std::string::npos) << err;
}

TEST_F(LockTest, DiskFullIsARuntimeErrorAndTheExitHookReleasesTheBase) {
  // The info record exists, so the first write is the message's text.
  msgbase::testing::InstallWriteFaults({.FailAt = 1, .FailOnward = true});
  EXPECT_EQ(Post("Bob"), 101);
  EXPECT_NE(Screen().find("Runtime error 101"), std::string::npos) << Screen();
  EXPECT_FALSE(PostingBase().IsOpen());
  EXPECT_FALSE(PostingBase().IsLocked());
  EXPECT_TRUE(LockIsFree(Info()));
}

TEST_F(LockTest, FailureAfterTheTextStillReleasesTheLock) {
  // The text goes out, the index write fails: a later run must not find
  // the base locked.
  msgbase::testing::InstallWriteFaults({.FailAt = 2, .FailWith = platform::HostErrorKind::kIo});
  const int code = Post("Bob");
  EXPECT_NE(code, 0);
  EXPECT_FALSE(PostingBase().IsOpen());
  EXPECT_TRUE(LockIsFree(Info()));
}

TEST_F(LockTest, UnlockRequestLandsInALongDirectory) {
  // A host directory far longer than DOS ever allowed.
  const std::filesystem::path deep = dir_ / std::string(60, 'd') / std::string(60, 'e');
  std::filesystem::create_directories(deep);
  std::filesystem::rename(PathOf("MSGTXT.BBS"), deep / "MSGTXT.BBS");
  std::filesystem::rename(Info(), deep / "MSGINFO.BBS");
  Holder holder(deep / "MSGINFO.BBS");
  ASSERT_TRUE(holder.Lock());
  const std::string dir = deep.string(), work = WorkFile();
  ASSERT_GT(dir.size(), 120u);

  EXPECT_EQ(Run([=] {
              PostMessage(1, Str255(dir), Str255(work), Str255("Sysop"), Str255("Bob"),
                          Str255("Hi"), Str255("KORVALD v3.3"));
            }),
            0);
  EXPECT_NE(Screen().find("Unable to lock message base!"), std::string::npos) << Screen();
  EXPECT_TRUE(std::filesystem::exists(deep / "MBUNLOCK.NOW"));
}

}  // namespace
}  // namespace korvald::driver::testing
