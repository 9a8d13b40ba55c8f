#pragma once

#include <QImage>
#include <QSize>

#include <cstdint>
#include <optional>
#include <vector>

// The soft orange light around the mascot's limbs, derived from the
// artwork's own pixels: dark ink that lies clearly outside the orange body
// (arms and legs, not the outline or the face), grown along connected ink,
// cleared of specks, ringed by a halo, coloured and blurred twice. The
// result has the artwork's size in points, so drawn into the same frame it
// lies exactly under the limbs. Pure; any thread.
namespace MascotLimbGlow {

// The working size: the longer side at most 512 pixels, each side at
// least 8; none for an empty bitmap.
std::optional<QSize> workingSize(const QSize &pixels);

// Smallest and largest coordinates of the body's pixels.
struct BodyBox {
    int minX;
    int maxX;
    int minY;
    int maxY;
};

// The measures taken from the body box and the working size.
struct Measures {
    int bodyWidth;
    int margin;
    int leftLimit;
    int rightLimit;
    int bottomCut;
    int topCut;
    int topBandDepth;
    int growthRightEdge;
    int minimumPiece;
    int haloRadius;
    int blurRadius;
};
Measures measures(const BodyBox &body, const QSize &working);

// Pixel tests on premultiplied R, G, B, A bytes.
bool isBodyPixel(int r, int g, int b, int a);
bool isInkPixel(int r, int g, int b, int a);

// The pixels found on the way, one flag per pixel of the working size
// (index y * width + x).
struct Analysis {
    QSize working;
    BodyBox body;
    Measures measures;
    std::vector<std::uint8_t> limbInk; // ink with no body pixel within 4 in both directions
    std::vector<std::uint8_t> limbs;   // grown from the seeds, trimmed, without specks
};
// Steps up to the limbs; none when there is no body pixel.
std::optional<Analysis> analyse(const QImage &artwork);

// Replaces each channel of every pixel of a premultiplied image by its mean
// (rounded down) over the (2r + 1)² square around it, counting only pixels
// inside the image. Other formats are converted first.
void boxBlur(QImage &image, int radius);

// The glow image, premultiplied RGBA; none when the image is empty, has no
// body pixel, or a buffer cannot be made.
std::optional<QImage> makeLimbGlowImage(const QImage &artwork);

} // namespace MascotLimbGlow
