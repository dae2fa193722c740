// korvald-undo: takes back the messages of one korvald run, and nothing
// else, by the run's receipt (KORVALD.RCP beside the base, msgbase/receipt.h).
//
//   korvald-undo --list
//   korvald-undo [--yes] [--dry-run] [--force] ID
//
// The receipts are found where korvald writes them: beside the Hudson base
// that CONFIG.RA names, and beside the JAM bases of MESSAGES.RA's areas.
// Each run line names its run's base by kind and path, and the run is
// taken back in that base. Each message is deleted as the format's own
// tools delete one (Hudson: the deleted bit and the index marks; JAM: the
// deleted attribute, ActiveMsgs down, ModCounter up), under the lock, one
// at a time, and only when it is still the one the run wrote.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "common/cp437.h"
#include "msgbase/message_base.h"
#include "msgbase/receipt.h"
#include "msgbase/run_judge.h"
#include "platform/file.h"
#include "platform/path.h"
#include "platform/process.h"
#include "base_target.h"
#include "msgbase/hudson/hudson.h"
#include "msgbase/jam/jam.h"
#include "msgbase/jam/reader.h"
#include "msgbase/message_areas.h"
#include "tool_options.h"

namespace {

namespace msgbase = korvald::msgbase;
namespace platform = korvald::platform;
namespace tools = korvald::tools;
using korvald::Cp437ToUtf8Glyphs;
using korvald::Str255;
using msgbase::MessageVerdict;

constexpr tools::ToolInfo kTool{
    "korvald-undo",
    "--list\n[--yes] [--dry-run] [--force] ID",
    "Takes back the messages that one run of korvald wrote, by the receipt the run\n"
    "left beside the message base (KORVALD.RCP), and nothing else: not the messages\n"
    "of the BBS, of other programs or of other runs. The receipts are found as\n"
    "korvald finds its bases: RA names the RemoteAccess directory, whose CONFIG.RA\n"
    "names the Hudson base and whose MESSAGES.RA names the JAM bases of its areas;\n"
    "each run is taken back in the base its receipt line names.\n"
    "\n"
    "  --list      the runs that have messages to take back, newest first: id,\n"
    "              date and time, board, subject, number of messages\n"
    "  ID          show the run's messages, ask, and delete them\n"
    "  --yes       delete without asking\n"
    "  --dry-run   only show what would be deleted\n"
    "  --force     delete also the messages that were changed since the run\n"
    "              (received, replied to, edited), which are otherwise left alone\n"
    "\n"
    "Messages are deleted as the base's own tools delete them (Hudson: the deleted\n"
    "bit and the index marks; JAM: the deleted attribute, ActiveMsgs down), under\n"
    "the lock, one at a time, each whole or not at all. A run's messages carry its\n"
    "key, so they are found wherever a pack moved them; runs from before keys are\n"
    "no longer undoable once a pack moved them. KORVALD.RCP and the journal\n"
    "(MSGRBK.BBS, or the JAM base's .JRK) are used only when nobody could have\n"
    "written them who could not write the base files.\n"
    "\n"
    "Exit status: 0 done (or nothing to do), 1 messages left alone, a refusal or\n"
    "an answer other than yes, 2 usage error, or the base or receipt unreadable.\n",
};

constexpr tools::KnownOption kOptions[] = {
    {"--list", false}, {"--yes", false}, {"--dry-run", false}, {"--force", false}};

// The receipt is a file its owner can edit, and a path can hold anything: what they say reaches the terminal without its
// control characters.
std::string Shown(std::string_view text) {
  std::string shown(text);
  for (char& c : shown) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
  }
  return shown;
}

[[noreturn]] void Trouble(const std::string& text) {
  platform::WriteErrorLine(Shown(text));
  std::exit(tools::kExitTrouble);
}

std::string Named(const platform::IoStatus& status, const std::string& fallback) {
  return (status.Path.empty() ? fallback : status.Path) + ": " + platform::Describe(status);
}

std::string HostDirectoryOf(const Str255& dir) {
  std::string host;
  if (platform::ResolveDosPath(dir.View(), platform::ResolveFor::kExisting, &host).ok()) {
    return host.empty() ? "." : host;
  }
  return Cp437ToUtf8Glyphs(dir.View());
}

