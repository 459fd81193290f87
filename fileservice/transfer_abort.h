// Aborting the transfers in progress, for a program that is ending.
//
// A transfer registers its data connection with an AbortableConnection for as long as it moves
// data. AbortTransfers marks every transfer, running or about to start, as aborted, wakes the
// waits for a data connection and shuts the registered connections down, so that a transfer
// blocked in a send or a receive returns at once. The transfer loops look at TransfersAborted()
// after every chunk and end with their abort replies (an upload's temporary file removed).
//
// Thread contract: AbortTransfers and AllowTransfers are called by one controlling thread; the
// rest by session threads. All of it is safe from any thread.
#pragma once

#include "platform/sockets.h"
#include "platform/threads.h"

class AbortableConnection final {
 public:
  explicit AbortableConnection(platform::SOCKET data);
  ~AbortableConnection() { Release(); }
  AbortableConnection(const AbortableConnection&) = delete;
  AbortableConnection& operator=(const AbortableConnection&) = delete;

  // Takes the connection off the register; call it before the socket is closed, so that an abort
  // never shuts down a descriptor number that has been given to something else.
  void Release();

 private:
  friend void AbortTransfers();
  platform::SOCKET data_;
  AbortableConnection* next_ = nullptr;  // the register's chain, guarded by its lock
  bool registered_ = false;
};

// Aborts every registered transfer and every later one until AllowTransfers.
void AbortTransfers();
// Lets transfers run again (after the sessions of an abort have ended).
void AllowTransfers();
bool TransfersAborted();
// Signalled while transfers are aborted: a wait for a data connection wakes on it.
const platform::ManualResetEvent* TransferAbortEvent();
