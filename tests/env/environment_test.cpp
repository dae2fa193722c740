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

TEST(ShowEnvironment, OneDosLineWithTheVersionAsPlainNumbers) {
  terminal::SetOutput(terminal::Output::kNone, false);
  const struct {
    EnvironmentInfo info;
    const char* line;
  } cases[] = {
      {{{6, 22}}, "Detected: Dos Version 6.22"},
      {{{5, 0}}, "Detected: Dos Version 5.0"},  // no leading zeros, no width
      {{{7, 10}}, "Detected: Dos Version 7.10"},
  };
  for (const auto& c : cases) {
    terminal::Clear(0x07);
    ShowEnvironment(c.info);
    EXPECT_EQ(Row(1), c.line);
    EXPECT_EQ(Row(2), "");
  }
  // What the banner shows on this host.
  terminal::Clear(0x07);
  ShowEnvironment();
  EXPECT_EQ(Row(1), "Detected: Dos Version 6.22");
  EXPECT_EQ(Row(2), "");
}

}  // namespace
}  // namespace korvald::env