// The words of the lines a sysop reads about a base of its kind: its
// journal, its text file, what is missing when it is none, the tool that
// mends it.
struct KindWords {
  std::string Journal;
  std::string TextFile;
  std::string NoBase;
  std::string Tool;
};

KindWords WordsOf(const msgbase::BasePlace& place) {
  if (place.Kind == msgbase::BaseKind::kJam) {
    const std::string stem = Cp437ToUtf8Glyphs(msgbase::LastName(place.Path.View()));
    namespace jam = msgbase::jam;
    return {stem + jam::kJamJournalExtension, stem + jam::kJamExtensions[jam::kJamTextFile],
            "no " + stem + jam::kJamExtensions[jam::kJamHeaderFile] + ", so no JAM message base", "JAM tool"};
  }
  return {msgbase::kRollbackShownName, msgbase::kShownNames[msgbase::kTextFile],
          "no MSGTXT.BBS, so no Hudson message base", "Hudson tool"};
}

// The base's place as the host names it: a Hudson base's directory, a JAM
// base's path without extension.
std::string HostPlaceOf(const msgbase::BasePlace& place) {
  if (place.Kind == msgbase::BaseKind::kHudson) return HostDirectoryOf(place.Path);
  const Str255 dir = msgbase::ReceiptDirectoryOf(place);
  const std::string stem = Cp437ToUtf8Glyphs(place.Path.View().substr(dir.Length()));
  return dir.Empty() ? stem : platform::JoinHostPath(HostDirectoryOf(dir), stem);
}

std::string Refusal(const msgbase::BaseStatus& status, const msgbase::BasePlace& place);

// A base as korvald-undo reads it: every message, and the facts of a
// message's text when the judge asks for them (message by message, kept
// once read). It is only read: nothing beside the base is judged or used.
class BaseReader final : public msgbase::MessageSource {
 public:
  // area: for a JAM base, the area it holds, which its files do not say
  // (the receipt's lines give their messages' area).
  BaseReader(msgbase::BasePlace place, std::uint32_t area) : place_(std::move(place)), area_(area) {}

  // Everything read again, from the files the place holds now; false
  // when no base of the kind is there (a JAM area no run posted to yet).
  bool Load() {
    base_ = msgbase::MakeBase(place_.Kind);
    messages_.clear();
    texts_.clear();
    // A JAM base is made by the first message posted there: without its
    // .JHR nothing is there to take back, and nothing is to be made.
    if (base_ == nullptr || (place_.Kind == msgbase::BaseKind::kJam && !JamHeaderThere())) return false;
    msgbase::BaseStatus status = base_->Open(place_.Path, msgbase::BaseAccess::kRead);
    if (status.Failure == msgbase::BaseFailure::kNoBase) return false;
    if (status.ok()) status = base_->ReadMessages(&messages_);
    if (!status.ok()) Trouble("cannot read the message base: " + Described(status));
    for (msgbase::MessageFacts& m : messages_) InArea(&m);
    return true;
  }

  const msgbase::BasePlace& Place() const { return place_; }
  // A message read from the base, in the area it is in.
  void InArea(msgbase::MessageFacts* message) const {
    if (place_.Kind == msgbase::BaseKind::kJam) message->Area = area_;
  }

  // Who owns the base files and who may write them, for the receipt.
  std::vector<platform::FileIdentity> Identities() const {
    std::vector<platform::FileIdentity> ids;
    const msgbase::BaseStatus status = base_->FileIdentities(&ids);
    if (!status.ok()) Trouble("cannot read the message base: " + Described(status));
    return ids;
  }

  std::uint64_t Count() const override { return messages_.size(); }
  const msgbase::MessageFacts& Message(std::uint64_t n) const override { return messages_[n]; }
  msgbase::TextFacts Text(std::uint64_t n) override {
    const auto kept = texts_.find(n);
    if (kept != texts_.end()) return kept->second;
    msgbase::TextFacts text;
    const msgbase::BaseStatus status = base_->ReadTextFacts(messages_[n], &text);
    if (!status.ok()) Trouble("cannot read the message base: " + Described(status));
    return texts_[n] = text;
  }

