#include "fileservice/transfers.h"

#include <cstdio>

#include "fileservice/data_connection.h"
#include "fileservice/data_protection.h"
#include "fileservice/path_mapping.h"
#include "fileservice/transfer_abort.h"
#include "platform/filesystem.h"
#include "platform/threads.h"
#include "platform/tls_server.h"
#include "session/replies.h"
#include "session/reply_codes.h"
#include "session/server_log.h"
#include "session/session.h"
#include "session/window_notice.h"

std::atomic<uint32_t> BytesSent{0};
std::atomic<uint32_t> BytesReceived{0};

namespace {

constexpr size_t kChunkBytes = 65535;
// Every this many chunks the window is told to refresh its counters (and an upload pauses and
// flushes), so that a long transfer neither starves the window nor keeps data off the storage.
constexpr unsigned kNotifyEveryChunks = 11;
constexpr uint32_t kUploadPauseMs = 10;

constexpr char kTransferComplete[] = "Transfer complete.";
constexpr char kTransferAborted[] = "Connection closed; transfer aborted.";
constexpr char kWriteFails[] = "File write fails.";
constexpr char kBadRestart[] = "Requested action not taken: invalid REST parameter.";
constexpr uint64_t kLargestRestart = 0x7FFFFFFFFFFFFFFFull;

const char16_t* ModeWord(int binary) { return binary ? u"BINARY" : u"ASCII"; }

// The reply when no data connection came: 426 when transfers were aborted meanwhile, else 500 with
// the reason.
void ReplyNoDataConnection(FtpSession* s, const char* failure) {
  if (TransfersAborted()) {
    SendReply(s, reply::kTransferAborted, kTransferAborted);
  } else {
    SendReply(s, NoDataConnectionCode(failure), failure);
  }
}

int SendSizedFile(FtpSession* session, platform::FileHandle file, uint64_t size, uint64_t offset,
                  const char16_t* path, int binary);

// The restart offset of a REST just before the running command, 0 when none.
uint64_t TakeRestartOffset(FtpSession* s) {
  const uint64_t offset = s->restart_set ? s->restart_offset : 0;
  s->restart_set = false;
  s->restart_offset = 0;
  return offset;
}

}  // namespace

void ReplyFileNotFound(FtpSession* session, const char16_t* path) {
  SendFormattedReply(session, reply::kFileUnavailable, u"%s: \u4E0D\u80FD\u53D1\u73B0\u6587\u4EF6",
                     path);
}

void ReplyFileNotCreated(FtpSession* session, const char16_t* path) {
  SendFormattedReply(session, reply::kFileUnavailable, u"%s: \u4E0D\u80FD\u6253\u5F00\u6587\u4EF6",
                     path);
}

int SendFile(FtpSession* session, const char16_t* path, int binary, uint64_t offset) {
  uint64_t size = 0;
  const platform::FileHandle file = platform::OpenFileForReading(path, &size);
  if (file == platform::INVALID_FILE) {
    ReplyFileNotFound(session, path);
    return 0;
  }
  return SendSizedFile(session, file, size, offset, path, binary);
}

int SendOpenFile(FtpSession* session, platform::FileHandle file, const char16_t* path, int binary) {
  uint64_t size = 0;
  platform::GetFileSize(file, &size);
  return SendSizedFile(session, file, size, 0, path, binary);
}

