#include "monitor/disc_fill_batch.h"

#include <QImage>
#include <QPaintEngine>
#include <QPainter>
#include <QPainterPath>
#include <QRegion>
#include <QTransform>

#include <algorithm>
#include <cmath>
#include <cstring>

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#define DISC_FILL_SSE2
#endif
// GCC and Clang build a 256-bit blend beside the 128-bit one and pick it at
// run time.
#if defined(DISC_FILL_SSE2) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#define DISC_FILL_AVX2
#endif

namespace {

// The raster engine's rounding multiply of all four channels by a / 255.
inline uint32_t byteMul(uint32_t x, uint32_t a)
{
    uint32_t t = (x & 0xff00ffu) * a;
    t = (t + ((t >> 8) & 0xff00ffu) + 0x800080u) >> 8;
    t &= 0xff00ffu;
    x = ((x >> 8) & 0xff00ffu) * a;
    x = x + ((x >> 8) & 0xff00ffu) + 0x800080u;
    x &= 0xff00ff00u;
    return x | t;
}

#ifdef DISC_FILL_SSE2
// The colour's channels in 16-bit lanes, twice.
using ColorLanes = __m128i;

inline ColorLanes colorLanes(uint32_t color)
{
    return _mm_unpacklo_epi8(_mm_set1_epi32(int(color)), _mm_setzero_si128());
}

// byteMul of eight channels at once, one per 16-bit lane.
inline __m128i byteMulWide(__m128i x, __m128i a)
{
    __m128i t = _mm_mullo_epi16(x, a);
    t = _mm_add_epi16(t, _mm_srli_epi16(t, 8));
    t = _mm_add_epi16(t, _mm_set1_epi16(0x80));
    return _mm_srli_epi16(t, 8);
}

// Four pixels blended with their coverage as the scalar road blends one;
// both products are rounded on their own, so the sum never exceeds 255.
inline void blendFour(uint32_t* pixels, const uint8_t* coverage, ColorLanes colorWide)
{
    const __m128i zero = _mm_setzero_si128();
    uint32_t fourCoverages;
    std::memcpy(&fourCoverages, coverage, 4);
    __m128i a = _mm_cvtsi32_si128(int(fourCoverages));
    a = _mm_unpacklo_epi8(a, a);
    a = _mm_unpacklo_epi16(a, a);
    const __m128i aLow = _mm_unpacklo_epi8(a, zero);
    const __m128i aHigh = _mm_unpackhi_epi8(a, zero);
    const __m128i full = _mm_set1_epi16(255);
    const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pixels));
    const __m128i low = _mm_add_epi16(byteMulWide(colorWide, aLow),
                                      byteMulWide(_mm_unpacklo_epi8(d, zero), _mm_sub_epi16(full, aLow)));
    const __m128i high = _mm_add_epi16(byteMulWide(colorWide, aHigh),
                                       byteMulWide(_mm_unpackhi_epi8(d, zero), _mm_sub_epi16(full, aHigh)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(pixels), _mm_packus_epi16(low, high));
}

inline void blendTwo(uint32_t* pixels, const uint8_t* coverage, ColorLanes colorWide)
{
    const __m128i zero = _mm_setzero_si128();
    __m128i a = _mm_cvtsi32_si128(int(coverage[0]) | (int(coverage[1]) << 8));
    a = _mm_unpacklo_epi8(a, a);
    a = _mm_unpacklo_epi16(a, a);
    a = _mm_unpacklo_epi8(a, zero);
    const __m128i d = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(pixels)), zero);
    const __m128i v = _mm_add_epi16(byteMulWide(colorWide, a), byteMulWide(d, _mm_sub_epi16(_mm_set1_epi16(255), a)));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(pixels), _mm_packus_epi16(v, v));
}
#ifdef DISC_FILL_AVX2
__attribute__((target("avx2"))) inline __m256i byteMulWide(__m256i x, __m256i a)
{
    __m256i t = _mm256_mullo_epi16(x, a);
    t = _mm256_add_epi16(t, _mm256_srli_epi16(t, 8));
    t = _mm256_add_epi16(t, _mm256_set1_epi16(0x80));
    return _mm256_srli_epi16(t, 8);
}

