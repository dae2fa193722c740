// The dry run's base looks at the real one only through an open for
// looking, its check and what it says of its limits and room, and stores
// nothing of what it is given.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "msgbase/dry_run_base.h"

namespace korvald::msgbase {
namespace {

// Records every call; Open, Check and Room answer as told. Fits refuses an
// area outside 1 to 9 and a body of more than 100 characters; a message
// costs one of the first measure per line and 10 of the second.
struct Calls {
  std::vector<std::string> Made;
  std::vector<BaseAccess> Opens;
  BaseStatus OpenAnswer, CheckAnswer;
  BaseRoom Room;
};

class FakeBase final : public MessageBase {
 public:
  explicit FakeBase(Calls& calls) : calls_(calls) {}
  BaseStatus Open(const Str255&, BaseAccess access) override {
    calls_.Made.push_back("Open");
    calls_.Opens.push_back(access);
    return calls_.OpenAnswer;
  }
  BaseStatus Close() override { return Note("Close"); }
  BaseStatus Lock() override { return Note("Lock"); }
  void Unlock() override { (void)Note("Unlock"); }  // Unlock answers nothing
  bool LockUnsupported() const override { return false; }
  BaseStatus Check() override {
    (void)Note("Check");  // answers as told, below
    return calls_.CheckAnswer;
  }
  BaseLimits Limits(std::string_view) const override { return {20, 30, 100}; }
  BaseStatus Fits(const Message& message) const override {
    if (message.Area < 1 || message.Area > 9) return BaseStatus::Fail(BaseFailure::kBoardOutOfRange);
    if (BodyCharacters(message.Body->Lines) > 100) return BaseStatus::Fail(BaseFailure::kMessageTooLong);
    return BaseStatus::Ok();
  }
  BaseStatus Room(BaseRoom* room) override {
    (void)Note("Room");  // answers as told, below
    *room = calls_.Room;
    return BaseStatus::Ok();
  }
  MessageCost CostOf(const Message& message) const override {
    MessageCost cost;
    cost.Takes[0] = message.Body->Lines.size();
    cost.Takes[1] = 10;
    return cost;
  }
  BaseStatus Append(const Message&, AppendObserver*, MessageFacts*) override { return Note("Append"); }
  BaseStatus Delete(const MessageLocation&, const MessagePrint&) override { return Note("Delete"); }
  BaseStatus Settle() override { return Note("Settle"); }
  BaseStatus ReadMessage(const MessageLocation&, MessageFacts*) override { return Note("ReadMessage"); }
  BaseStatus ReadMessages(std::vector<MessageFacts>*) override { return Note("ReadMessages"); }
  BaseStatus ReadTextFacts(const MessageFacts&, TextFacts*) override { return Note("ReadTextFacts"); }
  std::string HostDirectory() const override { return "/srv/ra/msgbase"; }
  std::string RollbackRecordHostPath() const override { return "/srv/ra/msgbase/MSGRBK.BBS"; }

