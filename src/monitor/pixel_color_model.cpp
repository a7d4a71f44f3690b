#include "monitor/pixel_color_model.h"

#include <QtEndian>

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#define ZOZ_SSE2_MIX 1
#endif

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// The two sRGB transfer functions, tabulated once: the way back is indexed by
// the linear value quantised to 10 bits, so no pixel ever calls pow().
struct SrgbTables
{
    float toLinear[256];
    quint8 toSrgb[1024];
    // withWhite[c][w]: the byte that colour byte c becomes once white byte w
    // is mixed in, the same single-precision sum and table lookup as the
    // general mix, worked out ahead for the common RGBW pixel.
    quint8 withWhite[256][256];

    SrgbTables()
    {
        for (int i = 0; i < 256; ++i) {
            const double x = i / 255.0;
            const double v = x <= 0.04045 ? x / 12.92 : std::pow((x + 0.055) / 1.055, 2.4);
            toLinear[i] = float(v);
        }
        for (int j = 0; j < 1024; ++j) {
            const double y = j / 1023.0;
            const double v = y <= 0.0031308 ? 12.92 * y : 1.055 * std::pow(y, 1.0 / 2.4) - 0.055;
            int b = int(v * 255.0 + 0.5);
            b = b < 0 ? 0 : (b > 255 ? 255 : b);
            toSrgb[j] = quint8(b);
        }
        for (int c = 0; c < 256; ++c)
            for (int w = 0; w < 256; ++w)
                withWhite[c][w] = toSrgb[toIndex(toLinear[c] + toLinear[w])];
    }

    // index = v * 1023 + 0.5, truncated and clamped to 0..1023. Clamping
    // before the truncation gives the same index and keeps sums far out of
    // range defined.
    static int toIndex(float v) { return int(std::min(std::max(v * 1023.0f + 0.5f, 0.0f), 1023.0f)); }
};

const SrgbTables& srgbTables()
{
    static const SrgbTables tables; // thread-safe one-time initialisation
    return tables;
}

constexpr QRgb Dark = 0xFF000000u;

inline QRgb rgb(uint r, uint g, uint b)
{
    return Dark | (r << 16) | (g << 8) | b;
}

// The three table bytes of linear r, g, b. With SSE2 the same
// single-precision steps as SrgbTables::toIndex run in three lanes at once,
// which on some processors costs a third of the scalar conversions.
inline QRgb linearToRgb(const SrgbTables& t, float r, float g, float b)
{
#if defined(ZOZ_SSE2_MIX)
    __m128 v = _mm_setr_ps(r, g, b, 0.0f);
    v = _mm_add_ps(_mm_mul_ps(v, _mm_set1_ps(1023.0f)), _mm_set1_ps(0.5f));
    v = _mm_min_ps(_mm_max_ps(v, _mm_setzero_ps()), _mm_set1_ps(1023.0f));
    const __m128i index = _mm_cvttps_epi32(v);
    const int ir = _mm_cvtsi128_si32(index);
    const int ig = _mm_cvtsi128_si32(_mm_srli_si128(index, 4));
    const int ib = _mm_cvtsi128_si32(_mm_srli_si128(index, 8));
#else
    const int ir = SrgbTables::toIndex(r);
    const int ig = SrgbTables::toIndex(g);
    const int ib = SrgbTables::toIndex(b);
#endif
    return rgb(t.toSrgb[ir], t.toSrgb[ig], t.toSrgb[ib]);
}

// Byte `pick` (0..5; 7 reads a byte that is always clear) of a pixel's bytes.
inline uint pickByte(quint64 word, quint32 pick)
{
    return uint(word >> (pick << 3)) & 0xFFu;
}

} // namespace

