// MSGRBK.BBS: what the base looked like before the message being added,
// written beside the base before the first byte of the message and cleared
// (its mark zeroed, the file kept for the next message) once MSGINFO.BBS
// holds the new counters. Only the holder of the base's lock writes it, so
// one record serves every program run.
//
// A program that dies in between leaves it behind; the next one to take the
// lock puts the base back as it was (or, when the new counters are already
// in MSGINFO.BBS, knows the message is whole) and clears it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "msgbase/hudson.h"
#include "msgbase/records/msg_info_record.h"

namespace korvald::msgbase {

inline constexpr std::size_t kRollbackRecordSize = 904;

using BaseSizes = std::array<std::uint64_t, kBaseFileCount>;
using MsgInfoBytes = std::array<std::uint8_t, kMsgInfoRecordSize>;

struct RollbackRecord {
  BaseSizes OldSizes{};  // before the message
  BaseSizes NewSizes{};  // with the message whole
  MsgInfoBytes OldInfo{};  // MSGINFO.BBS before (zeros when it was empty)
  MsgInfoBytes NewInfo{};  // MSGINFO.BBS with the message counted
};

// Layout: "KVRB", version 1 (16 bits), 2 bytes zero, the old and the new
// sizes (5 x 64 bits each), the old and the new MSGINFO.BBS record, then a
// CRC-32C of everything before it.
void EncodeRollbackRecord(const RollbackRecord& record, std::uint8_t* bytes);
// False when the bytes are not a whole record of this layout: a record
// whose writing was cut short, which means no file of the base was touched.
bool DecodeRollbackRecord(const std::uint8_t* bytes, std::size_t length, RollbackRecord* record);

// What a record left by an interrupted run means for the base as it is now
// (sizes of the five files; MSGINFO.BBS's bytes, zeros when it is shorter
// than its record):
//  - kWhole: the message is in the base whole; only the record is left.
//  - kTakeOut: the files end somewhere between before and after the
//    message and the counters are the old ones; cutting the files back to
//    the old sizes takes out the pieces of the message and nothing else.
//  - kChangedSince: another program has written to the base since, so
//    neither may be done without touching what it wrote.
enum class RollbackVerdict { kWhole, kTakeOut, kChangedSince };
RollbackVerdict JudgeRollback(const RollbackRecord& record, const BaseSizes& sizes, const MsgInfoBytes& info);

// The record's check: CRC-32C, by the processor where it can, and by table.
std::uint32_t Crc32c(const std::uint8_t* bytes, std::size_t length);
std::uint32_t Crc32cPortable(const std::uint8_t* bytes, std::size_t length);

}  // namespace korvald::msgbase
