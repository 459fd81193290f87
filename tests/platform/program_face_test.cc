// The program face: the one rule of --help and --version, and how an argument shows in a message.
#include "platform/program_face.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace platform {
namespace {

CommandLine Read(std::vector<std::string> words) {
  // argv holds pointers into words, which is taken by value so that the characters are writable
  // and live until the call returns. The program name is an array for the same reason: a string
  // literal does not convert to char*.
  std::vector<char*> argv;
  static char program[] = "prog";
  argv.push_back(program);
  for (std::string& word : words) argv.push_back(word.data());
  return ReadHelpOrVersion(static_cast<int>(argv.size()), argv.data());
}

TEST(ProgramFace, HelpAndVersionCountOnlyAlone) {
  struct Case {
    std::vector<std::string> words;
    CommandLineAction action;
    std::string refusal;
  };
  // The first argument alone decides whether the rule applies, and a refusal names it and the one
  // after it: "--version --help" is refused on behalf of --version, while "users --help" runs.
  const Case cases[] = {
      {{}, CommandLineAction::kRun, ""},
      {{"--help"}, CommandLineAction::kHelp, ""},
      {{"-h"}, CommandLineAction::kHelp, ""},
      {{"--version"}, CommandLineAction::kVersion, ""},
      {{"--help", "x"}, CommandLineAction::kRefuse, "--help takes no other argument: \"x\""},
      {{"--version", "--help"},
       CommandLineAction::kRefuse,
       "--version takes no other argument: \"--help\""},
      {{"-h", "\x1b[2J"}, CommandLineAction::kRefuse, "-h takes no other argument: \"\\x1b[2J\""},
      // Later on the line they are the program's to read.
      {{"users", "--help"}, CommandLineAction::kRun, ""},
      {{"--helpx"}, CommandLineAction::kRun, ""},
  };
  for (const Case& c : cases) {
    const CommandLine line = Read(c.words);
    EXPECT_EQ(line.action, c.action) << c.words.size();
    EXPECT_EQ(line.refusal, c.refusal);
  }
}

TEST(ProgramFace, EscapesControlCharactersAndBytesThatAreNotUtf8) {
  const std::pair<std::string, std::string> cases[] = {
      {"plain", "plain"},
      {"\\pub", "\\pub"},  // a device path keeps its backslash
      {"\xE6\xAC\xA2\xE8\xBF\x8E", "\xE6\xAC\xA2\xE8\xBF\x8E"},  // 欢迎
      {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},                  // an emoji
      {"a\x1b[31mb", "a\\x1b[31mb"},
      {"\t\r\n", "\\x09\\x0d\\x0a"},
      {std::string("x\0y", 3), "x\\x00y"},
      {"\x7f", "\\x7f"},
      {"\xC2\x9B"
       "2J",
       "\\u009b2J"},  // C1 CSI
      {"\xC2\x85", "\\u0085"},
      {"\xC2\xA0", "\xC2\xA0"},  // no-break space is text
      {"\xFF\xFE", "\\xff\\xfe"},
      {"\xC0\xAF", "\\xc0\\xaf"},                    // overlong "/"
      {"\xED\xA0\x80", "\\xed\\xa0\\x80"},           // a surrogate
      {"\xF4\x90\x80\x80", "\\xf4\\x90\\x80\\x80"},  // beyond U+10FFFF
      {"\xE6\xAC", "\\xe6\\xac"},                    // cut off
  };
  for (const auto& [text, shown] : cases) EXPECT_EQ(EscapedText(text), shown) << text;
  EXPECT_EQ(QuotedText("a b"), "\"a b\"");
  EXPECT_EQ(QuotedText(""), "\"\"");
}

TEST(ProgramFace, ANameIsQuotedWhereItIsNotOnePlainWord) {
  // A space, a quote, a control character or an empty name brings the quotes. The quote inside a"b
  // is not escaped, but the tab is.
  const std::pair<std::string, std::string> cases[] = {
      {"bob", "bob"},
      {"\xE5\xBC\xA0\xE4\xB8\x89", "\xE5\xBC\xA0\xE4\xB8\x89"},
      {"my name", "\"my name\""},
      {"", "\"\""},
      {"a\"b", "\"a\"b\""},
      {"a\tb", "\"a\\x09b\""},
  };
  for (const auto& [name, shown] : cases) EXPECT_EQ(ShownName(name), shown) << name;
}

}  // namespace
}  // namespace platform
