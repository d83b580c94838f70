// libFuzzer target: any bytes as a simulation file, and any text as its
// manifest. Neither may crash, hang or read out of bounds.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "simulation/Simulation.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char *>(data), size);
  kestrel::player::ReadSimulationFromBytes(bytes);
  try {
    kestrel::player::ParseManifest(bytes);
  } catch (const kestrel::player::SimulationError &) {
  }
  return 0;
}
