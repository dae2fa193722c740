// What the tests of korvald-undo share: users, the tools run on an
// installation, another program writing under the lock, and the look at
// which messages a run took back.
#pragma once

#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "e2e/base_reader.h"
#include "e2e/harness.h"
#include "e2e/packer.h"
#include "msgbase/hudson/hudson_base.h"
#include "msgbase/message_base.h"
#include "msgbase/receipt.h"
#include "support/files.h"

namespace korvald::e2e {

inline constexpr std::uint8_t kDeletedBit = 0x01;
inline constexpr std::uint8_t kReceivedBit = 0x10;

inline std::vector<TestUser> Users(int count, std::uint16_t security, const std::string& prefix) {
  std::vector<TestUser> users;
  for (int i = 0; i < count; ++i) {
    users.push_back({prefix + " " + std::to_string(i), prefix + std::to_string(i), security, 1});
  }
  return users;
}

inline RunResult Tool(const char* binary, const Installation& ra, const std::vector<std::string>& args,
               const std::string& stdin_text = {}) {
  RunOptions options;
  options.args = args;
  options.env = {{"RA", ra.RaDir().string()}};
  options.cwd = ra.WorkDir();
  options.stdin_text = stdin_text;
  return e2e::Run(binary, options);
}

inline RunResult Undo(const Installation& ra, const std::vector<std::string>& args, const std::string& stdin_text = {}) {
  return Tool(KORVALD_UNDO, ra, args, stdin_text);
}

inline RunResult Check(const Installation& ra) {
  RunOptions options;
  options.args = {ra.BaseDir().string()};
  return e2e::Run(KORVALD_CHECK, options);
}

// The runs of --list, newest first: id and the whole line.
inline std::vector<std::pair<std::string, std::string>> Listed(const Installation& ra) {
  const RunResult r = Undo(ra, {"--list"});
  EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
  std::vector<std::pair<std::string, std::string>> runs;
  std::istringstream lines(r.out);
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("No run", 0) == 0) continue;
    runs.emplace_back(line.substr(0, line.find(' ')), line);
  }
  return runs;
}

inline std::string IdOf(const Installation& ra, const std::string& subject) {
  for (const auto& [id, line] : Listed(ra)) {
    if (Contains(line, "\"" + subject + "\"")) return id;
  }
  ADD_FAILURE() << "no run with the subject " << subject;
  return {};
}

// Another program writing under the lock, as the BBS does when a caller
// leaves a message.
inline void BbsPosts(const Installation& ra, int count) {
  auto base = std::make_unique<msgbase::HudsonBase>();
  for (int i = 0; i < count; ++i) {
    ASSERT_TRUE(base->Open(Str255(ra.BaseDir().string())).ok());
    ASSERT_TRUE(base->Lock().ok());
    msgbase::MsgHdrRecord header;
    header.MsgAttr = msgbase::kMsgAttrLocal;
    header.Board = 1;
    header.WhoTo = CountedStr<35>("All");
    header.WhoFrom = CountedStr<35>("A Caller");
    header.Subject = CountedStr<72>("Hello from the BBS");
    msgbase::TextBlockList text = msgbase::CreateTextBlockList("A caller's message " + std::to_string(i) + "\r");
    ASSERT_TRUE(base->AppendRecord(header, text).ok());
    base->Unlock();
    ASSERT_TRUE(base->Close().ok());
  }
}

// Changes a message in place, as a reader does when the recipient reads it.
inline void MarkReceived(const Installation& ra, std::size_t record) {
  std::fstream header(ra.BaseDir() / "MSGHDR.BBS", std::ios::in | std::ios::out | std::ios::binary);
  header.seekg(static_cast<std::streamoff>(record * 187 + 24));
  char attr = 0;
  header.read(&attr, 1);
  attr = static_cast<char>(attr | kReceivedBit);
  header.seekp(static_cast<std::streamoff>(record * 187 + 24));
  header.write(&attr, 1);
}

inline std::string BaseBytes(const Installation& ra) {
  std::string all;
  for (const char* name : {"MSGINFO.BBS", "MSGIDX.BBS", "MSGHDR.BBS", "MSGTOIDX.BBS", "MSGTXT.BBS", "KORVALD.RCP"}) {
    all += name + std::string(":") + ReadWhole(ra.BaseDir() / name) + "|";
  }
  return all;
}

// Every message deleted as Hudson tools delete one, or else exactly as it
// was before.
inline void ExpectDeletedExactly(const StoredBase& before, const StoredBase& after, const std::set<std::size_t>& records) {
  ASSERT_EQ(after.headers.size(), before.headers.size());
  std::size_t live = 0;
  for (std::size_t r = 0; r < after.headers.size(); ++r) {
    const StoredHeader& was = before.headers[r];
    const StoredHeader& now = after.headers[r];
    if (records.count(r) != 0) {
      EXPECT_EQ(now.attributes, was.attributes | kDeletedBit) << r;
      EXPECT_EQ(now.raw.substr(25), was.raw.substr(25)) << r;
      EXPECT_EQ(after.index[r].first, 0xFFFF) << r;
      EXPECT_EQ(Counted(after.to_index[r], 0), "* Deleted *") << r;
    } else {
      EXPECT_EQ(now.raw, was.raw) << r;
      EXPECT_EQ(after.index[r], before.index[r]) << r;
      EXPECT_EQ(after.to_index[r], before.to_index[r]) << r;
      if ((now.attributes & kDeletedBit) == 0) ++live;
    }
  }
  EXPECT_EQ(after.text_file, before.text_file);
  EXPECT_EQ(after.total, live);
}

inline std::set<std::size_t> RecordsWithSubject(const StoredBase& base, const std::string& subject) {
  std::set<std::size_t> records;
  for (std::size_t r = 0; r < base.headers.size(); ++r) {
    if (base.headers[r].subject == subject) records.insert(r);
  }
  return records;
}

// korvald-undo --yes ID on the installation, killed after the given time
// (none when negative); returns how long it ran. The harness looks at the
// clock only between the program's outputs, and an undo prints nothing
// while it deletes, so the kill is timed here.
inline std::chrono::microseconds UndoKilledAfter(const Installation& ra, const std::string& id,
                                          std::chrono::microseconds after) {
  const std::string ra_env = "RA=" + ra.RaDir().string();
  const std::string path_env = "PATH=/usr/bin:/bin";
  std::vector<char*> env = {const_cast<char*>(ra_env.c_str()), const_cast<char*>(path_env.c_str()), nullptr};
  std::vector<char*> argv = {const_cast<char*>(KORVALD_UNDO), const_cast<char*>("--yes"),
                             const_cast<char*>(id.c_str()), nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  const auto start = std::chrono::steady_clock::now();
  pid_t pid = -1;
  EXPECT_EQ(posix_spawn(&pid, KORVALD_UNDO, &actions, nullptr, argv.data(), env.data()), 0);
  posix_spawn_file_actions_destroy(&actions);
  if (after.count() >= 0) {
    std::this_thread::sleep_for(after);
    kill(pid, SIGKILL);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start);
}

}  // namespace korvald::e2e
