// KORVALD.RCP read from any bytes, as korvald-undo reads a receipt that
// anybody with access to the base could have edited: every line it keeps
// writes out and reads back as itself, and no record is named twice.
#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <string_view>

#include "msgbase/receipt.h"

namespace msgbase = korvald::msgbase;

namespace {

void Require(bool condition) {
  if (!condition) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const msgbase::ReceiptBook book = msgbase::ParseReceipt(text);

  // Read in two pieces, the book is the same.
  msgbase::ReceiptReader reader;
  reader.Feed(text.substr(0, size / 2));
  reader.Feed(text.substr(size / 2));
  const msgbase::ReceiptBook pieces = reader.Finish();
  Require(pieces.Runs.size() == book.Runs.size() && pieces.Messages.size() == book.Messages.size());

  std::set<std::uint64_t> records;
  for (const msgbase::ReceiptLine& line : book.Messages) {
    Require(records.insert(line.Record).second);
    const msgbase::ReceiptBook again = msgbase::ParseReceipt(msgbase::FormatMessageLine(line));
    Require(again.Messages.size() == 1);
    const msgbase::ReceiptLine& back = again.Messages[0];
    Require(back.RunId == line.RunId && back.Record == line.Record && back.Number == line.Number &&
            back.Board == line.Board && back.Date == line.Date && back.Time == line.Time &&
            back.Recipient == line.Recipient && back.HeaderCrc == line.HeaderCrc && back.TextCrc == line.TextCrc);
  }
  for (const msgbase::ReceiptRun& run : book.Runs) {
    const msgbase::ReceiptBook again = msgbase::ParseReceipt(msgbase::FormatRunLine(run));
    Require(again.Runs.size() == 1 && again.Runs[0].Id == run.Id && again.Runs[0].Subject == run.Subject);
  }
  return 0;
}