 private:
  bool JamHeaderThere() const {
    platform::ResolvedNames resolved;
    const platform::IoStatus status = platform::ResolveNamesInDirectory(
        place_.Path.View(), {msgbase::jam::kJamExtensions[msgbase::jam::kJamHeaderFile]}, &resolved);
    // Two names in two letter cases are there, for the open to refuse.
    return status.AmbiguousName() || (status.ok() && resolved.Exists[0]);
  }

  std::string Described(const msgbase::BaseStatus& status) const {
    if (status.Failure == msgbase::BaseFailure::kIo) return Named(status.Io, HostPlaceOf(place_));
    return HostPlaceOf(place_) + ": " + Refusal(status, place_);
  }

  msgbase::BasePlace place_;
  std::uint32_t area_ = 0;
  std::unique_ptr<msgbase::MessageBase> base_;
  std::vector<msgbase::MessageFacts> messages_;
  std::map<std::uint64_t, msgbase::TextFacts> texts_;
};

std::string Plural(std::size_t n, const char* word) {
  return std::to_string(n) + " " + word + (n == 1 ? "" : "s");
}

std::string Messages(std::size_t n) { return Plural(n, "message"); }

// A base with the runs its receipt holds of it: only its own runs and the
// lines that can still name a message of it (other bases may share the
// directory and its receipt). One that another account could have written
// is refused.
struct UndoBase {
  UndoBase(msgbase::BasePlace place, std::uint32_t area)
      : Reader(std::make_unique<BaseReader>(std::move(place), area)) {}
  const msgbase::BasePlace& Place() const { return Reader->Place(); }
  std::unique_ptr<BaseReader> Reader;
  msgbase::ReceiptBook Book;
};

void UntrustedReceipt(const msgbase::BaseStatus& status, const msgbase::BasePlace& place) {
  platform::WriteErrorLine(Shown(Refusal(status, place)));
  std::exit(tools::kExitProblems);
}

std::string ReceiptPathOf(const msgbase::BasePlace& place) {
  return platform::JoinHostPath(HostDirectoryOf(msgbase::ReceiptDirectoryOf(place)), msgbase::kReceiptShownName);
}

void ReadBook(UndoBase& base) {
  const msgbase::BasePlace& place = base.Place();
  const msgbase::BaseIndex index(*base.Reader);
  const msgbase::BaseStatus status = msgbase::ReadReceipt(
      msgbase::ReceiptDirectoryOf(place).View(), base.Reader->Identities(), &base.Book,
      [&](const msgbase::ReceiptLine& line) { return index.MayName(line); },
      [&](const msgbase::ReceiptRun& run) { return run.Of(place); });
  if (status.Failure == msgbase::BaseFailure::kUntrustedRecord) UntrustedReceipt(status, place);
  if (!status.ok()) Trouble("cannot read the receipt: " + Named(status.Io, ReceiptPathOf(place)));
}

// The host's name of a directory, for telling two DOS spellings of one
// directory apart.
std::string DirectoryKey(const Str255& dir) {
  std::string key = HostDirectoryOf(dir);
  for (char& c : key) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return key;
}

// The JAM bases a receipt's runs name beside it, each by the name that
// follows the run line's last separator: the receipt is the one of that
// directory, whatever path the run was given to it by. Judged by the trust
// of a base already found there.
struct NamedBase {
  msgbase::BasePlace Place;
  std::uint32_t Area = 0;
};

std::vector<NamedBase> JamBasesNamedIn(const Str255& dir, const UndoBase& trusted_by) {
  msgbase::ReceiptBook book;
  const msgbase::BaseStatus status = msgbase::ReadReceipt(
      dir.View(), trusted_by.Reader->Identities(), &book, [](const msgbase::ReceiptLine&) { return false; });
  if (status.Failure == msgbase::BaseFailure::kUntrustedRecord) UntrustedReceipt(status, trusted_by.Place());
  if (!status.ok()) Trouble("cannot read the receipt: " + Named(status.Io, ReceiptPathOf(trusted_by.Place())));
  std::vector<NamedBase> named;
  for (const msgbase::ReceiptRun& run : book.Runs) {
    if (!run.NamesBase || run.Kind != msgbase::BaseKind::kJam) continue;
    const std::string stem = korvald::Utf8ToCp437(msgbase::LastName(run.BasePath));
    if (stem.empty() || dir.Length() + stem.size() > Str255::Capacity) continue;
    named.push_back({{msgbase::BaseKind::kJam, Str255(std::string(dir.View()) + stem)}, run.Board});
  }
  return named;
}

