// The receipt of korvald's runs: KORVALD.RCP beside the base, plain text,
// one line per message, so that a run's messages can be found again and
// taken back (korvald-undo) without touching anybody else's.
//
// Each line is written under the base's lock before the first byte of its
// message, so whatever a run left in the base, even when it was killed, the
// receipt names it. Lines are appended in the order the messages went in;
// since every writer holds the lock, that order is the base's own. Several
// bases may share a directory and its receipt (JAM bases do): each run line
// names its run's base, by its kind and its path.
//
// Every run has a key of its own (message_text.h), written in its run line
// and carried by each of its messages in a control line. A pack renumbers
// and moves messages and keeps their text, so a line is taken for a message
// only when the message carries its run's key: at the line's place, or,
// after a pack, wherever the message went. Runs written before there were
// keys are judged by their place and fingerprints alone, and refused once
// their messages cannot be told from another run's (run_judge.h).
//
// The lines, fields separated by tabs; names, subjects and paths are
// written as the glyphs of their CP437 characters, so a tab or line end in
// one never splits a line:
//   run  ID  YYYY-MM-DD HH:MM:SS  BOARD  SUBJECT  KEY  KIND  PATH
//   msg  ID  PLACE  NUMBER  BOARD  MM-DD-YY  HH:MM  RECIPIENT  HEADER-CRC  TEXT-CRC  PLACE-FREE-CRC
// KIND is "hudson" or "jam", PATH the base's place as the run was given it
// (MessageLocation: a Hudson base's directory, a JAM base's path); PLACE
// and NUMBER are the message's location in its base, and the CRCs
// (CRC-32C, eight hex digits) its print (MessagePrint: of the header as
// written, and without what a pack rewrites) and of its text as stored. A
// line that is cut short (a kill in the middle of its write) reads as
// nothing. Older receipts are read too: a run line without KIND and PATH
// is a Hudson base's, written before runs named their base; one without
// KEY either, and message lines without the last CRC, are those of a run
// written before keys.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/counted_str.h"
#include "msgbase/message.h"
#include "msgbase/message_base.h"
#include "msgbase/message_text.h"
#include "platform/dos_error.h"
#include "platform/file.h"
#include "platform/syscalls.h"

namespace korvald::msgbase {

inline constexpr const char* kReceiptName = "Korvald.Rcp";
inline constexpr const char* kReceiptShownName = "KORVALD.RCP";

struct ReceiptRun {
  std::string Id;
  std::string Started;  // "YYYY-MM-DD HH:MM:SS", local time
  std::uint32_t Board = 0;
  std::string Subject;  // as glyphs
  std::string Key;      // 16 hex digits; empty for a run written before keys
  std::size_t Lines = 0;  // its message lines in the file, kept in the book or not
  // The run's base; a run line that names none is a Hudson base's.
  bool NamesBase = false;
  BaseKind Kind = BaseKind::kHudson;
  std::string BasePath = {};  // as glyphs

  // Whether the run wrote into the base at the place: one of its kind, and
  // for a JAM base the one of the same name (any path to it will do).
  bool Of(const BasePlace& place) const;
};

// What the run line calls a kind of base.
std::string_view KindName(BaseKind kind);
// The directory whose receipt a base's runs are written in: a Hudson base's
// own, the one a JAM base's files are in.
Str255 ReceiptDirectoryOf(const BasePlace& place);
// The last name of a DOS or host path, in capitals: what names a JAM base
// beside its receipt, whatever path a run was given to it by.
std::string LastName(std::string_view path);

struct ReceiptLine {
  std::string RunId;
  std::uint64_t Place = 0;  // the message's place in its base (MessageLocation)
  std::uint32_t Number = 0;
  std::uint32_t Board = 0;
  std::string Date;       // the header's post date, as glyphs
  std::string Time;       // the header's post time, as glyphs
  std::string Recipient;  // as glyphs
  std::uint32_t HeaderCrc = 0;
  std::uint32_t TextCrc = 0;
  std::uint32_t PlaceFreeCrc = 0;
  bool HasPlaceFreeCrc = false;  // false in a line written before keys
  // Which of the book's runs wrote it: the last run line with its id
  // before it (a run cut off before its first message and the next run,
  // started in the same second, share an id). kNoRun when none came first.
  std::size_t Run = kNoRun;
  static constexpr std::size_t kNoRun = static_cast<std::size_t>(-1);
};

// What a receipt file holds that can still name a message: the runs and
// their lines, in file order. A line of a run without a key gives way to a
// later line for the same record and number: its message was rolled back
// and the record taken by the next one. Lines of keyed runs all stay, since
// their messages may have moved anywhere; a reader given a filter keeps
// only the lines it wants (those whose message can still be in the base),
// so the book stays as small as the base, however long the receipt grows.
struct ReceiptBook {
  std::vector<ReceiptRun> Runs;
  std::vector<ReceiptLine> Messages;  // in file order
  // The last run with the id: of two that share it, the one that wrote.
  const ReceiptRun* RunOf(std::string_view id) const;
};

std::string FormatRunLine(const ReceiptRun& run);
std::string FormatMessageLine(const ReceiptLine& line);
// A line of ours is never longer.
inline constexpr std::size_t kLongestLine = 1024;
// The line of a message about to be written, as FormatMessageLine(LineFor(
// ...)) makes it, built in buffer (kLongestLine bytes) with no allocation;
// empty when it would not fit.
std::string_view PutMessageLine(char* buffer, std::string_view run_id, const MessageFacts& message,
                                std::uint32_t text_crc);

// Reads a receipt's text piece by piece: whole lines only (a last line
// without its line end is a cut one), anything unlike a run or message line
// is skipped, and so is a line longer than any of ours or a message line
// of the wrong shape for its run.
class ReceiptReader {
 public:
  using Filter = std::function<bool(const ReceiptLine&)>;
  using RunFilter = std::function<bool(const ReceiptRun&)>;
  // keep_run, when given, keeps only the runs it takes (those of one base):
  // the lines of the others are left out and counted for nobody.
  explicit ReceiptReader(Filter keep = {}, RunFilter keep_run = {})
      : keep_(std::move(keep)), keep_run_(std::move(keep_run)) {}
  void Feed(std::string_view bytes);
  ReceiptBook Finish();