// blendFour in one pass of sixteen 16-bit lanes.
__attribute__((target("avx2"))) inline void blendFour(uint32_t* pixels, const uint8_t* coverage, __m256i color)
{
    uint32_t fourCoverages;
    std::memcpy(&fourCoverages, coverage, 4);
    __m128i a = _mm_cvtsi32_si128(int(fourCoverages));
    a = _mm_unpacklo_epi8(a, a);
    a = _mm_unpacklo_epi16(a, a);
    const __m256i alpha = _mm256_cvtepu8_epi16(a);
    const __m256i rest = _mm256_sub_epi16(_mm256_set1_epi16(255), alpha);
    const __m256i d = _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(pixels)));
    const __m256i v = _mm256_add_epi16(byteMulWide(color, alpha), byteMulWide(d, rest));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(pixels),
                     _mm_packus_epi16(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1)));
}
#endif
#else
using ColorLanes = uint32_t;

inline ColorLanes colorLanes(uint32_t color) { return color; }

inline void blendPixels(uint32_t* pixels, const uint8_t* coverage, int count, uint32_t color)
{
    for (int i = 0; i < count; ++i)
        pixels[i] = byteMul(color, coverage[i]) + byteMul(pixels[i], 255u - coverage[i]);
}

inline void blendFour(uint32_t* pixels, const uint8_t* coverage, uint32_t color)
{
    blendPixels(pixels, coverage, 4, color);
}

inline void blendTwo(uint32_t* pixels, const uint8_t* coverage, uint32_t color)
{
    blendPixels(pixels, coverage, 2, color);
}
#endif

// Far enough out that every sum below stays well inside int.
constexpr double CoordinateLimit = 1e8;

bool nearInteger(double v) { return std::abs(v - std::round(v)) < 1e-6; }

// The raster engine clips to a rectangle on whole device pixels exactly as
// the pixels are addressed; any other clip it may antialias or round its own
// way. True when `path` (device coordinates) is such a rectangle: one closed
// figure whose corners all lie on the corners of its bounds and that encloses
// their whole area.
bool pixelAlignedRectangle(const QPainterPath& path, QRect* rect)
{
    const QRectF b = path.boundingRect();
    if (!nearInteger(b.left()) || !nearInteger(b.top()) || !nearInteger(b.right()) || !nearInteger(b.bottom())
        || std::abs(b.left()) > CoordinateLimit || std::abs(b.top()) > CoordinateLimit
        || std::abs(b.right()) > CoordinateLimit || std::abs(b.bottom()) > CoordinateLimit)
        return false;
    const int left = int(std::round(b.left()));
    const int top = int(std::round(b.top()));
    const int right = int(std::round(b.right()));
    const int bottom = int(std::round(b.bottom()));
    double twiceArea = 0.0;
    const int n = path.elementCount();
    for (int i = 0; i < n; ++i) {
        const QPainterPath::Element e = path.elementAt(i);
        if ((i == 0) != e.isMoveTo() || (i > 0 && !e.isLineTo()))
            return false;
        const bool onX = std::abs(e.x - left) < 1e-6 || std::abs(e.x - right) < 1e-6;
        const bool onY = std::abs(e.y - top) < 1e-6 || std::abs(e.y - bottom) < 1e-6;
        if (!onX || !onY)
            return false;
        const QPainterPath::Element next = path.elementAt((i + 1) % n);
        // Relative to a corner, so that far-out rectangles keep their precision.
        twiceArea += (e.x - left) * (next.y - top) - (next.x - left) * (e.y - top);
    }
    if (std::abs(std::abs(twiceArea) - 2.0 * double(right - left) * double(bottom - top)) > 1e-3)
        return false;
    *rect = QRect(QPoint(left, top), QPoint(right - 1, bottom - 1));
    return true;
}

} // namespace

