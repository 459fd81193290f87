// The files the servers serve, written once per run into a temporary tree: both servers see the
// same inodes (the peer's tree is made of hard links), so they read the same page-cache pages.
//
// Thread contract: called from the main thread before any measurement.
#pragma once

#include <cstdint>
#include <string>

namespace bench {

// Names inside a served directory.
inline constexpr char kBigFile[] = "big.bin";
inline constexpr char kParallelFile[] = "parallel.bin";
inline constexpr char kSmallFile[] = "small.bin";
inline constexpr char kManyDirectory[] = "many";
inline constexpr char kUploadDirectory[] = "upload";

// What to write; a size of 0 (or a count of 0) leaves that file out.
struct FixtureSizes {
  uint64_t big_bytes = 0;
  uint64_t parallel_bytes = 0;
  uint64_t small_bytes = 0;
  int many_files = 0;
  uint64_t upload_bytes = 0;  // the client's source file for STOR, kept outside both trees
};

// A private temporary directory that every user can traverse (vsftpd's session user must reach
// the served tree). Empty string and *error on failure.
std::string MakeTemporaryRoot(std::string* error);

// Writes the files of `sizes` into `served` (created), plus an empty upload directory, and the
// upload source as `upload_source`. Every file is read back once so that it sits in the page
// cache. False and *error on failure.
bool WriteFixtures(const std::string& served, const std::string& upload_source,
                   const FixtureSizes& sizes, std::string* error);

// Makes `copy` a tree of hard links to the files of `served`, with an upload directory of its
// own that anyone may write (the peer's anonymous user uploads there).
bool LinkCopy(const std::string& served, const std::string& copy, std::string* error);

// Empties a served upload directory between rounds.
void EmptyDirectory(const std::string& directory);

}  // namespace bench
