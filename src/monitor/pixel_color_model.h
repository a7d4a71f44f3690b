#pragma once

#include "patch/patch_model.h"
#include "patch/patch_runtime.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QRgb>
#include <QtGlobal>

#include <array>
#include <vector>

// Turns the DMX bytes of one universe into a colour per colour pixel and a
// level per kinetic element, in lists indexed like the bound runtime's pixels.
// It converts only: it neither knows where the bytes come from nor paints.
//
// GUI thread only. The runtime is not owned: the owner keeps it alive while
// bound and binds it again after each load.
class PixelColorModel
{
public:
    PixelColorModel() = default;
    PixelColorModel(const PixelColorModel&) = delete;
    PixelColorModel& operator=(const PixelColorModel&) = delete;

    // Binds (null unbinds), sizes the lists dark, drops stored universes and
    // counts the white slots. The white mix setting is kept.
    void setPatch(const PatchRuntime* runtime);
    // Everything dark, stored universes dropped, peak white 0; binding and
    // white counts stay.
    void reset();
    // Converts the listed pixels from one universe's bytes. Indices outside
    // the lists, channels beyond `length` and kinetic elements without a
    // position channel are skipped one by one.
    void applyUniverse(const QList<int>& pixels, const uchar* data, int length);
    // Keeps a copy of the bytes under the Port-Address (null or empty: no-op).
    void storeUniverse(quint16 portAddress, const uchar* data, int length);
    QByteArray universeData(quint16 portAddress) const;
    // Slots of role 4, 5 or 6 over the non-kinetic pixels; 0 for other roles.
    int whitePixelCount(ChannelRole role) const;

    const QList<QRgb>& colors() const { return m_colors; }
    const QList<float>& levels() const { return m_levels; }
    int whitePixels() const { return m_whitePixels; }
    int peakWhite() const { return m_peakWhite; }
    bool whiteMix() const { return m_whiteMix; }
    // Changes nothing already converted.
    void setWhiteMix(bool on) { m_whiteMix = on; }
    const PatchRuntime* runtime() const { return m_runtime; }

private:
    // What conversion reads of one pixel, copied from the runtime when bound,
    // so that the hot loop reads four bytes for a plain RGB or RGBW pixel and
    // no runtime record at all.
    enum : quint8 { KindRgb, KindRgbw, KindColour, KindWhite, KindLevel8, KindLevel16, KindNoLevel };
    static quint32 head(quint16 address, quint8 kind, quint8 span)
    {
        return quint32(address) | (quint32(kind) << 16) | (quint32(span) << 24);
    }

    template <typename IndexAt>
    void convert(qsizetype n, IndexAt indexAt, const uchar* data, int length);
    // Colour of a pixel some of whose slots lie beyond the data.
    QRgb convertPartial(size_t index, uint address, const uchar* data, uint length, int& peak) const;
    QRgb mix(uint r8, uint g8, uint b8, uint w, uint cw, uint ww) const;

    const PatchRuntime* m_runtime = nullptr;
    std::vector<quint32> m_heads; // start channel (position channel of a kinetic element) | kind << 16 | span << 24
    // Per role R, G, B, W, CW, WW: 3 bits, the last slot that has it, 7 for none.
    std::vector<quint32> m_picks;
    std::vector<std::array<quint8, 6>> m_roles; // channel roles, read only for pixels cut off by the data
    QList<QRgb> m_colors;   // opaque; 0xFF000000 is dark or not yet fed
    QList<float> m_levels;  // kinetic pixels only, 0..50
    QHash<quint16, QByteArray> m_latestUniverse;
    // The bound runtime's universe lists whose pixels follow one another,
    // by the address of the list's data: valid while the runtime stays bound
    // unchanged, as its owner keeps it.
    struct Run
    {
        int first = 0;
        qsizetype count = 0;
    };
    QHash<quintptr, Run> m_runs;
    bool m_whiteMix = false;
    int m_whitePixels = 0;
    int m_wCount = 0;
    int m_cwCount = 0;
    int m_wwCount = 0;
    int m_peakWhite = 0;
};
