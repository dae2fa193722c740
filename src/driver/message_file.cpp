#include "driver/message_file.h"

#include <array>

#include "common/text.h"
#include "console/console.h"
#include "console/exit.h"
#include "driver/helpers.h"
#include "driver/work_file.h"
#include "msgbase/message_base.h"
#include "common/cp437.h"
#include "platform/file.h"
#include "platform/process.h"

namespace korvald::driver {
namespace {

constexpr std::size_t kCopyBufferSize = 2048;
constexpr std::size_t kConvertBufferSize = 64 * 1024;
constexpr std::uint8_t kCtrlZ = 0x1A;

// Takes six hex digits, enough for U+10FFFF, and drops leading zeros down to four: 0x20AC goes
// from 0020AC to U+20AC, 0x1F600 from 01F600 to U+1F600.
std::string Hex(char32_t c) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string digits;
  for (int shift = 20; shift >= 0; shift -= 4) digits.push_back(kDigits[(c >> shift) & 0xF]);
  while (digits.size() > 4 && digits.front() == '0') digits.erase(0, 1);
  return "U+" + digits;
}

[[noreturn]] void RefuseTooLong(console::Console& con, const Str255& name, std::uint64_t limit) {
  Str255 line("File ");
  line.Append(UpperCase(name).View());
  line.Append(" is too long: a message holds at most ");
  line.Append(std::to_string(limit));
  line.Append(" characters.");
  Refuse(con, {.Line = line.View()});
}

void NoteUnmapped(const msgbase::Utf8ToCp437Converter& converter, const Str255& name);

// A FIFO or a quiet pipe keeps the run waiting for its writer; Ctrl-C,
// SIGTERM and SIGHUP end the wait at once, and the run with it (exit 255,
// the work file deleted by the end's handlers).
void CheckRead(console::Console& con, const platform::IoStatus& status) {
  if (status.Interrupted()) console::CheckBreak(con);
  console::CheckIo(status);
}

// By the name as the host gave it, so a name code page 437 cannot show is
// found all the same.
void OpenMessageFile(console::Console& con, const PostRequest& request, platform::File* source) {
  CheckRead(con, platform::OpenFile(platform::HostSpelledName{request.MessageFileHost}, platform::OpenMode::kReadOnly,
                                    source));
}

// Rewrites the work file in its CP437 form, front to back in place: the
// form is never longer than the UTF-8 it comes from.
void ConvertWorkFile(platform::File& work, const Str255& name) {
  std::uint64_t size = 0;
  console::CheckIo(work.Size(&size));
  // One converter serves the whole file, because a character's bytes may be split between two
  // reads; Finish puts out what is still pending at the end.
  msgbase::Utf8ToCp437Converter converter;
  std::vector<char> buffer(kConvertBufferSize);
  std::string out;
  // Two offsets into the same file: write_at must not pass read_at, or text not yet read would be
  // overwritten.
  std::uint64_t read_at = 0, write_at = 0;
  while (read_at < size) {
    std::size_t got = 0;
    console::CheckIo(work.ReadAt(read_at, buffer.data(), buffer.size(), &got));
    // A file that ends before the size taken above would otherwise keep the loop running, since
    // read_at would stop growing.
    if (got == 0) break;
    read_at += got;
    out.clear();
    converter.Feed(std::string_view(buffer.data(), got), &out);
    console::CheckIo(work.WriteAt(write_at, out.data(), out.size()));
    write_at += out.size();
  }
  out.clear();
  converter.Finish(&out);
  console::CheckIo(work.WriteAt(write_at, out.data(), out.size()));
  write_at += out.size();
  // Cuts off the rest of the longer UTF-8 text, which would otherwise follow the converted one: a
  // two-byte é becomes one byte, so the file shrinks by one for it.
  console::CheckIo(work.Truncate(write_at));
  NoteUnmapped(converter, name);
}

void NoteUnmapped(const msgbase::Utf8ToCp437Converter& converter, const Str255& name) {
  const std::string shown = Cp437ToUtf8Glyphs(name.View());
  for (const msgbase::UnmappedCharacter& u : converter.Unmapped()) {
    platform::WriteErrorLine(shown + ", line " + std::to_string(u.Line) + ": " +
                             (u.Character == 0 ? std::string("a byte that is not UTF-8")
                                               : Hex(u.Character) + " has no code page 437 form") +
                             "; written as ?");
  }
  // The converter's list can be shorter than its count; the difference is given as one number.
  // With 25 counted and 20 listed, the last line speaks of 5 more.
  if (converter.UnmappedCount() > converter.Unmapped().size()) {
    platform::WriteErrorLine(shown + ": " + std::to_string(converter.UnmappedCount() - converter.Unmapped().size()) +
                             " more characters written as ?");
  }
}

}  // namespace

