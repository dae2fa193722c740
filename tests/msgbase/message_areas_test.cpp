// Board n is record n of MESSAGES.RA in the RA directory; a record that is
// missing, cut short or unused is no area, and no file means nothing known.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "msgbase/message_areas.h"
#include "support/files.h"
#include "support/scratch_dir.h"

namespace korvald::msgbase {
namespace {

class MessageAreasTest : public ::testing::Test {
 protected:
  void SetUp() override { dir_ = korvald::testing::MakeScratchDir("areas"); }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  std::string RaDir() const { return dir_.string() + "\\"; }

  static std::string Area(const std::string& name, std::uint8_t attribute = 0) {
    MessagesRecord record;
    record.Name.Assign(name);
    record.Attribute = attribute;
    std::vector<std::uint8_t> bytes(kMessagesRecordSize);
    EncodeMessagesRecord(record, bytes.data());
    return std::string(bytes.begin(), bytes.end());
  }

  BoardArea Look(int board) {
    BoardArea area;
    EXPECT_TRUE(LookUpBoard(RaDir(), board, &area).ok()) << board;
    return area;
  }

  std::filesystem::path dir_;
};

TEST_F(MessageAreasTest, WithoutTheFileNothingIsKnown) {
  EXPECT_EQ(Look(1).Finding, AreaFinding::kNoAreaFile);
}

TEST_F(MessageAreasTest, RecordNumberIsTheBoardAndOnlyWholeUsedRecordsAreAreas) {
  // Board 1 used, board 2 an unused record, board 3 cut short.
  const std::string three = Area("General") + Area("") + Area("Half").substr(0, 100);
  korvald::testing::WriteFileBytes(dir_ / "Messages.Ra", three);  // as a sysop's copy may be named

  const BoardArea first = Look(1);
  EXPECT_EQ(first.Finding, AreaFinding::kArea);
  EXPECT_EQ(first.Record.Name, "General");
  EXPECT_EQ(first.HostPath, (dir_ / "Messages.Ra").string());
  for (int board : {2, 3, 4, 200}) EXPECT_EQ(Look(board).Finding, AreaFinding::kNoArea) << board;
}

TEST_F(MessageAreasTest, TheRightRecordOfMany) {
  std::string file;
  for (int n = 1; n <= 200; ++n) file += Area("Area " + std::to_string(n), n == 117 ? kAreaIsJam : 0);
  korvald::testing::WriteFileBytes(dir_ / "MESSAGES.RA", file);
  EXPECT_EQ(Look(117).Record.Name, "Area 117");
  EXPECT_TRUE(IsJamArea(Look(117).Record));
  EXPECT_FALSE(IsJamArea(Look(116).Record));
  EXPECT_EQ(Look(200).Record.Name, "Area 200");
}

TEST_F(MessageAreasTest, ADirectoryInTheFilesPlaceIsAnError) {
  std::filesystem::create_directory(dir_ / "MESSAGES.RA");
  BoardArea area;
  EXPECT_FALSE(LookUpBoard(RaDir(), 1, &area).ok());
}

}  // namespace
}  // namespace korvald::msgbase
