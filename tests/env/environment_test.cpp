#include "env/environment.h"

#include <gtest/gtest.h>

#include <string>

#include "terminal/screen.h"

namespace korvald::env {
namespace {

// The text of one screen row, without trailing blanks.
std::string Row(int row) {
  std::string text;
  for (int c = 1; c <= terminal::kColumns; ++c) {
    text += static_cast<char>(terminal::CellAt(c, row).Char);
  }
  return text.substr(0, text.find_last_not_of(' ') + 1);
}

struct BannerCase {
  EnvironmentInfo info;
  std::vector<std::string> lines;
};

TEST(ShowEnvironment, WritesOneLinePerEnvironmentFound) {
  const BannerCase cases[] = {
      {{{6, 22}, {}, {}, {}}, {"Detected: Dos Version 6.22"}},
      {{{20, 30}, {2, 30}, {}, {}}, {"Detected: OS/2 Version 2.30"}},
      {{{5, 0}, {}, {2, 0}, {}}, {"Detected: Windows Version 2.0"}},
      {{{6, 0}, {}, {3, 10}, {2, 0}},
       {"Detected: DESQview Version 2.0", "Detected: Windows Version 3.10"}},
  };
  terminal::SetOutput(terminal::Output::kNone, false);
  for (const BannerCase& c : cases) {
    terminal::Clear(0x07);
    Environment = c.info;
    ShowEnvironment();
    for (std::size_t i = 0; i < c.lines.size(); ++i) EXPECT_EQ(Row(static_cast<int>(i) + 1), c.lines[i]);
    EXPECT_EQ(Row(static_cast<int>(c.lines.size()) + 1), "");
  }
}

TEST(DetectEnvironment, ReportsPlainDosOnThisHost) {
  DetectEnvironment();
  EXPECT_TRUE(Environment.Dos.Found());
  EXPECT_FALSE(Environment.Windows.Found());
  EXPECT_FALSE(Environment.DesqView.Found());
  EXPECT_FALSE(Environment.Os2.Found());
}

}  // namespace
}  // namespace korvald::env
