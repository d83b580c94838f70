/*
 * ShowMessage hands each text to one process-wide handler, else writes it to standard error.
 */
#include "Messages.h"

#include <cstdio>
#include <utility>

namespace kestrel {
namespace {
MessageHandler &handler() {
  static MessageHandler h;
  return h;
}
}  // namespace

void ShowMessage(const std::string &text) {
  if (handler()) {
    handler()(text);
  } else {
    std::fprintf(stderr, "%s\n", text.c_str());
  }
}

// The replaced handler is returned so a caller can restore it later.
MessageHandler SetMessageHandler(MessageHandler h) { return std::exchange(handler(), std::move(h)); }

}  // namespace kestrel
