// libFuzzer target: any bytes as a PE file, and any bytes as a version block.
#include "PeVersionResource.h"

#include <cstdio>
#include <string>
#include <string_view>

namespace {

void Query(std::string_view block) {
  kestrel::QueryFixedFileInfo(block);
  for (const kestrel::VersionTranslation &t : kestrel::QueryTranslations(block)) {
    char table[16];
    std::snprintf(table, sizeof table, "%.4x%.4x", t.language, t.codePage);
    kestrel::QueryStringValue(block, table, "CompanyName");
  }
  kestrel::QueryStringValue(block, "040904e4", "ProductName");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char *data, size_t size) {
  const std::string bytes(reinterpret_cast<const char *>(data), size);
  if (const std::optional<std::string> block = kestrel::FindVersionResource(bytes)) Query(*block);
  Query(bytes);
  return 0;
}
