// The message file reaches the work file in one pass, in its final form:
// a UTF-8 text is written once, already in code page 437, not copied and
// then converted over itself (a pipe, which cannot be read again, is
// converted in place at the end: Trust.APipeOrAFifoServesAsTheMessageFile).
#include "driver/message_file.h"

#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <memory>
#include <string>

#include "console/console.h"
#include "console/exit.h"
#include "driver/request.h"
#include "driver/run.h"
#include "msgbase/hudson/hudson_base.h"
#include "platform/process.h"
#include "platform/syscalls.h"
#include "msgbase/write_faults.h"
#include "support/files.h"
#include "support/scratch_dir.h"
#include "terminal/screen.h"

namespace korvald::driver {
namespace {

namespace fs = std::filesystem;

// Every byte written anywhere, and every byte read back from an offset
// (the conversion in place reads the work file at offsets; the copy reads
// the message file front to back).
std::uint64_t g_written = 0;
std::uint64_t g_read_at = 0;

class MessageFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = korvald::testing::MakeScratchDir("korvald-message-file");
    old_dir_ = platform::CurrentDirectory();
    ASSERT_TRUE(platform::ChangeDirectory(dir_.string()).ok());
    console::ResetExitHandlersForTest();
    platform::ResetSysCalls();
    screen_.SetOutput(terminal::Output::kNone, false);
    screen_.Clear(0x07);
    g_written = 0;
    g_read_at = 0;
  }
  void TearDown() override {
    platform::ResetSysCalls();
    console::ResetExitHandlersForTest();
    EXPECT_TRUE(platform::ChangeDirectory(old_dir_).ok());
    fs::remove_all(dir_);
  }

  // Copies the file named into the work file, counting what is written
  // and read at offsets, and returns the work file as it stands then.
  std::string Copy(const std::string& name) {
    platform::Sys().pwrite = [](platform::HostHandle h, const void* b, std::size_t n, std::uint64_t o,
                                std::size_t* done) {
      const platform::HostError e = platform::RealSysCalls().pwrite(h, b, n, o, done);
      g_written += *done;
      return e;
    };
    platform::Sys().pread = [](platform::HostHandle h, void* b, std::size_t n, std::uint64_t o, std::size_t* done) {
      const platform::HostError e = platform::RealSysCalls().pread(h, b, n, o, done);
      g_read_at += *done;
      return e;
    };
    driver::Run run(console_, ParseCommandLine({"S", "10", "1", name, "Hi"}).Request, Str255("KORVALD v3.3"),
                    std::make_unique<msgbase::HudsonBase>());
    std::string work;
    const int code = console::RunProgram(console_, [&] {
      CopyMessageFile(run);
      platform::ResetSysCalls();
      work = korvald::testing::ReadFileBytes(dir_ / WorkFileName);
    });
    EXPECT_EQ(code, 0);
    return work;
  }

  terminal::Screen screen_;
  console::Console console_{screen_};
  fs::path dir_;
  std::string old_dir_;
};

TEST_F(MessageFileTest, AUtf8TextIsWrittenOnceInCodePage437) {
  std::string text, cp437;
  for (int i = 0; i < 20000; ++i) {
    text += "Gr\xC3\xBC\xC3\x9F" "e\r\n";
    cp437 += "Gr\x81\xE1" "e\r\n";
  }
  korvald::testing::WriteFileBytes(dir_ / "notice.txt", text);
  EXPECT_EQ(Copy("notice.txt"), cp437);
  EXPECT_EQ(g_written, cp437.size()) << "each byte of the work file written once";
  EXPECT_EQ(g_read_at, 0u) << "nothing read back";
}

// A text that is UTF-8 for a while and then not is no UTF-8: its own bytes,
// read once more from the file, since what was written was converted.
TEST_F(MessageFileTest, ATextFoundNoUtf8LateIsReadAgainAndKeepsItsBytes) {
  std::string text = "Gr\xC3\xBC\r\n";
  for (int i = 0; i < 20000; ++i) text += "line\r\n";
  text += "\x81\r\n";
  korvald::testing::WriteFileBytes(dir_ / "notice.txt", text);
  EXPECT_EQ(Copy("notice.txt"), text);
  EXPECT_LE(g_written, 2 * text.size());
}

// A work file that cannot be written (a full disk at its first, second or
// any later write) ends the run with the disk's runtime error, on the way
// that converts as it writes and on the way that reads the text again.
TEST_F(MessageFileTest, AFailedWriteOfTheWorkFileEndsTheRun) {
  std::string utf8 = "Gr\xC3\xBC\r\n", late = "Gr\xC3\xBC\r\n";
  for (int i = 0; i < 20000; ++i) {
    utf8 += "Gr\xC3\xBC\xC3\x9F" "e\r\n";
    late += "line\r\n";
  }
  late += "\x81\r\n";
  for (const auto& [what, text] : {std::pair{"UTF-8", utf8}, std::pair{"found no UTF-8 late", late}}) {
    for (const int fail_at : {1, 2, 3}) {
      SCOPED_TRACE(std::string(what) + ", write " + std::to_string(fail_at));
      korvald::testing::WriteFileBytes(dir_ / "notice.txt", text);
      console::ResetExitHandlersForTest();
      driver::Run run(console_, ParseCommandLine({"S", "10", "1", "notice.txt", "Hi"}).Request,
                      Str255("KORVALD v3.3"), std::make_unique<msgbase::HudsonBase>());
      msgbase::testing::InstallWriteFaults({.FailAt = fail_at, .FailOnward = true});
      bool copied = false;
      const int code = console::RunProgram(console_, [&] {
        CopyMessageFile(run);
        copied = true;
      });
      platform::ResetSysCalls();
      EXPECT_FALSE(copied);
      EXPECT_EQ(code, 101);  // disk write error
    }
  }
}

}  // namespace
}  // namespace korvald::driver
