#include "support/scratch_dir.h"
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "msgbase/dos_text_file.h"
#include "platform/file.h"

namespace korvald::msgbase {
namespace {

// As the posting reads: the first line before the end is tested.
std::vector<std::string> LinesOf(DosTextReader& reader) {
  std::vector<std::string> lines;
  bool at_end = false;
  do {
    std::string line;
    EXPECT_TRUE(reader.ReadLine(&line).ok());
    lines.push_back(line);
    EXPECT_TRUE(reader.AtEnd(&at_end).ok());
  } while (!at_end && lines.size() < 1000);
  return lines;
}

// The lines of a file, which a text held in memory must give alike.
std::vector<std::string> ReadLines(const std::string& content) {
  const std::filesystem::path dir = korvald::testing::MakeScratchDir("korvald-text");
  {
    std::ofstream out(dir / "T.TXT", std::ios::binary);
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
  }
  platform::File file;
  EXPECT_TRUE(platform::OpenFile((dir / "T.TXT").string(), &file).ok());
  DosTextReader reader(file);
  const std::vector<std::string> lines = LinesOf(reader);
  (void)file.Close();
  std::filesystem::remove_all(dir);

  DosTextReader held(content);
  EXPECT_EQ(LinesOf(held), lines) << "held in memory";
  return lines;
}

TEST(DosTextReaderTest, LineEndsAndFileEnd) {
  using Lines = std::vector<std::string>;
  struct Case {
    const char* what;
    std::string content;
    Lines lines;
  };
  const std::vector<Case> cases = {
      {"empty file", "", {""}},
      {"CR LF", "a\r\n", {"a"}},
      {"last line without line end", "a\r\nb", {"a", "b"}},
      {"lone LF", "a\nb\n", {"a", "b"}},
      {"lone CR stays in the line", "a\rb\r\n", {"a\rb"}},
      {"CR at the very end", "a\r", {"a\r"}},
      {"LF CR is LF then CR", "a\n\rb", {"a", "\rb"}},
      {"empty lines", "a\r\n\r\n\nb", {"a", "", "", "b"}},
      {"Ctrl-Z ends the file", std::string("a\r\nb\x1A" "junk\r\nmore"), {"a", "b"}},
      {"Ctrl-Z at once", "\x1A" "a\r\n", {""}},
      {"Ctrl-Z after a line end", "a\r\n\x1A", {"a"}},
      {"line of 255", std::string(255, 'x') + "\r\nn", {std::string(255, 'x'), "n"}},
      {"a long line is kept whole", std::string(255, 'x') + std::string(100, 'y') + "\r\nnext",
       {std::string(255, 'x') + std::string(100, 'y'), "next"}},
      {"CR before Ctrl-Z", "a\r\x1A", {"a\r"}},
  };
  for (const Case& c : cases) {
    const Lines lines = ReadLines(c.content);
    EXPECT_EQ(lines, c.lines) << c.what;

    // The meter counts the stream these lines make, however the bytes come.
    std::uint64_t stream = 0;
    for (const std::string& line : lines) stream += line.size() + 1;
    for (const std::size_t piece : {c.content.size() + 1, std::size_t{1}, std::size_t{2}}) {
      TextStreamMeter meter;
      for (std::size_t at = 0; at < c.content.size(); at += piece) {
        const std::string chunk = c.content.substr(at, piece);
        meter.Feed(reinterpret_cast<const std::uint8_t*>(chunk.data()), chunk.size());
      }
      EXPECT_EQ(meter.FinalCharacters(), stream) << c.what << ", pieces of " << piece;
      EXPECT_LE(meter.Characters(), stream) << c.what;
    }
  }
}

TEST(DosTextReaderTest, LineEndAcrossTheReadBuffer) {
  // 40 lines of 102 bytes, then a line whose CR is the last byte of the
  // first 4096 and whose LF is the first of the next read.
  std::string content;
  std::vector<std::string> expected;
  for (int i = 0; i < 40; ++i) {
    content += std::string(100, 'p') + "\r\n";
    expected.push_back(std::string(100, 'p'));
  }
  content += std::string(15, 'q') + "\r\n" + "end";
  ASSERT_EQ(content[4095], '\r');
  expected.push_back(std::string(15, 'q'));
  expected.push_back("end");
  EXPECT_EQ(ReadLines(content), expected);
}

}  // namespace
}  // namespace korvald::msgbase
