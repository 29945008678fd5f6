#include "status/PageReaders.h"

#include <fcntl.h>
#include <malloc.h>
#include <poll.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <new>
#include <string>

#include "base/RequestHeap.h"
#include "base/cpBuffer.h"
#include "base/cpLog.h"
#include "status/ForwardedPage.h"
#include "status/PageWorkers.h"
#include "status/StatusFrames.h"

namespace {

// A reader's message is written to an idle reader, which reads it at once.
const long kMessageSeconds = 10;
const uint32_t kMessageLimit = UINT32_MAX;
// The stopped page is a few lines; a client that cannot take them at once
// gets nothing rather than holding the daemon.
const long kStoppedPageSeconds = 1;

// A reader keeps up to this much freed memory for its next pages. Giving
// the heap back after every page and taking it again cost a reader 40% of
// its time on an 8-processor virtual machine: each shrink flushes the
// address space from the processors' caches (an interrupt to each of them),
// and each growth faults the pages in again. A page far above it (a large
// download) still gives the excess back.
const int kKeptHeap = 64 * 1024 * 1024;

// The heap of a long-lived reader: long texts come from it, as in a request's
// process, but freed memory is kept only up to kKeptHeap.
void PrepareReaderHeap() {
  mallopt(M_MMAP_THRESHOLD, static_cast<int>(kRequestHeapLargestBlock));
  mallopt(M_TRIM_THRESHOLD, kKeptHeap);
}

// The client's socket travels beside one byte.
struct SocketMessage {
  SocketMessage() {
    message.msg_iov = &part;
    message.msg_iovlen = 1;
    message.msg_control = space;
    message.msg_controllen = sizeof space;
  }
  SocketMessage(const SocketMessage&) = delete;
  SocketMessage& operator=(const SocketMessage&) = delete;

  char byte = 'p';
  iovec part = {&byte, 1};
  char space[CMSG_SPACE(sizeof(int))] = {};
  msghdr message = {};
};

// The socket and the page's message in one write: the reader wakes once
// and finds the whole message behind the byte that carries the socket.
bool SendSocketAndFrame(int channel, int socket, const cpBuffer& frame) {
  SocketMessage sent;
  msghdr& message = sent.message;
  cmsghdr* header = CMSG_FIRSTHDR(&message);
  header->cmsg_level = SOL_SOCKET;
  header->cmsg_type = SCM_RIGHTS;
  header->cmsg_len = CMSG_LEN(sizeof(int));
  memcpy(CMSG_DATA(header), &socket, sizeof(int));
  unsigned char word[4];
  cpBuffer::Write32(word, frame.length());
  iovec pieces[3] = {sent.part, {word, sizeof word}, {const_cast<unsigned char*>(frame.data()), frame.length()}};
  message.msg_iov = pieces;
  message.msg_iovlen = frame.length() > 0 ? 3 : 2;
  return WriteStatusMessage(channel, message, kMessageSeconds);
}

int ReceiveSocket(int channel) {
  SocketMessage received;
  msghdr& message = received.message;
  ssize_t got;
  do {
    got = recvmsg(channel, &message, MSG_CMSG_CLOEXEC);
  } while (got < 0 && errno == EINTR);
  cmsghdr* header = got == 1 ? CMSG_FIRSTHDR(&message) : nullptr;
  if (header == nullptr || header->cmsg_type != SCM_RIGHTS || header->cmsg_len != CMSG_LEN(sizeof(int))) return -1;
  int socket = -1;
  memcpy(&socket, CMSG_DATA(header), sizeof(int));
  return socket;
}

}  // namespace

PageReaders::Limits PageReaders::DefaultLimits() {
  const long processors = sysconf(_SC_NPROCESSORS_ONLN);
  return {processors > 0 ? static_cast<size_t>(processors) : 1, std::chrono::seconds(60)};
}

