#pragma once

#include <QPointF>
#include <QRect>
#include <QRgb>
#include <QVarLengthArray>

#include <cstdint>
#include <vector>

class QPainter;

// Paints many antialiased discs of one radius, without pen, each in an opaque
// colour, the way QPainter::drawEllipse paints them, but straight into the
// raster image the painter draws on. One drawEllipse costs about a
// microsecond of path set-up and rasterising; a large 3D monitor shows
// 100,000 dots a frame.
//
// The painter rasterises the disc once per sub-pixel position of its centre
// (SubPixelSteps per pixel and axis; half of them, the others are their
// mirror images), on first use, and the coverage masks are kept for as long
// as the radius stays the same; a dot then costs one blend per covered
// pixel, with the same arithmetic as the raster engine's solid span fill,
// four pixels at a time in SSE2 or, where the processor has it, AVX2.
// Rounding the centre to the grid (at most 1/64 pixel on each axis) is thus
// the only difference to drawEllipse, and keeps every channel within 8/255
// of it. Masks and steps take at most about 8 MB, at the largest radius.
//
// Whatever the painter draws itself while a batch is open lands in paint
// order, as both write the same pixels at once.
class DiscFillBatch
{
public:
    static constexpr int SubPixelSteps = 32;
    // Device radii above this use the painter: few such dots fit on a
    // screen, and their masks would take megabytes.
    static constexpr double MaxRadius = 32.0;

    DiscFillBatch();
    ~DiscFillBatch();

    DiscFillBatch(const DiscFillBatch&) = delete;
    DiscFillBatch& operator=(const DiscFillBatch&) = delete;

    // Opens a batch for discs of `radius` (the painter's logical units).
    // False, with nothing opened, where drawEllipse has to paint: another
    // engine or device, an image format other than RGB32 and
    // ARGB32_Premultiplied, no antialiasing, another composition mode,
    // opacity, a transform other than translation and one uniform scale, a
    // clip other than a device-aligned rectangle, or a radius out of range.
    bool begin(QPainter* painter, double radius);
    bool isActive() const { return painter != nullptr; }

    // The disc of the open radius about `centre` (logical units). The alpha
    // byte of `color` is ignored: the disc is opaque.
    void fill(const QPointF& centre, QRgb color);
    void end();

private:
    // A disc's row is partly covered at both ends and fully in between:
    // [begin, fullBegin) and [fullEnd, end) are blended, the rest is filled.
    struct RowSpan
    {
        uint8_t begin = 0;
        uint8_t fullBegin = 0;
        uint8_t fullEnd = 0;
        uint8_t end = 0;
    };
    struct MaskExtent
    {
        uint8_t top = 0; // first row with coverage
        uint8_t bottom = 0; // one past the last
    };

    // A run of a mask's pixels, painted where the whole dot lies inside the
    // clip: four or two pixels blended, or `length` fully covered ones
    // stored.
    enum StepKind : uint8_t { BlendFour, BlendTwo, Store };
    struct Step
    {
        int32_t image = 0; // bytes from the mask's top left pixel in the image
        uint16_t mask = 0; // offset of the first pixel in the mask
        uint8_t row = 0;
        uint8_t x = 0;
        StepKind kind = BlendFour;
        uint8_t length = 0;
    };

    // Pixels blended at once; every mask row is followed by as many bytes
    // of zero coverage, so that a group may run over the row's end.
    static constexpr int GroupPad = 4;

    // The steps of a dot, blended with 256-bit registers; only where the
    // processor has them.
    static void paintStepsWide(uchar* base, const Step* step, const Step* end, const uint8_t* mask, uint32_t color);

    void prepareMasks(double deviceRadius);
    uint8_t* maskOf(int stepX, int stepY);
    void buildMaskRow(int stepY);
    // The row spans and extent of a mask whose coverage is in place.
    void finishMask(int stepX, int stepY);

    QPainter* painter = nullptr;
    uchar* bits = nullptr;
    qsizetype stride = 0;
    double scale = 1.0;
    double offsetX = 0.0;
    double offsetY = 0.0;
    // Device pixels that may be written, disjoint.
    QVarLengthArray<QRect, 4> clip;
    // Centres outside these device coordinates give no pixel inside the
    // clip.
    double reachLeft = 0.0;
    double reachTop = 0.0;
    double reachRight = 0.0;
    double reachBottom = 0.0;
    // Mask origins from which a whole mask lies inside the only clip
    // rectangle, when there is only one.
    QRect wholeMaskOrigins;

    // Masks of the current radius: SubPixelSteps x SubPixelSteps cells of
    // side x side coverage bytes, the disc centred at (pad + sx / steps,
    // pad + sy / steps) in cell (sx, sy).
    double maskRadius = -1.0;
    int pad = 0;
    int side = 0;
    std::vector<uint8_t> coverage;
    std::vector<RowSpan> spans;
    std::vector<MaskExtent> extents;
    std::vector<bool> rowBuilt;
    // The masks' steps, in the order the masks were made, with image
    // offsets for rows of `stepStride` bytes.
    std::vector<Step> steps;
    std::vector<uint32_t> firstStep;
    std::vector<uint16_t> stepCount;
    qsizetype stepStride = 0;
    bool wideBlend = false;
};