// Every base korvald may have posted into: the Hudson base CONFIG.RA
// names, the JAM bases of MESSAGES.RA's areas, and the JAM bases the runs
// of the receipts beside those name (an area since renamed or given up);
// each with its runs. A JAM base that is not there (an area nobody posted
// to yet) has none and is left out.
// Where the Hudson base is, for the lines that name where the receipts
// were looked for when no base was found.
Str255 hudson_directory;

std::vector<UndoBase> FindBases() {
  const std::optional<Str255> ra = tools::RaDirectory();
  if (!ra) Trouble(std::string(tools::kRaNotSet));
  Str255 hudson_dir;
  std::string why;
  if (!tools::ReadMessageBaseDirectory(*ra, &hudson_dir, &why)) Trouble(why);
  hudson_directory = hudson_dir;
  std::vector<NamedBase> places = {{{msgbase::BaseKind::kHudson, hudson_dir}, 0}};
  msgbase::AreaList areas;
  const platform::IoStatus listed = msgbase::ListAreas(ra->View(), &areas);
  if (!listed.ok()) Trouble("cannot read MESSAGES.RA: " + Named(listed, "MESSAGES.RA"));
  for (const msgbase::NumberedArea& area : areas.Areas) {
    if (!msgbase::IsJamArea(area.Record) || area.Record.JamBase.Empty()) continue;
    places.push_back({{msgbase::BaseKind::kJam, Str255(msgbase::jam::JamBasePathOf(area.Record.JamBase.View()))},
                      static_cast<std::uint32_t>(area.Number)});
  }

  std::vector<UndoBase> bases;
  std::set<std::string> seen;
  const auto add = [&](const NamedBase& named) {
    const msgbase::BasePlace& place = named.Place;
    const std::string key = std::string(msgbase::KindName(place.Kind)) + "\t" +
                            DirectoryKey(msgbase::ReceiptDirectoryOf(place)) + "\t" +
                            (place.Kind == msgbase::BaseKind::kJam ? msgbase::LastName(place.Path.View()) : std::string());
    if (!seen.insert(key).second) return;
    UndoBase base(place, named.Area);
    if (base.Reader->Load()) bases.push_back(std::move(base));
  };
  for (const NamedBase& named : places) add(named);
  // The receipts beside the bases found, each read once for the bases it names.
  std::set<std::string> directories;
  for (std::size_t b = 0; b < bases.size(); ++b) {
    const Str255 dir = msgbase::ReceiptDirectoryOf(bases[b].Place());
    if (!directories.insert(DirectoryKey(dir)).second) continue;
    for (const NamedBase& named : JamBasesNamedIn(dir, bases[b])) add(named);
  }
  for (UndoBase& base : bases) ReadBook(base);
  return bases;
}

// The directories of the receipts, as the host names them: "A", "A and B",
// "A, B and C".
std::string ReceiptDirectories(const std::vector<UndoBase>& bases) {
  std::vector<std::string> dirs;
  if (bases.empty()) dirs.push_back(HostDirectoryOf(hudson_directory));
  std::set<std::string> seen;
  for (const UndoBase& base : bases) {
    const Str255 dir = msgbase::ReceiptDirectoryOf(base.Place());
    if (seen.insert(DirectoryKey(dir)).second) dirs.push_back(HostDirectoryOf(dir));
  }
  std::string text;
  for (std::size_t i = 0; i < dirs.size(); ++i) {
    text += (i == 0 ? "" : i + 1 == dirs.size() ? " and " : ", ") + dirs[i];
  }
  return text;
}

const msgbase::JudgedRun* RunNamed(const std::vector<msgbase::JudgedRun>& runs, const msgbase::ReceiptRun* run) {
  const auto found = std::find_if(runs.begin(), runs.end(), [&](const msgbase::JudgedRun& r) { return r.Run == run; });
  return found == runs.end() ? nullptr : &*found;
}