void PixelColorModel::setPatch(const PatchRuntime* runtime)
{
    m_runtime = runtime;
    const qsizetype n = runtime ? runtime->pixels.size() : 0;
    m_colors = QList<QRgb>(n, Dark);
    m_levels = QList<float>(n, 0.0f);
    m_latestUniverse.clear();
    m_runs.clear();
    m_whitePixels = m_wCount = m_cwCount = m_wwCount = 0;
    m_peakWhite = 0;
    m_heads.assign(size_t(n), 0);
    m_picks.assign(size_t(n), 0);
    m_roles.assign(size_t(n), std::array<quint8, 6> {});
    if (!runtime)
        return;
    (void)srgbTables(); // built here rather than inside the first frame

    const RuntimePixel* px = runtime->pixels.constData();
    for (qsizetype i = 0; i < n; ++i) {
        const RuntimePixel& p = px[i];
        if (p.kinetic) {
            const quint8 kind = !p.hasPositionChannel ? KindNoLevel : p.positionChannel16Bit ? KindLevel16 : KindLevel8;
            m_heads[size_t(i)] = head(p.positionChannel, kind, 0);
            continue;
        }
        quint32 last[7] = {7, 7, 7, 7, 7, 7, 7};
        quint8 span = 0;
        bool white = false;
        for (int s = 0; s < 6; ++s) {
            const quint8 role = p.channelRoles[s];
            m_roles[size_t(i)][size_t(s)] = role;
            if (role == RoleNone || role > RoleWarmWhite)
                continue;
            last[role] = quint32(s);
            span = quint8(s + 1);
            switch (role) {
            case RoleWhite: ++m_wCount; white = true; break;
            case RoleCoolWhite: ++m_cwCount; white = true; break;
            case RoleWarmWhite: ++m_wwCount; white = true; break;
            default: break;
            }
        }
        quint32 picks = 0;
        for (int role = RoleRed; role <= RoleWarmWhite; ++role)
            picks |= last[role] << (3 * (role - 1));
        m_picks[size_t(i)] = picks;
        if (white)
            ++m_whitePixels;
        const quint8* r = p.channelRoles;
        const bool rgbStart = r[0] == RoleRed && r[1] == RoleGreen && r[2] == RoleBlue && r[4] == 0 && r[5] == 0;
        const quint8 kind = rgbStart && r[3] == 0 ? KindRgb
                          : rgbStart && r[3] == RoleWhite ? KindRgbw
                          : white ? KindWhite : KindColour;
        m_heads[size_t(i)] = head(p.address, kind, span);
    }

    for (auto it = runtime->pixelsByPortAddress.cbegin(); it != runtime->pixelsByPortAddress.cend(); ++it) {
        const QList<int>& list = it.value();
        if (list.isEmpty())
            continue;
        bool consecutive = list.first() >= 0;
        for (qsizetype k = 1; consecutive && k < list.size(); ++k)
            consecutive = list.at(k) == list.at(k - 1) + 1;
        if (consecutive)
            m_runs.insert(quintptr(list.constData()), Run{list.first(), list.size()});
    }
}

void PixelColorModel::reset()
{
    m_colors.fill(Dark);
    m_levels.fill(0.0f);
    m_latestUniverse.clear();
    m_peakWhite = 0;
}

void PixelColorModel::applyUniverse(const QList<int>& pixels, const uchar* data, int length)
{
    if (!m_runtime || !data || length < 1 || pixels.isEmpty())
        return;
    const qsizetype count = m_colors.size();
    if (count == 0 || qsizetype(m_heads.size()) != count || m_levels.size() != count)
        return;
    // A universe's own list in the bound runtime whose pixels follow one
    // another: convert the run without reading the list, which at a show's
    // rate is mostly cache misses.
    const auto run = m_runs.constFind(quintptr(pixels.constData()));
    if (run != m_runs.constEnd() && run->count == pixels.size()) {
        const int first = run->first;
        convert(pixels.size(), [first](qsizetype k) { return first + int(k); }, data, length);
        return;
    }
    const int* const indices = pixels.constData();
    convert(pixels.size(), [indices](qsizetype k) { return indices[k]; }, data, length);
}

