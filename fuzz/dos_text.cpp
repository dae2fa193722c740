// The message text of any work file: the lines the DOS text reader gives
// make exactly the stream the meter counted while the bytes went by, and a
// UTF-8 text turned into code page 437 piece by piece is the same as turned
// whole.
#include <stdio.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "msgbase/message_charset.h"
#include "msgbase/dos_text_file.h"
#include "platform/file.h"

namespace msgbase = korvald::msgbase;
namespace platform = korvald::platform;

namespace {

void Require(bool condition) {
  if (!condition) __builtin_trap();
}

const std::string& ScratchFile() {
  static const std::string path = [] {
    char pattern[] = "/tmp/korvald-fuzz-XXXXXX";
    const int fd = mkstemp(pattern);
    if (fd >= 0) close(fd);
    return std::string(pattern);
  }();
  return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  platform::File file;
  if (!platform::OpenHostFile(ScratchFile(), platform::OpenMode::kCreate, &file).ok()) return 0;
  if (size > 0 && !file.WriteAt(0, data, size).ok()) return 0;

  msgbase::DosTextReader reader(file);
  std::uint64_t stream = 0;
  bool at_end = false;
  std::string line;
  do {
    Require(reader.ReadLine(&line).ok());
    stream += line.size() + 1;
    Require(reader.AtEnd(&at_end).ok());
  } while (!at_end);

  msgbase::TextStreamMeter whole, pieces;
  whole.Feed(data, size);
  for (std::size_t i = 0; i < size; i += 3) pieces.Feed(data + i, std::min<std::size_t>(3, size - i));
  Require(whole.FinalCharacters() == stream);
  Require(pieces.FinalCharacters() == stream);

  const std::string_view text(reinterpret_cast<const char*>(data), size);
  msgbase::Utf8ToCp437Converter at_once, piecewise;
  std::string a, b;
  at_once.Feed(text, &a);
  at_once.Finish(&a);
  for (std::size_t i = 0; i < size; i += 5) piecewise.Feed(text.substr(i, 5), &b);
  piecewise.Finish(&b);
  Require(a == b);
  Require(a.size() <= size);
  Require(at_once.UnmappedCount() == piecewise.UnmappedCount());
  return 0;
}
