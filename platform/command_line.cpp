#include "platform/command_line.h"

namespace {

bool IsSeparator(char C) {
  const auto code = static_cast<unsigned char>(C);
  return code >= 1 && code <= 32;
}

// Skips what may stand before an item: separators and empty pairs of quotes.
// A lone quote at the end opens an empty stretch, which also makes no item.
std::size_t SkipToItem(std::string_view Text, std::size_t Pos) {
  for (;;) {
    while (Pos < Text.size() && IsSeparator(Text[Pos])) ++Pos;
    if (Pos + 1 < Text.size() && Text[Pos] == '"' && Text[Pos + 1] == '"') {
      Pos += 2;
    } else if (Pos + 1 == Text.size() && Text[Pos] == '"') {
      return Text.size();
    } else {
      return Pos;
    }
  }
}

}  // namespace

std::vector<std::string> SplitCommandLine(std::string_view CommandLine) {
  // The command line ends at its first NUL, as a C string would.
  CommandLine = CommandLine.substr(0, CommandLine.find('\0'));
  std::vector<std::string> items;
  std::size_t pos = SkipToItem(CommandLine, 0);
  while (pos < CommandLine.size()) {
    std::string item;
    bool quoted = false;
    for (; pos < CommandLine.size(); ++pos) {
      const char c = CommandLine[pos];
      if (c == '"') {
        quoted = !quoted;
      } else if (!quoted && IsSeparator(c)) {
        break;
      } else {
        item += c;
      }
    }
    items.push_back(std::move(item));
    pos = SkipToItem(CommandLine, pos);
  }
  return items;
}

std::string ParamStr(std::string_view CommandLine, std::size_t Index) {
  std::vector<std::string> items = SplitCommandLine(CommandLine);
  return Index < items.size() ? std::move(items[Index]) : std::string();
}

std::string UpperCase(std::string_view Text) {
  std::string result(Text);
  for (char& c : result)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return result;
}
