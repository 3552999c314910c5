#include "pulse/socket_read_ahead.h"

#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

namespace standin {
namespace {

struct ReadAhead {
  int fd;
  // Left uninitialised: a page costs memory once a read reaches it.
  std::unique_ptr<unsigned char[]> bytes =
      std::make_unique_for_overwrite<unsigned char[]>(kReadAheadBytes);
  std::size_t begin = 0;  // bytes[begin, end) wait to be read
  std::size_t end = 0;
  // The credentials that came with them, as the kernel wrote them; empty when
  // none came, or descriptors came too.
  std::vector<unsigned char> credentials;
};

std::mutex readAheadMutex;
std::vector<std::unique_ptr<ReadAhead>> readAheads;  // guarded by readAheadMutex
std::atomic<int> readAheadCount{0};                  // readAheads.size()

ReadAhead* Find(int fd) {
  for (auto& readAhead : readAheads) {
    if (readAhead->fd == fd) return readAhead.get();
  }
  return nullptr;
}

ssize_t KernelRecvmsg(int fd, msghdr* message, int flags) {
  return static_cast<ssize_t>(syscall(SYS_recvmsg, fd, message, flags));
}

// Keeps the control data of a reply if it holds credentials alone, else none,
// in the storage the last reply's took (a read per look allocates nothing).
void KeepCredentials(const msghdr& reply, std::vector<unsigned char>* credentials) {
  credentials->clear();
  if (reply.msg_controllen == 0 || (reply.msg_flags & MSG_CTRUNC) != 0) return;
  for (const cmsghdr* header = CMSG_FIRSTHDR(&reply); header != nullptr;
       header = CMSG_NXTHDR(const_cast<msghdr*>(&reply), const_cast<cmsghdr*>(header))) {
    if (header->cmsg_level != SOL_SOCKET || header->cmsg_type != SCM_CREDENTIALS) return;
  }
  const auto* control = static_cast<const unsigned char*>(reply.msg_control);
  credentials->assign(control, control + reply.msg_controllen);
}

// Hands the caller bytes read ahead, with the credentials that came with them.
ssize_t Serve(ReadAhead& readAhead, msghdr* message, bool firstOfRead) {
  const std::size_t count = std::min(message->msg_iov[0].iov_len, readAhead.end - readAhead.begin);
  std::memcpy(message->msg_iov[0].iov_base, readAhead.bytes.get() + readAhead.begin, count);
  readAhead.begin += count;
  if (!firstOfRead) {  // the kernel's reply filled in the first read's control data
    message->msg_flags = 0;
    const std::size_t credentials = readAhead.credentials.size();
    if (credentials != 0 && message->msg_controllen >= credentials) {
      std::memcpy(message->msg_control, readAhead.credentials.data(), credentials);
      message->msg_controllen = credentials;
    } else {
      if (credentials != 0) message->msg_flags = MSG_CTRUNC;
      message->msg_controllen = 0;
    }
  }
  return static_cast<ssize_t>(count);
}

}  // namespace

void EnableReadAhead(int fd) {
  std::lock_guard<std::mutex> lock(readAheadMutex);
  if (Find(fd) != nullptr) return;
  auto readAhead = std::make_unique<ReadAhead>();
  readAhead->fd = fd;
  readAheads.push_back(std::move(readAhead));
  readAheadCount.store(static_cast<int>(readAheads.size()), std::memory_order_relaxed);
}

void DisableReadAhead(int fd) {
  std::lock_guard<std::mutex> lock(readAheadMutex);
  readAheads.erase(std::remove_if(readAheads.begin(), readAheads.end(),
                                  [fd](const auto& readAhead) { return readAhead->fd == fd; }),
                   readAheads.end());
  readAheadCount.store(static_cast<int>(readAheads.size()), std::memory_order_relaxed);
}

bool HasReadAhead(int fd) {
  if (readAheadCount.load(std::memory_order_relaxed) == 0) return false;
  std::lock_guard<std::mutex> lock(readAheadMutex);
  const ReadAhead* readAhead = Find(fd);
  return readAhead != nullptr && readAhead->begin != readAhead->end;
}

}  // namespace standin

// The process's recvmsg; see socket_read_ahead.h.
extern "C" ssize_t recvmsg(int fd, msghdr* message, int flags) {
  using standin::readAheadCount;
  if (readAheadCount.load(std::memory_order_relaxed) == 0 || flags != 0 || message == nullptr ||
      message->msg_name != nullptr || message->msg_iovlen != 1) {
    return standin::KernelRecvmsg(fd, message, flags);
  }
  std::lock_guard<std::mutex> lock(standin::readAheadMutex);
  standin::ReadAhead* readAhead = standin::Find(fd);
  if (readAhead == nullptr) return standin::KernelRecvmsg(fd, message, flags);
  if (readAhead->begin != readAhead->end) return standin::Serve(*readAhead, message, false);
  if (message->msg_iov[0].iov_len >= standin::kReadAheadBytes) {
    return standin::KernelRecvmsg(fd, message, flags);
  }
  iovec whole{readAhead->bytes.get(), standin::kReadAheadBytes};
  msghdr reply = *message;
  reply.msg_iov = &whole;
  const ssize_t received = standin::KernelRecvmsg(fd, &reply, 0);
  message->msg_controllen = reply.msg_controllen;
  message->msg_flags = reply.msg_flags;
  if (received <= 0) return received;  // errno as the kernel set it
  readAhead->begin = 0;
  readAhead->end = static_cast<std::size_t>(received);
  standin::KeepCredentials(reply, &readAhead->credentials);
  return standin::Serve(*readAhead, message, true);
}
