#include "msgbase/receipt.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <optional>

#include "common/cp437.h"
#include "msgbase/message_text.h"
#include "msgbase/record_trust.h"
#include "platform/clock.h"
#include "platform/process.h"

namespace korvald::msgbase {

namespace {

constexpr std::string_view kFileHead =
    "# korvald receipts: one line per message of each run, written before the message; "
    "korvald-undo --list shows the runs it can take back\n"
    "# run  ID  DATE TIME  BOARD  SUBJECT  KEY  BASE-KIND  BASE-PATH\n"
    "# msg  ID  PLACE  NUMBER  BOARD  DATE  TIME  TO  HEADER-CRC32C  TEXT-CRC32C  PLACE-FREE-CRC32C\n";

constexpr std::string_view kHudsonKind = "hudson";
constexpr std::string_view kJamKind = "jam";

// Years of runs stay well below this; a larger file is not one of ours.
constexpr std::uint64_t kLargestReceipt = std::uint64_t{1} << 30;
// A line of ours holds two names of 35 glyphs (up to 3 bytes each) and a
// subject of 72 besides some numbers: kLongestLine (receipt.h) is room
// enough.

std::string TwoDigits(int value) {
  char text[8];
  std::snprintf(text, sizeof text, "%02d", value);
  return text;
}

// A line of the receipt built in a buffer of the given room, no allocation
// on the way; what would pass the end is left off, and the line is then no
// line at all (Ok).
class LineBuffer {
 public:
  LineBuffer(char* out, std::size_t room) : out_(out), end_(out + room) {}
  void Text(std::string_view text) {
    if (Room(text.size())) at_ = std::copy(text.begin(), text.end(), at_);
  }
  void Char(char c) {
    if (Room(1)) *at_++ = c;
  }
  void Tab() { Char('\t'); }
  void Decimal(std::uint64_t value) {
    char digits[20];
    char* end = digits + sizeof digits;
    char* first = end;
    do {
      *--first = static_cast<char>('0' + value % 10);
      value /= 10;
    } while (value != 0);
    Text(std::string_view(first, static_cast<std::size_t>(end - first)));
  }
  // Eight lower-case hex digits.
  void Hex8(std::uint32_t value) {
    if (!Room(8)) return;
    for (int shift = 28; shift >= 0; shift -= 4) *at_++ = "0123456789abcdef"[(value >> shift) & 0xF];
  }
  // The glyphs of CP437 text, as the receipt writes names.
  void Glyphs(std::string_view cp437) {
    if (Room(cp437.size() * kLongestGlyph)) at_ += PutUtf8Glyphs(cp437, at_);
  }
  bool Ok() const { return ok_; }
  std::string_view View() const { return std::string_view(out_, static_cast<std::size_t>(at_ - out_)); }

