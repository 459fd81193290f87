// vorsendctl's command line: its parse on arbitrary words, and the commands that need no password
// digest (init, users, userdel, get, set, status) run for real on a scratch device directory.
//
// Input: words separated by NUL bytes, the command line after the program's name.
//
// Invariants: the parse answers --help and --version only when one of them stands alone, and
// refuses in one line that holds no control character; a command that runs has as many
// arguments as its table entry allows. A command ends with status 0 or 1; what it writes to
// standard output and error holds no control character but its line ends (and the tabs between
// the columns of users), so no argument reaches the terminal raw; a refusal (status 1) leaves the
// hive byte for byte, and a set that is done reads back with get.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/support/fuzz_check.h"
#include "fuzz/support/scratch_device.h"
#include "vorsendctl/command_line.h"
#include "vorsendctl/command_table.h"
#include "vorsendctl/commands.h"

namespace {

// Whether `text` holds a control character other than those `allowed`: C0, DEL, or C1 (as
// UTF-8, 0xC2 0x80-0x9F).
bool HoldsControl(std::string_view text, std::string_view allowed) {
  for (size_t i = 0; i < text.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if ((c < 0x20 || c == 0x7F) && allowed.find(static_cast<char>(c)) == std::string_view::npos) {
      return true;
    }
    if (c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
        static_cast<unsigned char>(text[i + 1]) <= 0x9F) {
      return true;
    }
  }
  return false;
}

// One of the standard streams, caught in memory while a command runs.
class Caught {
 public:
  explicit Caught(int fd) : fd_(fd) {
    std::fflush(nullptr);
    saved_ = dup(fd);
    memory_ = memfd_create("vorsendctl-output", MFD_CLOEXEC);
    FUZZ_CHECK(saved_ >= 0 && memory_ >= 0, "cannot catch descriptor %d", fd);
    dup2(memory_, fd);
  }
  // What was written, with the stream given back.
  std::string Release() {
    std::fflush(nullptr);
    dup2(saved_, fd_);
    close(saved_);
    std::string text;
    char buffer[4096];
    ssize_t n;
    off_t offset = 0;
    while ((n = pread(memory_, buffer, sizeof buffer, offset)) > 0) {
      text.append(buffer, static_cast<size_t>(n));
      offset += n;
    }
    close(memory_);
    return text;
  }

 private:
  int fd_;
  int saved_ = -1;
  int memory_ = -1;
};

std::string HiveBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Runs `words` as vorsendctl's command line: (status, standard output, standard error).
struct Run {
  int status;
  std::string out;
  std::string err;
};
Run RunWords(const std::vector<std::string>& words) {
  std::vector<char*> argv;
  static char program[] = "vorsendctl";
  argv.push_back(program);
  std::vector<std::string> copies = words;
  for (std::string& word : copies) argv.push_back(word.data());
  argv.push_back(nullptr);
  const int argc = static_cast<int>(argv.size() - 1);
  const CtlCommandLine line = ParseCtlCommandLine(argc, argv.data());
  const platform::CommandLine& face = line.face;
  const bool alone =
      argc == 2 && (words[0] == "--help" || words[0] == "-h" || words[0] == "--version");
  FUZZ_CHECK((face.action == platform::CommandLineAction::kHelp ||
              face.action == platform::CommandLineAction::kVersion) == alone,
             "help or version for %d words", argc - 1);
  if (face.action == platform::CommandLineAction::kRefuse) {
    FUZZ_CHECK(!face.refusal.empty() && !HoldsControl(face.refusal, ""), "refusal: %s",
               face.refusal.c_str());
    return {2, "", ""};
  }
  if (face.action != platform::CommandLineAction::kRun) return {0, "", ""};
  FUZZ_CHECK(line.command != nullptr, "no command to run");
  FUZZ_CHECK(line.operands.size() >= line.command->min_operands &&
                 line.operands.size() <= line.command->max_operands,
             "%zu arguments for %s", line.operands.size(), line.command->word);
  const std::string_view word = line.command->word;
  // These make a password digest (19 MiB and tens of milliseconds each): parsed only.
  if (word == "useradd" || word == "passwd") return {0, "", ""};
  Caught out(1), err(2);
  const int status = RunCtlCommand(line);
  return {status, out.Release(), err.Release()};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static ScratchDevice* device = new ScratchDevice();
  const std::string hive = device->dir() + "/registry.reg";
  std::vector<std::string> words(1);
  for (size_t i = 0; i < size; ++i) {
    if (data[i] == 0) {
      words.emplace_back();
    } else {
      words.back().push_back(static_cast<char>(data[i]));
    }
  }
  if (size == 0) words.clear();
  // The same hive for every input: one account, so that userdel and users have one to meet.
  std::remove(hive.c_str());
  Run setup = RunWords({"init"});
  FUZZ_CHECK(setup.status == 0, "init: %s", setup.err.c_str());
  const std::string before = HiveBytes(hive);

  const Run run = RunWords(words);
  FUZZ_CHECK(run.status == 0 || run.status == 1 || run.status == 2, "status %d", run.status);
  FUZZ_CHECK(!HoldsControl(run.out, "\n\t"), "output: %s", run.out.c_str());
  FUZZ_CHECK(!HoldsControl(run.err, "\n"), "message: %s", run.err.c_str());
  if (run.status != 0) {
    FUZZ_CHECK(HiveBytes(hive) == before, "a refusal changed the hive: %s", run.err.c_str());
  }
  // A set that is done reads back with get, the same line that set reported.
  if (run.status == 0 && words.size() == 3 && words[0] == "set") {
    const Run get = RunWords({"get", words[1]});
    FUZZ_CHECK(get.status == 0 && run.out == "set " + get.out, "set said %s, get says %s",
               run.out.c_str(), get.out.c_str());
  }
  device->ResetStorage();
  return 0;
}
