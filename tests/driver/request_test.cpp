// The command line read once into a request: which mode, which users,
// which board, and the texts kept as they were typed for the lines that
// show them.
#include "driver/request.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace korvald::driver {
namespace {

using Words = std::vector<std::string>;

TEST(Request, EditorInAnyCaseIgnoresTheRest) {
  for (const Words& words : {Words{"EDITOR"}, Words{"editor", "S", "10"}, Words{"EdItOr", "x", "y", "z", "w", "v"}}) {
    const RequestParse parse = ParseCommandLine(words);
    EXPECT_TRUE(parse.ok());
    EXPECT_TRUE(parse.Request.EditorMode());
    EXPECT_TRUE(parse.Request.MessageFile.Empty());
  }
  // A longer or shorter word is a command line, here a short one.
  for (const Words& words : {Words{"EDIT"}, Words{"EDITORS"}, Words{}}) {
    const RequestParse parse = ParseCommandLine(words);
    EXPECT_FALSE(parse.Request.EditorMode());
    EXPECT_EQ(parse.Problem, RequestProblem::kTooFewArguments);
    EXPECT_FALSE(parse.Detail.empty());
  }
}

TEST(Request, FieldsOfAFullCommandLine) {
  const RequestParse parse = ParseCommandLine({"s", "10", "7", "c:\\notice.txt", "Changes", "a"});
  ASSERT_TRUE(parse.ok());
  const PostRequest& r = parse.Request;
  EXPECT_FALSE(r.EditorMode());
  EXPECT_EQ(r.Selector, "S");
  EXPECT_EQ(r.Which, Selection::kSecurity);
  EXPECT_EQ(r.NumberText, "10");
  EXPECT_EQ(r.Number, 10);
  EXPECT_EQ(r.BoardText, "7");
  EXPECT_EQ(r.Board, 7);
  EXPECT_EQ(r.MessageFile, "c:\\notice.txt");  // as typed: the lines upper-case it
  EXPECT_EQ(r.Subject, "Changes");
  EXPECT_EQ(r.AliasText, "A");
  EXPECT_TRUE(r.UseAlias);
}

TEST(Request, SelectionNumberAndAlias) {
  struct Case {
    Words words;
    Selection which;
    bool selector_known;
    std::int32_t number;
    bool alias;
  };
  const Case cases[] = {
      {{"G", "3", "1", "f", "s"}, Selection::kGroup, true, 3, false},  // five words: real names
      {{"S", "$1F", "1", "f", "s", "A"}, Selection::kSecurity, true, 31, true},
      {{"S", "ten", "1", "f", "s", "ALIAS"}, Selection::kSecurity, true, 0, false},  // not a number reads as 0
      {{"G", "aLL", "1", "f", "s", "R"}, Selection::kAll, true, 0, false},
      {{"X", "all", "1", "f", "s"}, Selection::kAll, false, 0, false},  // ALL wins over any letter
      {{"X", "10", "1", "f", "s"}, Selection::kNone, false, 10, false},
      {{"S", "70000", "1", "f", "s"}, Selection::kSecurity, true, 70000, false},  // matches nobody
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.words[0] + " " + c.words[1]);
    const RequestParse parse = ParseCommandLine(c.words);
    ASSERT_TRUE(parse.ok());
    EXPECT_EQ(parse.Request.Which, c.which);
    EXPECT_EQ(parse.Request.SelectorKnown(), c.selector_known);
    EXPECT_EQ(parse.Request.Number, c.number);
    EXPECT_EQ(parse.Request.NumberText, c.words[1]);  // as typed, for the header line
    EXPECT_EQ(parse.Request.UseAlias, c.alias);
  }
}

TEST(Request, BoardKeepsItsWrittenValueAndItsCuts) {
  struct Case {
    const char* text;
    std::int32_t value;
    std::int16_t shown;
    std::uint8_t stored;
  };
  const Case cases[] = {
      {"1", 1, 1, 1},
      {"65537", 65537, 1, 1},  // no board, though its low bits say 1
      {"300", 300, 300, 44},
      {"40000", 40000, -25536, 0x40},
      {"seven", 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const RequestParse parse = ParseCommandLine({"S", "10", c.text, "f", "s"});
    EXPECT_EQ(parse.Request.BoardText, c.text);
    EXPECT_EQ(parse.Request.Board, c.value);
    EXPECT_EQ(parse.Request.ShownBoard(), c.shown);
    EXPECT_EQ(parse.Request.StoredBoard(), c.stored);
  }
}

// The shell has split the words already: a quoted subject stays one word,
// and an empty one still counts.
TEST(Request, HostArgumentsBecomeCodePage437AreCutAndNotResplit) {
  std::vector<std::string> host = {"korvald", "S", "Gr\xC3\xBC\xC3\x9F" "e an alle", std::string(300, 'x'), ""};
  std::vector<char*> argv;
  for (std::string& w : host) argv.push_back(w.data());
  argv.push_back(nullptr);
  const std::vector<std::string> words = ArgumentsFromHost(static_cast<int>(host.size()), argv.data());
  ASSERT_EQ(words.size(), 4u);
  EXPECT_EQ(words[0], "S");
  EXPECT_EQ(words[1], "Gr\x81\xE1" "e an alle");
  EXPECT_EQ(words[2], std::string(255, 'x'));
  EXPECT_EQ(words[3], "");
  EXPECT_TRUE(ArgumentsFromHost(1, argv.data()).empty());
}

}  // namespace
}  // namespace korvald::driver