DiscFillBatch::DiscFillBatch() = default;

DiscFillBatch::~DiscFillBatch() = default;

bool DiscFillBatch::begin(QPainter* p, double radius)
{
    end();
    if (!p || !p->isActive())
        return false;
    QPaintEngine* engine = p->paintEngine();
    if (!engine || engine->type() != QPaintEngine::Raster)
        return false;
    // A widget's painter is redirected to its backing store; the engine
    // knows the image that it really draws on.
    QPaintDevice* device = engine->paintDevice();
    if (!device || device->devType() != QInternal::Image)
        return false;
    QImage* image = static_cast<QImage*>(device);
    if (image->format() != QImage::Format_ARGB32_Premultiplied && image->format() != QImage::Format_RGB32)
        return false;
    // Offsets within a dot are kept in 32 bits.
    if (image->bytesPerLine() > (qsizetype(1) << 24))
        return false;
    if (!p->testRenderHint(QPainter::Antialiasing) || p->compositionMode() != QPainter::CompositionMode_SourceOver
        || p->opacity() != 1.0)
        return false;
    const QTransform t = p->deviceTransform();
    if (t.type() > QTransform::TxScale || !(t.m11() > 0.0) || t.m11() != t.m22() || !std::isfinite(t.dx())
        || !std::isfinite(t.dy()) || std::abs(t.dx()) > CoordinateLimit || std::abs(t.dy()) > CoordinateLimit)
        return false;
    const double deviceRadius = radius * t.m11();
    // Also catches a NaN.
    if (!(deviceRadius > 0.0 && deviceRadius <= MaxRadius))
        return false;

    const QRect imageRect = image->rect();
    const QRegion system = engine->systemClip();
    QRegion allowed = system.isEmpty() ? QRegion(imageRect) : system.intersected(imageRect);
    if (p->hasClipping()) {
        QRect deviceClip;
        if (!pixelAlignedRectangle(t.map(p->clipPath()), &deviceClip))
            return false;
        allowed &= deviceClip;
    }

    prepareMasks(deviceRadius);
    clip.clear();
    for (const QRect& r : allowed)
        clip.append(r);
    // A disc reaches at most `pad` pixels from the pixel of its centre.
    const QRect bounds = allowed.boundingRect();
    reachLeft = bounds.left() - pad - 1;
    reachTop = bounds.top() - pad - 1;
    reachRight = bounds.right() + pad + 2;
    reachBottom = bounds.bottom() + pad + 2;
    wholeMaskOrigins = QRect();
    const QRect origins(QPoint(bounds.left(), bounds.top()),
                        QPoint(bounds.right() + 1 - (side + GroupPad), bounds.bottom() + 1 - side));
    // QRect::contains would take an inverted rectangle the other way round.
    if (clip.size() == 1 && origins.isValid())
        wholeMaskOrigins = origins;
    bits = const_cast<uchar*>(image->constBits());
    stride = image->bytesPerLine();
    if (stride != stepStride) {
        for (Step& step : steps)
            step.image = int32_t(step.row * stride + 4 * step.x);
        stepStride = stride;
    }
#ifdef DISC_FILL_AVX2
    static const bool hasAvx2 = __builtin_cpu_supports("avx2");
    wideBlend = hasAvx2;
#endif
    scale = t.m11();
    offsetX = t.dx();
    offsetY = t.dy();
    painter = p;
    return true;
}

void DiscFillBatch::end()
{
    painter = nullptr;
    bits = nullptr;
}

