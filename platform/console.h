// Standard input as a command-line program reads it: the first line of it, or, on a terminal, a
// line typed without echo after a prompt (a password).
//
// Thread contract: the main thread alone; ReadHiddenLine changes the terminal's echo while it runs
// and puts it back, also when a signal ends the process meanwhile.
#pragma once

#include <cstddef>
#include <string>

namespace platform {

// Whether standard input is a terminal.
bool StandardInputIsTerminal();

enum class LineRead {
  kLine,     // `*line` holds the line, without its line end
  kNoLine,   // standard input ended before any byte
  kTooLong,  // the line is longer than `max_bytes`; `*line` is empty
  kError,    // standard input cannot be read
};

// Reads the first line of standard input (up to "\n" or the end; a "\r" before it is dropped).
LineRead ReadFirstLine(std::string* line, size_t max_bytes);

// Writes `prompt` to standard error and reads one line from the terminal on standard input with
// its echo off; then ends the prompt's line.
LineRead ReadHiddenLine(const char* prompt, std::string* line, size_t max_bytes);

// Overwrites the bytes of `text` before it is freed (a password).
void Wipe(std::string& text);

}  // namespace platform
