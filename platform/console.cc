#include "platform/console.h"

#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <cstring>

#include "platform/interrupted_calls.h"

namespace platform {
namespace {

// The terminal's settings while ReadHiddenLine has its echo off, for the signal handler.
struct termios g_saved;
volatile sig_atomic_t g_echo_off = 0;
constexpr int kEndingSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGTSTP};
struct sigaction g_old_actions[sizeof(kEndingSignals) / sizeof(kEndingSignals[0])];

// A signal during the hidden read: the echo comes back before the signal does its usual work.
void RestoreEchoAndResignal(int sig) {
  if (g_echo_off) tcsetattr(STDIN_FILENO, TCSANOW, &g_saved);
  g_echo_off = 0;
  signal(sig, SIG_DFL);
  raise(sig);
}

void CatchEndingSignals() {
  struct sigaction action = {};
  action.sa_handler = RestoreEchoAndResignal;
  sigemptyset(&action.sa_mask);
  for (size_t i = 0; i < std::size(kEndingSignals); ++i) {
    sigaction(kEndingSignals[i], &action, &g_old_actions[i]);
  }
}

void ReleaseEndingSignals() {
  for (size_t i = 0; i < std::size(kEndingSignals); ++i) {
    sigaction(kEndingSignals[i], &g_old_actions[i], nullptr);
  }
}

void WriteToStandardError(const char* text) {
  internal::WriteAll([](const char* p, size_t n) { return write(STDERR_FILENO, p, n); }, text,
                     std::strlen(text));
}

}  // namespace

bool StandardInputIsTerminal() { return isatty(STDIN_FILENO) == 1; }

LineRead ReadFirstLine(std::string* line, size_t max_bytes) {
  line->clear();
  // Room for the longest line and a "\r": a password never moves to a larger buffer and leaves a
  // copy behind.
  line->reserve(max_bytes + 2);
  bool any = false;
  // One byte at a time, so that nothing after the line is taken from a shared input.
  while (true) {
    char c;
    const ssize_t n = internal::RetryInterrupted([&] { return read(STDIN_FILENO, &c, 1); });
    if (n < 0) {
      Wipe(*line);
      line->clear();
      return LineRead::kError;
    }
    if (n == 0) break;
    any = true;
    if (c == '\n') break;
    if (line->size() == max_bytes + 1) {
      Wipe(*line);
      line->clear();
      return LineRead::kTooLong;
    }
    line->push_back(c);
  }
  if (!line->empty() && line->back() == '\r') line->pop_back();
  if (line->size() > max_bytes) {
    Wipe(*line);
    line->clear();
    return LineRead::kTooLong;
  }
  return any ? LineRead::kLine : LineRead::kNoLine;
}

LineRead ReadHiddenLine(const char* prompt, std::string* line, size_t max_bytes) {
  // The echo goes off before the prompt shows, so that nothing typed after the prompt is echoed
  // or thrown away.
  struct termios hidden;
  const bool terminal = tcgetattr(STDIN_FILENO, &g_saved) == 0;
  if (terminal) {
    CatchEndingSignals();
    hidden = g_saved;
    hidden.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHOE | ECHOK | ECHONL);
    hidden.c_lflag |= ICANON;
    g_echo_off = 1;
    tcsetattr(STDIN_FILENO, TCSAFLUSH, &hidden);
  }
  WriteToStandardError(prompt);
  const LineRead result = ReadFirstLine(line, max_bytes);
  if (terminal) {
    tcsetattr(STDIN_FILENO, TCSANOW, &g_saved);
    g_echo_off = 0;
    ReleaseEndingSignals();
  }
  WriteToStandardError("\n");
  return result;
}

void Wipe(std::string& text) {
  volatile char* p = text.data();
  for (size_t i = 0; i < text.size(); ++i) p[i] = 0;
}

}  // namespace platform