 private:
  bool Room(std::size_t n) {
    if (static_cast<std::size_t>(end_ - at_) < n) ok_ = false;
    return ok_;
  }
  char* out_;
  char* end_;
  char* at_ = out_;
  bool ok_ = true;
};

// The fixed part of a message line: "msg", three numbers of up to twenty
// digits, three CRCs and the tabs and line end between them.
constexpr std::size_t kMessageLineFrame = 3 + 3 * 20 + 3 * 8 + 10 + 1;

// Empty fields are kept, so the count is always one more than the number of tabs, and an empty
// line gives one empty field. The views point into line and must not outlive it.
std::vector<std::string_view> SplitTabs(std::string_view line) {
  std::vector<std::string_view> fields;
  std::size_t start = 0;
  while (true) {
    const std::size_t tab = line.find('\t', start);
    fields.push_back(line.substr(start, tab == std::string_view::npos ? std::string_view::npos : tab - start));
    if (tab == std::string_view::npos) return fields;
    start = tab + 1;
  }
}

// Digits only, no sign, and no more than the field can hold.
template <typename Number>
bool ParseDecimal(std::string_view text, Number* value) {
  // Nineteen digits stay below the 64-bit limit, so v cannot wrap in the loop. Longer numbers are
  // refused even with leading zeros.
  if (text.empty() || text.size() > 19) return false;
  std::uint64_t v = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + static_cast<std::uint64_t>(c - '0');
  }
  // The largest value an unsigned Number holds. The inner cast is needed because ~ works on int
  // for narrow types: for 8 bits it gives -1, which the cast turns into 255, so 256 is refused.
  if (v > static_cast<std::uint64_t>(static_cast<Number>(~Number{0}))) return false;
  *value = static_cast<Number>(v);
  return true;
}

// Exactly eight hex digits: a CRC cut by a torn write does not pass.
bool ParseHex8(std::string_view text, std::uint32_t* value) {
  if (text.size() != 8) return false;
  std::uint32_t v = 0;
  for (const char c : text) {
    int digit = -1;
    if (c >= '0' && c <= '9') digit = c - '0';
    if (c >= 'a' && c <= 'f') digit = c - 'a' + 10;
    if (digit < 0) return false;
    // Each digit moves the earlier ones up by four bits, so 1f gives 1, then 1 * 16 + 15 = 31.
    v = v << 4 | static_cast<std::uint32_t>(digit);
  }
  *value = v;
  return true;
}

bool ParseMessageLine(const std::vector<std::string_view>& f, ReceiptLine* line) {
  if ((f.size() != 10 && f.size() != 11) || f[0] != "msg" || f[1].empty()) return false;
  line->RunId = std::string(f[1]);
  line->Date = std::string(f[5]);
  line->Time = std::string(f[6]);
  line->Recipient = std::string(f[7]);
  line->HasPlaceFreeCrc = f.size() == 11;
  if (line->HasPlaceFreeCrc && !ParseHex8(f[10], &line->PlaceFreeCrc)) return false;
  return ParseDecimal(f[2], &line->Place) && ParseDecimal(f[3], &line->Number) && ParseDecimal(f[4], &line->Board) &&
         ParseHex8(f[8], &line->HeaderCrc) && ParseHex8(f[9], &line->TextCrc);
}

bool IsRunKey(std::string_view text) {
  if (text.size() != kRunKeyLength) return false;
  std::uint32_t ignored = 0;
  return ParseHex8(text.substr(0, 8), &ignored) && ParseHex8(text.substr(8), &ignored);
}

bool ParseRunLine(const std::vector<std::string_view>& f, ReceiptRun* run) {
  if ((f.size() < 5 || f.size() > 6) && f.size() != 8) return false;
  if (f[0] != "run" || f[1].empty()) return false;
  run->Id = std::string(f[1]);
  run->Started = std::string(f[2]);
  run->Subject = std::string(f[4]);
  if (f.size() >= 6) {
    if (!IsRunKey(f[5])) return false;
    run->Key = std::string(f[5]);
  }
  if (f.size() == 8) {
    // A kind of base this program does not know names no base of its.
    if (f[6] != kHudsonKind && f[6] != kJamKind) return false;
    run->NamesBase = true;
    run->Kind = f[6] == kJamKind ? BaseKind::kJam : BaseKind::kHudson;
    run->BasePath = std::string(f[7]);
  }
  return ParseDecimal(f[3], &run->Board);
}

}  // namespace

std::string LastName(std::string_view path) {
  while (!path.empty() && (path.back() == '\\' || path.back() == '/')) path.remove_suffix(1);
  const std::size_t cut = path.find_last_of("\\/:");
  if (cut != std::string_view::npos) path.remove_prefix(cut + 1);
  std::string name(path);
  for (char& c : name) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return name;
}

std::string_view KindName(BaseKind kind) { return kind == BaseKind::kJam ? kJamKind : kHudsonKind; }

Str255 ReceiptDirectoryOf(const BasePlace& place) {
  if (place.Kind == BaseKind::kHudson) return place.Path;
  const std::string_view path = place.Path.View();
  const std::size_t cut = path.find_last_of("\\/:");
  return Str255(cut == std::string_view::npos ? std::string_view() : path.substr(0, cut + 1));
}

