// The termination signals (SIGTERM, SIGHUP: what a logout, a shut-down or a
// closed terminal sends) turned into a call on the Qt event loop, where the
// program can end in order.
//
// The signal handler does nothing but write() the signal's number to a
// pipe (the self-pipe pattern); a QSocketNotifier on the pipe's other end
// wakes the event loop, which calls the handler given here. Signals that
// arrive before the event loop runs wait in the pipe.
#pragma once

#include <QObject>

#include <functional>

class QSocketNotifier;

namespace kestrel {

class TerminationSignals : public QObject {
  Q_OBJECT
 public:
  // Catches SIGTERM and SIGHUP until destroyed; OnSignal gets the signal's
  // number on the event loop. One object at a time.
  explicit TerminationSignals(std::function<void(int Signal)> OnSignal, QObject *parent = nullptr);
  ~TerminationSignals() override;
  TerminationSignals(const TerminationSignals &) = delete;
  TerminationSignals &operator=(const TerminationSignals &) = delete;

 private:
  void Drain();
  std::function<void(int)> onSignal_;
  QSocketNotifier *notifier_ = nullptr;
};

}  // namespace kestrel