void DiscFillBatch::prepareMasks(double deviceRadius)
{
    if (deviceRadius == maskRadius)
        return;
    const int newPad = int(std::ceil(deviceRadius)) + 1;
    const int newSide = 2 * newPad + 1;
    const size_t cells = size_t(SubPixelSteps) * SubPixelSteps;
    coverage.assign(cells * size_t(newSide) * size_t(newSide + GroupPad), 0);
    spans.assign(cells * size_t(newSide), RowSpan());
    extents.assign(cells, MaskExtent());
    rowBuilt.assign(SubPixelSteps, false);
    steps.clear();
    firstStep.assign(cells, 0);
    stepCount.assign(cells, 0);
    maskRadius = deviceRadius;
    pad = newPad;
    side = newSide;
}

uint8_t* DiscFillBatch::maskOf(int stepX, int stepY)
{
    const size_t cell = size_t(stepY) * SubPixelSteps + size_t(stepX);
    return coverage.data() + cell * size_t(side) * size_t(side + GroupPad);
}

void DiscFillBatch::buildMaskRow(int stepY)
{
    rowBuilt[size_t(stepY)] = true;
    const int maskStride = side + GroupPad;
    const int half = SubPixelSteps / 2;
    // A cell is 2 * pad + 1 pixels wide, so its disc mirrored about the
    // cell's middle is the disc of the mirrored sub-pixel offset: only the
    // offsets up to one half are rasterised, on each axis.
    if (stepY > half) {
        const int source = SubPixelSteps - stepY;
        if (!rowBuilt[size_t(source)])
            buildMaskRow(source);
        for (int stepX = 0; stepX < SubPixelSteps; ++stepX) {
            const uint8_t* from = maskOf(stepX, source);
            uint8_t* to = maskOf(stepX, stepY);
            for (int y = 0; y < side; ++y)
                std::memcpy(to + y * maskStride, from + (side - 1 - y) * maskStride, size_t(side));
            finishMask(stepX, stepY);
        }
        return;
    }

    // Opaque white over transparent leaves the coverage in the alpha byte.
    QImage cells((half + 1) * side, side, QImage::Format_ARGB32_Premultiplied);
    if (cells.isNull())
        return;
    cells.fill(0);
    {
        QPainter p(&cells);
        p.setRenderHint(QPainter::Antialiasing, true);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(255, 255, 255));
        const double cy = pad + double(stepY) / SubPixelSteps;
        for (int stepX = 0; stepX <= half; ++stepX) {
            const double cx = stepX * side + pad + double(stepX) / SubPixelSteps;
            p.drawEllipse(QRectF(cx - maskRadius, cy - maskRadius, 2.0 * maskRadius, 2.0 * maskRadius));
        }
    }
    for (int stepX = 0; stepX <= half; ++stepX) {
        uint8_t* mask = maskOf(stepX, stepY);
        for (int y = 0; y < side; ++y) {
            const QRgb* line = reinterpret_cast<const QRgb*>(cells.constScanLine(y)) + stepX * side;
            for (int x = 0; x < side; ++x)
                mask[y * maskStride + x] = uint8_t(qAlpha(line[x]));
        }
        finishMask(stepX, stepY);
    }
    for (int stepX = half + 1; stepX < SubPixelSteps; ++stepX) {
        const uint8_t* from = maskOf(SubPixelSteps - stepX, stepY);
        uint8_t* to = maskOf(stepX, stepY);
        for (int y = 0; y < side; ++y)
            for (int x = 0; x < side; ++x)
                to[y * maskStride + x] = from[y * maskStride + side - 1 - x];
        finishMask(stepX, stepY);
    }
}

