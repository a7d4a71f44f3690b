#include "monitor/pixel_color_model.h"

#include <algorithm>
#include <cmath>

namespace {

// The two sRGB transfer functions, tabulated once: the way back is indexed by
// the linear value quantised to 10 bits, so no pixel ever calls pow().
struct SrgbTables
{
    float toLinear[256];
    quint8 toSrgb[1024];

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
    }
};

const SrgbTables& srgbTables()
{
    static const SrgbTables tables; // thread-safe one-time initialisation
    return tables;
}

inline quint8 backToSrgb(const SrgbTables& t, float v)
{
    int index = int(v * 1023.0f + 0.5f);
    index = index < 0 ? 0 : (index > 1023 ? 1023 : index);
    return t.toSrgb[index];
}

constexpr QRgb Dark = 0xFF000000u;

} // namespace

void PixelColorModel::setPatch(const PatchRuntime* runtime)
{
    m_runtime = runtime;
    const qsizetype n = runtime ? runtime->pixels.size() : 0;
    m_colors = QList<QRgb>(n, Dark);
    m_levels = QList<float>(n, 0.0f);
    m_latestUniverse.clear();
    m_whitePixels = m_wCount = m_cwCount = m_wwCount = 0;
    m_peakWhite = 0;
    m_channels.clear();
    if (!runtime)
        return;

    // A compact copy of what conversion reads, so that the hot loop walks a
    // dozen bytes per pixel instead of whole runtime records.
    m_channels.resize(size_t(n));
    const RuntimePixel* px = runtime->pixels.constData();
    for (qsizetype i = 0; i < n; ++i) {
        const RuntimePixel& p = px[i];
        PixelChannels& c = m_channels[size_t(i)];
        if (p.kinetic) {
            c.flags = Kinetic;
            if (p.hasPositionChannel)
                c.flags |= HasPosition;
            if (p.positionChannel16Bit)
                c.flags |= Position16;
            c.address = p.positionChannel;
            continue;
        }
        c.address = p.address;
        bool white = false;
        for (int s = 0; s < 6; ++s) {
            c.roles[s] = p.channelRoles[s];
            switch (p.channelRoles[s]) {
            case RoleWhite: ++m_wCount; white = true; break;
            case RoleCoolWhite: ++m_cwCount; white = true; break;
            case RoleWarmWhite: ++m_wwCount; white = true; break;
            default: break;
            }
        }
        if (white)
            ++m_whitePixels;
        const quint8* r = p.channelRoles;
        if (r[0] == RoleRed && r[1] == RoleGreen && r[2] == RoleBlue && r[3] == 0 && r[4] == 0 && r[5] == 0)
            c.flags = PlainRgb;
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
    if (count == 0 || qsizetype(m_channels.size()) != count)
        return;
    // Detach once per call, not per pixel.
    QRgb* colors = m_colors.data();
    float* levels = nullptr;
    const PixelChannels* channels = m_channels.data();
    const SrgbTables& tables = srgbTables();
    const uint len = uint(length);
    int peak = m_peakWhite;
    const bool mix = m_whiteMix;

    for (const int index : pixels) {
        if (index < 0 || index >= count)
            continue;
        const PixelChannels& c = channels[index];
        const uint a = c.address;

        if (c.flags == PlainRgb) {
            if (a + 2 < len) {
                colors[index] = Dark | (uint(data[a]) << 16) | (uint(data[a + 1]) << 8) | uint(data[a + 2]);
                continue;
            }
            // Partly beyond the data: the general road handles each slot.
        } else if (c.flags & Kinetic) {
            if (!(c.flags & HasPosition))
                continue;
            float value;
            if (c.flags & Position16) {
                if (a + 1 >= len)
                    continue;
                value = float(uint(data[a]) * 256u + uint(data[a + 1])) / 65535.0f;
            } else {
                if (a >= len)
                    continue;
                value = float(data[a]) / 255.0f;
            }
            if (!levels)
                levels = m_levels.data();
            levels[index] = value * 50.0f;
            continue;
        }

        uint comp[7] = {0, 0, 0, 0, 0, 0, 0}; // by role; slot 0 collects role 0 unused
        for (uint s = 0; s < 6; ++s) {
            const quint8 role = c.roles[s];
            if (role != 0 && a + s < len)
                comp[role] = data[a + s];
        }
        const uint w = comp[RoleWhite];
        const uint cw = comp[RoleCoolWhite];
        const uint ww = comp[RoleWarmWhite];
        const uint brightest = std::max(w, std::max(cw, ww));
        if (int(brightest) > peak)
            peak = int(brightest);

        if (!mix || brightest == 0) {
            colors[index] = Dark | (comp[RoleRed] << 16) | (comp[RoleGreen] << 8) | comp[RoleBlue];
            continue;
        }
        float r = tables.toLinear[comp[RoleRed]];
        float g = tables.toLinear[comp[RoleGreen]];
        float b = tables.toLinear[comp[RoleBlue]];
        if (w > 0) {
            const float l = tables.toLinear[w];
            r += l;
            g += l;
            b += l;
        }
        if (cw > 0) {
            const float l = tables.toLinear[cw];
            r += 0.831f * l;
            g += 0.855f * l;
            b += l;
        }
        if (ww > 0) {
            const float l = tables.toLinear[ww];
            r += l;
            g += 0.397f * l;
            b += 0.095f * l;
        }
        colors[index] = Dark | (uint(backToSrgb(tables, r)) << 16) | (uint(backToSrgb(tables, g)) << 8)
                      | uint(backToSrgb(tables, b));
    }
    m_peakWhite = peak;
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
