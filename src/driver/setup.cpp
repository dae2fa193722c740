#include "driver/setup.h"

#include <array>
#include <cstdint>

#include "common/text.h"
#include "console/console.h"
#include "console/exit.h"
#include "driver/helpers.h"
#include "msgbase/records/config_record.h"
#include "platform/file.h"
#include "platform/process.h"

namespace korvald::driver {

Str255 RaDir;
Str255 MsgBaseDir;
Str255 SenderName;

namespace {

Str255 Join(const Str255& dir, std::string_view name) {
  Str255 path = dir;
  path.Append(name);
  return path;
}

[[noreturn]] void SetupFailure(const Str255& line) {
  console::SetForeground(15);
  ErrorBeep();
  console::WriteLn(line.View());
  console::EndProgram(0);
}

[[noreturn]] void MissingFile(const Str255& path, std::string_view tail) {
  Str255 line = UpperCase(path);
  line.Append(tail);
  SetupFailure(line);
}

}  // namespace

void DiscoverSetup(bool check_message_file) {
  RaDir = Str255(platform::GetEnvironment("RA").value_or(""));
  AddBackslash(RaDir);

  const Str255 config_name = Join(RaDir, "config.ra");
  if (!FileExists(config_name)) MissingFile(config_name, " not found.");

  std::array<std::uint8_t, msgbase::kConfigRecordSize> bytes{};
  {
    platform::File config;
    console::CheckIo(platform::OpenFile(config_name.View(), &config));
    console::CheckIo(config.ReadExactAt(0, bytes.data(), bytes.size()));
    console::CheckIo(config.Close());
  }
  const msgbase::ConfigRecord record = msgbase::DecodeConfigRecord(bytes.data());

  MsgBaseDir = record.MsgBasePath;
  AddBackslash(MsgBaseDir);
  SenderName = record.SenderName;

  const Str255 users_name = Join(MsgBaseDir, "users.bbs");
  if (!FileExists(users_name)) MissingFile(users_name, " not found or locked.");
  const Str255 text_name = Join(MsgBaseDir, "msgtxt.bbs");
  if (!FileExists(text_name)) MissingFile(text_name, " not found or locked.");

  if (check_message_file) {
    const Str255 message_file(platform::Argument(4));
    if (!FileExists(message_file)) {
      Str255 line("File ");
      line.Append(UpperCase(message_file).View());
      line.Append(" not found.");
      SetupFailure(line);
    }
  }
}

}  // namespace korvald::driver