Charset CharsetFromEnvironment() {
  const std::optional<std::string> value = platform::GetHostEnvironment("KORVALD_CHARSET");
  // An empty value counts as unset and draws no warning.
  if (!value.has_value() || value->empty()) return Charset::kDetect;
  // Compared in capitals, so utf-8 and UTF-8 are the same; the warning below still shows the value
  // as it was given.
  const std::string upper = AsciiUpper(*value);
  if (upper == "CP437" || upper == "IBM437" || upper == "437") return Charset::kCp437;
  if (upper == "UTF-8" || upper == "UTF8") return Charset::kUtf8;
  platform::WriteErrorLine("KORVALD_CHARSET=" + *value + " is neither cp437 nor utf-8; the message file's own form decides");
  return Charset::kDetect;
}

namespace {

// Reads the message file once, front to back, handing each piece that
// belongs to the text to the sink, as it is and in its code page 437 form
// (empty when the text is read as code page 437 only); refuses a text that
// no reading of fits one message. The sink's End is told, before the file
// is closed, whether the text is to be converted from UTF-8.
template <typename Sink>
void ReadMessageFile(console::Console& con, platform::File& source, const Str255& source_name, std::uint64_t limit,
                     Charset charset, Sink& sink) {
  // Both readings are measured as the bytes go by; which one counts is
  // known only at the end.
  msgbase::TextStreamMeter raw, converted;
  msgbase::Utf8ToCp437Converter survey;
  std::string cp437;
  std::array<std::uint8_t, kCopyBufferSize> buffer{};
  for (;;) {
    std::size_t got = 0;
    CheckRead(con, source.Read(buffer.data(), buffer.size(), &got));
    if (got == 0) break;
    // Nothing behind a Ctrl-Z reaches a message, so nothing of it is
    // copied: an endless file behind one cannot fill the disk.
    std::size_t keep = got;
    for (std::size_t i = 0; i < got; ++i) {
      if (buffer[i] == kCtrlZ) {
        keep = i + 1;
        break;
      }
    }
    raw.Feed(buffer.data(), keep);
    cp437.clear();
    if (charset != Charset::kCp437) {
      survey.Feed(std::string_view(reinterpret_cast<const char*>(buffer.data()), keep), &cp437);
      converted.Feed(reinterpret_cast<const std::uint8_t*>(cp437.data()), cp437.size());
    }
    // The text stops counting where no reading of it fits one message.
    const bool raw_fits = charset == Charset::kUtf8 || raw.Characters() <= limit;
    const bool converted_fits = charset != Charset::kCp437 && converted.Characters() <= limit;
    if (!raw_fits && !converted_fits) RefuseTooLong(con, source_name, limit);
    sink.Piece(buffer.data(), keep, cp437, survey);
    if (keep < got || raw.Ended()) break;
  }
  cp437.clear();
  survey.Finish(&cp437);
  converted.Feed(reinterpret_cast<const std::uint8_t*>(cp437.data()), cp437.size());

  const bool convert =
      charset == Charset::kUtf8 || (charset == Charset::kDetect && survey.Valid() && survey.BeyondAscii());
  const std::uint64_t characters = convert ? converted.FinalCharacters() : raw.FinalCharacters();
  if (characters > limit) RefuseTooLong(con, source_name, limit);
  sink.End(cp437, convert, survey);
  console::CheckIo(source.Close());
}

// The work file gets the text in its final form as it is read, so a UTF-8
// text is written once, already in code page 437. Which form is final is
// known only at the end when the text's form is detected: the code page 437
// form is written while the text still reads as UTF-8, and a text that
// turns out not to be UTF-8 gets its own bytes back: where all before was
// ASCII (the same both ways), from there on; else read again from the
// file. A pipe or a FIFO cannot be read again, so there a detected text is
// copied as it is and converted in place at the end.
class WorkFileSink {
 public:
  WorkFileSink(platform::File& work, platform::File& source, const Str255& name, Charset charset)
      : work_(work), source_(source), name_(name), detect_(charset == Charset::kDetect) {
    platform::FileIdentity identity;
    const bool again = source.Identity(&identity).ok() && identity.IsRegular;
    converting_ = charset == Charset::kUtf8 || (detect_ && again);
  }