namespace {

int SendSizedFile(FtpSession* session, platform::FileHandle file, uint64_t size, uint64_t offset,
                  const char16_t* path, int binary) {
  // A restarted download begins at its offset: nothing is left to send when it is the size.
  if (offset > size || !platform::SeekFile(file, offset)) {
    SendReply(session, reply::kBadRestart, kBadRestart);
    platform::CloseFile(file);
    return 0;
  }
  const uint64_t remaining = size - offset;
  const char* failure = nullptr;
  const platform::SOCKET data = OpenDataConnection(session, &failure);
  if (data == platform::INVALID_SOCKET) {
    ReplyNoDataConnection(session, failure);
    platform::CloseFile(file);
    return 0;
  }
  AbortableConnection abortable(data);
  SendFormattedReply(session, reply::kOpeningDataConnection,
                     u"Opening %s mode data connection for %s(%d bytes).", ModeWord(binary), path,
                     size);
  platform::Channel channel{data, nullptr};
  if (const char* refusal = nullptr; !ProtectDataConnection(session, &channel, &refusal)) {
    platform::CloseFile(file);
    abortable.Release();
    platform::CloseSocket(data);
    SendReply(session, reply::kCannotBuildDataConnection, refusal);
    return 0;
  }
  // The file moves in 65535-byte chunks, counted chunk by chunk, with the window told after every
  // eleventh. The eleven chunks between two notifications go to the connection in one call,
  // without a copy: the kernel then moves whole runs of pages instead of 64 KiB at a time.
  // A call that moves less than asked after the size taken at the start has gone out has met the
  // end of the file: no further call is needed to see it.
  bool broken = false;
  bool at_end = remaining == 0;
  uint64_t sent = 0;
  while (!broken && !at_end) {
    const size_t group = kChunkBytes * kNotifyEveryChunks;
    size_t moved = 0;
    while (moved < group) {
      if (TransfersAborted()) {
        broken = true;
        break;
      }
      const size_t asked = group - moved;
      const long n = platform::ChannelSendFromFile(channel, file, asked);
      if (n <= 0) {
        broken = n < 0;
        at_end = n == 0;
        break;
      }
      moved += static_cast<size_t>(n);
      sent += static_cast<uint64_t>(n);
      if (static_cast<size_t>(n) < asked && sent >= remaining) {
        at_end = true;
        break;
      }
    }
    for (size_t counted = 0; counted < moved; counted += kChunkBytes) {
      const size_t chunk = moved - counted < kChunkBytes ? moved - counted : kChunkBytes;
      BytesSent.fetch_add(static_cast<uint32_t>(chunk), std::memory_order_relaxed);
    }
    if (moved == group) PostTransferProgress();
  }
  platform::CloseFile(file);
  // Under TLS the client learns from the close_notify that it has every byte.
  EndDataProtection(&channel, !broken);
  abortable.Release();
  platform::ShutdownReceive(data);
  platform::CloseSocket(data);
  if (broken) {
    SendReply(session, reply::kTransferAborted, kTransferAborted);
    return 0;
  }
  SendReply(session, reply::kTransferComplete, kTransferComplete);
  return 1;
}

}  // namespace

int ReceiveFile(FtpSession* session, const char16_t* path, int binary) {
  return ReceiveFileAt(session, path, binary, 0);
}