bool ReceiptRun::Of(const BasePlace& place) const {
  if (Kind != place.Kind) return false;
  return Kind == BaseKind::kHudson || LastName(BasePath) == LastName(Cp437ToUtf8Glyphs(place.Path.View()));
}

std::string FormatRunLine(const ReceiptRun& run) {
  std::string line = "run\t" + run.Id + "\t" + run.Started + "\t" + std::to_string(run.Board) + "\t" + run.Subject;
  if (!run.Key.empty()) line += "\t" + run.Key;
  if (!run.Key.empty() && run.NamesBase) line += "\t" + std::string(KindName(run.Kind)) + "\t" + run.BasePath;
  return line + "\n";
}

namespace {

// A message line's fields in their order. The date, the time and the name
// are the header's own bytes (code page 437, written as their glyphs) or
// glyphs already, as a line read back holds them.
struct MessageLineFields {
  std::string_view RunId;
  std::uint64_t Place = 0;
  std::uint32_t Number = 0;
  std::uint32_t Board = 0;
  std::string_view Date, Time, Recipient;
  bool AsGlyphs = false;  // Date, Time and Recipient are code page 437
  std::uint32_t HeaderCrc = 0;
  std::uint32_t TextCrc = 0;
  std::optional<std::uint32_t> PlaceFreeCrc;
};

void PutMessageFields(LineBuffer& out, const MessageLineFields& f) {
  const auto text = [&](std::string_view t) { f.AsGlyphs ? out.Glyphs(t) : out.Text(t); };
  out.Text("msg\t");
  out.Text(f.RunId);
  for (const std::uint64_t number : {f.Place, std::uint64_t{f.Number}, std::uint64_t{f.Board}}) {
    out.Tab();
    out.Decimal(number);
  }
  for (const std::string_view t : {f.Date, f.Time, f.Recipient}) {
    out.Tab();
    text(t);
  }
  out.Tab();
  out.Hex8(f.HeaderCrc);
  out.Tab();
  out.Hex8(f.TextCrc);
  if (f.PlaceFreeCrc.has_value()) {
    out.Tab();
    out.Hex8(*f.PlaceFreeCrc);
  }
  out.Char('\n');
}

}  // namespace

std::string FormatMessageLine(const ReceiptLine& line) {
  std::string bytes(kMessageLineFrame + line.RunId.size() + line.Date.size() + line.Time.size() +
                        line.Recipient.size(),
                    '\0');
  LineBuffer out(bytes.data(), bytes.size());
  PutMessageFields(out, {.RunId = line.RunId,
                         .Place = line.Place,
                         .Number = line.Number,
                         .Board = line.Board,
                         .Date = line.Date,
                         .Time = line.Time,
                         .Recipient = line.Recipient,
                         .HeaderCrc = line.HeaderCrc,
                         .TextCrc = line.TextCrc,
                         .PlaceFreeCrc = line.HasPlaceFreeCrc ? std::optional(line.PlaceFreeCrc) : std::nullopt});
  bytes.resize(out.View().size());
  return bytes;
}

std::string_view PutMessageLine(char* buffer, std::string_view run_id, const MessageFacts& message,
                                std::uint32_t text_crc) {
  LineBuffer out(buffer, kLongestLine);
  PutMessageFields(out, {.RunId = run_id,
                         .Place = message.Location.Place,
                         .Number = message.Location.Number,
                         .Board = message.Area,
                         .Date = message.Date,
                         .Time = message.Time,
                         .Recipient = message.Recipient,
                         .AsGlyphs = true,
                         .HeaderCrc = message.Print.Header,
                         .TextCrc = text_crc,
                         .PlaceFreeCrc = message.Print.PlaceFree});
  return out.Ok() ? out.View() : std::string_view();
}

