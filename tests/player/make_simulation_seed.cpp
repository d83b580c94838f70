// Writes the seed of the simulation reader's fuzz target:
//
//   make_simulation_seed OUTPUT
//
// A small simulation, written by WriteSimulation, that uses every part of
// the format: two frames sharing one picture (a 4 x 4 BMP made here), a
// click frame and a type frame with a Windows-1252 letter in its text.
// The seed in tests/fixtures/fuzz/fuzz_simulation/ was made with it.
#include <cstdint>
#include <cstdio>
#include <exception>
#include <string>

#include "simulation/Simulation.h"

namespace {

void Put32(std::string &out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

void Put16(std::string &out, uint16_t v) {
  out.push_back(static_cast<char>(v & 0xFF));
  out.push_back(static_cast<char>(v >> 8));
}

// A 4 x 4 24-bit bitmap: a light screen with a dark 2 x 2 box at (1, 1).
std::string TinyBitmap() {
  constexpr uint32_t kSide = 4;
  constexpr uint32_t kRow = kSide * 3;  // already a multiple of 4
  constexpr uint32_t kPixels = kRow * kSide;
  std::string bmp = "BM";
  Put32(bmp, 14 + 40 + kPixels);
  Put32(bmp, 0);
  Put32(bmp, 14 + 40);
  Put32(bmp, 40);
  Put32(bmp, kSide);
  Put32(bmp, kSide);
  Put16(bmp, 1);
  Put16(bmp, 24);
  Put32(bmp, 0);
  Put32(bmp, kPixels);
  Put32(bmp, 2835);
  Put32(bmp, 2835);
  Put32(bmp, 0);
  Put32(bmp, 0);
  for (uint32_t y = 0; y < kSide; ++y) {  // bottom row first
    for (uint32_t x = 0; x < kSide; ++x) {
      const bool box = x >= 1 && x <= 2 && y >= 1 && y <= 2;
      const char level = box ? '\x20' : '\xE0';
      bmp.append(3, level);
    }
  }
  return bmp;
}

}  // namespace

int main(int argc, char **argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_simulation_seed OUTPUT\n");
    return 2;
  }
  using namespace kestrel::player;
  Simulation sim;
  sim.Title = "Seed";
  SimulationFrame click;
  click.Picture = "screen.bmp";
  click.PictureData = TinyBitmap();
  click.Action = SimAction::Click;
  click.Region = {1, 1, 2, 2};
  SimulationFrame type = click;
  type.Action = SimAction::Type;
  type.Region = {0, 0, 4, 1};
  type.Text = "Caf\xE9";
  sim.Frames = {click, type};
  try {
    WriteSimulation(sim, argv[1]);
  } catch (const std::exception &e) {
    std::fprintf(stderr, "make_simulation_seed: %s\n", e.what());
    return 1;
  }
  return 0;
}
