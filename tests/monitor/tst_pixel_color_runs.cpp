// A universe's list of the bound runtime whose pixels follow one another is
// converted without reading the list; the result must be exactly what the
// same indices give when passed in a list of the caller's own.

#include "monitor/pixel_color_model.h"
#include "monitor_test_support.h"

#include <QtTest>

#include <array>

namespace {

using MonitorTest::colourPixel;

RuntimePixel kineticPixel(quint16 channel)
{
    RuntimePixel p;
    p.kinetic = true;
    p.hasPositionChannel = true;
    p.positionChannel = channel;
    return p;
}

// Universe 1: pixels 0-3 in order (RGB, RGBW, a cool and warm white pixel, a
// kinetic element). Universe 2: pixels 4-5. Universe 3: pixels 7 and 6, out
// of order. Universe 4: pixel 8 and an index past the end.
PatchRuntime runtime()
{
    PatchRuntime rt;
    rt.pixels = {colourPixel(0, {1, 2, 3, 0, 0, 0}), colourPixel(3, {1, 2, 3, 4, 0, 0}),
                 colourPixel(7, {1, 2, 3, 0, 5, 6}), kineticPixel(13),
                 colourPixel(0, {1, 2, 3, 0, 0, 0}), colourPixel(3, {3, 2, 1, 0, 0, 0}),
                 colourPixel(0, {1, 2, 3, 0, 0, 0}), colourPixel(3, {1, 2, 3, 0, 0, 0}),
                 colourPixel(0, {1, 2, 3, 0, 0, 0})};
    rt.pixelsByPortAddress.insert(1, QList<int>{0, 1, 2, 3});
    rt.pixelsByPortAddress.insert(2, QList<int>{4, 5});
    rt.pixelsByPortAddress.insert(3, QList<int>{7, 6});
    rt.pixelsByPortAddress.insert(4, QList<int>{8, 9});
    return rt;
}

} // namespace

class TestPixelColorRuns : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void runsConvertLikeTheirIndices_data()
    {
        QTest::addColumn<bool>("whiteMix");
        QTest::addColumn<int>("length");
        for (bool mix : {false, true})
            for (int length : {1, 5, 9, 14, 512})
                QTest::addRow("mix %d, %d bytes", int(mix), length) << mix << length;
    }

    void runsConvertLikeTheirIndices()
    {
        QFETCH(bool, whiteMix);
        QFETCH(int, length);
        const PatchRuntime rt = runtime();
        PixelColorModel own, copied;
        own.setPatch(&rt);
        copied.setPatch(&rt);
        own.setWhiteMix(whiteMix);
        copied.setWhiteMix(whiteMix);
        QByteArray data(length, '\0');
        for (int i = 0; i < length; ++i)
            data[i] = char(37 * i + 11);
        for (auto it = rt.pixelsByPortAddress.cbegin(); it != rt.pixelsByPortAddress.cend(); ++it) {
            const QList<int>& list = it.value();
            const QList<int> mine(list.cbegin(), list.cend()); // same indices, data of its own
            QVERIFY(mine.constData() != list.constData());
            own.applyUniverse(list, reinterpret_cast<const uchar*>(data.constData()), length);
            copied.applyUniverse(mine, reinterpret_cast<const uchar*>(data.constData()), length);
        }
        QCOMPARE(own.colors(), copied.colors());
        QCOMPARE(own.levels(), copied.levels());
        QCOMPARE(own.peakWhite(), copied.peakWhite());
        if (length >= 14)
            QVERIFY(own.levels().at(3) > 0.0f);
    }
};

QTEST_GUILESS_MAIN(TestPixelColorRuns)
#include "tst_pixel_color_runs.moc"
