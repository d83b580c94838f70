/*
 * Writes one or more equal-sized Qt images as a GIF by streaming giflib's encoder output into a
 * QFile through a write callback. The file is created fresh and handed to EGifOpen; then the
 * screen descriptor goes out, followed by a looping application extension for animations. For each
 * frame, the pixels are ordered-dithered into three channel planes and reduced to a local colour
 * table. A graphics control block carrying the delay is added for animations, and the indexed rows
 * are written one by one. Errors come back as false plus a message built from giflib's error
 * string.
 */
#include "GifWriter.h"

#include <gif_lib.h>

#include <QFile>

#include <algorithm>
#include <memory>

namespace kestrel::skins {

namespace {

// A 4 x 4 Bayer matrix, centred on 0, in steps of a quarter colour level.
constexpr int kBayer[4][4] = {{-8, 0, -6, 2}, {4, -4, 6, -2}, {-5, 3, -7, 1}, {7, -1, 5, -3}};

// Deleter for the unique_ptr, so any early return closes the giflib handle and frees it; the close
// error code is discarded because a message is already being reported.
struct GifCloser {
  void operator()(GifFileType *gif) const {
    int err = 0;
    EGifCloseFile(gif, &err);
  }
};

// giflib's writer, into the QFile its user data holds.
int WriteToFile(GifFileType *gif, const GifByteType *bytes, int length) {
  // UserData is the QFile given to EGifOpen below. Reporting 0 for a short write makes giflib
  // treat the write as failed and return GIF_ERROR to the caller.
  auto *file = static_cast<QFile *>(gif->UserData);
  return file->write(reinterpret_cast<const char *>(bytes), length) == length ? length : 0;
}

}  // namespace

bool WriteGif(const QString &path, const std::vector<QImage> &frames, int delayCs, QString *error) {
  // Every giflib failure goes through here: the message gets giflib's text for `code`, and the
  // lambda always yields false so callers can simply return it.
  auto fail = [&](const QString &what, int code) {
    if (error) *error = what + ": " + QString::fromLatin1(GifErrorString(code));
    return false;
  };
  // Checked before frames.front() is read, so an empty vector never reaches giflib.
  if (frames.empty()) {
    if (error) *error = "no frames";
    return false;
  }
  // The canvas size comes from the first frame only; the per-pixel loops index every later frame
  // with these bounds.
  const int width = frames.front().width();
  const int height = frames.front().height();
  // Made anew, with the mode every new file gets (giflib's own open would
  // make it 0600, unreadable to anyone else who reads a disc or a skin
  // folder it is on), also where an older one is in the way.
  QFile file(path);
  file.remove();
  if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
    if (error) *error = "cannot create " + path + ": " + file.errorString();
    return false;
  }
  int err = 0;
  // On failure EGifOpen returns null and leaves its reason in err, which is why err rather than
  // gif->Error is reported here.
  std::unique_ptr<GifFileType, GifCloser> gif(EGifOpen(&file, WriteToFile, &err));
  if (!gif) return fail("cannot create " + path, err);
  // Asks for the GIF89 header, which the extension blocks written below need.
  EGifSetGifVersion(gif.get(), true);
  // 8 bits of colour resolution, background index 0, and no global colour map; each frame brings
  // its own local map instead.
  if (EGifPutScreenDesc(gif.get(), width, height, 8, 0, nullptr) == GIF_ERROR) return fail("screen", gif->Error);

  // Only animations get the NETSCAPE2.0 block. Its 3-byte sub-block is id 1 followed by a 16-bit
  // little-endian loop count of 0, which means repeat forever.
  if (frames.size() > 1) {
    unsigned char loop[3] = {1, 0, 0};
    if (EGifPutExtensionLeader(gif.get(), APPLICATION_EXT_FUNC_CODE) == GIF_ERROR ||
        EGifPutExtensionBlock(gif.get(), 11, "NETSCAPE2.0") == GIF_ERROR ||
        EGifPutExtensionBlock(gif.get(), 3, loop) == GIF_ERROR || EGifPutExtensionTrailer(gif.get()) == GIF_ERROR)
      return fail("loop", gif->Error);
  }