  void Piece(const std::uint8_t* bytes, std::size_t length, std::string_view cp437,
             const msgbase::Utf8ToCp437Converter& survey) {
    if (converting_ && detect_ && !survey.Valid()) {
      BackToTheFilesBytes();
    }
    if (converting_) {
      Write(cp437.data(), cp437.size());
      differs_ = survey.BeyondAscii() || !survey.Valid();
    } else {
      Write(bytes, length);
    }
    read_ += length;
    tail_.append(reinterpret_cast<const char*>(bytes), length);
    if (tail_.size() > kTail) tail_.erase(0, tail_.size() - kTail);
  }

  void End(std::string_view cp437, bool convert, const msgbase::Utf8ToCp437Converter& survey) {
    if (converting_ && convert) {
      Write(cp437.data(), cp437.size());
      NoteUnmapped(survey, name_);
    } else if (converting_) {
      // Detected as no UTF-8 (or ASCII only, the same both ways).
      if (!survey.Valid()) BackToTheFilesBytes();
    } else if (convert) {
      ConvertWorkFile(work_, name_);
    }
  }

 private:
  // The bytes a UTF-8 reader holds back at the end of a piece (a character
  // begun and not finished): three at most, kept with one to spare.
  static constexpr std::size_t kTail = 4;

  void Write(const void* bytes, std::size_t length) {
    console::CheckIo(work_.WriteAt(written_, bytes, length));
    written_ += length;
  }

  // From here on the file's own bytes: what is written so far is the file's
  // first bytes where it was ASCII only, the bytes held back behind it
  // still to come; else the file is read again from its start. The code
  // page 437 form is never longer than the file, so its bytes are all
  // overwritten.
  void BackToTheFilesBytes() {
    converting_ = false;
    if (!differs_) {
      const std::size_t held = static_cast<std::size_t>(read_ - written_);
      Write(tail_.data() + tail_.size() - held, held);
      return;
    }
    written_ = 0;
    std::vector<char> buffer(kConvertBufferSize);
    while (written_ < read_) {
      std::size_t got = 0;
      const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), read_ - written_));
      console::CheckIo(source_.ReadAt(written_, buffer.data(), want, &got));
      if (got == 0) {
        console::CheckIo(platform::IoStatus::Dos(platform::dos_error::kDiskReadError, source_.HostPath(), {}, "read"));
      }
      Write(buffer.data(), got);
    }
  }

  platform::File& work_;
  platform::File& source_;
  const Str255& name_;
  const bool detect_;
  bool converting_ = false;
  bool differs_ = false;       // what is written is not the file's bytes
  std::uint64_t read_ = 0;     // the file's bytes taken so far
  std::uint64_t written_ = 0;  // the work file's
  std::string tail_;           // the last bytes taken
};

// A dry run's text: the file's bytes, in memory.
struct MemorySink {
  std::string Text;
  bool Convert = false;
  void Piece(const std::uint8_t* bytes, std::size_t length, std::string_view, const msgbase::Utf8ToCp437Converter&) {
    Text.append(reinterpret_cast<const char*>(bytes), length);
  }
  void End(std::string_view, bool convert, const msgbase::Utf8ToCp437Converter&) { Convert = convert; }
};

}  // namespace

void CopyMessageFile(Run& run) {
  console::Console& con = run.Console;
  const Str255& source_name = run.Request.MessageFile;
  platform::File source;
  OpenMessageFile(con, run.Request, &source);
  platform::File& work = run.Work.Take(con);
  const Charset charset = CharsetFromEnvironment();
  WorkFileSink sink(work, source, source_name, charset);
  ReadMessageFile(con, source, source_name, run.Limits().LongestBody, charset, sink);
}

std::string ReadMessageFileIntoMemory(console::Console& con, const PostRequest& request, std::uint64_t longest_body) {
  const Str255& source_name = request.MessageFile;
  platform::File source;
  OpenMessageFile(con, request, &source);
  MemorySink sink;
  ReadMessageFile(con, source, source_name, longest_body, CharsetFromEnvironment(), sink);
  if (!sink.Convert) return std::move(sink.Text);
  msgbase::Utf8ToCp437Converter converter;
  std::string cp437;
  converter.Feed(sink.Text, &cp437);
  converter.Finish(&cp437);
  NoteUnmapped(converter, source_name);
  return cp437;
}

}  // namespace korvald::driver