 private:
  void Line(std::string_view line);

  Filter keep_;
  RunFilter keep_run_;
  std::string partial_;
  bool overlong_ = false;
  ReceiptBook book_;
  // Run id: its last run line in book_.Runs, or kNoRun for one left out.
  std::map<std::string, std::size_t, std::less<>> last_run_;
  // Where the last line of a run without a key for a record and number
  // stands in book_.Messages, and which lines gave way.
  std::map<std::pair<std::uint64_t, std::uint32_t>, std::size_t> legacy_;
  std::vector<bool> superseded_;
};
ReceiptBook ParseReceipt(std::string_view text);
// The receipt beside the base in a directory (DOS or host name), judged by
// record_trust.h against the base files' identities: one another account
// could have written is refused (kUntrustedRecord), and so is anything
// other than a regular file with one name. No receipt there is an empty
// book. With keep_run, only the runs it takes are read.
BaseStatus ReadReceipt(std::string_view base_directory, std::span<const platform::FileIdentity> base_files,
                       ReceiptBook* book, ReceiptReader::Filter keep = {}, ReceiptReader::RunFilter keep_run = {});

// The line for a message about to be written, as its base will store it.
ReceiptLine LineFor(std::string_view run_id, const MessageFacts& message, std::uint32_t text_crc);

// What a message holds for a line of a run:
//  - kOurs: the run's message as the run wrote it;
//  - kChanged: the run's message, but its header or text is not what was
//    written (received, replied to, edited);
//  - kDeleted: the run's message, already deleted;
//  - kGone: not the run's message.
// At the line's own record the message must have the line's number; found
// elsewhere (kElsewhere: a pack moved it) only what a pack keeps counts,
// and only a keyed run's message can be told there. A run's message
// carries its key; a message with any key is no message of a run without
// one.
enum class MessageVerdict { kOurs, kChanged, kDeleted, kGone };
enum class MessagePlace { kItsRecord, kElsewhere };
// What no reader, editor or pack changes about a message (its number only
// at the line's own record): the header's part of the judgement, which
// needs no text.
bool HeaderFits(const ReceiptLine& line, const MessageFacts& message, MessagePlace place);
MessageVerdict JudgeMessage(const ReceiptRun& run, const ReceiptLine& line, const MessageFacts& message,
                            const TextFacts& text, MessagePlace place = MessagePlace::kItsRecord);

// Writes a run's receipt as it posts: given to Append as its observer, it
// adds the message's line before the message's first byte is written; a
// line that cannot be written stops the message. The file is opened at the
// first message, so a run that posts nothing leaves no receipt, and held
// to the last; at each message, under the lock, its name is looked at, and
// a receipt that another program renamed away, replaced or deleted is
// opened again under its name, the run's line first.
class RunReceipt final : public AppendObserver {
 public:
  // key: the run's key (message_text.h), carried by its messages; base:
  // the run's base, named in its run line. The receipt is the one of
  // ReceiptDirectoryOf(base).
  RunReceipt(BasePlace base, std::string key)
      : base_(std::move(base)), directory_(ReceiptDirectoryOf(base_)), key_(std::move(key)) {}
  RunReceipt(const RunReceipt&) = delete;
  RunReceipt& operator=(const RunReceipt&) = delete;

  // Opens the receipt at the first message: an existing one only when it
  // passes record_trust.h against base_files (kUntrustedRecord), a new one
  // with no more write rights than the base files grant.
  BaseStatus BeforeWrite(const MessageFacts& message, const TextFacts& text,
                         std::span<const platform::FileIdentity> base_files) override;
  std::string_view Writer() const override { return writer_; }
  // Finds what would refuse the receipt at the first message, before the
  // run posts anything: a link, a FIFO or a directory in its place, a file
  // with a second name, two names that differ only in letter case, and,
  // given the base files' identities, one record_trust.h refuses. A receipt
  // that is not there yet is fine; nothing is created or changed.
  BaseStatus Look(std::span<const platform::FileIdentity> base_files = {}) const;
  // Empty before the first message.
  const std::string& RunId() const { return run_id_; }
  std::string HostPath() const { return file_.HostPath(); }
  platform::IoStatus Close();

 private:
  BaseStatus Open(std::span<const platform::FileIdentity> base_files);
  BaseStatus FollowName(std::span<const platform::FileIdentity> base_files, bool* reopened);
  platform::IoStatus Append(std::string_view text);

  BasePlace base_;
  Str255 directory_;
  std::string key_;
  // Made at the first message: the run's id, its line, and the writer the
  // journal names.
  std::string run_id_;
  std::string run_line_;
  std::string writer_;
  platform::File file_;
  // The receipt as held: found by its opening, then by each look at its
  // name; its size is where the next line goes.
  platform::FileIdentity held_;
  std::uint64_t written_to_ = 0;  // the file's size after this run's last line
};

}  // namespace korvald::msgbase
