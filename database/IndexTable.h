// Stored layout of a course's movie index, index.dbf: one row per page,
// chapter button and clip.
#pragma once

#include "c4dstand.h"

namespace kestrel::db {

extern const FieldInfo IndexFields[];
extern const TagInfo IndexTags[];

// Values of the TYPE field.
enum IndexItemType : int32_t { ItemPage = 0, ItemButton = 1, ItemClip = 2 };

// CLIPTYPE of a clip shown in the player's small movie window.
inline constexpr int32_t ClipTypeSmall = 257;

// ID and PARENTID are four digits wide.
inline constexpr int32_t MaxIndexId = 9999;

}  // namespace kestrel::db
