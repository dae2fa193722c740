// The JAM journal's shapes: a new base, an append and a deletion, each as
// korvald plans it, judged at every point a failed write or a kill can
// leave the files in, and taken out to exactly the bytes before it; and
// journals that claim bytes korvald did not write, refused with nothing to
// cut.
#include "msgbase/jam/jam_journal.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "msgbase/jam/jam_bytes.h"
#include "msgbase/jam/name_crc.h"
#include "msgbase/jam/plan.h"

namespace korvald::msgbase::jam {
namespace {

using testing::ApplyJamPlan;
using testing::ApplyJamWrite;
using testing::BuildJamImage;
using testing::HeaderOffsetOf;
using testing::IndexAt;
using testing::PutIndexAt;

const JamFileIds kIds = {FileId{1, 11}, FileId{1, 12}, FileId{1, 13}, FileId{1, 14}};

JamNewMessage Message(const std::string& to) {
  JamNewMessage m;
  m.Recipient = to;
  m.Sender = "The Sysop";
  m.Subject = "Notice";
  m.Written = {2024, 3, 5, 14, 30, 7};
  m.ProgramId = "KORVALD v3.3";
  m.RunKey = "0123456789abcdef";
  m.Lines = {"Hello,", "", "the board moves on Friday."};
  return m;
}

JamState StateOf(const JamImage& image) {
  JamState state;
  EXPECT_TRUE(ReadJamState(image, &state).ok());
  return state;
}

JamPlan PlanAppend(const JamImage& image, const std::string& to) {
  JamPlan plan;
  EXPECT_EQ(testing::PlanAppendAfterTheLook(image, Message(to), &plan), "");
  return plan;
}

JamPlan PlanDelete(const JamImage& image, std::uint64_t number) {
  JamMessageHeader header;
  EXPECT_TRUE(ReadJamMessageHeader(image, IndexAt(image, number - 1).HdrOffset, &header).ok());
  JamPlan plan;
  EXPECT_FALSE(PlanJamDelete(image, StateOf(image), number, header, &plan));
  return plan;
}

JamPlan PlanCreate(const JamImage& image) {
  JamPlan plan;
  EXPECT_FALSE(PlanJamCreate(image, StateOf(image), 1709647200, &plan));
  return plan;
}

Journal JournalOf(const JamPlan& plan, bool adds) {
  Journal j;
  FillJamJournal(plan, kIds, adds, "korvald run 20240305-143007-0", &j);
  return j;
}

Verdict Judge(const Journal& j, const JamImage& image, std::string* why = nullptr) {
  const ImageView view(image.Files, kIds);
  Verdict v = JudgeJournal(j, view, kJamJournal);
  if (why != nullptr) *why = v.Why;
  return v;
}

// What recovery does with a verdict of kTakeOut: every file cut to its
// old size and every write in place that holds what was written, or a
// first part of it, given its before-image back.
void TakeOut(JamImage& image, const Journal& j) {
  for (std::size_t f = 0; f < kJamFileCount; ++f) {
    if (image.Files[f].size() > j.Files[f].OldSize) image.Files[f].resize(j.Files[f].OldSize);
  }
  for (auto w = j.Writes.rbegin(); w != j.Writes.rend(); ++w) {
    if (!w->InPlace()) continue;
    std::vector<std::uint8_t>& file = image.Files[w->File];
    if (PartlyWritten(*w, file.data() + w->Offset)) {
      std::copy(w->Before.begin(), w->Before.end(), file.begin() + static_cast<std::ptrdiff_t>(w->Offset));
    }
  }
}

JamImage TwoMessages() { return BuildJamImage({{.To = "Anna"}, {.To = "Bert"}}); }

JamImage Empty() {
  JamImage image;
  return image;  // four empty files: a base about to be made
}

struct ChangeCase {
  const char* Name;
  std::function<JamImage()> Before;
  std::function<JamPlan(const JamImage&)> Plan;
  bool Adds;
};

// Every prefix of the plan's writes, the next one torn at every few bytes:
// whole when all are there, taken out otherwise, and the taking out
// leaves exactly the bytes before the change.
TEST(JamJournalTest, EachChangeIsWholeOrTakenOutToTheBytesBeforeIt) {
  const ChangeCase cases[] = {
      {"a new base", Empty, PlanCreate, false},
      {"an append", TwoMessages, [](const JamImage& i) { return PlanAppend(i, "Carl"); }, true},
      {"an append to a new base", [] { return BuildJamImage({}); }, [](const JamImage& i) { return PlanAppend(i, "All"); },
       true},
      {"a deletion", TwoMessages, [](const JamImage& i) { return PlanDelete(i, 2); }, false},
  };
  for (const ChangeCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const JamImage before = c.Before();
    const JamPlan plan = c.Plan(before);
    const Journal journal = JournalOf(plan, c.Adds);
    ASSERT_EQ(kJamJournal.Refuses(journal), nullptr);
    // Through its bytes and back, as the file beside the base holds it.
    const std::vector<std::uint8_t> bytes = EncodeJournal(journal);
    Journal decoded;
    ASSERT_TRUE(DecodeJamJournal(bytes.data(), bytes.size(), &decoded));
    ASSERT_EQ(decoded, journal);

    for (std::size_t done = 0; done <= plan.Writes.size(); ++done) {
      const std::size_t next_length = done < plan.Writes.size() ? plan.Writes[done].Bytes.size() : 0;
      for (std::size_t torn = 0; torn <= next_length; torn += std::max<std::size_t>(1, next_length / 5)) {
        if (done < plan.Writes.size() && torn == next_length) continue;  // that is the next prefix
        SCOPED_TRACE("writes done " + std::to_string(done) + ", next torn to " + std::to_string(torn));
        JamImage image = before;
        for (std::size_t i = 0; i < done; ++i) ApplyJamWrite(image, plan.Writes[i]);
        if (done < plan.Writes.size()) ApplyJamWrite(image, plan.Writes[done], torn);
        std::string why;
        const Verdict v = Judge(journal, image, &why);
        JamImage whole = before;
        ApplyJamPlan(whole, plan);
        bool all_there = true;
        for (std::size_t f = 0; f < kJamFileCount; ++f) all_there = all_there && image.Files[f] == whole.Files[f];
        if (all_there) {  // a torn last write whose bytes left out were the same before
          EXPECT_EQ(v.Value, RollbackVerdict::kWhole) << why;
          continue;
        }
        ASSERT_EQ(v.Value, RollbackVerdict::kTakeOut) << why;
        TakeOut(image, journal);
        for (std::size_t f = 0; f < kJamFileCount; ++f) EXPECT_EQ(image.Files[f], before.Files[f]) << f;
      }
    }
  }
}

// Bytes of another program's, or of no change at all, claimed by a
// journal: it is not this base's, or the base changed since; nothing is
// taken out either way.
TEST(JamJournalTest, AJournalClaimingAnotherProgramsBytesTakesNothingOut) {
  const JamImage two = TwoMessages();
  const JamImage before_second = BuildJamImage({{.To = "Anna"}});

  // The second message, written by another program, claimed as an
  // interrupted append, whichever fixed header it says it found.
  Journal claimed;
  claimed.Format = BaseKind::kJam;
  claimed.AddsMessage = true;
  claimed.Writer = "korvald run 20240305-143007-0";
  for (std::size_t f = 0; f < kJamFileCount; ++f) {
    claimed.Files.push_back({kIds[f], before_second.Files[f].size(), two.Files[f].size()});
  }
  const std::uint64_t header_at = HeaderOffsetOf(two, 1);
  claimed.Writes.push_back({kJamHeaderFile, header_at,
                            std::vector<std::uint8_t>(two.Files[kJamHeaderFile].begin() + static_cast<std::ptrdiff_t>(header_at),
                                                      two.Files[kJamHeaderFile].end()),
                            {}});
  claimed.Writes.push_back({kJamIndexFile, 8, std::vector<std::uint8_t>(two.Files[kJamIndexFile].begin() + 8,
                                                                        two.Files[kJamIndexFile].end()),
                            {}});
  const JamFixedHeaderRecord fixed_now = DecodeJamFixedHeaderRecord(two.Files[kJamHeaderFile].data());
  JamFixedHeaderRecord up = fixed_now;
  ++up.ActiveMsgs;
  ++up.ModCounter;
  const JamWrite counters = JamCountersWrite(fixed_now, up);
  claimed.Writes.push_back({kJamHeaderFile, counters.Offset, counters.Bytes, counters.Before});

  // korvald's own append, its header's bytes then changed by another
  // program before the journal was judged.
  const JamPlan own = PlanAppend(two, "Carl");
  JamImage overwritten = two;
  for (const JamWrite& w : own.Writes) {
    if (w.File != kJamHeaderFile || w.InPlace()) ApplyJamWrite(overwritten, w);
  }
  overwritten.Files[kJamHeaderFile].back() ^= 0x20;

  // A deletion whose header is not the one its number's entry points at.
  JamImage moved = two;
  const Journal deletion = JournalOf(PlanDelete(two, 2), false);
  JamIndexRecord entry = IndexAt(moved, 1);
  entry.HdrOffset = static_cast<std::uint32_t>(HeaderOffsetOf(moved, 0));
  PutIndexAt(moved, 1, entry);

  // korvald's own append, where the text it would cut is pointed at by an
  // earlier header as well.
  JamImage shared_text = two;
  const JamPlan third = PlanAppend(two, "Carl");
  for (const JamWrite& w : third.Writes) {
    if (w.File == kJamTextFile) ApplyJamWrite(shared_text, w);
  }
  {
    const std::uint64_t at = HeaderOffsetOf(shared_text, 1);
    JamMsgHeaderRecord h = testing::HeaderAt(shared_text, at);
    h.TxtLen = static_cast<std::uint32_t>(shared_text.Files[kJamTextFile].size() - h.TxtOffset);
    testing::PutHeaderAt(shared_text, at, h);
  }

  // korvald's own append, killed before its counters, in a base whose
  // fixed header (which the change does not write) is no longer the one it
  // was numbered from, or no JAM base's.
  const Journal third_journal = JournalOf(third, true);
  JamImage renumbered = two;
  JamImage unsigned_base = two;
  for (const JamWrite& w : third.Writes) {
    if (!w.InPlace()) {
      ApplyJamWrite(renumbered, w);
      ApplyJamWrite(unsigned_base, w);
    }
  }
  {
    JamFixedHeaderRecord fixed = DecodeJamFixedHeaderRecord(renumbered.Files[kJamHeaderFile].data());
    fixed.BaseMsgNum = 5;
    EncodeJamFixedHeaderRecord(fixed, renumbered.Files[kJamHeaderFile].data());
    unsigned_base.Files[kJamHeaderFile][0] = 'X';
  }

  struct Case {
    const char* Name;
    Journal J;
    const JamImage* Base;
    RollbackVerdict Expected;
  } const cases[] = {
      {"an append to a base numbered from elsewhere since", third_journal, &renumbered, RollbackVerdict::kChangedSince},
      {"an append to a base whose signature is gone", third_journal, &unsigned_base, RollbackVerdict::kChangedSince},
      {"another program's message claimed as an append", claimed, &two, RollbackVerdict::kNotThisBase},
      {"its header overwritten since", JournalOf(own, true), &overwritten, RollbackVerdict::kChangedSince},
      {"a deletion of a header its entry does not point at", deletion, &moved, RollbackVerdict::kNotThisBase},
      {"text another header points into", JournalOf(third, true), &shared_text, RollbackVerdict::kChangedSince},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    std::string why;
    EXPECT_EQ(Judge(c.J, *c.Base, &why).Value, c.Expected) << why;
  }

  // Nor is a Hudson journal, whatever it holds.
  Journal hudson = JournalOf(own, true);
  hudson.Format = BaseKind::kHudson;
  EXPECT_EQ(Judge(hudson, two).Value, RollbackVerdict::kNotThisBase);
}

// Each change korvald journals keeps to its shape in every field: one
// byte of it changed and the journal is no longer korvald's.
TEST(JamJournalTest, AnythingBeyondTheShapeOfAChangeIsRefused) {
  const JamImage two = TwoMessages();
  const Journal append = JournalOf(PlanAppend(two, "Carl"), true);
  const Journal deletion = JournalOf(PlanDelete(two, 1), false);
  const Journal create = JournalOf(PlanCreate(Empty()), false);
  struct Case {
    const char* Name;
    Journal J;
  };
  std::vector<Case> cases;
  const auto with = [&](const char* name, Journal j, const std::function<void(Journal&)>& change) {
    change(j);
    cases.push_back({name, std::move(j)});
  };
  with("an append numbered otherwise", append, [](Journal& j) { j.Writes[0].After[48] ^= 1; });
  with("an append with another attribute", append, [](Journal& j) { j.Writes[0].After[55] |= 0x40; });
  with("an append whose entry has another CRC", append, [](Journal& j) { j.Writes[1].After[0] ^= 1; });
  with("an append whose entry points elsewhere", append, [](Journal& j) { j.Writes[1].After[4] ^= 1; });
  with("an append counting two messages", append, [](Journal& j) { j.Writes[2].After[4] += 1; });
  with("an append not counting the change", append, [](Journal& j) { j.Writes[2].After[0] -= 1; });
  with("an append writing its counters elsewhere", append, [](Journal& j) { j.Writes[2].Offset = 12; });
  with("an append rewriting the whole fixed header", append, [&](Journal& j) {
    // The shape journals had before only the counters were written.
    JamFixedHeaderRecord before = DecodeJamFixedHeaderRecord(two.Files[kJamHeaderFile].data());
    JamFixedHeaderRecord after = before;
    ++after.ActiveMsgs;
    ++after.ModCounter;
    std::vector<std::uint8_t> old_bytes(kJamFixedHeaderRecordSize), new_bytes(kJamFixedHeaderRecordSize);
    EncodeJamFixedHeaderRecord(before, old_bytes.data());
    EncodeJamFixedHeaderRecord(after, new_bytes.data());
    j.Writes[2] = {kJamHeaderFile, 0, new_bytes, old_bytes};
  });
  with("an append growing .JLR", append, [](Journal& j) { j.Files[kJamLastReadFile].NewSize += 16; });
  with("an append with a MSGID", append, [](Journal& j) { j.Writes[0].After[76] = kJamMsgId; });
  with("an append without the run's key", append, [](Journal& j) {
    const std::size_t at = j.Writes[0].After.size() - 29 - 8;  // the key's subfield, last
    j.Writes[0].After[at] = kJamPid;
  });
  with("a deletion changing more than the attribute", deletion, [](Journal& j) { j.Writes[0].After[64] ^= 1; });
  with("a deletion not counting it out", deletion, [](Journal& j) { j.Writes[1].After[4] += 1; });
  with("a new base with a message counted", create, [](Journal& j) { j.Writes[0].After[12] = 1; });
  with("a new base over bytes", create, [](Journal& j) { j.Files[kJamTextFile].OldSize = 5; });
  for (const Case& c : cases) EXPECT_NE(kJamJournal.Refuses(c.J), nullptr) << c.Name;
}

TEST(JamJournalTest, EachChangeIsDescribedForTheSysop) {
  const JamImage two = TwoMessages();
  const Journal append = JournalOf(PlanAppend(two, "Carl"), true);
  EXPECT_EQ(DescribeChange(append, kJamJournal),
            "korvald run 20240305-143007-0 was cut off adding message #3 to Carl (header at " +
                std::to_string(two.Files[kJamHeaderFile].size()) + ")");
  EXPECT_EQ(DescribeRecovery(append, kJamJournal, RollbackVerdict::kTakeOut, RecoveryTense::kDone),
            "taken out again (.JHR back to " + std::to_string(two.Files[kJamHeaderFile].size()) + " bytes, .JDT to " +
                std::to_string(two.Files[kJamTextFile].size()) + " and .JDX to 16); the base is as it was before it");
  const Journal deletion = JournalOf(PlanDelete(two, 2), false);
  EXPECT_EQ(DescribeChange(deletion, kJamJournal),
            "korvald run 20240305-143007-0 was cut off deleting message #2 (header at " +
                std::to_string(HeaderOffsetOf(two, 1)) + ")");
  const Journal create = JournalOf(PlanCreate(Empty()), false);
  EXPECT_EQ(DescribeChange(create, kJamJournal), "korvald run 20240305-143007-0 was cut off making the base");
}

TEST(JamJournalTest, TheRunKeyIsAKludgeSubfieldOfItsOwn) {
  EXPECT_EQ(JamRunKeyKludge("0123456789abcdef"), "KORVALD-RUN: 0123456789abcdef");
  EXPECT_EQ(JamRunKeyOf("KORVALD-RUN: 0123456789abcdef"), "0123456789abcdef");
  EXPECT_EQ(JamRunKeyOf("KORVALD-RUN: 0123"), std::nullopt);
  EXPECT_EQ(JamRunKeyOf("PID: KORVALD v3.3"), std::nullopt);
}

}  // namespace
}  // namespace korvald::msgbase::jam
