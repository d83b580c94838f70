#include "uLoadSkins.h"

namespace kestrel::player {

void LoadSkin(const std::string &, const std::string &) {}

}  // namespace kestrel::player
