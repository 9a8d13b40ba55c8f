#include "MascotLimbGlow.h"

#include <QPainter>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace MascotLimbGlow {

std::optional<QSize> workingSize(const QSize &pixels)
{
    const int longer = std::max(pixels.width(), pixels.height());
    if (pixels.width() <= 0 || pixels.height() <= 0)
        return std::nullopt;
    const double scale = std::min(512.0 / longer, 1.0);
    const int w = std::max(8, int(scale * pixels.width()));
    const int h = std::max(8, int(scale * pixels.height()));
    return QSize(w, h);
}

Measures measures(const BodyBox &body, const QSize &working)
{
    Measures m{};
    m.bodyWidth = body.maxX - body.minX + 1;
    const int e = m.bodyWidth;
    m.margin = e >= 90 ? e / 9 : 10;
    const int f = m.margin;
    m.leftLimit = body.minX - f;
    m.rightLimit = body.maxX + std::max(f / 3, 6);
    m.bottomCut = body.maxY - std::max(e / 40, 4);
    m.topCut = body.minY + std::max(e / 50, 2);
    m.topBandDepth = std::max(e / 5, 28);
    m.growthRightEdge = body.maxX + std::max(f / 4, 4);
    m.minimumPiece = std::max(working.width() * working.height() / 500, 280);
    m.haloRadius = std::max(working.width() / 70, 3);
    m.blurRadius = std::max(working.width() / 120, 2);
    return m;
}

bool isBodyPixel(int r, int g, int b, int a)
{
    return a >= 41 && r >= 141 && g >= 41 && g <= 159 && b <= 99 && r > g + 40;
}

bool isInkPixel(int r, int g, int b, int a)
{
    return a >= 41 && r <= 71 && g <= 71 && b <= 71;
}

namespace {

using Flags = std::vector<std::uint8_t>;

// Each channel the mean (rounded down) over the (2r + 1)² square around
// the pixel, counting only pixels inside the image. Separable: the sums of
// a square are sums of column sums.
std::vector<std::uint8_t> boxBlur(const std::vector<std::uint8_t> &in, int w, int h, int r)
{
    std::vector<std::uint32_t> columns(std::size_t(w) * h * 4, 0);
    std::vector<std::uint16_t> rowsCounted(std::size_t(h), 0);
    for (int y = 0; y < h; ++y)
        rowsCounted[std::size_t(y)] = std::uint16_t(std::min(h - 1, y + r) - std::max(0, y - r) + 1);
    // Vertical sums per pixel.
    for (int x = 0; x < w; ++x) {
        for (int c = 0; c < 4; ++c) {
            std::uint32_t sum = 0;
            for (int y = 0; y <= std::min(r, h - 1); ++y)
                sum += in[(std::size_t(y) * w + x) * 4 + c];
            for (int y = 0; y < h; ++y) {
                columns[(std::size_t(y) * w + x) * 4 + c] = sum;
                const int leaving = y - r;
                const int entering = y + r + 1;
                if (leaving >= 0)
                    sum -= in[(std::size_t(leaving) * w + x) * 4 + c];
                if (entering < h)
                    sum += in[(std::size_t(entering) * w + x) * 4 + c];
            }
        }
    }
    std::vector<std::uint8_t> out(in.size(), 0);
    for (int y = 0; y < h; ++y) {
        for (int c = 0; c < 4; ++c) {
            std::uint32_t sum = 0;
            for (int x = 0; x <= std::min(r, w - 1); ++x)
                sum += columns[(std::size_t(y) * w + x) * 4 + c];
            for (int x = 0; x < w; ++x) {
                const int counted = (std::min(w - 1, x + r) - std::max(0, x - r) + 1) * rowsCounted[std::size_t(y)];
                out[(std::size_t(y) * w + x) * 4 + c] = std::uint8_t(sum / std::uint32_t(counted));
                const int leaving = x - r;
                const int entering = x + r + 1;
                if (leaving >= 0)
                    sum -= columns[(std::size_t(y) * w + leaving) * 4 + c];
                if (entering < w)
                    sum += columns[(std::size_t(y) * w + entering) * 4 + c];
            }
        }
    }
    return out;
}

} // namespace