void DiscFillBatch::finishMask(int stepX, int stepY)
{
    const size_t cell = size_t(stepY) * SubPixelSteps + size_t(stepX);
    const uint8_t* mask = maskOf(stepX, stepY);
    RowSpan* rows = spans.data() + cell * size_t(side);
    int top = side, bottom = 0;
    for (int y = 0; y < side; ++y) {
        const uint8_t* line = mask + y * (side + GroupPad);
        // Scanned in from both ends: the coverage rises to its full run and
        // falls again.
        int first = 0;
        while (first < side && !line[first])
            ++first;
        if (first == side)
            continue;
        int end = side;
        while (!line[end - 1])
            --end;
        int fullFirst = first;
        while (fullFirst < end && line[fullFirst] != 255)
            ++fullFirst;
        int fullEnd = end;
        while (fullEnd > fullFirst && line[fullEnd - 1] != 255)
            --fullEnd;
        RowSpan& row = rows[y];
        row.begin = uint8_t(first);
        row.end = uint8_t(end);
        row.fullBegin = row.fullEnd = row.end;
        if (fullFirst < fullEnd
            && std::all_of(line + fullFirst, line + fullEnd, [](uint8_t a) { return a == 255; })) {
            row.fullBegin = uint8_t(fullFirst);
            row.fullEnd = uint8_t(fullEnd);
        }
        top = std::min(top, y);
        bottom = y + 1;
    }
    extents[cell] = bottom > top ? MaskExtent{uint8_t(top), uint8_t(bottom)} : MaskExtent();

    // Blends [from, to) and up to one pixel more: short runs, as at most of
    // a dot's edge, take half the work of four. Inside the row that pixel is
    // fully covered, past its end not at all, so either way it ends as it
    // should, and a store over it does no harm.
    firstStep[cell] = uint32_t(steps.size());
    auto add = [&](StepKind kind, int y, int x, int length) {
        Step step;
        step.image = int32_t(y * stride + 4 * x);
        step.mask = uint16_t(y * (side + GroupPad) + x);
        step.row = uint8_t(y);
        step.x = uint8_t(x);
        step.kind = kind;
        step.length = uint8_t(length);
        steps.push_back(step);
    };
    auto blendRun = [&](int y, int from, int to) {
        int x = from;
        for (; x + 2 < to; x += GroupPad)
            add(BlendFour, y, x, 0);
        if (x < to)
            add(BlendTwo, y, x, 0);
    };
    for (int y = top; y < bottom; ++y) {
        const RowSpan& row = rows[y];
        // A long run of full coverage is cheaper stored than blended.
        if (row.fullEnd - row.fullBegin >= 2 * GroupPad) {
            blendRun(y, row.begin, row.fullBegin);
            add(Store, y, row.fullBegin, row.fullEnd - row.fullBegin);
            blendRun(y, row.fullEnd, row.end);
        } else {
            blendRun(y, row.begin, row.end);
        }
    }
    stepCount[cell] = uint16_t(steps.size() - firstStep[cell]);
}

