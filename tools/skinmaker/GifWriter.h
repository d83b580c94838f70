// Writes still and animated GIF files from Qt images through giflib: each
// frame is reduced to its own 256-colour table by median cut after a light
// ordered dither, so gradients keep their smoothness.
#pragma once

#include <QImage>
#include <QString>

#include <vector>

namespace kestrel::skins {

// Writes `frames` (all the same size) to `path`, made anew with the mode of
// any new file (0666 less the umask); with more than one frame the file
// loops forever with `delayCs` hundredths of a second per frame.
// False with `error` set when giflib fails.
bool WriteGif(const QString &path, const std::vector<QImage> &frames, int delayCs, QString *error);

}  // namespace kestrel::skins
