#include "msgbase/rollback_judge.h"

#include <algorithm>

namespace korvald::msgbase {

bool ImageView::Identity(std::size_t file, FileId* id) const {
  if (ids_.empty()) return false;
  *id = ids_[file];
  return true;
}

bool ImageView::Read(std::size_t file, std::uint64_t offset, std::size_t length, std::uint8_t* out) const {
  const std::vector<std::uint8_t>& bytes = files_[file];
  if (offset > bytes.size() || bytes.size() - offset < length) return false;
  std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(offset), length, out);
  return true;
}

namespace {

bool Holds(const BaseView& base, std::size_t file, std::uint64_t offset, const std::uint8_t* bytes,
           std::size_t length) {
  std::vector<std::uint8_t> found(length);
  return base.Read(file, offset, length, found.data()) && std::equal(found.begin(), found.end(), bytes);
}

bool Holds(const BaseView& base, const JournalWrite& write, const std::vector<std::uint8_t>& image) {
  return Holds(base, write.File, write.Offset, image.data(), image.size());
}

bool IsPartlyWritten(const BaseView& base, const JournalWrite& write) {
  std::vector<std::uint8_t> found(write.After.size());
  return base.Read(write.File, write.Offset, found.size(), found.data()) && PartlyWritten(write, found.data());
}

// What any journal of this program keeps to, whatever its format: writes
// within the files it names, in place within what the file held before,
// appended within what it holds with the change whole.
bool WellFormed(const Journal& j) {
  if (j.Writes.empty()) return false;
  for (const JournalWrite& w : j.Writes) {
    if (w.File >= j.Files.size() || w.After.empty()) return false;
    const JournalFile& f = j.Files[w.File];
    if (f.NewSize < f.OldSize && !w.InPlace()) return false;
    if (w.InPlace()) {
      if (w.Before.size() != w.After.size() || w.Offset > f.OldSize || f.OldSize - w.Offset < w.After.size())
        return false;
    } else if (w.Offset < f.OldSize || w.Offset > f.NewSize || f.NewSize - w.Offset < w.After.size()) {
      return false;
    }
  }
  return true;
}

Verdict Changed(std::string why) { return {RollbackVerdict::kChangedSince, std::move(why)}; }

}  // namespace

Verdict JudgeJournal(const Journal& j, const BaseView& base, const JournalShape& shape) {
  if (j.Format != shape.Format) return {RollbackVerdict::kNotThisBase, "it is the journal of another kind of base"};
  if (j.Files.size() != base.FileCount() || !WellFormed(j)) {
    return {RollbackVerdict::kNotThisBase, "it describes no change korvald makes"};
  }
  if (const char* why = shape.Refuses(j)) return {RollbackVerdict::kNotThisBase, why};
  if (j.Host != base.Host()) return {RollbackVerdict::kOtherHost, platform::HostName(j.Host)};
  for (std::size_t f = 0; f < j.Files.size(); ++f) {
    FileId id;
    if (base.Identity(f, &id) && !(id == j.Files[f].Id)) {
      return {RollbackVerdict::kNotThisBase, "it was written for other files than this base's"};
    }
  }
  if (shape.Own != nullptr) {
    Verdict own = shape.Own(j, base);
    if (own.Value != RollbackVerdict::kWhole) return own;
  }

  std::vector<std::uint64_t> sizes(j.Files.size());
  for (std::size_t f = 0; f < sizes.size(); ++f) sizes[f] = base.Size(f);

  // The last write makes the change whole: once it holds what was written,
  // everything else must too.
  const JournalWrite& commit = j.Writes.back();
  const std::string commit_file = shape.FileName(commit.File);
  if (Holds(base, commit, commit.After)) {
    bool whole = true;
    for (std::size_t f = 0; f < sizes.size(); ++f) whole = whole && sizes[f] == j.Files[f].NewSize;
    for (const JournalWrite& w : j.Writes) whole = whole && Holds(base, w, w.After);
    if (whole) return {RollbackVerdict::kWhole, {}};
    return Changed(commit_file + " holds its counters but the other files do not fit them");
  }
  // A last write may be cut short: in place, a first part of it written
  // and the rest as before (judged below as every write in place is);
  // appended (a new base's first record), a first part of it is still
  // before it, and the ends of the files are judged below as every
  // appended write's are.
  const bool commit_before = commit.InPlace() ? IsPartlyWritten(base, commit)
                                              : sizes[commit.File] < commit.Offset + commit.After.size();
  if (!commit_before) return Changed(commit_file + " holds other counters than before or after it");

  for (std::size_t f = 0; f < sizes.size(); ++f) {
    if (sizes[f] < j.Files[f].OldSize || sizes[f] > j.Files[f].NewSize) {
      return Changed("a file has another size than before or after it");
    }
  }
  for (const JournalWrite& w : j.Writes) {
    if (w.InPlace() || sizes[w.File] <= w.Offset) continue;
    const std::size_t present = static_cast<std::size_t>(std::min<std::uint64_t>(sizes[w.File] - w.Offset, w.After.size()));
    if (!Holds(base, w.File, w.Offset, w.After.data(), present)) {
      return Changed("the end of a file holds other records than its own");
    }
  }
  if (shape.GrowthClaimed != nullptr) {
    bool unreadable = false;
    if (const char* why = shape.GrowthClaimed(j, base, &unreadable)) return Changed(why);
  }
  for (const JournalWrite& w : j.Writes) {
    if (!w.InPlace()) continue;
    std::vector<std::uint8_t> found(w.After.size());
    if (!base.Read(w.File, w.Offset, found.size(), found.data()) || !PartlyWritten(w, found.data())) {
      return Changed("a record it changed has been changed again");
    }
  }
  return {RollbackVerdict::kTakeOut, {}};
}

std::string WriterOf(const Journal& journal) {
  return journal.Writer.empty() ? std::string("a korvald program") : journal.Writer;
}

std::string DescribeChange(const Journal& journal, const JournalShape& shape) {
  if (journal.Format == shape.Format && shape.Describe != nullptr) return shape.Describe(journal);
  return WriterOf(journal) + " was cut off changing the base";
}

std::string DescribeRecovery(const Journal& journal, const JournalShape& shape, RollbackVerdict verdict,
                             RecoveryTense tense) {
  const bool done = tense == RecoveryTense::kDone;
  if (verdict == RollbackVerdict::kWhole) {
    return done ? "it was whole; only the journal's mark was cleared"
                : "it is whole; the next run of korvald or korvald-undo only clears the journal's mark";
  }
  if (verdict != RollbackVerdict::kTakeOut || shape.TakeOut == nullptr) return {};
  return shape.TakeOut(journal, tense);
}

std::string TakenOutWords(RecoveryTense tense, const std::string& sizes) {
  return tense == RecoveryTense::kDone ? "taken out again (" + sizes + "); the base is as it was before it"
                                       : "the next run of korvald or korvald-undo takes it out again: " + sizes;
}

std::string PutBackWords(RecoveryTense tense) {
  return tense == RecoveryTense::kDone
             ? "put back as it was before the deletion"
             : "the next run of korvald or korvald-undo puts the message back as it was before the deletion";
}

}  // namespace korvald::msgbase
