#include "driver/request.h"

#include "common/cp437.h"
#include "common/text.h"

namespace korvald::driver {
namespace {

constexpr std::size_t kMaxArgument = 255;
constexpr std::size_t kLeastArguments = 5;

std::string At(const std::vector<std::string>& arguments, std::size_t n) {
  return n >= 1 && n <= arguments.size() ? arguments[n - 1] : std::string();
}

}  // namespace

std::int16_t PostRequest::ShownBoard() const {
  return static_cast<std::int16_t>(static_cast<std::uint16_t>(Board & 0xFFFF));
}

std::uint8_t PostRequest::StoredBoard() const { return static_cast<std::uint8_t>(Board & 0xFF); }

void SettleRequest(PostRequest& request) {
  request.Number = ParseInt32(request.NumberText.View());
  request.Board = ParseInt32(request.BoardText.View());
  request.UseAlias = request.AliasText == "A";
  if (UpperCase(request.NumberText) == "ALL") {
    request.Which = Selection::kAll;
  } else if (request.Selector == "S") {
    request.Which = Selection::kSecurity;
  } else if (request.Selector == "G") {
    request.Which = Selection::kGroup;
  } else {
    request.Which = Selection::kNone;
  }
}

RequestParse ParseCommandLine(const std::vector<std::string>& arguments) {
  RequestParse parse;
  PostRequest& request = parse.Request;
  // Anything after EDITOR is the form's business, not the command line's.
  if (UpperCase(At(arguments, 1)) == "EDITOR") {
    request.Mode = RunMode::kEditor;
    return parse;
  }
  request.Mode = RunMode::kCommandLine;
  if (arguments.size() < kLeastArguments) {
    parse.Problem = RequestProblem::kTooFewArguments;
    parse.Detail = "too few arguments";
    return parse;
  }
  request.Selector = UpperCase(At(arguments, 1));
  request.NumberText = Str255(At(arguments, 2));
  request.BoardText = Str255(At(arguments, 3));
  request.MessageFile = Str255(At(arguments, 4));
  request.Subject = Str255(At(arguments, 5));
  request.AliasText = UpperCase(At(arguments, 6));
  SettleRequest(request);
  return parse;
}

std::vector<std::string> ArgumentsFromHost(int argc, char** argv) {
  std::vector<std::string> arguments;
  for (int i = 1; i < argc && argv[i] != nullptr; ++i) {
    std::string text = Utf8ToCp437(argv[i]);
    if (text.size() > kMaxArgument) text.resize(kMaxArgument);
    arguments.push_back(std::move(text));
  }
  return arguments;
}

}  // namespace korvald::driver