PageReaders::PageReaders(ReaderMain main, Limits limits)
    : mMain(std::move(main)), mLimits(limits), mReaders(kMaxReaders) {
  void* shared = mmap(nullptr, sizeof(std::atomic<bool>) * kMaxReaders, PROT_READ | PROT_WRITE,
                      MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  if (shared == MAP_FAILED) {
    cpWarning("status daemon: no page readers: %s", strerror(errno));
    return;
  }
  mIdle = static_cast<std::atomic<bool>*>(shared);
  for (size_t slot = 0; slot < kMaxReaders; ++slot) new (&mIdle[slot]) std::atomic<bool>(false);
}

// Closing the channels ends the readers as they wait for their next page.
PageReaders::~PageReaders() {
  for (Reader& reader : mReaders) {
    if (reader.pid < 0) continue;
    if (reader.channel >= 0) close(reader.channel);
    if (reader.client >= 0) close(reader.client);
  }
  if (mIdle != nullptr) munmap(mIdle, sizeof(std::atomic<bool>) * kMaxReaders);
}

bool PageReaders::Serve(const Page& page, const MessageMaker& message) {
  if (mIdle == nullptr || !MayStart(page.changes)) return false;
  const size_t slot = ChooseSlot();
  if (slot == kMaxReaders) return false;
  Reader& reader = mReaders[slot];
  if (reader.pid < 0 && !Fork(reader, slot, page.mark)) return false;
  if (reader.client >= 0) close(reader.client);
  cpBuffer text;
  if (!message(reader.syncedAt, text) || !Hand(reader, slot, page.client, text)) return false;
  reader.syncedAt = page.mark;
  reader.changes = page.changes;
  reader.handed = Clock::now();
  reader.killAt = reader.handed + std::chrono::seconds(page.limitSeconds + PageWorkers::kAnswerSeconds);
  return true;
}

// An idle reader, else a free slot for a new one; kMaxReaders when all are
// busy (or ending).
size_t PageReaders::ChooseSlot() const {
  size_t free = kMaxReaders;
  for (size_t slot = 0; slot < kMaxReaders; ++slot) {
    const Reader& reader = mReaders[slot];
    if (reader.pid < 0 && free == kMaxReaders) free = slot;
    if (reader.pid >= 0 && reader.channel >= 0 && mIdle[slot].load()) return slot;
  }
  return free;
}

bool PageReaders::MayStart(int changes) const {
  for (size_t slot = 0; slot < kMaxReaders; ++slot) {
    const Reader& reader = mReaders[slot];
    if (reader.pid >= 0 && !mIdle[slot].load() && !PageWorkers::MayRunBeside(changes, reader.changes)) return false;
  }
  return true;
}

bool PageReaders::HandedBack(pid_t pid) {
  if (pid <= 0) return false;
  for (Reader& reader : mReaders)
    if (reader.pid == pid) {
      reader.changes = PageWorkers::kReadsOnly;
      return true;
    }
  return false;
}

bool PageReaders::Fork(Reader& reader, size_t slot, uint64_t mark) {
  int ends[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) return false;
  const pid_t pid = fork();
  if (pid < 0) {
    cpWarning("status daemon: no page reader: %s", strerror(errno));
    close(ends[0]);
    close(ends[1]);
    return false;
  }
  if (pid == 0) {
    close(ends[0]);
    CloseInChild();
    signal(SIGALRM, SIG_DFL);
    PrepareReaderHeap();
    mMain(ends[1], slot);
    _exit(0);
  }
  close(ends[1]);
  reader.pid = pid;
  reader.channel = ends[0];
  reader.syncedAt = mark;
  mIdle[slot].store(true);
  return true;
}

// The daemon keeps a copy of the client until the reader says it has
// answered, to answer it itself should the reader be stopped.
bool PageReaders::Hand(Reader& reader, size_t slot, int client, const cpBuffer& message) {
  reader.client = fcntl(client, F_DUPFD_CLOEXEC, 0);
  mIdle[slot].store(false);
  if (reader.client >= 0 && SendSocketAndFrame(reader.channel, client, message)) return true;
  // A reader that cannot take a page is of no more use.
  kill(reader.pid, SIGKILL);
  waitpid(reader.pid, nullptr, 0);
  Release(reader);
  return false;
}

bool PageReaders::Receive(int channel, int& client, cpBuffer& message) {
  client = ReceiveSocket(channel);
  if (client < 0) return false;
  if (ReadStatusFrame(channel, kMessageLimit, kMessageSeconds, message)) return true;
  close(client);
  return false;
}

// The daemon calls this on every pass of its loop, several times a page.
// A reader never writes to its channel, so the channel turns readable (at
// its end) only when the reader has ended: one poll over the channels finds
// the readers to reap, instead of a wait for each reader on each pass. A
// reader whose end another process still holds (a child it forked) is
// reaped by the sweep over all of them once a second.
void PageReaders::Check() {
  const Clock::time_point now = Clock::now();
  const bool sweep = now >= mNextSweep;
  if (sweep) mNextSweep = now + std::chrono::seconds(1);
  pollfd channels[kMaxReaders];
  size_t slots[kMaxReaders];
  nfds_t count = 0;
  bool ending = false;
  for (size_t slot = 0; slot < kMaxReaders; ++slot) {
    Reader& reader = mReaders[slot];
    if (reader.pid < 0) continue;
    ending = ending || reader.channel < 0;
    if (reader.client >= 0 && mIdle[slot].load()) {
      close(reader.client);
      reader.client = -1;
    } else if (reader.client >= 0 && now > reader.killAt) {
      kill(reader.pid, SIGKILL);
    }
    channels[count] = {reader.channel, POLLIN, 0};
    slots[count++] = slot;
  }
  if (sweep) EndIdleReaders(now);
  // An ending reader's channel is closed (-1, which poll passes over).
  if (count == 0 || (!sweep && poll(channels, count, 0) <= 0 && !ending)) return;
  for (nfds_t i = 0; i < count; ++i) {
    Reader& reader = mReaders[slots[i]];
    if ((sweep || channels[i].revents != 0 || reader.channel < 0) && Ended(reader, slots[i])) Release(reader);
  }
}

size_t PageReaders::Running() const {
  size_t running = 0;
  for (const Reader& reader : mReaders)
    if (reader.pid >= 0) ++running;
  return running;
}

void PageReaders::EndIdleReaders(Clock::time_point now) {
  size_t open = 0;
  for (const Reader& reader : mReaders)
    if (reader.pid >= 0 && reader.channel >= 0) ++open;
  while (open > mLimits.kept) {
    Reader* longest = nullptr;
    for (size_t slot = 0; slot < kMaxReaders; ++slot) {
      Reader& reader = mReaders[slot];
      if (reader.pid < 0 || reader.channel < 0 || !mIdle[slot].load() || now - reader.handed < mLimits.idleLimit)
        continue;
      if (longest == nullptr || reader.handed < longest->handed) longest = &reader;
    }
    if (longest == nullptr) return;
    close(longest->channel);
    longest->channel = -1;
    --open;
  }
}

bool PageReaders::Ended(Reader& reader, size_t slot) {
  int status = 0;
  const pid_t reaped = waitpid(reader.pid, &status, WNOHANG);
  if (reaped == 0) return false;
  if (reaped < 0 && errno == EINTR) return false;
  // The alarm comes before the reader writes its answer, so its client has
  // had nothing yet.
  if (reader.client >= 0 && !mIdle[slot].load() && WIFSIGNALED(status) && WTERMSIG(status) == SIGALRM) {
    cpWarning("status daemon: a page ran past its time limit and was stopped");
    const std::string page = StoppedPage();
    WriteStatusFrame(reader.client, reinterpret_cast<const unsigned char*>(page.data()),
                     static_cast<uint32_t>(page.size()), kStoppedPageSeconds);
  }
  return true;
}

void PageReaders::Release(Reader& reader) {
  if (reader.channel >= 0) close(reader.channel);
  if (reader.client >= 0) close(reader.client);
  reader = Reader();
}

void PageReaders::CloseInChild() const {
  for (const Reader& reader : mReaders) {
    if (reader.pid < 0) continue;
    if (reader.channel >= 0) close(reader.channel);
    if (reader.client >= 0) close(reader.client);
  }
}