const ReceiptRun* ReceiptBook::RunOf(std::string_view id) const {
  const auto run = std::find_if(Runs.rbegin(), Runs.rend(), [&](const ReceiptRun& r) { return r.Id == id; });
  return run == Runs.rend() ? nullptr : &*run;
}

void ReceiptReader::Line(std::string_view text) {
  // A DOS editor saves the receipt with CR LF; no field of ours ends in a
  // CR, whose glyph a name or subject would hold instead.
  if (!text.empty() && text.back() == '\r') text.remove_suffix(1);
  const std::vector<std::string_view> fields = SplitTabs(text);
  ReceiptLine line;
  ReceiptRun run;
  if (ParseMessageLine(fields, &line)) {
    const auto known = last_run_.find(line.RunId);
    // A line of a run of another base is left out.
    if (known != last_run_.end() && known->second == ReceiptLine::kNoRun) return;
    if (known != last_run_.end()) line.Run = known->second;
    const bool keyed = known != last_run_.end() && !book_.Runs[known->second].Key.empty();
    // A keyed run's line without its last field was cut by a kill, and a
    // run without a key wrote no such field.
    if (known != last_run_.end() && keyed != line.HasPlaceFreeCrc) return;
    if (known != last_run_.end()) ++book_.Runs[known->second].Lines;
    if (keep_ && !keep_(line)) return;
    if (!keyed) {
      const auto [at, inserted] = legacy_.try_emplace({line.Place, line.Number}, book_.Messages.size());
      if (!inserted) {
        superseded_[at->second] = true;
        at->second = book_.Messages.size();
      }
    }
    book_.Messages.push_back(std::move(line));
    superseded_.push_back(false);
  } else if (ParseRunLine(fields, &run)) {
    if (keep_run_ && !keep_run_(run)) {
      last_run_[run.Id] = ReceiptLine::kNoRun;
      return;
    }
    last_run_[run.Id] = book_.Runs.size();
    book_.Runs.push_back(std::move(run));
  }
}

void ReceiptReader::Feed(std::string_view bytes) {
  while (!bytes.empty()) {
    const std::size_t end = bytes.find('\n');
    const std::string_view piece = bytes.substr(0, end);
    // A line over the limit is dropped as a whole. With 600 bytes waiting and 500 more without a
    // line end, the 1100 exceed 1024; the flag then makes the following pieces be skipped up to
    // the next line end, so that the tail is not parsed as a line of its own.
    if (!overlong_ && partial_.size() + piece.size() > kLongestLine) {
      overlong_ = true;
      partial_.clear();
    }
    if (!overlong_) partial_.append(piece);
    // The unfinished line waits in partial_ for the next Feed.
    if (end == std::string_view::npos) return;
    if (!overlong_) Line(partial_);
    partial_.clear();
    overlong_ = false;
    bytes.remove_prefix(end + 1);
  }
}

ReceiptBook ReceiptReader::Finish() {
  // What is left without its line end was cut off by a kill.
  ReceiptBook book = std::move(book_);
  std::size_t kept = 0;
  for (std::size_t i = 0; i < book.Messages.size(); ++i) {
    if (superseded_[i]) continue;
    if (kept != i) book.Messages[kept] = std::move(book.Messages[i]);
    ++kept;
  }
  book.Messages.resize(kept);
  *this = ReceiptReader{std::move(keep_), std::move(keep_run_)};
  return book;
}

ReceiptBook ParseReceipt(std::string_view text) {
  ReceiptReader reader;
  reader.Feed(text);
  return reader.Finish();
}

