// For tests of what the programs do to files where the machine is not as a
// plain test folder has it: a memory file system mounted for a test (as a
// second disk, or a small one), and a piece of a test run in a child process
// of its own, bounded in time so that a hang shows as a failure, and without
// the right to pass over file permissions that root has, so that a folder's
// mode binds it as it binds any user.
#pragma once

#include <linux/capability.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <system_error>

namespace kestrel::test {

// A memory file system mounted at `folder` (made when missing) for the
// object's lifetime; tests run with the right to mount where the machine
// gives it, and skip what needs one where it does not.
struct MemoryDisk {
  explicit MemoryDisk(const std::string &folder, const char *options = "size=4m") : at(folder) {
    std::filesystem::create_directories(folder);
    mounted = ::mount("kestrel-test", folder.c_str(), "tmpfs", 0, options) == 0;
    if (!mounted) why = std::strerror(errno);
  }
  ~MemoryDisk() {
    if (mounted) ::umount2(at.c_str(), MNT_DETACH);
  }
  MemoryDisk(const MemoryDisk &) = delete;
  MemoryDisk &operator=(const MemoryDisk &) = delete;

  std::string at, why;
  bool mounted = false;
};

// Another user of the machine, for folders of hers (tests that make them
// run as root, which may give a folder away).
inline uid_t AnotherUser() { return ::getuid() + 4242; }

// The trash another user plants at the top of a file system open to all
// (mode 1777) to catch what this user removes: a folder of hers at `folder`,
// open to everyone, with files/ and info/ in it, and `link` (as the trash
// rules name this user's trash there) leading to it. False when the folders
// cannot be given to her.
inline bool PlantAnotherUsersTrash(const std::string &folder, const std::string &link) {
  for (const std::string &f : {folder, folder + "/files", folder + "/info"}) {
    std::filesystem::create_directories(f);
    if (::chmod(f.c_str(), 0777) != 0 || ::chown(f.c_str(), AnotherUser(), ::getgid()) != 0) return false;
  }
  std::error_code ec;
  std::filesystem::create_directory_symlink(folder, link, ec);
  return !ec;
}

// Gives up passing over file permissions (root's CAP_DAC_OVERRIDE and
// CAP_DAC_READ_SEARCH), for good; false when that cannot be done.
inline bool DropPermissionOverride() {
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3] = {};
  if (::syscall(SYS_capget, &header, data) != 0) return false;
  for (const unsigned cap : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH}) {
    data[cap / 32].effective &= ~(1u << (cap % 32));
    data[cap / 32].permitted &= ~(1u << (cap % 32));
  }
  return ::syscall(SYS_capset, &header, data) == 0;
}

// How a child process of RunInChild ended, and the text it sent back.
struct ChildEnd {
  bool ended = false;  // it returned within its time
  std::string report;  // what it returned
  std::string how;     // how it ended, for a failure's message
};

// Runs `body` in a child process without the right to pass over file
// permissions, killed once it has run `seconds`; its result comes back as
// the report. The child ends without running anything of the parent's at
// exit, so the test's state stays the parent's: `body` reports what it saw
// rather than asserting it.
inline ChildEnd RunInChild(const std::function<std::string()> &body, unsigned seconds = 20) {
  ChildEnd end;
  int channel[2];
  if (::pipe(channel) != 0) {
    end.how = std::string("cannot make a pipe: ") + std::strerror(errno);
    return end;
  }
  const pid_t pid = ::fork();
  if (pid < 0) {
    end.how = std::string("cannot start a child process: ") + std::strerror(errno);
    ::close(channel[0]);
    ::close(channel[1]);
    return end;
  }
  if (pid == 0) {
    ::close(channel[0]);
    ::alarm(seconds);
    const std::string report = DropPermissionOverride() ? body() : "cannot give up passing over permissions";
    for (size_t done = 0; done < report.size();) {
      const ssize_t n = ::write(channel[1], report.data() + done, report.size() - done);
      if (n <= 0) ::_exit(2);
      done += static_cast<size_t>(n);
    }
    ::_exit(0);
  }
  ::close(channel[1]);
  char buffer[4096];
  for (ssize_t n; (n = ::read(channel[0], buffer, sizeof buffer)) != 0;) {
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) break;
    end.report.append(buffer, static_cast<size_t>(n));
  }
  ::close(channel[0]);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  end.ended = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  if (WIFSIGNALED(status) && WTERMSIG(status) == SIGALRM)
    end.how = "it did not end within " + std::to_string(seconds) + " seconds";
  else if (WIFSIGNALED(status))
    end.how = std::string("it was ended by ") + ::strsignal(WTERMSIG(status));
  else
    end.how = "it ended with status " + std::to_string(WEXITSTATUS(status));
  return end;
}

}  // namespace kestrel::test