template <typename IndexAt>
void PixelColorModel::convert(qsizetype n, IndexAt indexAt, const uchar* data, int length)
{
    const qsizetype count = m_colors.size();
    // Detach once per call, not per pixel.
    QRgb* const colors = m_colors.data();
    const quint32* const heads = m_heads.data();
    const uint len = uint(length);
    const size_t ucount = size_t(count);
    const bool mixOn = m_whiteMix;
    const SrgbTables& t = srgbTables();
    int peak = m_peakWhite;
    // The level list is shared with the 3D monitor most of the time: take it
    // for writing only when a level is actually written.
    float* levels = nullptr;

    for (qsizetype k = 0; k < n; ++k) {
        const int index = indexAt(k);
        const size_t i = size_t(uint(index)); // a negative index wraps far beyond the count
        if (i >= ucount)
            continue;
        const quint32 h = heads[i];
        const uint a = h & 0xFFFFu;
        const uint kind = (h >> 16) & 0xFFu;
        if (Q_LIKELY(kind == KindRgb && a + 3 <= len)) {
            colors[i] = rgb(data[a], data[a + 1], data[a + 2]);
        } else if (kind == KindRgbw && a + 4 <= len) {
            const uint r8 = data[a], g8 = data[a + 1], b8 = data[a + 2], w = data[a + 3];
            peak = std::max(peak, int(w));
            if (mixOn && w != 0)
                colors[i] = rgb(t.withWhite[r8][w], t.withWhite[g8][w], t.withWhite[b8][w]);
            else
                colors[i] = rgb(r8, g8, b8);
        } else if (kind <= KindWhite) {
            const uint span = h >> 24;
            if (Q_UNLIKELY(a + span > len || a + 8 > len)) {
                colors[i] = convertPartial(i, a, data, len, peak);
                continue;
            }
            // Every slot in range: each role takes the byte of its last slot.
            quint64 word;
            std::memcpy(&word, data + a, 8);
            word = qFromLittleEndian(word) & 0x0000FFFFFFFFFFFFull;
            const quint32 picks = m_picks[i];
            const uint r8 = pickByte(word, picks & 7u);
            const uint g8 = pickByte(word, (picks >> 3) & 7u);
            const uint b8 = pickByte(word, (picks >> 6) & 7u);
            if (kind != KindColour) {
                const uint w = pickByte(word, (picks >> 9) & 7u);
                const uint cw = pickByte(word, (picks >> 12) & 7u);
                const uint ww = pickByte(word, (picks >> 15) & 7u);
                const uint brightest = std::max(w, std::max(cw, ww));
                peak = std::max(peak, int(brightest));
                if (mixOn && brightest != 0) {
                    colors[i] = mix(r8, g8, b8, w, cw, ww);
                    continue;
                }
            }
            colors[i] = rgb(r8, g8, b8);
        } else if (kind == KindLevel8) {
            if (a < len) {
                if (!levels)
                    levels = m_levels.data();
                levels[i] = float(data[a]) / 255.0f * 50.0f;
            }
        } else if (kind == KindLevel16) {
            if (a + 1 < len) {
                if (!levels)
                    levels = m_levels.data();
                levels[i] = float(uint(data[a]) * 256u + uint(data[a + 1])) / 65535.0f * 50.0f;
            }
        }
        // A kinetic element without a position channel is skipped.
    }
    m_peakWhite = peak;
}

QRgb PixelColorModel::convertPartial(size_t index, uint a, const uchar* data, uint len, int& peak) const
{
    // Slot by slot: a slot beyond the data leaves its role's earlier byte standing.
    const std::array<quint8, 6>& roles = m_roles[index];
    uint comp[7] = {0, 0, 0, 0, 0, 0, 0};
    for (uint s = 0; s < 6; ++s) {
        const quint8 role = roles[s];
        if (role != RoleNone && role <= RoleWarmWhite && a + s < len)
            comp[role] = data[a + s];
    }
    const uint r8 = comp[RoleRed], g8 = comp[RoleGreen], b8 = comp[RoleBlue];
    const uint w = comp[RoleWhite], cw = comp[RoleCoolWhite], ww = comp[RoleWarmWhite];
    const uint brightest = std::max(w, std::max(cw, ww));
    peak = std::max(peak, int(brightest));
    if (m_whiteMix && brightest != 0)
        return mix(r8, g8, b8, w, cw, ww);
    return rgb(r8, g8, b8);
}

QRgb PixelColorModel::mix(uint r8, uint g8, uint b8, uint w, uint cw, uint ww) const
{
    // toLinear[0] is exactly 0, so an absent white adds exactly nothing: the
    // sums equal those that add only the whites present, in the same order,
    // without a branch per white.
    const SrgbTables& t = srgbTables();
    const float lw = t.toLinear[w];
    const float lc = t.toLinear[cw];
    const float lh = t.toLinear[ww];
    const float r = t.toLinear[r8] + lw + 0.831f * lc + lh;
    const float g = t.toLinear[g8] + lw + 0.855f * lc + 0.397f * lh;
    const float b = t.toLinear[b8] + lw + lc + 0.095f * lh;
    return linearToRgb(t, r, g, b);
}

void PixelColorModel::storeUniverse(quint16 portAddress, const uchar* data, int length)
{
    if (!data || length < 1)
        return;
    m_latestUniverse.insert(portAddress, QByteArray(reinterpret_cast<const char*>(data), length));
}

QByteArray PixelColorModel::universeData(quint16 portAddress) const
{
    return m_latestUniverse.value(portAddress);
}

int PixelColorModel::whitePixelCount(ChannelRole role) const
{
    switch (role) {
    case RoleWhite: return m_wCount;
    case RoleCoolWhite: return m_cwCount;
    case RoleWarmWhite: return m_wwCount;
    default: return 0;
    }
}
