// The skin loader: applies a skin's scheme.ini and pictures to the main
// window and the secondary windows.
#pragma once

#include <string>

namespace kestrel::player {

// Applies the skin described by SkinRoot + Skin + "scheme.ini".
void LoadSkin(const std::string &SkinRoot, const std::string &Skin);

}  // namespace kestrel::player
