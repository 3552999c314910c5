// The read-ahead on sockets of PipeWire's connections (pulse/socket_read_ahead.h),
// on a real socket pair: what libpulse reads through it must be what the
// kernel would have given, bytes, credentials and descriptors alike.
#include "pulse/socket_read_ahead.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

namespace standin {
namespace {

class SocketReadAheadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0, ends_), 0);
    const int on = 1;  // as libpulse asks: the writer's credentials with each read
    ASSERT_EQ(setsockopt(ends_[0], SOL_SOCKET, SO_PASSCRED, &on, sizeof on), 0);
  }
  void TearDown() override {
    DisableReadAhead(ends_[0]);
    close(ends_[0]);
    if (ends_[1] >= 0) close(ends_[1]);
  }

  void Send(const std::string& bytes, int passedFd = -1) {
    iovec part{const_cast<char*>(bytes.data()), bytes.size()};
    msghdr message{};
    message.msg_iov = &part;
    message.msg_iovlen = 1;
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
    if (passedFd >= 0) {
      message.msg_control = control;
      message.msg_controllen = sizeof control;
      cmsghdr* header = CMSG_FIRSTHDR(&message);
      header->cmsg_level = SOL_SOCKET;
      header->cmsg_type = SCM_RIGHTS;
      header->cmsg_len = CMSG_LEN(sizeof(int));
      std::memcpy(CMSG_DATA(header), &passedFd, sizeof(int));
    }
    ASSERT_EQ(sendmsg(ends_[1], &message, 0), static_cast<ssize_t>(bytes.size()));
  }

  struct Read {
    ssize_t result;
    std::string bytes;
    bool credentials = false;  // ours, as the kernel reports them
    std::vector<int> fds;
  };
  // A read of libpulse's shape: one buffer, room for credentials and a descriptor.
  Read Receive(std::size_t size, int flags = 0) {
    std::string bytes(size, '\0');
    iovec part{bytes.data(), size};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(ucred)) + CMSG_SPACE(sizeof(int))] = {};
    msghdr message{};
    message.msg_iov = &part;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    Read read{recvmsg(ends_[0], &message, flags), {}};
    if (read.result <= 0) return read;
    read.bytes = bytes.substr(0, static_cast<std::size_t>(read.result));
    for (cmsghdr* header = CMSG_FIRSTHDR(&message); header != nullptr;
         header = CMSG_NXTHDR(&message, header)) {
      if (header->cmsg_type == SCM_CREDENTIALS) {
        ucred credentials{};
        std::memcpy(&credentials, CMSG_DATA(header), sizeof credentials);
        read.credentials = credentials.pid == getpid();
      } else if (header->cmsg_type == SCM_RIGHTS) {
        int fd = -1;
        std::memcpy(&fd, CMSG_DATA(header), sizeof fd);
        read.fds.push_back(fd);
      }
    }
    return read;
  }

  bool SocketReadable() {
    pollfd polled{ends_[0], POLLIN, 0};
    return poll(&polled, 1, 0) == 1;
  }

  int ends_[2] = {-1, -1};
};

// Three messages of a header and a payload, read as libpulse reads them: the
// first read takes all of them out of the socket, the rest are served in order,
// each with the writer's credentials, and then the socket is read again; a
// writer gone ends the stream only after the bytes read ahead.
TEST_F(SocketReadAheadTest, ServesLibpulsesReadsFromOneReadWithTheirCredentials) {
  EnableReadAhead(ends_[0]);
  const std::vector<std::string> parts = {"header-1",    "payload one", "header-2",
                                          "payload two", "header-3",    "payload 3"};
  for (const std::string& part : parts) Send(part);  // a write each, as the server sends
  for (const std::string& part : parts) {
    const Read read = Receive(part.size());
    EXPECT_EQ(read.bytes, part);
    EXPECT_TRUE(read.credentials) << part;
    EXPECT_FALSE(SocketReadable()) << "the first read left bytes in the socket";
  }
  EXPECT_FALSE(HasReadAhead(ends_[0]));
  EXPECT_EQ(Receive(8).result, -1);
  EXPECT_EQ(errno, EAGAIN);
  Send("last words");
  close(ends_[1]);
  ends_[1] = -1;
  EXPECT_EQ(Receive(4).bytes, "last");
  EXPECT_EQ(Receive(100).bytes, " words");
  EXPECT_EQ(Receive(100).result, 0);
}

// A descriptor comes with the first read only, as the kernel hands it out;
// the bytes read ahead with it are still served.
TEST_F(SocketReadAheadTest, APassedDescriptorComesOnceWithTheFirstRead) {
  EnableReadAhead(ends_[0]);
  const int passed = open("/dev/null", O_RDONLY);
  ASSERT_GE(passed, 0);
  Send("abcdef", passed);
  close(passed);
  const Read first = Receive(3);
  EXPECT_EQ(first.bytes, "abc");
  ASSERT_EQ(first.fds.size(), 1u);
  close(first.fds[0]);
  const Read second = Receive(3);
  EXPECT_EQ(second.bytes, "def");
  EXPECT_TRUE(second.fds.empty());
}

// A read of another shape goes to the kernel. A socket no longer read ahead
// drops what was: its number may be another socket's next.
TEST_F(SocketReadAheadTest, APeekGoesToTheKernelAndDisablingDropsWhatWasReadAhead) {
  EnableReadAhead(ends_[0]);
  Send("peeked");
  EXPECT_EQ(Receive(6, MSG_PEEK).bytes, "peeked");
  EXPECT_TRUE(SocketReadable()) << "a peek was read ahead";
  EXPECT_EQ(Receive(2).bytes, "pe");
  EXPECT_TRUE(HasReadAhead(ends_[0]));
  DisableReadAhead(ends_[0]);
  EXPECT_FALSE(HasReadAhead(ends_[0]));
  Send("fresh");
  EXPECT_EQ(Receive(5).bytes, "fresh");
}

}  // namespace
}  // namespace standin