 private:
  BaseStatus Note(const char* call) {
    calls_.Made.emplace_back(call);
    return BaseStatus::Ok();
  }
  Calls& calls_;
};

class Observer final : public AppendObserver {
 public:
  BaseStatus BeforeWrite(const MessageFacts&, const TextFacts&, std::span<const platform::FileIdentity>) override {
    ++told;
    return BaseStatus::Ok();
  }
  int told = 0;
};

Message ToAnna(std::uint32_t area, std::vector<std::string> lines = {"Hello"}) {
  Message message;
  message.Area = area;
  message.Recipient = "Anna";
  message.Body = MakeBody(std::move(lines));
  return message;
}

TEST(DryRunBase, AWholeCycleOnlyLooksAndNumbersTheMessagesOfTheRun) {
  Calls calls;
  DryRunBase base(std::make_unique<FakeBase>(calls));
  Observer observer;
  for (std::uint32_t expected = 1; expected <= 3; ++expected) {
    ASSERT_TRUE(base.Open(Str255("C:\\RA\\MSGBASE\\"), BaseAccess::kWrite).ok());
    ASSERT_TRUE(base.Lock().ok());
    MessageFacts stored;
    ASSERT_TRUE(base.Append(ToAnna(7), &observer, &stored).ok());
    EXPECT_EQ(stored.Location.Number, expected);
    base.Unlock();
    ASSERT_TRUE(base.Close().ok());
  }
  EXPECT_EQ(base.Appended(), 3u);
  EXPECT_EQ(observer.told, 0);
  EXPECT_EQ(calls.Made, (std::vector<std::string>{"Open", "Check", "Room", "Close", "Open", "Check", "Room", "Close",
                                                  "Open", "Check", "Room", "Close"}));
  for (BaseAccess access : calls.Opens) EXPECT_EQ(access, BaseAccess::kLook);
  EXPECT_EQ(base.RollbackRecordHostPath(), "/srv/ra/msgbase/MSGRBK.BBS");
  EXPECT_EQ(base.Limits("KORVALD v3.3").LongestBody, 100u);
}

TEST(DryRunBase, WhatTheRealBaseWouldRefuseIsRefused) {
  const std::vector<std::string> hello = {"Hello"};
  const std::vector<std::string> long_text = {std::string(100, 'x')};
  struct Case {
    const char* what;
    BaseStatus open, check;
    std::uint32_t area;
    std::vector<std::string> lines;
    BaseFailure expected;
  } const cases[] = {
      {"no base", BaseStatus::Fail(BaseFailure::kNoBase), BaseStatus::Ok(), 1, hello, BaseFailure::kNoBase},
      {"damaged", BaseStatus::Ok(), BaseStatus::Fail(BaseFailure::kDamaged, "torn"), 1, hello,
       BaseFailure::kDamaged},
      {"numbers used up", BaseStatus::Ok(), BaseStatus::Fail(BaseFailure::kNumbersUsedUp), 1, hello,
       BaseFailure::kNumbersUsedUp},
      {"an area the base does not hold", BaseStatus::Ok(), BaseStatus::Ok(), 10, hello,
       BaseFailure::kBoardOutOfRange},
      {"a text longer than a message holds", BaseStatus::Ok(), BaseStatus::Ok(), 1, long_text,
       BaseFailure::kMessageTooLong},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Calls calls;
    calls.OpenAnswer = c.open;
    calls.CheckAnswer = c.check;
    DryRunBase base(std::make_unique<FakeBase>(calls));
    BaseStatus status = base.Open(Str255("C:\\RA\\MSGBASE\\"));
    if (status.ok()) status = base.Append(ToAnna(c.area, c.lines));
    EXPECT_EQ(status.Failure, c.expected);
    EXPECT_EQ(base.Appended(), 0u);
    for (const std::string& call : calls.Made) {
      EXPECT_TRUE(call == "Open" || call == "Check" || call == "Room" || call == "Close") << call;
    }
  }
}

// The room the real base had at the opening runs out at the message where
// a real run's would, in each of its measures, with the measure's own
// failure.
TEST(DryRunBase, RunsOutOfTheRealBasesRoomAtTheSameMessage) {
  const std::vector<std::string> two_lines = {"one", "two"};
  struct Case {
    const char* what;
    BaseRoom room;
    std::size_t fits;  // messages of two lines that go in
    BaseFailure then;
  };
  BaseRoom numbers;
  numbers.Numbers = 3;
  BaseRoom first;
  first.Left[0] = 5;  // two lines each: the third would need 6
  first.WhenFull[0] = BaseFailure::kTextFull;
  BaseRoom second;
  second.Left[1] = 25;  // 10 each
  second.WhenFull[1] = BaseFailure::kNumbersUsedUp;
  const Case cases[] = {
      {"numbers", numbers, 3, BaseFailure::kNumbersUsedUp},
      {"the first measure", first, 2, BaseFailure::kTextFull},
      {"the second measure, with its own failure", second, 2, BaseFailure::kNumbersUsedUp},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Calls calls;
    calls.Room = c.room;
    DryRunBase base(std::make_unique<FakeBase>(calls));
    ASSERT_TRUE(base.Open(Str255("C:\\RA\\MSGBASE\\")).ok());
    for (std::size_t i = 0; i < c.fits; ++i) ASSERT_TRUE(base.Append(ToAnna(1, two_lines)).ok()) << i;
    EXPECT_EQ(base.Append(ToAnna(1, two_lines)).Failure, c.then);
    EXPECT_EQ(base.Appended(), c.fits);
  }
}

}  // namespace
}  // namespace korvald::msgbase