  // These buffers are sized once and reused for every frame; the size_t product keeps large
  // canvases from overflowing int.
  const size_t pixels = static_cast<size_t>(width) * static_cast<size_t>(height);
  std::vector<GifByteType> r(pixels), g(pixels), b(pixels), out(pixels);
  for (const QImage &source : frames) {
    // Converting to RGB32 lets each scanline be read as QRgb words whatever the source format was;
    // any alpha is ignored.
    QImage frame = source.convertToFormat(QImage::Format_RGB32);
    for (int y = 0; y < height; ++y) {
      const QRgb *line = reinterpret_cast<const QRgb *>(frame.constScanLine(y));
      for (int x = 0; x < width; ++x) {
        // The matrix entries run from -8 to 7, and integer division truncates toward zero, so d
        // lies between -2 and 1. At (0,0), -8/4 gives -2, so a red of 100 becomes 98; the clamp
        // keeps 0 and 255 in range.
        const int d = kBayer[y & 3][x & 3] / 4;
        const size_t i = static_cast<size_t>(y) * width + x;
        r[i] = static_cast<GifByteType>(std::clamp(qRed(line[x]) + d, 0, 255));
        g[i] = static_cast<GifByteType>(std::clamp(qGreen(line[x]) + d, 0, 255));
        b[i] = static_cast<GifByteType>(std::clamp(qBlue(line[x]) + d, 0, 255));
      }
    }
    // mapSize is in/out for GifQuantizeBuffer; the zeroed table leaves any unused entries black.
    int mapSize = 256;
    GifColorType colours[256] = {};
    if (GifQuantizeBuffer(width, height, &mapSize, r.data(), g.data(), b.data(), out.data(), colours) == GIF_ERROR)
      return fail("quantize", D_GIF_ERR_NOT_ENOUGH_MEM);
    // The map is always built with 256 entries from the quantized table.
    ColorMapObject *map = GifMakeMapObject(256, colours);
    if (!map) return fail("colour map", E_GIF_ERR_NOT_ENOUGH_MEM);

    // Stills carry no control block. For animations, DISPOSE_DO_NOT keeps the previous frame,
    // which is harmless here because each frame covers the whole canvas.
    if (frames.size() > 1) {
      GraphicsControlBlock gcb{};
      gcb.DisposalMode = DISPOSE_DO_NOT;
      gcb.UserInputFlag = false;
      gcb.DelayTime = delayCs;
      gcb.TransparentColor = NO_TRANSPARENT_COLOR;
      GifByteType ext[4];
      EGifGCBToExtension(&gcb, ext);
      if (EGifPutExtension(gif.get(), GRAPHICS_EXT_FUNC_CODE, 4, ext) == GIF_ERROR) {
        GifFreeMapObject(map);
        return fail("frame delay", gif->Error);
      }
    }
    // The map is freed straight after this call, whatever rc is, so neither the success path nor
    // the failure path leaks it.
    int rc = EGifPutImageDesc(gif.get(), 0, 0, width, height, false, map);
    GifFreeMapObject(map);
    if (rc == GIF_ERROR) return fail("image", gif->Error);
    // Rows are taken from the index buffer at a stride of width, top to bottom.
    for (int y = 0; y < height; ++y) {
      if (EGifPutLine(gif.get(), out.data() + static_cast<size_t>(y) * width, width) == GIF_ERROR)
        return fail("line", gif->Error);
    }
  }
  // Released first so the deleter does not close the handle a second time; EGifCloseFile frees the
  // handle itself and writes the trailer.
  GifFileType *raw = gif.release();
  if (EGifCloseFile(raw, &err) == GIF_ERROR) return fail("close " + path, err);
  // Flushing the QFile here surfaces a buffered write error as a result, rather than letting it
  // pass unnoticed when the file is destroyed.
  if (!file.flush()) {
    if (error) *error = "cannot write " + path + ": " + file.errorString();
    return false;
  }
  return true;
}

}  // namespace kestrel::skins