void boxBlur(QImage &image, int radius)
{
    if (image.isNull() || radius <= 0)
        return;
    if (image.format() != QImage::Format_RGBA8888_Premultiplied)
        image = image.convertToFormat(QImage::Format_RGBA8888_Premultiplied);
    const int w = image.width();
    const int h = image.height();
    std::vector<std::uint8_t> bytes(std::size_t(w) * h * 4);
    for (int y = 0; y < h; ++y)
        std::copy(image.constScanLine(y), image.constScanLine(y) + std::size_t(w) * 4,
                  bytes.begin() + std::ptrdiff_t(std::size_t(y) * w * 4));
    bytes = boxBlur(bytes, w, h, radius);
    for (int y = 0; y < h; ++y)
        std::copy(bytes.begin() + std::ptrdiff_t(std::size_t(y) * w * 4),
                  bytes.begin() + std::ptrdiff_t(std::size_t(y + 1) * w * 4), image.scanLine(y));
}

std::optional<Analysis> analyse(const QImage &artwork)
{
    if (artwork.isNull())
        return std::nullopt;
    const std::optional<QSize> size = workingSize(artwork.size());
    if (!size)
        return std::nullopt;
    const int w = size->width();
    const int h = size->height();

    // 1. The working bitmap: R, G, B, A bytes, premultiplied.
    QImage source(w, h, QImage::Format_RGBA8888_Premultiplied);
    if (source.isNull())
        return std::nullopt;
    source.fill(Qt::transparent);
    {
        QPainter painter(&source);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        QImage plain = artwork;
        plain.setDevicePixelRatio(1);
        painter.drawImage(QRect(0, 0, w, h), plain);
    }
    auto pixel = [&](int x, int y) { return source.constScanLine(y) + std::size_t(x) * 4; };
    const auto index = [w](int x, int y) { return std::size_t(y) * w + x; };

    // 2. The body box.
    Flags body(std::size_t(w) * h, 0);
    BodyBox box{w, -1, h, -1};
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const std::uint8_t *p = pixel(x, y);
            if (isBodyPixel(p[0], p[1], p[2], p[3])) {
                body[index(x, y)] = 1;
                box.minX = std::min(box.minX, x);
                box.maxX = std::max(box.maxX, x);
                box.minY = std::min(box.minY, y);
                box.maxY = std::max(box.maxY, y);
            }
        }
    }
    if (box.maxX < 0)
        return std::nullopt;
    const Measures m = measures(box, *size);

    // 3. Limb ink: ink with no body pixel in the 9 x 9 square around it.
    // Body pixels per column window first, so each test is a short sum.
    std::vector<std::uint16_t> bodyNearColumn(std::size_t(w) * h, 0);
    for (int x = 0; x < w; ++x) {
        for (int y = 0; y < h; ++y) {
            int count = 0;
            for (int dy = -4; dy <= 4; ++dy) {
                const int yy = y + dy;
                if (yy >= 0 && yy < h)
                    count += body[index(x, yy)];
            }
            bodyNearColumn[index(x, y)] = std::uint16_t(count);
        }
    }
    Flags ink(std::size_t(w) * h, 0);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const std::uint8_t *p = pixel(x, y);
            if (!isInkPixel(p[0], p[1], p[2], p[3]))
                continue;
            bool nearBody = false;
            for (int dx = -4; dx <= 4 && !nearBody; ++dx) {
                const int xx = x + dx;
                nearBody = xx >= 0 && xx < w && bodyNearColumn[index(xx, y)] > 0;
            }
            ink[index(x, y)] = nearBody ? 0 : 1;
        }
    }

    // 4. Seeds, and 5. growth along limb ink outside the keep-out box.
    Flags region(std::size_t(w) * h, 0);
    std::vector<int> stack;
    const int centreLine = (box.minX + box.maxX) / 2;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            if (!ink[index(x, y)])
                continue;
            const bool outside = y >= m.bottomCut || x <= m.leftLimit || x >= m.rightLimit;
            const bool topBand = y <= box.minY + m.topBandDepth && x < centreLine;
            if (outside || topBand) {
                region[index(x, y)] = 1;
                stack.push_back(int(index(x, y)));
            }
        }
    }
    const auto keptOut = [&](int x, int y) {
        return x >= m.leftLimit && x <= m.growthRightEdge && y > m.topCut && y < m.bottomCut;
    };
    while (!stack.empty()) {
        const int at = stack.back();
        stack.pop_back();
        const int x = at % w;
        const int y = at / w;
        const int neighbours[4][2] = {{x - 1, y}, {x + 1, y}, {x, y - 1}, {x, y + 1}};
        for (const auto &n : neighbours) {
            if (n[0] < 0 || n[0] >= w || n[1] < 0 || n[1] >= h)
                continue;
            const std::size_t i = index(n[0], n[1]);
            if (ink[i] && !region[i] && !keptOut(n[0], n[1])) {
                region[i] = 1;
                stack.push_back(int(i));
            }
        }
    }

    // 6. The strip along the body's left side.
    const int stripRight = std::min(box.minX + 6, m.growthRightEdge);
    for (int y = std::max(0, box.minY); y < std::min(h, m.bottomCut); ++y)
        for (int x = std::max(0, m.leftLimit); x <= std::min(w - 1, stripRight); ++x)
            region[index(x, y)] = 0;

    // 7. Specks: pieces smaller than the minimum go.
    std::vector<int> piece;
    Flags visited(std::size_t(w) * h, 0);
    for (std::size_t start = 0; start < region.size(); ++start) {
        if (!region[start] || visited[start])
            continue;
        piece.clear();
        stack.assign(1, int(start));
        visited[start] = 1;
        while (!stack.empty()) {
            const int at = stack.back();
            stack.pop_back();
            piece.push_back(at);
            const int x = at % w;
            const int y = at / w;
            const int neighbours[4][2] = {{x - 1, y}, {x + 1, y}, {x, y - 1}, {x, y + 1}};
            for (const auto &n : neighbours) {
                if (n[0] < 0 || n[0] >= w || n[1] < 0 || n[1] >= h)
                    continue;
                const std::size_t i = index(n[0], n[1]);
                if (region[i] && !visited[i]) {
                    visited[i] = 1;
                    stack.push_back(int(i));
                }
            }
        }
        if (int(piece.size()) < m.minimumPiece)
            for (const int at : piece)
                region[std::size_t(at)] = 0;
    }

    return Analysis{*size, box, m, std::move(ink), std::move(region)};
}

