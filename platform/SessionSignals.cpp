#include "SessionSignals.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <QSocketNotifier>

#include <cerrno>
#include <iterator>
#include <stdexcept>

namespace kestrel {

namespace {

constexpr int kSignals[] = {SIGTERM, SIGHUP};

// The pipe's write end, for the handler; -1 while no object catches.
volatile sig_atomic_t writeEnd = -1;
int readEnd = -1;
struct sigaction previous[std::size(kSignals)];

extern "C" void OnTerminationSignal(int signal) {
  // Only async-signal-safe work here: one write() of one byte. errno is
  // kept for the code the signal interrupted.
  const int saved = errno;
  const unsigned char number = static_cast<unsigned char>(signal);
  if (writeEnd >= 0) (void)!::write(writeEnd, &number, 1);
  errno = saved;
}

}  // namespace

TerminationSignals::TerminationSignals(std::function<void(int)> OnSignal, QObject *parent)
    : QObject(parent), onSignal_(std::move(OnSignal)) {
  if (writeEnd >= 0) throw std::logic_error("termination signals are caught by another object already");
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) throw std::runtime_error("no pipe for the termination signals");
  readEnd = fds[0];
  writeEnd = fds[1];
  struct sigaction action {};
  action.sa_handler = OnTerminationSignal;
  sigemptyset(&action.sa_mask);
  // Calls the signal interrupts go on by themselves.
  action.sa_flags = SA_RESTART;
  for (size_t i = 0; i < std::size(kSignals); ++i) ::sigaction(kSignals[i], &action, &previous[i]);
  notifier_ = new QSocketNotifier(readEnd, QSocketNotifier::Read, this);
  connect(notifier_, &QSocketNotifier::activated, this, [this] { Drain(); });
}

TerminationSignals::~TerminationSignals() {
  for (size_t i = 0; i < std::size(kSignals); ++i) ::sigaction(kSignals[i], &previous[i], nullptr);
  delete notifier_;
  const int w = writeEnd;
  writeEnd = -1;
  ::close(w);
  ::close(readEnd);
  readEnd = -1;
}

void TerminationSignals::Drain() {
  unsigned char numbers[16];
  for (;;) {
    const ssize_t n = ::read(readEnd, numbers, sizeof numbers);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    for (ssize_t i = 0; i < n; ++i)
      if (onSignal_) onSignal_(numbers[i]);
  }
}

}  // namespace kestrel
