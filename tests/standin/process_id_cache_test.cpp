// The stand-in's getpid (pulse/process_id_cache.cpp): the one that libpulse's
// fork checks find, and right in a forked child as in the parent.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <thread>

namespace {

// Asks the kernel through the raw system call, so the answer never passes through whichever getpid
// symbol lookup finds.
pid_t KernelProcessId() { return static_cast<pid_t>(syscall(SYS_getpid)); }

TEST(ProcessIdCacheTest, IsTheProcessGetpidThatLibrariesFind) {
  using Getpid = pid_t (*)();
  // RTLD_DEFAULT yields the getpid that global lookup binds first, as libpulse's calls would;
  // RTLD_NEXT yields the next definition after this object.
  const auto found = reinterpret_cast<Getpid>(dlsym(RTLD_DEFAULT, "getpid"));
  const auto libc = reinterpret_cast<Getpid>(dlsym(RTLD_NEXT, "getpid"));
  ASSERT_NE(found, nullptr);
  EXPECT_NE(found, libc) << "the C library's getpid would serve libpulse";
  EXPECT_EQ(found(), KernelProcessId());
}

TEST(ProcessIdCacheTest, AnswersRightInEveryThreadAndInAForkedChild) {
  const pid_t parent = getpid();
  EXPECT_EQ(parent, KernelProcessId());
  pid_t inThread = 0;
  // A thread must see the process id too, not a per-thread value.
  std::thread([&inThread] { inThread = getpid(); }).join();
  EXPECT_EQ(inThread, parent);

  const pid_t child = fork();
  ASSERT_GE(child, 0);
  // The child answers only through its exit status: 0 when its getpid matches the kernel and
  // differs from the parent's. _exit skips the copied process's atexit handlers.
  if (child == 0) _exit(getpid() == KernelProcessId() && getpid() != parent ? 0 : 1);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
      << "the child was told its parent's id";
  EXPECT_EQ(getpid(), parent);
}

}  // namespace