std::optional<QImage> makeLimbGlowImage(const QImage &artwork)
{
    std::optional<Analysis> analysis = analyse(artwork);
    if (!analysis)
        return std::nullopt;
    const int w = analysis->working.width();
    const int h = analysis->working.height();
    const Measures &m = analysis->measures;
    const Flags &region = analysis->limbs;
    const auto index = [w](int x, int y) { return std::size_t(y) * w + x; };

    // 8. The halo: within distance t of the region.
    const int t = m.haloRadius;
    Flags halo(std::size_t(w) * h, 0);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            if (!region[index(x, y)])
                continue;
            for (int dy = -t; dy <= t; ++dy) {
                const int yy = y + dy;
                if (yy < 0 || yy >= h)
                    continue;
                const int reach = int(std::sqrt(double(t * t - dy * dy)));
                for (int xx = std::max(0, x - reach); xx <= std::min(w - 1, x + reach); ++xx)
                    halo[index(xx, yy)] = 1;
            }
        }
    }

    // 9. Colour: the limbs fainter than the ring around them.
    std::vector<std::uint8_t> glow(std::size_t(w) * h * 4, 0);
    for (std::size_t i = 0; i < region.size(); ++i) {
        const std::uint8_t *colour = nullptr;
        static constexpr std::uint8_t limb[4] = {120, 43, 24, 120};
        static constexpr std::uint8_t ring[4] = {235, 84, 48, 235};
        if (region[i])
            colour = limb;
        else if (halo[i])
            colour = ring;
        if (colour)
            std::copy(colour, colour + 4, glow.begin() + std::ptrdiff_t(i * 4));
    }

    // 10. Blur, twice.
    glow = boxBlur(boxBlur(glow, w, h, m.blurRadius), w, h, m.blurRadius);

    // 11. The image, at the artwork's size in points.
    QImage result(w, h, QImage::Format_RGBA8888_Premultiplied);
    if (result.isNull())
        return std::nullopt;
    for (int y = 0; y < h; ++y)
        std::copy(glow.begin() + std::ptrdiff_t(std::size_t(y) * w * 4),
                  glow.begin() + std::ptrdiff_t(std::size_t(y + 1) * w * 4), result.scanLine(y));
    const double pointWidth = artwork.width() / artwork.devicePixelRatio();
    result.setDevicePixelRatio(pointWidth > 0 ? w / pointWidth : 1.0);
    return result;
}

} // namespace MascotLimbGlow
