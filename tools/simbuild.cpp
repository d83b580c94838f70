// simbuild: makes a simulation file for the testing control from pictures
// and a description.
//
//   simbuild DESCRIPTION OUTPUT
//
// The description has the form of a simulation manifest (see
// player/simulation/Simulation.h); its Picture values are picture files,
// relative to the description's folder. Each picture must decode and hold its frame's
// region. The pictures go into the archive as frame1.png, frame2.bmp, ...
// (one entry per distinct file).
#include <QCoreApplication>
#include <QImage>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "simulation/Simulation.h"

namespace fs = std::filesystem;
using kestrel::player::Simulation;
using kestrel::player::SimulationError;

namespace {

std::string ReadFile(const fs::path &path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw SimulationError("cannot open " + path.string());
  std::ostringstream data;
  data << in.rdbuf();
  if (in.bad()) throw SimulationError("cannot read " + path.string());
  return data.str();
}

std::string LowerExtension(const fs::path &path) {
  std::string ext = path.extension().string();
  for (char &c : ext) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return ext;
}

void Build(const fs::path &description, const fs::path &output) {
  Simulation sim;
  try {
    sim = kestrel::player::ParseManifest(ReadFile(description));
  } catch (const SimulationError &e) {
    throw SimulationError(description.string() + ": " + e.what());
  }
  if (sim.Version != kestrel::player::kSimulationVersion) {
    throw SimulationError(description.string() + ": Version must be " +
                          std::to_string(kestrel::player::kSimulationVersion));
  }
  const fs::path folder = description.parent_path();
  std::map<fs::path, std::string> entryOf;
  for (size_t i = 0; i < sim.Frames.size(); ++i) {
    auto &frame = sim.Frames[i];
    const std::string where = "frame " + std::to_string(i + 1);
    const fs::path source = fs::weakly_canonical(folder / frame.Picture);
    frame.PictureData = ReadFile(source);
    QImage image = QImage::fromData(reinterpret_cast<const uchar *>(frame.PictureData.data()),
                                    static_cast<int>(frame.PictureData.size()));
    if (image.isNull()) throw SimulationError(where + ": " + source.string() + " is not a picture");
    const auto &r = frame.Region;
    if (int64_t(r.Left) + r.Width > image.width() || int64_t(r.Top) + r.Height > image.height()) {
      throw SimulationError(where + ": the region lies outside " + source.string() + " (" +
                            std::to_string(image.width()) + " x " + std::to_string(image.height()) + ")");
    }
    auto [it, added] = entryOf.emplace(source, "frame" + std::to_string(i + 1) + LowerExtension(source));
    frame.Picture = it->second;
  }
  kestrel::player::WriteSimulation(sim, output.string());
}

}  // namespace

int main(int argc, char **argv) {
  QCoreApplication app(argc, argv);  // lets QImage find its format plugins
  if (argc != 3) {
    std::fprintf(stderr, "usage: simbuild DESCRIPTION OUTPUT\n");
    return 2;
  }
  try {
    Build(argv[1], argv[2]);
  } catch (const std::exception &e) {
    std::fprintf(stderr, "simbuild: %s\n", e.what());
    return 1;
  }
  return 0;
}