constexpr const char* kUntellable =
    "no longer undoable: written by a korvald without run keys, and the base was packed since, so its messages "
    "cannot be told from another run's";

int List(std::vector<UndoBase>& bases) {
  // Newest first across the bases, and within one base from the receipt's
  // end, as its runs were written.
  struct Listed {
    std::string Started;
    std::size_t Base, Order;
    std::string Line;
  };
  std::vector<Listed> lines;
  for (std::size_t b = 0; b < bases.size(); ++b) {
    const msgbase::BaseIndex index(*bases[b].Reader);
    const std::vector<msgbase::JudgedRun> runs = msgbase::JudgeRuns(bases[b].Book, *bases[b].Reader, index);
    std::set<std::string> listed;  // of two runs with one id, the later one wrote
    std::size_t order = 0;
    for (auto run = runs.rbegin(); run != runs.rend(); ++run, ++order) {
      if (!listed.insert(run->Run->Id).second) continue;
      const std::size_t ours = run->Count(MessageVerdict::kOurs);
      const std::size_t changed = run->Count(MessageVerdict::kChanged);
      std::string count;
      if (run->Untellable) {
        count = kUntellable;
      } else if (ours + changed > 0) {
        count = Messages(ours + changed);
        if (changed > 0) count += " (" + std::to_string(changed) + " changed since)";
      } else {
        continue;
      }
      const msgbase::ReceiptRun& r = *run->Run;
      char line[64];
      std::snprintf(line, sizeof line, "  board %u  ", r.Board);
      lines.push_back({r.Started, b, order,
                       Shown(r.Id) + "  " + Shown(r.Started) + line + "\"" + Shown(r.Subject) + "\"  " + count});
    }
  }
  std::stable_sort(lines.begin(), lines.end(), [](const Listed& a, const Listed& b) {
    if (a.Started != b.Started) return a.Started > b.Started;
    return a.Base == b.Base ? a.Order < b.Order : a.Base < b.Base;
  });
  for (const Listed& l : lines) std::printf("%s\n", l.Line.c_str());
  if (lines.empty()) {
    std::printf("No run of korvald to take back in %s.\n", Shown(ReceiptDirectories(bases)).c_str());
  }
  return tools::FinishOutput(kTool, tools::kExitOk);
}

const char* Action(MessageVerdict verdict, bool force) {
  switch (verdict) {
    case MessageVerdict::kOurs: return "delete";
    case MessageVerdict::kChanged:
      return force ? "changed since the run (received, replied to or edited): delete, as --force says"
                   : "changed since the run (received, replied to or edited): left alone";
    case MessageVerdict::kDeleted: return "already deleted";
    case MessageVerdict::kGone: return "not in the base any more";
  }
  return "";
}

void ShowLine(const msgbase::MessageBase& base, const msgbase::JudgedMessage& m, const char* action) {
  const msgbase::ReceiptLine& line = *m.Line;
  std::string where = base.DescribePlace({line.Number, line.Place});
  if (m.Moved) where = base.DescribePlace(m.Location) + ", moved by a pack from " + std::to_string(line.Place);
  std::printf("  #%-5u to %-35s (%s)  %s\n", line.Number, Shown(line.Recipient).c_str(), where.c_str(), action);
}

bool AskYes(std::size_t n, std::uint32_t board) {
  std::printf("Delete %s from board %u? [y/N] ", Messages(n).c_str(), board);
  std::fflush(stdout);
  char answer[64] = {};
  if (std::fgets(answer, sizeof answer, stdin) == nullptr) {
    std::printf("\n");
    return false;
  }
  return std::strcmp(answer, "y\n") == 0 || std::strcmp(answer, "Y\n") == 0 || std::strcmp(answer, "yes\n") == 0 ||
         std::strcmp(answer, "YES\n") == 0 || std::strcmp(answer, "Yes\n") == 0;
}

