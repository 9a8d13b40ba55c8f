#pragma once

#include <QColor>
#include <QImage>
#include <QPointF>
#include <QSizeF>

#include <array>
#include <functional>
#include <optional>
#include <vector>

// The strengths of the light effects around the figure, from the presence
// glow g and the limb glow L (both clamped to 0...2 first). Colour
// opacities above 1 draw fully opaque.
namespace MascotGlows {

struct Shadow {
    QColor color;  // alpha may exceed 1 before it is drawn: see alpha
    double alpha;  // unclamped opacity of the colour
    double radius; // blur, in points
    QPointF offset;
};
// The artwork's three shadows, each cast by the result of the one before:
// a white rim and an orange halo in dark mode, a soft drop shadow in light.
std::array<Shadow, 3> artworkShadows(bool dark, double presenceGlow);

// The aura behind the figure: dark mode only, above a glow of 0.02.
bool showsAura(bool dark, double presenceGlow);
double auraScale(double presenceGlow);

struct FloorGlow {
    std::vector<QColor> colors; // centre to rim
    QSizeF size;
    double blur;
    double opacity;
};
FloorGlow floorGlow(bool dark, double presenceGlow);

// The limb outline: above a glow of 0.02; 0.75 of the strength in light mode.
bool showsLimbGlow(double limbGlow);
double limbGlowOpacity(bool dark, double limbGlow);
double limbGlowScale(double limbGlow);

} // namespace MascotGlows

// A layer drawn once into an image, placed by its centre.
struct MascotLayer {
    QImage image; // device pixel ratio set; empty: nothing to draw
    QSizeF size() const { return image.isNull() ? QSizeF() : image.deviceIndependentSize(); }
};

// The mascot's artwork and the images made from it, made once and kept for
// the run: the artwork (our own drawing, compiled in, at twice its size in
// points), its limb glow, and the blurred layers, which are made again
// only when the appearance or the presence glow changes. A failed load is
// remembered: nothing is loaded again after it. Main thread only.
class MascotArtwork {
public:
    // The artwork's frame in points, and its size in pixels.
    static constexpr double frameWidth = 148;
    static constexpr double frameHeight = 172;

    using Loader = std::function<std::optional<QImage>()>;

    explicit MascotArtwork(Loader loader);
    // The compiled-in artwork, shared by all mascot views.
    static MascotArtwork &shared();
    // Renders the compiled-in drawing at 296 x 344 pixels.
    static std::optional<QImage> loadCompiledIn();
    // Sets the image's size in points to half its size in pixels; an empty
    // image is left alone.
    static void prepareForRetina(QImage &image);

    // The artwork, or none when it cannot be loaded.
    const std::optional<QImage> &image();
    // The limb-glow image of the artwork; none without artwork or glow.
    const std::optional<QImage> &limbGlow();
    int loadAttempts() const { return m_loadAttempts; }

    // The artwork fitted into its frame with its three shadows, or the
    // substitute rounded square; centred on the figure's centre.
    const MascotLayer &figureLayer(bool dark, double presenceGlow);
    // The aura at scale 1; empty when it is not shown.
    const MascotLayer &auraLayer(bool dark, double presenceGlow);
    // The floor glow, its opacity not applied.
    const MascotLayer &floorLayer(bool dark, double presenceGlow);
    // How many layers were drawn so far.
    int layerRenders() const { return m_layerRenders; }

    // What the first frame in this look draws, made on any thread: the
    // blurs take long enough to be kept off the GUI thread.
    struct Prepared {
        bool dark = false;
        double presenceGlow = 0;
        std::optional<QImage> image;
        std::optional<QImage> limbGlow;
        MascotLayer figure;
        MascotLayer aura;
        MascotLayer floor;
    };
    static Prepared prepare(const Loader &loader, bool dark, double presenceGlow);
    Loader loader() const { return m_loader; }
    // True when drawing in this look makes no layer.
    bool isPreparedFor(bool dark, double presenceGlow) const;
    // Takes what `prepare` made, where nothing is there yet.
    void adopt(Prepared prepared);

private:
    struct Cached {
        bool valid = false;
        bool dark = false;
        int glow = 0; // hundredths
        MascotLayer layer;
    };
    template <typename Make>
    const MascotLayer &cached(Cached &slot, bool dark, double presenceGlow, Make make);
    static bool holds(const Cached &slot, bool dark, double presenceGlow);
    void adopt(Cached &slot, bool dark, double presenceGlow, MascotLayer layer);
    void load();
    static std::optional<QImage> loadWith(const Loader &loader);
    static MascotLayer makeFigure(const std::optional<QImage> &artwork, bool dark, double g);
    static MascotLayer makeAura(bool dark, double g);
    static MascotLayer makeFloor(bool dark, double g);

    Loader m_loader;
    bool m_loaded = false;
    int m_loadAttempts = 0;
    std::optional<QImage> m_image;
    std::optional<QImage> m_limbGlow;
    Cached m_figure;
    Cached m_aura;
    Cached m_floor;
    int m_layerRenders = 0;
};
