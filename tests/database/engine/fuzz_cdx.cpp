// libFuzzer target: arbitrary bytes opened as a compound index, every tag walked.
#include <cstddef>
#include <cstdint>

#include "test_cdx_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  cdxtest::exerciseIndex(std::string(reinterpret_cast<const char*>(data), size));
  return 0;
}