void DiscFillBatch::fill(const QPointF& centre, QRgb color)
{
    if (!painter)
        return;
    const double cx = centre.x() * scale + offsetX;
    const double cy = centre.y() * scale + offsetY;
    // The comparisons also drop NaN.
    if (!(cx > reachLeft && cx < reachRight && cy > reachTop && cy < reachBottom))
        return;
    // Floor by hand: the range is small, and std::floor is a call here.
    int ix = int(cx);
    ix -= cx < ix;
    int iy = int(cy);
    iy -= cy < iy;
    int stepX = int((cx - ix) * SubPixelSteps + 0.5);
    int stepY = int((cy - iy) * SubPixelSteps + 0.5);
    if (stepX >= SubPixelSteps) {
        stepX = 0;
        ++ix;
    }
    if (stepY >= SubPixelSteps) {
        stepY = 0;
        ++iy;
    }
    if (!rowBuilt[size_t(stepY)])
        buildMaskRow(stepY);

    const size_t cell = size_t(stepY) * SubPixelSteps + size_t(stepX);
    const MaskExtent extent = extents[cell];
    const int maskStride = side + GroupPad;
    const uint8_t* mask = coverage.data() + cell * size_t(side) * size_t(maskStride);
    const RowSpan* rows = spans.data() + cell * size_t(side);
    const int originX = ix - pad;
    const int originY = iy - pad;
    const uint32_t opaque = 0xFF000000u | color;
    const ColorLanes colorWide = colorLanes(opaque);

    // Most dots lie wholly inside a single clip rectangle, groups running
    // over a row's end included: no pixel needs a clip test then.
    if (wholeMaskOrigins.contains(originX, originY)) {
        uchar* base = bits + qsizetype(originY) * stride + qsizetype(originX) * 4;
        const Step* step = steps.data() + firstStep[cell];
        const Step* const end = step + stepCount[cell];
#ifdef DISC_FILL_AVX2
        if (wideBlend) {
            paintStepsWide(base, step, end, mask, opaque);
            return;
        }
#endif
        for (; step != end; ++step) {
            uint32_t* pixels = reinterpret_cast<uint32_t*>(base + step->image);
            if (step->kind == BlendFour)
                blendFour(pixels, mask + step->mask, colorWide);
            else if (step->kind == BlendTwo)
                blendTwo(pixels, mask + step->mask, colorWide);
            else
                std::fill(pixels, pixels + step->length, opaque);
        }
        return;
    }

    for (const QRect& r : clip) {
        const int rowFirst = std::max(int(extent.top), r.top() - originY);
        const int rowEnd = std::min(int(extent.bottom), r.bottom() + 1 - originY);
        // The clip's columns, relative to the mask.
        const int left = r.left() - originX;
        const int right = r.right() + 1 - originX;
        for (int y = rowFirst; y < rowEnd; ++y) {
            const RowSpan& span = rows[y];
            uint32_t* line = reinterpret_cast<uint32_t*>(bits + qsizetype(originY + y) * stride);
            const uint8_t* m = mask + y * maskStride;
            // Blends GroupPad pixels from x on. Past the row's end the mask
            // holds zero coverage, which leaves a pixel as it is, so a group
            // may run over the end as long as it stays inside the clip.
            auto blendGroup = [&](int x) {
                if (x >= left && x + GroupPad <= right) {
                    blendFour(line + (originX + x), m + x, colorWide);
                    return;
                }
                const int to = std::min(x + GroupPad, right);
                for (int i = std::max(x, left); i < to; ++i) {
                    uint32_t& pixel = line[originX + i];
                    const uint32_t a = m[i];
                    pixel = byteMul(opaque, a) + byteMul(pixel, 255 - a);
                }
            };
            int x = span.begin;
            for (; x < span.fullBegin; x += GroupPad)
                blendGroup(x);
            const int fullFrom = std::max(x, left);
            const int fullTo = std::min(int(span.fullEnd), right);
            for (int i = fullFrom; i < fullTo; ++i)
                line[originX + i] = opaque;
            for (x = std::max(x, int(span.fullEnd)); x < span.end; x += GroupPad)
                blendGroup(x);
        }
    }
}

#ifdef DISC_FILL_AVX2
__attribute__((target("avx2"))) void DiscFillBatch::paintStepsWide(uchar* base, const Step* step, const Step* end,
                                                                    const uint8_t* mask, uint32_t color)
{
    const __m256i colorFour = _mm256_cvtepu8_epi16(_mm_set1_epi32(int(color)));
    const __m128i colorTwo = colorLanes(color);
    for (; step != end; ++step) {
        uint32_t* pixels = reinterpret_cast<uint32_t*>(base + step->image);
        if (step->kind == BlendFour)
            blendFour(pixels, mask + step->mask, colorFour);
        else if (step->kind == BlendTwo)
            blendTwo(pixels, mask + step->mask, colorTwo);
        else
            std::fill(pixels, pixels + step->length, color);
    }
}
#else
void DiscFillBatch::paintStepsWide(uchar*, const Step*, const Step*, const uint8_t*, uint32_t) {}
#endif
