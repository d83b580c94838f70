// The one place plain messages go through.
//
// Code without a window of its own (the table classes, the installer's
// steps) calls ShowMessage. The GUI message service installs a handler that
// shows a message box; tests install one that records the texts. With no
// handler the text goes to standard error.
#pragma once

#include <functional>
#include <string>

namespace kestrel {

using MessageHandler = std::function<void(const std::string &text)>;

void ShowMessage(const std::string &text);

// Installs a handler and returns the one it replaces.
MessageHandler SetMessageHandler(MessageHandler handler);

}  // namespace kestrel
