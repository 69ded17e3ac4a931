/*
 * Draws a sensor frame into an 800 x 600 pixel buffer and encodes it as PNG using Qt Core alone.
 * Both frame pictures go through cells, which starts from white and fills one grey rectangle per
 * crossing; then the touch dots are painted on top, after any silent-line frames in the raw
 * picture. pngBytes packs the pixels as unfiltered RGB rows, compresses them and wraps them in PNG
 * chunks; writePng writes those bytes to a file.
 */
#include "views/FramePicture.h"

#include <QByteArray>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

constexpr int kGreyPerCount = 12;
// Half the dot's 16-pixel square: the square runs from the touch point minus 8 to the touch point
// plus 7.
constexpr int kDotRadius = 8;
// Touch coordinates run 0..4095 across the whole sensor.
constexpr int kTouchScale = 4095;
// A silent line's frame: wide enough to see on a printed ticket, narrow
// enough to leave the cells' own grey readable.
constexpr int kMarkWidth = 3;

// Copies v into the red, green and blue bytes alike, so v must lie in 0..255 to give a pure grey.
std::uint32_t grey(int v) { return std::uint32_t(v) << 16 | std::uint32_t(v) << 8 | std::uint32_t(v); }

// The first pixel of cell `i` of `n` along `length`.
int cellStart(int i, int n, int length) { return int(static_cast<long long>(i) * length / n); }

// Cell edges come from cellStart, so neighbouring cells share an edge and the last one ends
// exactly at the picture's edge. For example, 3 columns over 800 pixels start at 0, 266 and 533
// and end at 800; greyAt is called once per cell.
template <class GreyAt>
FramePicture cells(int columns, int rows, GreyAt greyAt)
{
    FramePicture picture;
    // Starts all white, which is also the whole result when there is no grid shape.
    picture.pixels.assign(std::size_t(FramePicture::kWidth) * FramePicture::kHeight, 0xFFFFFF);
    if (columns <= 0 || rows <= 0)
        return picture;
    for (int j = 0; j < rows; ++j) {
        const int top = cellStart(j, rows, FramePicture::kHeight);
        const int end = cellStart(j + 1, rows, FramePicture::kHeight);
        for (int i = 0; i < columns; ++i) {
            const std::uint32_t colour = grey(greyAt(i, j));
            const int left = cellStart(i, columns, FramePicture::kWidth);
            const int right = cellStart(i + 1, columns, FramePicture::kWidth);
            for (int y = top; y < end; ++y)
                std::fill_n(picture.pixels.begin() + std::ptrdiff_t(y) * FramePicture::kWidth + left,
                            right - left, colour);
        }
    }
    return picture;
}

// Clips the half-open box [left, right) x [top, bottom) to the picture, so anything outside it
// writes nothing; an empty or inverted box paints no pixel.
void fillBox(FramePicture &picture, int left, int top, int right, int bottom, std::uint32_t colour)
{
    left = std::max(left, 0);
    top = std::max(top, 0);
    right = std::min(right, FramePicture::kWidth);
    bottom = std::min(bottom, FramePicture::kHeight);
    for (int y = top; y < bottom; ++y)
        for (int x = left; x < right; ++x)
            picture.pixels[std::size_t(y) * FramePicture::kWidth + std::size_t(x)] = colour;
}

// The 16-pixel disk of a touch, as the window's toolkit fills a circle in a
// 16 x 16 square without smoothing (its top row stays empty): the picture
// must be the window's to the pixel.
constexpr const char *kDot[16] = {
    "................", ".....######.....", "...##########...", "..############..",
    ".##############.", ".##############.", "################", "################",
    "################", "################", "################", ".##############.",
    ".##############.", "..############..", "...##########...", ".....######.....",
};

// Each dot's square is centred on the touch's grid point; what lies past the
// grid is left out.
void paintDots(FramePicture &picture, const std::vector<TouchPoint> &touches, bool clamped)
{
    for (const TouchPoint &touch : touches) {
        // Integer scaling from touch units to pixels: x 2048 gives 2048*800/4095 = 400, and x 4095
        // gives 800, one past the last column.
        int px = touch.x * FramePicture::kWidth / kTouchScale;
        int py = touch.y * FramePicture::kHeight / kTouchScale;
        // Clamping keeps an out-of-range touch at the picture's edge, so part of its dot still
        // shows; unclamped, a far-off dot is clipped away entirely by fillBox.
        if (clamped) {
            px = std::clamp(px, 0, FramePicture::kWidth);
            py = std::clamp(py, 0, FramePicture::kHeight);
        }
        for (int row = 0; row < 16; ++row) {
            for (int column = 0; column < 16; ++column) {
                const int x = px - kDotRadius + column, y = py - kDotRadius + row;
                if (kDot[row][column] == '#')
                    fillBox(picture, x, y, x + 1, y + 1, kMarkRed);
            }
        }
    }
}

// Four 3-pixel strips along the inside of the box, so the framed line's own cells stay visible
// between them.
void frameBox(FramePicture &picture, int left, int top, int right, int bottom)
{
    fillBox(picture, left, top, right, top + kMarkWidth, kMarkRed);
    fillBox(picture, left, bottom - kMarkWidth, right, bottom, kMarkRed);
    fillBox(picture, left, top, left + kMarkWidth, bottom, kMarkRed);
    fillBox(picture, right - kMarkWidth, top, right, bottom, kMarkRed);
}