BaseStatus ReadReceipt(std::string_view base_directory, std::span<const platform::FileIdentity> base_files,
                       ReceiptBook* book, ReceiptReader::Filter keep, ReceiptReader::RunFilter keep_run) {
  *book = ReceiptBook{};
  std::string name(base_directory);
  if (!name.empty() && name.back() != '\\' && name.back() != '/') name += '/';
  name += kReceiptName;
  platform::File file;
  platform::IoStatus io =
      platform::OpenFile(name, platform::OpenMode::kReadOnly, &file, nullptr, {.NoFollow = true, .RegularOnly = true});
  if (io.DosError == platform::dos_error::kFileNotFound) return BaseStatus::Ok();
  if (!io.ok()) return BaseStatus::FromIo(io);
  platform::FileIdentity identity;
  io = file.Identity(&identity);
  if (!io.ok()) return BaseStatus::FromIo(io);
  if (identity.LinkCount > 1) {
    return BaseStatus::FromIo(platform::IoStatus::Refused("it has more than one name (hard links)", file.HostPath()));
  }
  const RecordTrust trust = JudgeRecordTrust(identity, base_files, platform::EffectiveUser());
  if (!trust.Trusted) return BaseStatus::Untrusted(file.HostPath(), trust.Why);
  const std::uint64_t size = identity.Size;
  if (size > kLargestReceipt) {
    return BaseStatus::FromIo(platform::IoStatus::Refused("it is larger than any receipt", file.HostPath()));
  }
  ReceiptReader reader(std::move(keep), std::move(keep_run));
  std::vector<char> chunk(1 << 16);
  for (std::uint64_t at = 0; at < size;) {
    std::size_t got = 0;
    io = file.ReadAt(at, chunk.data(), chunk.size(), &got);
    if (!io.ok()) return BaseStatus::FromIo(io);
    if (got == 0) break;
    reader.Feed(std::string_view(chunk.data(), got));
    at += got;
  }
  *book = reader.Finish();
  io = file.Close();
  return io.ok() ? BaseStatus::Ok() : BaseStatus::FromIo(io);
}

ReceiptLine LineFor(std::string_view run_id, const MessageFacts& message, std::uint32_t text_crc) {
  ReceiptLine line;
  line.RunId = std::string(run_id);
  line.Place = message.Location.Place;
  line.Number = message.Location.Number;
  line.Board = message.Area;
  line.Date = Cp437ToUtf8Glyphs(message.Date);
  line.Time = Cp437ToUtf8Glyphs(message.Time);
  line.Recipient = Cp437ToUtf8Glyphs(message.Recipient);
  line.HeaderCrc = message.Print.Header;
  line.TextCrc = text_crc;
  line.PlaceFreeCrc = message.Print.PlaceFree;
  line.HasPlaceFreeCrc = true;
  return line;
}

bool HeaderFits(const ReceiptLine& line, const MessageFacts& message, MessagePlace place) {
  return (place == MessagePlace::kElsewhere || message.Location.Number == line.Number) &&
         message.Area == line.Board && Cp437ToUtf8Glyphs(message.Date) == line.Date &&
         Cp437ToUtf8Glyphs(message.Time) == line.Time && Cp437ToUtf8Glyphs(message.Recipient) == line.Recipient;
}

MessageVerdict JudgeMessage(const ReceiptRun& run, const ReceiptLine& line, const MessageFacts& message,
                            const TextFacts& text, MessagePlace place) {
  const bool here = place == MessagePlace::kItsRecord;
  // Without all of what nobody changes, this is another message.
  if (!HeaderFits(line, message, place)) return MessageVerdict::kGone;
  if (run.Key.empty()) {
    // A run from before keys: its messages carry none, and only at their
    // own records can they be judged at all.
    if (text.Key.has_value() || !here) return MessageVerdict::kGone;
  } else if (text.Key != run.Key) {
    return MessageVerdict::kGone;
  }
  if (message.Deleted) return MessageVerdict::kDeleted;
  const bool header_as_written = here ? message.Print.Header == line.HeaderCrc
                                      : line.HasPlaceFreeCrc && message.Print.PlaceFree == line.PlaceFreeCrc;
  if (!header_as_written || text.Crc != line.TextCrc) return MessageVerdict::kChanged;
  return MessageVerdict::kOurs;
}

