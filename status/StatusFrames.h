#ifndef VANTREL_STATUS_STATUSFRAMES_H
#define VANTREL_STATUS_STATUSFRAMES_H

#include <cstdint>

#include "base/cpBuffer.h"

struct msghdr;

// The word of a page request that says the page only reads the daemon's
// lists, though it may be posted (a web-service read).
extern const char kPageReadsOnly[];
// The answer to a page the daemon is too busy to take: a frame of no bytes,
// which no page is (each begins with its header lines). The client answers
// "503 Service Unavailable" in its own form.
cpBuffer BusyAnswer();
bool IsBusyAnswer(const cpBuffer& page);

// The status socket's frames (a 32-bit length, then the body) on a socket
// outside the daemon's loop: the commands served while an automatic change
// waits, and the answers of page workers.

// One frame, each part within deadlineSeconds; false past the limit.
bool ReadStatusFrame(int socket, uint32_t limit, long deadlineSeconds, cpBuffer& body);
// One frame; false when the peer is gone or stops reading for deadlineSeconds.
bool WriteStatusFrame(int socket, const unsigned char* body, uint32_t length, long deadlineSeconds);
// All pieces of the message, its control data (a passed socket) with the
// first byte; waits for room at most deadlineSeconds at a time. The message's
// pieces are used up.
bool WriteStatusMessage(int socket, msghdr& message, long deadlineSeconds);

#endif
