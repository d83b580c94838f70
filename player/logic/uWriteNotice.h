// Telling the learner of a write of learner data that failed.
#pragma once

#include <functional>
#include <string>

#include "Codebase2.h"

namespace kestrel::player {

// The words for it: what could not be stored, and why.
inline std::string NotStoredText(const std::string &What, const db::WriteResult &Result) {
  return What + " could not be stored: " + Result.Reason + ".";
}

// Writes of one kind that fail (the marks written at every change, the
// answers at every move) are told once, and again only after one of them
// was stored: a folder that stays read-only does not interrupt the learner
// at each step.
class TWriteNotice {
 public:
  // Shows the text; nothing is told while unset.
  std::function<void(const std::string &Text)> Tell;

  // Whether the write was stored; tells What when it was not.
  bool Note(const std::string &What, const db::WriteResult &Result) {
    if (Result.Stored()) {
      told_ = false;
      return true;
    }
    if (!told_ && Tell) Tell(NotStoredText(What, Result));
    told_ = true;
    return false;
  }

 private:
  bool told_ = false;
};

}  // namespace kestrel::player