namespace {

// The receipt is the runs' own file beside the base: only a regular file of
// its one name, never through a link, never beside a twin.
platform::IoStatus OpenReceipt(const Str255& directory, platform::OpenMode mode, platform::File* file,
                               platform::FileIdentity* identity, bool* created) {
  Str255 name = directory;
  name.Append(kReceiptName);
  platform::IoStatus io = platform::OpenFile(name.View(), mode, file, created,
                                             {.NoFollow = true, .RegularOnly = true, .NoTwins = true});
  if (!io.ok()) return io;
  // A second name would make the lines land in another file as well.
  io = file->Identity(identity);
  if (!io.ok()) return io;
  if (identity->LinkCount > 1) {
    return platform::IoStatus::Refused("it has more than one name (hard links)", file->HostPath());
  }
  return platform::IoStatus::Ok();
}

}  // namespace

BaseStatus RunReceipt::Look(std::span<const platform::FileIdentity> base_files) const {
  platform::File file;
  platform::FileIdentity identity;
  const platform::IoStatus io = OpenReceipt(directory_, platform::OpenMode::kReadOnly, &file, &identity, nullptr);
  if (io.DosError == platform::dos_error::kFileNotFound) return BaseStatus::Ok();
  if (!io.ok()) return BaseStatus::FromIo(io);
  if (!base_files.empty()) {
    const RecordTrust trust = JudgeRecordTrust(identity, base_files, platform::EffectiveUser());
    if (!trust.Trusted) return BaseStatus::Untrusted(file.HostPath(), trust.Why);
  }
  const platform::IoStatus closed = file.Close();
  return closed.ok() ? BaseStatus::Ok() : BaseStatus::FromIo(closed);
}

BaseStatus RunReceipt::Open(std::span<const platform::FileIdentity> base_files) {
  bool created = false;
  platform::IoStatus io = OpenReceipt(directory_, platform::OpenMode::kOpenOrCreate, &file_, &held_, &created);
  if (!io.ok()) return BaseStatus::FromIo(io);
  if (created) {
    const WriteAccessToRemove wider = WriteAccessBeyondBase(held_, base_files);
    if (wider.Any()) io = file_.RemoveWriteAccess(wider.Group, wider.Others);
    if (io.ok()) io = file_.Identity(&held_);
    if (!io.ok()) return BaseStatus::FromIo(io);
  }
  const RecordTrust trust = JudgeRecordTrust(held_, base_files, platform::EffectiveUser());
  if (!trust.Trusted) return BaseStatus::Untrusted(file_.HostPath(), trust.Why);
  if (held_.Size == 0) {
    io = Append(kFileHead);
    if (!io.ok()) return BaseStatus::FromIo(io);
  }
  return BaseStatus::Ok();
}

// Under the lock, before a line is written: the name still names the file
// held open. One that names another file now (a receipt renamed away, or
// replaced), or none, is opened again as at the first message, with its
// checks, and the run's line goes into it first, so that it names the run
// of the lines that follow.
BaseStatus RunReceipt::FollowName(std::span<const platform::FileIdentity> base_files, bool* reopened) {
  *reopened = false;
  platform::FileIdentity now;
  const platform::IoStatus io = platform::NameIdentity(file_.HostPath(), &now);
  if (io.ok() && file_.IsOpen() && now.IsRegular && now.Device == held_.Device && now.Inode == held_.Inode) {
    if (now.LinkCount > 1) {
      return BaseStatus::FromIo(platform::IoStatus::Refused("it has more than one name (hard links)", file_.HostPath()));
    }
    held_ = now;
    return BaseStatus::Ok();
  }
  if (!io.ok() && !io.NameMissing() && !io.NotADirectory()) return BaseStatus::FromIo(io);
  if (file_.IsOpen()) (void)file_.Close();
  *reopened = true;
  return Open(base_files);
}