std::string Refusal(const msgbase::BaseStatus& status, const msgbase::BasePlace& place) {
  const KindWords words = WordsOf(place);
  switch (status.Failure) {
    case msgbase::BaseFailure::kIo: return Named(status.Io, "the message base");
    case msgbase::BaseFailure::kLockRefused:
      return "another program holds the lock of the base and did not give it up within 15 seconds";
    case msgbase::BaseFailure::kInterrupted: return "interrupted (Ctrl-C or a signal to end)";
    case msgbase::BaseFailure::kNoBase: return words.NoBase;
    case msgbase::BaseFailure::kChangedSinceInterrupted:
      return words.Journal + " holds the record of an interrupted run and another program has written to the base since" +
             (status.Detail.empty() ? std::string() : " (" + status.Detail + ")") +
             "; run korvald-check, mend what it finds with your " + words.Tool + ", then delete " + words.Journal;
    case msgbase::BaseFailure::kInterruptedOnOtherHost:
      return words.Journal + " holds the record of a korvald run on " + status.Detail +
             " that was interrupted, which only korvald there can settle; nothing was touched: run korvald or "
             "korvald-undo on " + status.Detail + " once beside this base";
    case msgbase::BaseFailure::kInterruptedUnlocked:
      return words.Journal + " holds the record of an interrupted run, and the base cannot be locked here to settle it";
    case msgbase::BaseFailure::kDamaged:
      return "the message base is damaged (" + status.Detail + "); korvald-check shows what is wrong";
    case msgbase::BaseFailure::kUntrustedRecord:
      return status.Path + " not used: " + status.Detail +
             "; korvald acts only on records nobody else could have written: delete it if you did not make it, or "
             "give it the owner and permissions of the base files";
    default: return status.Detail.empty() ? "the base refused" : status.Detail;
  }
}

// Whatever an interrupted writer left (a korvald run, or an undo killed in
// the middle of a message) is finished or taken back before anything is
// deleted, so that a message half deleted reads as what it really is.
// Where the file system takes no locks the deletes go ahead without, as
// korvald's messages do; the sysop is told once, as korvald tells it.
void NoteUnlocked(const msgbase::MessageBase& base) {
  static bool told = false;
  if (told || !base.LockUnsupported()) return;
  told = true;
  platform::WriteErrorLine("the file system of " + Shown(base.HostDirectory()) +
                           " takes no locks: the base is shared unsafely; run korvald-undo only while nothing else "
                           "uses it");
}

// A recovery the base made of what an interrupted writer left is said,
// whoever left it.
void NoteRecovery(msgbase::MessageBase& base) {
  const std::string note = base.TakeRecoveryNote();
  if (!note.empty()) platform::WriteErrorLine(Cp437ToUtf8Glyphs(note));
}

msgbase::BaseStatus Settle(msgbase::MessageBase& base) {
  msgbase::BaseStatus status = base.Lock();
  NoteUnlocked(base);
  if (status.ok()) status = base.Settle();
  NoteRecovery(base);
  base.Unlock();
  return status;
}

// The base whose receipt holds the run: of two that hold one id, the
// newer run's.
UndoBase* BaseOfRun(std::vector<UndoBase>& bases, const std::string& id) {
  UndoBase* found = nullptr;
  for (UndoBase& base : bases) {
    const msgbase::ReceiptRun* run = base.Book.RunOf(id);
    if (run != nullptr && (found == nullptr || run->Started > found->Book.RunOf(id)->Started)) found = &base;
  }
  return found;
}