int ReceiveFileAt(FtpSession* session, const char16_t* path, int binary, uint64_t offset) {
  // The data goes to a temporary file beside the target, which replaces the target only when the
  // client ends the upload normally.
  platform::ReplacementFile file;
  if (path[0] == 0 || !file.Create(path, session->number)) {
    ReplyFileNotCreated(session, path);
    return 0;
  }
  // A restarted upload continues the target's first `offset` bytes, copied first.
  if (offset > 0) {
    uint64_t size = 0;
    const platform::FileHandle existing = platform::OpenFileForReading(path, &size);
    const bool copied = existing != platform::INVALID_FILE && offset <= size &&
                        platform::CopyFileStart(existing, file.handle(), offset);
    platform::CloseFile(existing);
    if (!copied) {
      file.Abort();
      if (existing == platform::INVALID_FILE || offset > size) {
        SendReply(session, reply::kBadRestart, kBadRestart);
      } else {
        SendReply(session, reply::kFileActionNotTaken, kWriteFails);
      }
      return 0;
    }
  }
  const char* failure = nullptr;
  const platform::SOCKET data = OpenDataConnection(session, &failure);
  if (data == platform::INVALID_SOCKET) {
    file.Abort();
    ReplyNoDataConnection(session, failure);
    return 0;
  }
  AbortableConnection abortable(data);
  platform::SetReceiveBufferSize(data, static_cast<int>(kChunkBytes));
  SendFormattedReply(session, reply::kOpeningDataConnection,
                     u"Opening %s mode data connection for %s.", ModeWord(binary), path);
  platform::Channel channel{data, nullptr};
  if (const char* refusal = nullptr; !ProtectDataConnection(session, &channel, &refusal)) {
    abortable.Release();
    platform::CloseSocket(data);
    // Nothing of the upload is left when the client reads the refusal.
    file.Abort();
    SendReply(session, reply::kCannotBuildDataConnection, refusal);
    return 0;
  }
  unsigned pass = 0;
  while (true) {
    if (++pass == kNotifyEveryChunks) {
      platform::Sleep(kUploadPauseMs);
      PostTransferProgress();
      platform::FlushFileBuffers(file.handle());
      pass = 0;
    }
    const long n = platform::ChannelReceive(channel, session->reply_buffer, kChunkBytes);
    // An abort shuts the connection down, which reads as the client's close: the flag tells.
    if (n < 0 || TransfersAborted()) {
      EndDataProtection(&channel, false);
      abortable.Release();
      platform::CloseSocketWithReset(data);
      file.Abort();
      SendReply(session, reply::kTransferAborted, kTransferAborted);
      return 0;
    }
    if (n == 0) break;  // the client ended the upload
    if (!platform::WriteFile(file.handle(), session->reply_buffer, static_cast<size_t>(n))) {
      EndDataProtection(&channel, false);
      abortable.Release();
      platform::CloseSocket(data);
      file.Abort();
      SendReply(session, reply::kFileActionNotTaken, kWriteFails);
      return 0;
    }
    BytesReceived.fetch_add(static_cast<uint32_t>(n), std::memory_order_relaxed);
  }
  if (channel.tls != nullptr) {
    // The client's close_notify is answered with ours. Many clients end with a bare TCP close:
    // the upload is complete all the same.
    const bool clean = platform::TlsPeerClosedCleanly(channel.tls);
    if (!clean) LogSessionMessage(session, u"upload ended without TLS close_notify");
    EndDataProtection(&channel, clean);
  }
  abortable.Release();
  platform::CloseSocket(data);
  if (!file.Commit()) {
    SendReply(session, reply::kFileActionNotTaken, kWriteFails);
    return 0;
  }
  SendReply(session, reply::kTransferComplete, kTransferComplete);
  return 1;
}

int RetrieveFile(FtpSession* session, const char* argument) {
  const uint64_t offset = TakeRestartOffset(session);
  char16_t path[kPathUnits];
  if (!ResolveArgument(session, argument, path)) {
    ReplyFileNotFound(session, session->wide_work);
  } else {
    SendFile(session, path, session->transfer_type, offset);
  }
  return 1;
}

int StoreFile(FtpSession* session, const char* argument) {
  const uint64_t offset = TakeRestartOffset(session);
  char16_t path[kPathUnits];
  if (!ResolveArgument(session, argument, path)) {
    ReplyFileNotCreated(session, session->wide_work);
  } else {
    ReceiveFileAt(session, path, session->transfer_type, offset);
  }
  return 1;
}

int AppendFile(FtpSession* session, const char* argument) {
  TakeRestartOffset(session);
  char16_t path[kPathUnits];
  if (!ResolveArgument(session, argument, path)) {
    ReplyFileNotCreated(session, session->wide_work);
    return 1;
  }
  // A missing file is made; an existing one goes on at its end.
  platform::FindData entry;
  const bool exists = platform::GetFileInformation(path, &entry) &&
                      (entry.attributes & platform::FILE_ATTRIBUTE_DIRECTORY) == 0;
  ReceiveFileAt(session, path, session->transfer_type, exists ? entry.size : 0);
  return 1;
}

int SetRestartOffset(FtpSession* session, const char* argument) {
  // Digits only, at most 2^63 - 1. A REST that fails leaves no offset behind.
  session->restart_set = false;
  uint64_t offset = 0;
  bool valid = *argument != 0;
  for (const char* p = argument; *p != 0 && valid; ++p) {
    const unsigned digit = static_cast<unsigned>(*p - '0');
    valid = *p >= '0' && *p <= '9' && offset <= (kLargestRestart - digit) / 10;
    offset = offset * 10 + digit;
  }
  if (!valid) {
    SendReply(session, reply::kArgumentError, "Syntax error in parameters or arguments.");
    return 1;
  }
  session->restart_set = true;
  session->restart_offset = offset;
  char text[96];
  std::snprintf(text, sizeof(text),
                "Restarting at %llu. Send STORE or RETRIEVE to initiate transfer.",
                static_cast<unsigned long long>(offset));
  SendReply(session, reply::kNeedMoreInformation, text);
  return 1;
}