// The line goes at the end as the look under the lock found it; a run
// killed in the middle of a line left it without its end, and this line
// must not run on from it.
platform::IoStatus RunReceipt::Append(std::string_view text) {
  const std::uint64_t size = held_.Size;
  std::array<char, 2 * kLongestLine + 1> bytes;
  if (text.size() >= bytes.size()) return platform::IoStatus::Refused("its line would be too long", file_.HostPath());
  char* const start = bytes.data() + 1;
  std::copy(text.begin(), text.end(), start);
  std::string_view line(start, text.size());
  if (size != written_to_ && size > 0) {
    char last = '\n';
    std::size_t got = 0;
    const platform::IoStatus io = file_.ReadAt(size - 1, &last, 1, &got);
    if (!io.ok()) return io;
    if (got == 1 && last != '\n') {
      bytes[0] = '\n';
      line = std::string_view(bytes.data(), text.size() + 1);
    }
  }
  const platform::IoStatus io = file_.WriteAt(size, line.data(), line.size());
  if (!io.ok()) return io;
  written_to_ = size + line.size();
  held_.Size = written_to_;
  return platform::IoStatus::Ok();
}

BaseStatus RunReceipt::BeforeWrite(const MessageFacts& message, const TextFacts& text_facts,
                                   std::span<const platform::FileIdentity> base_files) {
  bool run_line = false;
  if (run_id_.empty()) {
    const BaseStatus opened = Open(base_files);
    if (!opened.ok()) {
      if (file_.IsOpen()) (void)file_.Close();
      return opened;
    }
    // Formatted once, with the run's first message.
    const platform::LocalDateTime now = platform::Now();
    const std::string date = std::to_string(now.Year) + "-" + TwoDigits(now.Month) + "-" + TwoDigits(now.Day);
    const std::string time = TwoDigits(now.Hour) + ":" + TwoDigits(now.Minute) + ":" + TwoDigits(now.Second);
    // The second the run began and the record of its first message: two
    // runs that start in one second begin at one record only when the first
    // was cut off before its first message went in, and then only the
    // second has messages to take back.
    ReceiptRun run;
    run.Id = date.substr(0, 4) + date.substr(5, 2) + date.substr(8, 2) + "-" + time.substr(0, 2) +
             time.substr(3, 2) + time.substr(6, 2) + "-" + std::to_string(message.Location.Place);
    run.Started = date + " " + time;
    run.Board = message.Area;
    run.Subject = Cp437ToUtf8Glyphs(message.Subject);
    run.Key = key_;
    run.NamesBase = true;
    run.Kind = base_.Kind;
    run.BasePath = Cp437ToUtf8Glyphs(base_.Path.View());
    run_line_ = FormatRunLine(run);
    run_id_ = run.Id;
    writer_ = "korvald run " + run_id_;
    run_line = true;
  } else {
    const BaseStatus followed = FollowName(base_files, &run_line);
    if (!followed.ok()) {
      if (file_.IsOpen()) (void)file_.Close();
      return followed;
    }
  }
  std::array<char, 2 * kLongestLine> text;
  std::size_t length = 0;
  if (run_line) {
    if (run_line_.size() > kLongestLine) {
      return BaseStatus::FromIo(platform::IoStatus::Refused("its line would be too long", file_.HostPath()));
    }
    length = std::copy(run_line_.begin(), run_line_.end(), text.begin()) - text.begin();
  }
  const std::string_view line = PutMessageLine(text.data() + length, run_id_, message, text_facts.Crc);
  if (line.empty()) {
    return BaseStatus::FromIo(platform::IoStatus::Refused("its line would be too long", file_.HostPath()));
  }
  const platform::IoStatus io = Append(std::string_view(text.data(), length + line.size()));
  if (!io.ok()) return BaseStatus::FromIo(io);
  return BaseStatus::Ok();
}

platform::IoStatus RunReceipt::Close() {
  // A run that wrote no message never opened the file, and closing it is then no error.
  if (!file_.IsOpen()) return platform::IoStatus::Ok();
  return file_.Close();
}

}  // namespace korvald::msgbase
