/*
 * Maps a root key's name to one of the seven predefined roots, comparing ASCII letters
 * case-insensitively.
 */
#include "RootKeys.h"

#include "CaseFold.h"

namespace kestrel {

HKEY RootKeyFromName(const std::string &name) {
  for (HKEY root : {HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER, HKEY_CLASSES_ROOT, HKEY_USERS, HKEY_PERFORMANCE_DATA,
                    HKEY_CURRENT_CONFIG, HKEY_DYN_DATA})
    if (SameTextAscii(name, RootKeyName(root))) return root;
  return kUnknownRootKey;
}

}  // namespace kestrel
