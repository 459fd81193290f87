/*
 * Reads the help and version arguments and writes a program's messages to its operator.
 * ReadHelpOrVersion and the Refuse functions build a CommandLine, which AnswerCommandLine turns
 * into output and an exit status. Refusals and reports pass through EscapedText before they reach
 * standard error, and the program's name set by SetProgramName starts each such message.
 */
#include "platform/program_face.h"

#include <cstdio>

namespace platform {
namespace {

// Only the pointer is kept, so the string given to SetProgramName must outlive every later
// message.
const char* g_program_name = "vorsend";

bool IsHelp(std::string_view arg) { return arg == "--help" || arg == "-h"; }
bool IsVersion(std::string_view arg) { return arg == "--version"; }

void AppendEscape(std::string& out, const char* form, unsigned value) {
  char escape[8];
  std::snprintf(escape, sizeof escape, form, value);
  out += escape;
}

// The length of the UTF-8 sequence at `text[i]` and its code point; 0 when it is not one (a
// stray, overlong or cut-off sequence, a surrogate, beyond U+10FFFF).
size_t Utf8Sequence(std::string_view text, size_t i, char32_t* code) {
  const auto byte = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned char lead = byte(i);
  size_t length = 0;
  char32_t value = 0;
  char32_t least = 0;
  // The lead byte fixes the length. C0 and C1 could only start overlong forms, and leads above F4
  // only code points beyond U+10FFFF, so they are left out here.
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2, value = lead & 0x1F, least = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3, value = lead & 0x0F, least = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4, value = lead & 0x07, least = 0x10000;
  } else {
    return 0;
  }
  if (i + length > text.size()) return 0;
  for (size_t k = 1; k < length; ++k) {
    if ((byte(i + k) & 0xC0) != 0x80) return 0;
    // Each continuation byte adds six bits: E2 82 AC goes from 0x2 to 0x82 to 0x20AC.
    value = (value << 6) | (byte(i + k) & 0x3F);
  }
  // `least` catches overlong forms that the lead byte lets pass: E0 80 80 decodes to 0, below
  // 0x800.
  if (value < least || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return 0;
  *code = value;
  return length;
}

}  // namespace

void SetProgramName(const char* name) { g_program_name = name; }

const char* ProgramName() { return g_program_name; }

CommandLine ReadHelpOrVersion(int argc, char** argv) {
  CommandLine line;
  if (argc < 2) return line;
  const std::string_view first = argv[1];
  if (!IsHelp(first) && !IsVersion(first)) return line;
  // Of several extra arguments the refusal names the first.
  if (argc > 2) return RefuseArgument(argv[2], std::string(first) + " takes no other argument:");
  line.action = IsHelp(first) ? CommandLineAction::kHelp : CommandLineAction::kVersion;
  return line;
}

CommandLine RefuseArgument(std::string_view arg, std::string_view what) {
  return Refuse(std::string(what) + " " + QuotedText(arg));
}

CommandLine Refuse(std::string refusal) {
  CommandLine line;
  line.action = CommandLineAction::kRefuse;
  line.refusal = std::move(refusal);
  return line;
}

int AnswerCommandLine(const CommandLine& line, std::string_view usage, std::string_view version) {
  switch (line.action) {
    case CommandLineAction::kHelp:
      std::fwrite(usage.data(), 1, usage.size(), stdout);
      return 0;
    case CommandLineAction::kVersion:
      std::fwrite(version.data(), 1, version.size(), stdout);
      return 0;
    case CommandLineAction::kRefuse:
    case CommandLineAction::kRun:
      break;
  }
  std::fprintf(stderr, "%s: %s\ntry \"%s --help\"\n", g_program_name,
               EscapedText(line.refusal).c_str(), g_program_name);
  return 2;
}

void ReportToOperator(std::string_view text) {
  // Whatever a message quotes (a path from the command line, a line of the hive) reaches the
  // terminal escaped; what is escaped already stays as it is.
  const std::string shown = EscapedText(text);
  std::fprintf(stderr, "%s: %s\n", g_program_name, shown.c_str());
}

// Walks the text one sequence at a time. A backslash is copied as it is and the escapes are plain
// ASCII, so escaping a second time changes nothing; this lets AnswerCommandLine escape a refusal
// whose argument QuotedText has already escaped.
std::string EscapedText(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    const unsigned char byte = static_cast<unsigned char>(text[i]);
    if (byte < 0x80) {
      if (byte < 0x20 || byte == 0x7F) {
        AppendEscape(out, "\\x%02x", byte);
      } else {
        out.push_back(static_cast<char>(byte));
      }
      ++i;
      continue;
    }
    char32_t code = 0;
    const size_t length = Utf8Sequence(text, i, &code);
    if (length == 0) {
      AppendEscape(out, "\\x%02x", byte);
      // Only the one bad byte is consumed, so what follows is examined afresh: C3 41 shows as
      // "\xc3A".
      ++i;
    } else if (code <= 0x9F) {  // a C1 control: CSI (U+009B) starts a terminal sequence
      AppendEscape(out, "\\u%04x", static_cast<unsigned>(code));
      i += length;
    } else {
      out.append(text.substr(i, length));
      i += length;
    }
  }
  return out;
}

std::string QuotedText(std::string_view text) { return "\"" + EscapedText(text) + "\""; }

std::string ShownName(std::string_view text) {
  const std::string escaped = EscapedText(text);
  // Comparing with the escaped form finds any character that needed an escape, without a second
  // scan for them.
  const bool plain =
      !text.empty() && escaped == text && text.find_first_of(" \"") == std::string_view::npos;
  return plain ? escaped : "\"" + escaped + "\"";
}

}  // namespace platform
