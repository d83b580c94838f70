/*
 * Gives hosts without their own clock the real one: a blocking sleep and steady milliseconds.
 */
#include "RunHost.h"

#include <chrono>
#include <thread>

namespace kestrel {

void SleepMs(int ms) {
  // Zero or negative waits return at once.
  if (ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

std::int64_t SteadyNowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace kestrel
