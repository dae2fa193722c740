// A command-line run says what it did: how many messages into which board,
// that nobody matched, and what became of a subject or a message file that
// could not go in as given.
#include <gtest/gtest.h>

#include <string>

#include "e2e/base_reader.h"
#include "e2e/harness.h"

namespace korvald::e2e {
namespace {

const std::string kMarker = "\u25A0 ";

TEST(Outcome, TheRunEndsWithTheCountAndTheBoard) {
  Installation ra;
  ra.MakeStandard(SampleUsers());
  RunResult r = ra.Korvald({"S", "10", "7", "notice.txt", "Changes"});
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_TRUE(Contains(r.out, "]\n\n" + kMarker + "Wrote [3] messages in board [7]\n\n" + kMarker +
                                  "KORVALD v3.3 finished\n\n"))
      << r.out;
  EXPECT_FALSE(Contains(r.out, "No user matched"));
  EXPECT_EQ(r.err, "");

  r = ra.Korvald({"G", "99", "7", "notice.txt", "Changes"});
  ASSERT_EQ(r.exit_code, 0);
  EXPECT_TRUE(Contains(r.out, kMarker + "Wrote [0] messages in board [7]\n" + kMarker +
                                  "No user matched, so nothing was posted.\n"))
      << r.out;
  EXPECT_EQ(ReadBase(ra.BaseDir()).headers.size(), 3u);
}

TEST(Outcome, ChangesToTheSubjectAndAnEmptyTextAreSaid) {
  Installation ra;
  ra.MakeStandard(SampleUsers(), "");
  const std::string subject = "Fees in \xE2\x82\xAC from May: " + std::string(60, '-') + "END";
  const RunResult r = ra.Korvald({"S", "20", "7", "notice.txt", subject});
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_TRUE(Contains(r.err, "korvald: notice.txt is empty: every message holds an empty line of text\n")) << r.err;
  EXPECT_TRUE(Contains(r.err, "korvald: the subject holds \xE2\x82\xAC, which code page 437 lacks; written as ?\n"))
      << r.err;
  EXPECT_TRUE(Contains(r.err, "korvald: the subject is cut to 72 characters; \"--------END\" is left out\n")) << r.err;
  const StoredBase base = ReadBase(ra.BaseDir());
  ASSERT_EQ(base.headers.size(), 1u);
  EXPECT_EQ(base.headers[0].subject, ("Fees in ? from May: " + std::string(60, '-')).substr(0, 72));
}

}  // namespace
}  // namespace korvald::e2e