void markSilent(FramePicture &picture, const SensorFrame &frame, const BrokenLineVerdict &silent)
{
    // Indices outside the frame's columns or rows are skipped; TX frames a whole column, RX a
    // whole row.
    for (const int tx : silent.silentTx) {
        if (tx >= 0 && tx < frame.columns)
            frameBox(picture, cellStart(tx, frame.columns, FramePicture::kWidth), 0,
                     cellStart(tx + 1, frame.columns, FramePicture::kWidth), FramePicture::kHeight);
    }
    for (const int rx : silent.silentRx) {
        if (rx >= 0 && rx < frame.rows)
            frameBox(picture, 0, cellStart(rx, frame.rows, FramePicture::kHeight),
                     FramePicture::kWidth, cellStart(rx + 1, frame.rows, FramePicture::kHeight));
    }
}

std::array<std::uint32_t, 256> crcTable()
{
    std::array<std::uint32_t, 256> table{};
    for (std::uint32_t n = 0; n < 256; ++n) {
        std::uint32_t c = n;
        for (int k = 0; k < 8; ++k)
            c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        table[n] = c;
    }
    return table;
}

void putBigEndian(std::vector<std::uint8_t> &out, std::uint32_t value)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(std::uint8_t(value >> shift));
}

// One PNG chunk: the length of the data alone, the four type bytes, the data, then the checksum
// over type and data only, which is why the loop starts at `start`.
void chunk(std::vector<std::uint8_t> &out, const char *type, const std::uint8_t *data, std::size_t size)
{
    // Built once on first use and shared by every later chunk.
    static const std::array<std::uint32_t, 256> table = crcTable();
    putBigEndian(out, std::uint32_t(size));
    const std::size_t start = out.size();
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), data, data + size);
    std::uint32_t crc = 0xFFFFFFFFu;
    for (std::size_t k = start; k < out.size(); ++k)
        crc = table[(crc ^ out[k]) & 0xFF] ^ (crc >> 8);
    putBigEndian(out, crc ^ 0xFFFFFFFFu);
}

} // namespace

// Example: 21 counts give 252, and 22 or more clamp to 255; negative counts give 0.
int thresholdGrey(int count) { return std::clamp(kGreyPerCount * count, 0, 255); }

// Without raw cells the picture stays white and no silent line is framed, but the touches are
// still drawn, unclamped as in the Raw Graph.
FramePicture rawFramePicture(const SensorFrame &frame, const BrokenLineVerdict &silent)
{
    FramePicture picture;
    if (holdsRawCells(frame)) {
        picture = cells(frame.columns, frame.rows, [&frame](int i, int j) { return rawCell(frame, i, j); });
        markSilent(picture, frame, silent);
    } else {
        picture = cells(0, 0, [](int, int) { return 0; });
    }
    paintDots(picture, frame.touches, false);
    return picture;
}

FramePicture thresholdFramePicture(const SensorFrame &frame)
{
    FramePicture picture =
        holdsThresholdCells(frame)
            ? cells(frame.columns, frame.rows,
                    [&frame](int i, int j) { return thresholdGrey(thresholdCell(frame, i, j)); })
            : cells(0, 0, [](int, int) { return 0; });
    paintDots(picture, frame.touches, true);
    return picture;
}

std::vector<std::uint8_t> pngBytes(const FramePicture &picture)
{
    QByteArray rows;
    // Each of the 600 rows is one filter byte plus 3 bytes per pixel, 2401 bytes in all.
    rows.reserve(qsizetype(FramePicture::kHeight) * (1 + 3 * FramePicture::kWidth));
    for (int y = 0; y < FramePicture::kHeight; ++y) {
        rows.append(char(0));  // no filter
        for (int x = 0; x < FramePicture::kWidth; ++x) {
            const std::uint32_t p = picture.at(x, y);
            rows.append(char(p >> 16));
            rows.append(char(p >> 8));
            rows.append(char(p));
        }
    }
    // qCompress gives a zlib stream behind its own four-byte length.
    const QByteArray compressed = qCompress(rows, 6).mid(4);

    std::vector<std::uint8_t> out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    std::vector<std::uint8_t> header;
    putBigEndian(header, FramePicture::kWidth);
    putBigEndian(header, FramePicture::kHeight);
    header.insert(header.end(), {8, 2, 0, 0, 0});  // 8-bit RGB, deflate, no interlace
    chunk(out, "IHDR", header.data(), header.size());
    chunk(out, "IDAT", reinterpret_cast<const std::uint8_t *>(compressed.constData()),
          std::size_t(compressed.size()));
    // IEND carries no data, so only its zero length, type and checksum are written.
    chunk(out, "IEND", nullptr, 0);
    return out;
}

bool writePng(const FramePicture &picture, const std::string &path, std::string &error)
{
    const std::vector<std::uint8_t> bytes = pngBytes(picture);
    std::FILE *file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) {
        error = std::strerror(errno);
        return false;
    }
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    // errno is kept before fclose, which may overwrite it; when only closing failed, fclose's
    // errno is reported instead.
    const int writeErrno = errno;
    const bool closed = std::fclose(file) == 0;
    if (!written || !closed) {
        error = std::strerror(written ? errno : writeErrno);
        return false;
    }
    return true;
}
