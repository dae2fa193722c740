// What a journal left by an interrupted run means for the base as it is now
// (journal.h). One rule for the writer, which acts on it under the lock,
// and for korvald-check, which only tells it: a pure function of the
// journal and of what the files hold, read through a BaseView (open files,
// or an image in memory).
//
// The journal is trusted for nothing it does not prove: it must be in a
// shape of the changes this program makes to a base of its format (each
// format's JournalShape: the Hudson base's in hudson_journal.h), written on
// this host (another host's is that host's to settle) for the base's own
// files; the ends of the files past their old
// sizes must be beginnings of the bytes it was about to append, growth it
// holds no bytes of must be claimed by nothing else (the format says how),
// and a write made in place is put back only where it still holds what the
// run wrote.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "msgbase/journal.h"

namespace korvald::msgbase {

// The base's files in its own order, as its journals list them.
class BaseView {
 public:
  virtual ~BaseView() = default;
  virtual std::size_t FileCount() const = 0;
  virtual std::uint64_t Size(std::size_t file) const = 0;
  // False when the view does not know which files it shows (an image read
  // without their identities): the files are then taken to be the
  // journal's.
  virtual bool Identity(std::size_t file, FileId* id) const = 0;
  // Exactly length bytes at offset; false when they are not all there or
  // cannot be read.
  virtual bool Read(std::size_t file, std::uint64_t offset, std::size_t length, std::uint8_t* out) const = 0;
  // The host the files are seen from, whose identities they have.
  virtual platform::HostKind Host() const { return platform::ThisHost(); }
};

// A view of files held in memory, with or without their identities: the
// image korvald-check reads of a base, and the tests' and fuzzing's bases.
// beyond, where given, counts the bytes of each file past those held (a
// bounded reader stops at what a base can use): they count in its size and
// cannot be read.
class ImageView final : public BaseView {
 public:
  explicit ImageView(std::span<const std::vector<std::uint8_t>> files, std::span<const FileId> ids = {},
                     platform::HostKind host = platform::ThisHost(), std::span<const std::uint64_t> beyond = {})
      : files_(files), ids_(ids), beyond_(beyond), host_(host) {}
  std::size_t FileCount() const override { return files_.size(); }
  std::uint64_t Size(std::size_t file) const override {
    return files_[file].size() + (beyond_.empty() ? 0 : beyond_[file]);
  }
  bool Identity(std::size_t file, FileId* id) const override;
  bool Read(std::size_t file, std::uint64_t offset, std::size_t length, std::uint8_t* out) const override;
  platform::HostKind Host() const override { return host_; }

 private:
  std::span<const std::vector<std::uint8_t>> files_;
  std::span<const FileId> ids_;
  std::span<const std::uint64_t> beyond_;
  platform::HostKind host_;
};

//  - kWhole: the change is in the base whole; only the journal is left.
//  - kTakeOut: the base holds the journal's change in part, and taking it
//    out (cutting what it appended, putting back what it overwrote) touches
//    nothing else.
//  - kChangedSince: another program has written to the base since, so
//    neither may be done without touching what it wrote.
//  - kNotThisBase: the journal is of other files (copied from another base)
//    or describes no change this program makes (forged or garbled).
//  - kOtherHost: the journal was written by korvald on the other host (a
//    base shared by Windows and Linux), whose identities of the files this
//    host cannot tell: only that host may act on it.
enum class RollbackVerdict { kWhole, kTakeOut, kChangedSince, kNotThisBase, kOtherHost };

struct [[nodiscard]] Verdict {
  RollbackVerdict Value = RollbackVerdict::kWhole;
  // What decided a verdict other than kWhole and kTakeOut (for kOtherHost:
  // the host's name, "Windows").
  std::string Why;
};

enum class RecoveryTense { kDone, kToBeDone };

// What a format knows of the changes it journals, as a table of its own
// functions.
struct JournalShape {
  BaseKind Format = BaseKind::kHudson;
  // Why the journal describes no change this program makes to a base of
  // the format (the shapes its append and its deletion are written in);
  // nullptr when it does.
  const char* (*Refuses)(const Journal& journal) = nullptr;
  // What the base must hold for a journal of that shape to be its own
  // message's (a deletion's before-images are the message's); kWhole when
  // it does. Judged before the state of the change.
  Verdict (*Own)(const Journal& journal, const BaseView& base) = nullptr;
  // Before growth the journal holds no bytes of (a text) is cut: why those
  // bytes may be another's (*unreadable when the base could not be read to
  // tell); nullptr when they can be nobody else's.
  const char* (*GrowthClaimed)(const Journal& journal, const BaseView& base, bool* unreadable) = nullptr;
  // A file of the base as the sysop knows it ("MSGINFO.BBS").
  const char* (*FileName)(std::size_t file) = nullptr;
  // Who made the change and what it was, and what taking it out does, for
  // the sysop (see DescribeChange and DescribeRecovery).
  std::string (*Describe)(const Journal& journal) = nullptr;
  std::string (*TakeOut)(const Journal& journal, RecoveryTense tense) = nullptr;
};

Verdict JudgeJournal(const Journal& journal, const BaseView& base, const JournalShape& shape);

// For the sysop, in code page 437: who made the change and what it was,
// "korvald run 20261224-230000-0 was cut off adding message #12 to Bob
// (record 11)"; and what recovering it does (kWhole or kTakeOut), as it is
// done ("taken out again ...") or as the next run will do it ("the next
// korvald run takes it out again: ...").
std::string DescribeChange(const Journal& journal, const JournalShape& shape);
std::string DescribeRecovery(const Journal& journal, const JournalShape& shape, RollbackVerdict verdict,
                             RecoveryTense tense);
// The writer as the description names it: itself, or "a korvald program".
std::string WriterOf(const Journal& journal);
// What a format's TakeOut says of the two changes every format journals,
// done or to be done: an appended message taken out again, its files back
// to `sizes` ("MSGTXT.BBS to 12 blocks"), and a deletion put back.
std::string TakenOutWords(RecoveryTense tense, const std::string& sizes);
std::string PutBackWords(RecoveryTense tense);

}  // namespace korvald::msgbase
