// What the recovery tests share: an append stopped before its first write,
// the places of a message's writes, and a base whose run died part-way.
#pragma once


#include <filesystem>
#include <string>
#include <vector>

#include "msgbase/hudson/msg_hdr_record.h"
#include "msgbase/hudson/rollback_record.h"
#include "msgbase/hudson/hudson_journal.h"
#include "msgbase/hudson/store_fixture.h"
#include "msgbase/write_faults.h"
#include "support/files.h"
#include "platform/syscalls.h"

namespace korvald::msgbase::testing {

// Stops an append once the base has been looked over (and any left record
// dealt with), before a byte of the message is written.
class StopBeforeWriting final : public AppendObserver {
 public:
  BaseStatus BeforeWrite(const MessageFacts&, const TextFacts&, std::span<const platform::FileIdentity>) override {
    return BaseStatus::Fail(BaseFailure::kDamaged, "stopped by the test");
  }
};

// The writes of one message: the record, the text, the index, the header,
// the recipient index, the counters, the record's clearing.
inline constexpr int kTextWrite = 2;
inline constexpr int kIndexWrite = 3;
inline constexpr int kHeaderWrite = 4;
inline constexpr int kToIndexWrite = 5;

class RecoveryTest : public StoreTest {
 protected:
  void SetUp() override {
    StoreTest::SetUp();
    InstallWriteFaults();
  }

  // A message that dies at write k, its putting back failing too: what a
  // kill at that instant leaves, the rollback record included.
  void LeaveHalfMessage(int k, const std::string& body = std::string(600, 'x')) {
    Faults().Writes = 0;
    Faults().FailAt = k;
    Faults().TruncateFails = true;
    ASSERT_EQ(Append("Dead", 1, body).Failure, BaseFailure::kIo);
    Faults().FailAt = 0;
    Faults().TruncateFails = false;
    ASSERT_TRUE(RollbackLeft());
    NewProgram();
  }

  // A new run meets the left record and stops before its own message.
  BaseStatus RecoverOnly() {
    StopBeforeWriting stop;
    BaseStatus status = Base().Open(Str255(Dir()));
    if (status.ok()) status = Base().Lock();
    MsgHdrRecord header;
    header.Board = 1;
    if (status.ok()) status = Base().AppendRecord(header, CreateTextBlockList("x"), &stop);
    (void)Base().Close();
    return status;
  }

  void Resize(const std::string& name, std::uint64_t size) { std::filesystem::resize_file(PathOf(name), size); }
  std::uint64_t SizeOf(const std::string& name) const { return std::filesystem::file_size(PathOf(name)); }
};

}  // namespace korvald::msgbase::testing
