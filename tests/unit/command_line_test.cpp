/*
 * Pins down how a command line is cut into items and how the choice to run the saver follows from
 * that. SplitCommandLine is tried on whole lines, ParamStr on single positions, where item 0 is
 * the program, and UpperCase on the characters it must leave alone. The last test chains ParamStr
 * and UpperCase, so a change in the splitting can show there as a saver that starts when it should
 * not.
 */
#include "platform/command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Items = std::vector<std::string>;

// Quotes decide whether a blank ends the item and are not kept themselves. An item that its quotes
// leave empty is not reported, so a lone pair of quotes before /s does not move /s from position
// 1.
TEST(CommandLine, SplitsLikeTheSaverStartsAreWritten) {
  struct Case {
    std::string Line;
    Items Expected;
  } cases[] = {
      {"", {}},
      {"nebulo.scr", {"nebulo.scr"}},
      {"nebulo.scr /s", {"nebulo.scr", "/s"}},
      {"nebulo.scr /S", {"nebulo.scr", "/S"}},
      {"nebulo.scr /s /x more", {"nebulo.scr", "/s", "/x", "more"}},
      {"nebulo.scr /c", {"nebulo.scr", "/c"}},
      {"nebulo.scr /p 1234", {"nebulo.scr", "/p", "1234"}},
      {"nebulo.scr /c:1234", {"nebulo.scr", "/c:1234"}},
      {"nebulo.scr /s:", {"nebulo.scr", "/s:"}},
      {"nebulo.scr /s5", {"nebulo.scr", "/s5"}},
      {"\"C:\\Program Files\\Nebulo\\nebulo.scr\" /s",
       {"C:\\Program Files\\Nebulo\\nebulo.scr", "/s"}},
      {"nebulo.scr \"/s\"", {"nebulo.scr", "/s"}},
      {"nebulo.scr \"/s \"", {"nebulo.scr", "/s "}},
      {"nebulo.scr \"\" /s", {"nebulo.scr", "/s"}},
      {"nebulo.scr\t/s", {"nebulo.scr", "/s"}},
      {"  nebulo.scr   /s  ", {"nebulo.scr", "/s"}},
      // Quoted and unquoted stretches join; a pair of quotes opening an item
      // is dropped, elsewhere it is an empty stretch.
      {"nebulo.scr /\"s\"", {"nebulo.scr", "/s"}},
      {"nebulo.scr \"\"/s", {"nebulo.scr", "/s"}},
      {"nebulo.scr \"\"\"\"/s", {"nebulo.scr", "/s"}},
      {"nebulo.scr /\"\"s", {"nebulo.scr", "/s"}},
      {"nebulo.scr \"a b\"c\" d\"", {"nebulo.scr", "a bc d"}},
      // A quote left open runs to the end of the line.
      {"nebulo.scr \"/s x", {"nebulo.scr", "/s x"}},
      {"nebulo.scr \"", {"nebulo.scr"}},
      {"nebulo.scr \"\"", {"nebulo.scr"}},
      // No escapes: a backslash is ordinary and cannot hide a quote.
      {"nebulo.scr \\\"/s\\\"", {"nebulo.scr", "\\/s\\"}},
      {"nebulo.scr a\\\\b", {"nebulo.scr", "a\\\\b"}},
      // The line ends at its first NUL.
      {std::string("nebulo.scr\0/s", 13), {"nebulo.scr"}},
  };
  // The last case was built with its length of 13, since without it the string would have stopped
  // at the NUL and the splitter would never have met one.
  for (const Case& c : cases) EXPECT_EQ(SplitCommandLine(c.Line), c.Expected) << c.Line;
}

TEST(CommandLine, EveryControlCharacterSeparatesAndHighCharactersDoNot) {
  for (int code = 1; code <= 32; ++code) {
    // The character stands doubled and also at the end, so a run must count as one separator and a
    // trailing one must add no empty item.
    const std::string line = std::string("a") + char(code) + char(code) + "/s" + char(code);
    EXPECT_EQ(SplitCommandLine(line), (Items{"a", "/s"})) << "code " << code;
  }
  // Where char is signed these codes are negative, and a plain comparison with the space would
  // take them for separators.
  for (int code = 128; code <= 255; ++code) {
    const std::string line = std::string("a ") + char(code) + "/s" + char(code);
    EXPECT_EQ(SplitCommandLine(line), (Items{"a", line.substr(2)})) << "code " << code;
  }
  // 127 is a control character too, but it lies above the space and does not separate.
  EXPECT_EQ(SplitCommandLine("a\x7f/s"), (Items{"a\x7f/s"}));
}

TEST(CommandLine, ParamStrGivesTheItemOrEmpty) {
  EXPECT_EQ(ParamStr("nebulo.scr /s x", 0), "nebulo.scr");
  EXPECT_EQ(ParamStr("nebulo.scr /s x", 1), "/s");
  EXPECT_EQ(ParamStr("nebulo.scr /s x", 2), "x");
  EXPECT_EQ(ParamStr("nebulo.scr /s x", 3), "");
  EXPECT_EQ(ParamStr("nebulo.scr", 1), "");
  EXPECT_EQ(ParamStr("", 1), "");
}

TEST(CommandLine, UpperCaseTouchesOnlyAToZ) {
  EXPECT_EQ(UpperCase("/s"), "/S");
  // The backquote and the brace are the neighbours of a and z, the at sign and the bracket those
  // of A and Z, so a range that is off by one fails here.
  EXPECT_EQ(UpperCase("azAZ09/-:`{@["), "AZAZ09/-:`{@[");
  std::string high;
  for (int code = 128; code <= 255; ++code) high += char(code);
  EXPECT_EQ(UpperCase(high), high);
  EXPECT_EQ(UpperCase("\xe4\xf6\xfc\xdf"), "\xe4\xf6\xfc\xdf");  // äöüß in code page 1252
}

// The decision the entry point makes from the first argument.
TEST(CommandLine, OnlySlashSInEitherCaseRunsTheSaver) {
  struct Case {
    const char* Line;
    bool Runs;
  } cases[] = {
      {"nebulo.scr", false},
      {"nebulo.scr /c", false},
      {"nebulo.scr /p 1234", false},
      {"nebulo.scr /c:1234", false},
      {"nebulo.scr /a", false},
      {"nebulo.scr -s", false},
      {"nebulo.scr /s:", false},
      {"nebulo.scr /s5", false},
      {"nebulo.scr \"/s \"", false},
      {"nebulo.scr s", false},
      {"nebulo.scr /s", true},
      {"nebulo.scr /S", true},
      {"nebulo.scr /s /c extra", true},
      {"\"C:\\My Savers\\nebulo.scr\" /s", true},
      {"nebulo.scr \"/s\"", true},
      {"nebulo.scr \"\" /s", true},
      {"nebulo.scr\t/S", true},
  };
  // The whole item must match, which turns away /s5 and the quoted form with a blank inside. Items
  // after the first argument have no say.
  for (const Case& c : cases) EXPECT_EQ(UpperCase(ParamStr(c.Line, 1)) == "/S", c.Runs) << c.Line;
}

}  // namespace