int Undo(std::vector<UndoBase>& bases, const std::string& id, bool yes, bool dry_run, bool force) {
  const bool any_runs =
      std::any_of(bases.begin(), bases.end(), [](const UndoBase& b) { return !b.Book.Runs.empty(); });
  if (!any_runs) {
    Trouble("no run " + Shown(id) + ": " + ReceiptDirectories(bases) + (ReceiptDirectories(bases).find(" and ") != std::string::npos ? " hold" : " holds") +
            " no receipt of a korvald run (" + msgbase::kReceiptShownName + ")");
  }
  UndoBase* found = BaseOfRun(bases, id);
  if (found == nullptr) {
    std::vector<std::string> receipts;
    std::set<std::string> seen;
    for (const UndoBase& b : bases) {
      if (!b.Book.Runs.empty() && seen.insert(ReceiptPathOf(b.Place())).second) receipts.push_back(ReceiptPathOf(b.Place()));
    }
    std::string named = receipts.size() == 1 ? "the receipt " : "the receipts ";
    for (std::size_t i = 0; i < receipts.size(); ++i) {
      named += (i == 0 ? "" : i + 1 == receipts.size() ? " and " : ", ") + receipts[i];
    }
    Trouble("no run " + Shown(id) + " in " + named + "; korvald-undo --list shows the runs");
  }
  BaseReader& reader = *found->Reader;
  const msgbase::BasePlace& place = found->Place();
  const msgbase::ReceiptRun* run = found->Book.RunOf(id);
  const KindWords words = WordsOf(place);
  // Settled first, so that the list shows what is really there: a message
  // half deleted by an undo that was killed is put back, or deleted whole.
  // A dry run writes nothing and shows the base as it is.
  // A dry run only looks, and refuses what a real undo would refuse on
  // opening the base (a journal it may not act on).
  std::unique_ptr<msgbase::MessageBase> base = msgbase::MakeBase(place.Kind);
  base->NameWriter("korvald-undo of run " + id);
  msgbase::BaseStatus status =
      base->Open(place.Path, dry_run ? msgbase::BaseAccess::kLook : msgbase::BaseAccess::kWrite);
  if (status.ok() && !dry_run) status = Settle(*base);
  const msgbase::BaseStatus closed = base->Close();
  if (status.ok()) status = closed;
  if (!status.ok()) {
    platform::WriteErrorLine("nothing was deleted: " + Shown(Refusal(status, place)));
    return tools::kExitProblems;
  }
  if (!dry_run) (void)reader.Load();
  const msgbase::BaseIndex index(reader);
  const std::vector<msgbase::JudgedRun> runs = msgbase::JudgeRuns(found->Book, reader, index);
  const msgbase::JudgedRun& judged = *RunNamed(runs, run);
  const std::vector<msgbase::JudgedMessage>& messages = judged.Messages;
  const auto wanted = [&](MessageVerdict v) {
    return v == MessageVerdict::kOurs || (force && v == MessageVerdict::kChanged);
  };

  std::printf("Run %s of %s, board %u, \"%s\": %s in its receipt.\n", Shown(run->Id).c_str(),
              Shown(run->Started).c_str(), run->Board, Shown(run->Subject).c_str(), Messages(run->Lines).c_str());
  if (judged.Untellable) {
    std::fflush(stdout);
    platform::WriteErrorLine("run " + Shown(id) + " is " + kUntellable +
                             "; nothing was deleted: delete its messages with your " + words.Tool);
    return tools::FinishOutput(kTool, tools::kExitProblems);
  }
  for (const msgbase::JudgedMessage& m : messages) ShowLine(*base, m, Action(m.Verdict, force));
  const std::size_t ours = judged.Count(MessageVerdict::kOurs);
  const std::size_t changed = judged.Count(MessageVerdict::kChanged);
  const std::size_t to_delete = ours + (force ? changed : 0);
  const std::size_t left_alone = force ? 0 : changed;
  std::string summary = Messages(to_delete) + " to delete";
  if (left_alone > 0) {
    summary += ", " + std::to_string(left_alone) + " changed since and left alone (--force deletes them)";
  }
  // Lines whose message no longer fits anything in the base were not kept.
  const std::size_t not_kept = run->Lines - std::min(run->Lines, messages.size());
  if (const std::size_t gone =
          judged.Count(MessageVerdict::kDeleted) + judged.Count(MessageVerdict::kGone) + not_kept) {
    summary += ", " + std::to_string(gone) + " deleted or gone already";
  }
  std::printf("%s.\n", summary.c_str());

  const int done_code = left_alone > 0 ? tools::kExitProblems : tools::kExitOk;
  if (to_delete == 0) {
    // Said only when every message of the run is deleted or no longer in
    // the base; messages left alone are still there.
    std::printf(left_alone > 0 ? "Nothing was deleted.\n" : "Nothing to take back.\n");
    return tools::FinishOutput(kTool, done_code);
  }
  if (dry_run) {
    std::printf("Dry run: nothing was deleted.\n");
    return tools::FinishOutput(kTool, done_code);
  }
  if (!yes && !AskYes(to_delete, run->Board)) {
    std::printf("Nothing was deleted.\n");
    return tools::FinishOutput(kTool, tools::kExitProblems);
  }

  // From here Ctrl-C and SIGTERM end the undo between two messages (the
  // next lock says so), and a file-size limit fails the write that meets
  // it: either way the message in hand stays whole. Before, at the
  // question, Ctrl-C ends the program at once.
  platform::InstallBreakHandlers();
  std::size_t deleted = 0;
  std::size_t changed_meanwhile = 0;
  for (const msgbase::JudgedMessage& m : messages) {
    if (!status.ok()) break;
    if (!wanted(m.Verdict)) continue;
    // Judged again under the lock: the BBS may have shown or changed the
    // message while the sysop read the list. The base is opened anew for
    // each message, as korvald does: a pack in between may have written it
    // into new files, and a deletion in the old ones would be lost.
    status = base->Open(place.Path, msgbase::BaseAccess::kWrite);
    if (status.ok()) status = base->Lock();
    NoteUnlocked(*base);
    if (!status.ok()) {
      (void)base->Close();
      break;
    }
    // The message and its text as the locked base's files hold them now: a
    // pack may have put new files in the old ones' place.
    msgbase::MessageFacts message;
    msgbase::TextFacts text;
    const msgbase::BaseStatus read = base->ReadMessage(m.Location, &message);
    reader.InArea(&message);
    if (read.ok()) {
      const msgbase::BaseStatus text_read = base->ReadTextFacts(message, &text);
      if (!text_read.ok()) Trouble("cannot read the message base: " + Named(text_read.Io, words.TextFile));
    }
    const MessageVerdict now =
        read.ok() ? msgbase::JudgeMessage(*run, *m.Line, message, text,
                                          m.Moved ? msgbase::MessagePlace::kElsewhere
                                                  : msgbase::MessagePlace::kItsRecord)
                  : MessageVerdict::kGone;
    if (wanted(now)) status = base->Delete(m.Location, message.Print);
    NoteRecovery(*base);
    if (wanted(now) && status.ok()) {
      ++deleted;
    } else if (now == MessageVerdict::kDeleted || status.Failure == msgbase::BaseFailure::kAlreadyDeleted) {
      // Another undo of the same run got there first: the message is
      // taken back all the same.
      status = msgbase::BaseStatus::Ok();
      ShowLine(*base, m, "deleted meanwhile by another program");
    } else if (status.ok() || status.Failure == msgbase::BaseFailure::kNotAsExpected) {
      status = msgbase::BaseStatus::Ok();
      ++changed_meanwhile;
      ShowLine(*base, m, "changed meanwhile: left alone");
    }
    base->Unlock();
    const msgbase::BaseStatus closed = base->Close();
    if (status.ok()) status = closed;
  }
  std::printf("Deleted %s of run %s.\n", Messages(deleted).c_str(), Shown(id).c_str());
  if (!status.ok()) {
    std::fflush(stdout);
    platform::WriteErrorLine("stopped after " + Messages(deleted) + ": " + Shown(Refusal(status, place)));
    return tools::FinishOutput(kTool, tools::kExitProblems);
  }
  return tools::FinishOutput(kTool, changed_meanwhile > 0 ? tools::kExitProblems : done_code);
}

}  // namespace

int main(int argc, char** argv) {
  const tools::ParsedCommandLine command_line = tools::ParseCommandLine(kTool, kOptions, argc, argv);
  bool list = false, yes = false, dry_run = false, force = false;
  for (const tools::ParsedOption& option : command_line.Options) {
    if (option.Name == "--list") list = true;
    if (option.Name == "--yes") yes = true;
    if (option.Name == "--dry-run") dry_run = true;
    if (option.Name == "--force") force = true;
  }
  if (list) {
    if (!command_line.Operands.empty() || yes || dry_run || force) {
      tools::UsageError(kTool, "--list takes nothing else");
    }
  } else if (command_line.Operands.size() != 1) {
    tools::UsageError(kTool, command_line.Operands.empty() ? "name the run to take back (--list shows them)"
                                                           : "one run at a time");
  }

  std::vector<UndoBase> bases = FindBases();
  if (list) return List(bases);
  return Undo(bases, command_line.Operands[0], yes, dry_run, force);
}
