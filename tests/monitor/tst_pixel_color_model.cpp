/*
 * Checks how a pixel colour model turns channel bytes into colours, kinetic levels and a peak
 * white value. Most tests build a small PatchRuntime, bind it with setPatch, pass pixel indices
 * and raw bytes to applyUniverse, then compare colors(), levels() and peakWhite() with values
 * worked out by hand. The results build up inside the model from call to call, so within a test
 * the order of the applyUniverse calls matters. The runtime is bound by pointer and is declared
 * before the model in each test that uses one, so it outlives it. Storing raw universes is a
 * separate path that needs no patch.
 */
#include "monitor/pixel_color_model.h"
#include "monitor_test_support.h"

#include <QtTest>

#include <array>
#include <limits>

namespace {

using MonitorTest::colourPixel;

// With `has` false the element has no position channel, so its level must stay 0 whatever bytes
// arrive.
RuntimePixel kineticPixel(quint16 channel, bool wide, bool has = true)
{
    RuntimePixel p;
    p.kinetic = true;
    p.hasPositionChannel = has;
    p.positionChannel = channel;
    p.positionChannel16Bit = wide;
    p.channelRoles[0] = RoleWhite; // ignored for kinetic elements
    return p;
}

// Eight digits, alpha first: qRgb(3, 0, 0) prints as #ff030000, so a wrong alpha shows up in a
// failure message too.
QString hex(QRgb c)
{
    return QStringLiteral("#%1").arg(c, 8, 16, QLatin1Char('0'));
}

} // namespace

class TestPixelColorModel : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void whiteMix_data()
    {
        QTest::addColumn<bool>("mix");
        QTest::addColumn<QByteArray>("rgbwcw"); // R G B W CW WW
        QTest::addColumn<uint>("expected");
        // Values above 127 may turn negative as char, but the bit pattern is kept, and the test
        // reads the bytes back as uchar, so 255 arrives as 255.
        const auto bytes = [](std::initializer_list<int> v) {
            QByteArray b;
            for (int x : v)
                b.append(char(x));
            return b;
        };
        QTest::newRow("W 255") << true << bytes({0, 0, 0, 255, 0, 0}) << 0xFFFFFFFFu;
        QTest::newRow("R 255 + W 255 saturates") << true << bytes({255, 0, 0, 255, 0, 0}) << 0xFFFFFFFFu;
        QTest::newRow("CW 255") << true << bytes({0, 0, 0, 0, 255, 0}) << qRgb(235, 238, 255);
        QTest::newRow("WW 255") << true << bytes({0, 0, 0, 0, 0, 255}) << qRgb(255, 169, 87);
        QTest::newRow("CW 128") << true << bytes({0, 0, 0, 0, 128, 0}) << qRgb(118, 119, 128);
        // The tint does not dim by plain scaling: 169 * 128 / 255 is about 85 and 87 * 128 / 255
        // about 44, yet 83 and 39 are expected. A linear shortcut in the model would fail here.
        QTest::newRow("WW 128") << true << bytes({0, 0, 0, 0, 0, 128}) << qRgb(128, 83, 39);
        QTest::newRow("W 128") << true << bytes({0, 0, 0, 128, 0, 0}) << qRgb(128, 128, 128);
        QTest::newRow("no white passes RGB") << true << bytes({10, 20, 30, 0, 0, 0}) << qRgb(10, 20, 30);
        // Adding the bytes directly would give (2, 1, 1). The expected (3, 0, 0) pins the coarse
        // steps of the dark end, so any change to the conversion there shows up.
        QTest::newRow("dark mix uses table") << true << bytes({1, 0, 0, 1, 0, 0}) << qRgb(3, 0, 0);
        QTest::newRow("mix off ignores white") << false << bytes({10, 20, 30, 255, 255, 255}) << qRgb(10, 20, 30);
    }
    void whiteMix()
    {
        QFETCH(bool, mix);
        QFETCH(QByteArray, rgbwcw);
        QFETCH(uint, expected);
        // The same bytes on three roads: a pixel at the very end of the data,
        // one inside a full universe, and (without cool or warm white) a
        // plain RGBW pixel.
        const std::array<quint8, 6> all {RoleRed, RoleGreen, RoleBlue, RoleWhite, RoleCoolWhite, RoleWarmWhite};
        PatchRuntime rt;
        rt.pixels = {colourPixel(0, all), colourPixel(8, all), colourPixel(16, {RoleRed, RoleGreen, RoleBlue, RoleWhite, 0, 0})};
        PixelColorModel m;
        m.setWhiteMix(mix);
        m.setPatch(&rt);
        // The data is exactly six bytes long, so the last slot of pixel 0 is the last readable
        // byte. Pixels 1 and 2 start at channels 8 and 16 and are left for the second call.
        m.applyUniverse({0}, reinterpret_cast<const uchar*>(rgbwcw.constData()), int(rgbwcw.size()));
        // The filler is neither 0 nor 255, so a read from a neighbouring channel changes the
        // colour instead of passing by chance.
        QByteArray universe(512, '\x7f');
        universe.replace(8, 6, rgbwcw);
        universe.replace(16, 4, rgbwcw.left(4));
        m.applyUniverse({1, 2}, reinterpret_cast<const uchar*>(universe.constData()), 512);
        QVERIFY2(m.colors()[0] == expected, qPrintable(hex(m.colors()[0]) + " at the end of " + rgbwcw.toHex(' ')));
        QVERIFY2(m.colors()[1] == expected, qPrintable(hex(m.colors()[1]) + " inside a universe for " + rgbwcw.toHex(' ')));
        // The RGBW pixel has no cool or warm slots, so it can match only when both bytes are 0.
        // The row with the mix off has 255 in both and skips this check.
        if (rgbwcw[4] == 0 && rgbwcw[5] == 0)
            QVERIFY2(m.colors()[2] == expected, qPrintable(hex(m.colors()[2]) + " as RGBW for " + rgbwcw.toHex(' ')));
    }

    void rgbwPixelMixesLikeAnyWhitePixel()
    {
        // Every colour and white byte: the RGBW road and the general road
        // (the same roles in another slot order) give the same colour.
        PatchRuntime rt;
        // Pixels come in pairs per white value: index 2w at channel 8w in RGBW order, index 2w + 1
        // at channel 8w + 4 with white first. The comparison below relies on this numbering.
        for (int w = 0; w < 256; ++w) {
            rt.pixels.append(colourPixel(quint16(8 * w), {RoleRed, RoleGreen, RoleBlue, RoleWhite, 0, 0}));
            rt.pixels.append(colourPixel(quint16(8 * w + 4), {RoleWhite, RoleRed, RoleGreen, RoleBlue, 0, 0}));
        }
        QList<int> all;
        for (int i = 0; i < rt.pixels.size(); ++i)
            all.append(i);
        PixelColorModel m;
        m.setWhiteMix(true);
        m.setPatch(&rt);
        // The last pixel starts at channel 2044, so even its two unused slots, up to 2049, lie
        // within the 2056 bytes.
        std::vector<uchar> data(8 * 256 + 8);
        // Red takes 86 values in steps of 3, green runs against it and blue is scattered by the
        // factor 7. For c = 60 the colour is (60, 195, 164), since 420 & 0xFF is 164.
        for (int c = 0; c < 256; c += 3) {
            for (int w = 0; w < 256; ++w) {
                const uchar r = uchar(c), g = uchar(255 - c), b = uchar((c * 7) & 0xFF);
                uchar* p = &data[size_t(8 * w)];
                p[0] = r; p[1] = g; p[2] = b; p[3] = uchar(w);
                p[4] = uchar(w); p[5] = r; p[6] = g; p[7] = b;
            }
            m.applyUniverse(all, data.data(), int(data.size()));
            for (int w = 0; w < 256; ++w) {
                if (m.colors()[2 * w] != m.colors()[2 * w + 1])
                    QFAIL(qPrintable(QStringLiteral("colour byte %1, white %2: %3 vs %4")
                                         .arg(c).arg(w).arg(hex(m.colors()[2 * w])).arg(hex(m.colors()[2 * w + 1]))));
            }
        }
        QCOMPARE(m.peakWhite(), 255);
    }

    void channelsFollowRolesAndData()
    {
        PatchRuntime rt;
        rt.pixels = {colourPixel(0, {RoleRed, RoleGreen, RoleBlue, 0, 0, 0}),
                     colourPixel(2, {RoleBlue, RoleGreen, RoleRed, 0, 0, 0}),       // BGR order
                     colourPixel(0, {RoleRed, RoleRed, 0, 0, 0, 0}),                // later slot wins
                     colourPixel(4, {RoleGreen, RoleRed, 0, 0, 0, 0}),              // red beyond the data
                     colourPixel(3, {RoleRed, RoleGreen, RoleBlue, 0, 0, RoleRed}), // second red beyond
                     colourPixel(3, {RoleRed, RoleGreen, RoleBlue, 0, 0, 0})};      // plain RGB cut short
        const uchar data[] = {10, 20, 30, 40, 50};
        PixelColorModel m;
        m.setPatch(&rt);
        m.applyUniverse({0, 1, 2, 3, 4, 5}, data, 5);
        // A slot beyond the five bytes leaves its role as it was. Pixel 4 starts at channel 3: red
        // is 40, green 50, blue at channel 5 is missing and stays 0, and the second red at channel
        // 8 is missing, so the first red stands.
        const QList<QRgb> expected {qRgb(10, 20, 30), qRgb(50, 40, 30), qRgb(20, 0, 0),
                                    qRgb(0, 50, 0), qRgb(40, 50, 0), qRgb(40, 50, 0)};
        for (int i = 0; i < expected.size(); ++i)
            QVERIFY2(m.colors()[i] == expected[i], qPrintable(QStringLiteral("pixel %1: %2").arg(i).arg(hex(m.colors()[i]))));

        // With every slot inside the data each role takes its last slot's byte.
        uchar full[64];
        // The values wrap from index 25 on, but the roles tested reach no further than channel 8,
        // which holds 90.
        for (int i = 0; i < 64; ++i)
            full[i] = uchar(10 * (i + 1));
        m.applyUniverse({0, 1, 2, 3, 4, 5}, full, 64);
        // Pixel 4 now finds its second red at channel 8, so 90 replaces the 40 from channel 3.
        // Pixel 3 gets its red, 60, from channel 5.
        const QList<QRgb> inside {qRgb(10, 20, 30), qRgb(50, 40, 30), qRgb(20, 0, 0),
                                  qRgb(60, 50, 0), qRgb(90, 50, 60), qRgb(40, 50, 60)};
        for (int i = 0; i < inside.size(); ++i)
            QVERIFY2(m.colors()[i] == inside[i], qPrintable(QStringLiteral("pixel %1: %2").arg(i).arg(hex(m.colors()[i]))));
    }

    void kineticLevels_data()
    {
        QTest::addColumn<bool>("wide");
        QTest::addColumn<int>("channel");
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<float>("expected"); // negative: the level from before stays
        // The explicit length is needed because the data holds zero bytes; without it the array
        // would end at the first one.
        QTest::newRow("8-bit 255") << false << 1 << QByteArray("\x00\xff", 2) << 50.0f;
        QTest::newRow("8-bit 0") << false << 1 << QByteArray("\x00\x00", 2) << 0.0f;
        QTest::newRow("16-bit ffff") << true << 0 << QByteArray("\xff\xff", 2) << 50.0f;
        // The high byte comes first and full scale is 65535, so 0x8000 gives 32768 / 65535 * 50 =
        // 25.00038, slightly above the middle.
        QTest::newRow("16-bit 8000") << true << 0 << QByteArray("\x80\x00", 2) << 25.00038f;
        // A 16-bit position needs both bytes. Channel 1 would need bytes 1 and 2 and only 0 and 1
        // exist, so the level must not be built from half a value.
        QTest::newRow("16-bit at last byte") << true << 1 << QByteArray("\x80\x00", 2) << -1.0f;
        QTest::newRow("8-bit beyond data") << false << 2 << QByteArray("\x80\x00", 2) << -1.0f;
    }
    void kineticLevels()
    {
        QFETCH(bool, wide);
        QFETCH(int, channel);
        QFETCH(QByteArray, data);
        QFETCH(float, expected);
        PatchRuntime rt;
        rt.pixels = {kineticPixel(quint16(channel), wide), kineticPixel(0, false, false)};
        PixelColorModel m;
        m.setPatch(&rt);
        // Gives each row a level above 0 to start from, so that a kept level can be told from one
        // reset to 0. The smallest is the wide channel 0, where 0x00FF gives about 0.19.
        const uchar seed[] = {0, 0xFF, 0xFF, 0xFF};
        m.applyUniverse({0, 1}, seed, 4);
        const float before = m.levels()[0];
        QVERIFY(before > 0.0f);
        m.applyUniverse({0, 1}, reinterpret_cast<const uchar*>(data.constData()), int(data.size()));
        QCOMPARE(m.levels()[0], expected < 0 ? before : expected);
        QCOMPARE(m.levels()[1], 0.0f); // no position channel: never written
        // The element carries a white role in its first slot, but neither the colour nor the peak
        // may react to it.
        QCOMPARE(m.colors()[0], QRgb(0xFF000000));
        QCOMPARE(m.peakWhite(), 0);
    }

    void badIndicesAndInputAreSkipped()
    {
        PatchRuntime rt;
        rt.pixels = {colourPixel(0, {RoleRed, RoleGreen, RoleBlue, 0, 0, 0}),
                     colourPixel(0, {RoleGreen, 0, 0, 0, 0, 0})};
        PixelColorModel m;
        const uchar data[] = {200, 100, 50};
        m.applyUniverse({0}, data, 3); // unbound: nothing happens
        QVERIFY(m.colors().isEmpty());
        m.setPatch(&rt);
        // Bad indices stand before, between and after the good ones: each is skipped alone and
        // must not end the loop. Index 2 is the first one past the end.
        m.applyUniverse({-1, 0, 2, 1, std::numeric_limits<int>::max()}, data, 3);
        QCOMPARE(m.colors()[0], qRgb(200, 100, 50));
        QCOMPARE(m.colors()[1], qRgb(0, 200, 0));
        // Null data and a zero or negative length leave the colours as they were; they do not
        // clear them to black.
        m.applyUniverse({0}, nullptr, 3);
        m.applyUniverse({0}, data, 0);
        m.applyUniverse({0}, data, -5);
        QCOMPARE(m.colors()[0], qRgb(200, 100, 50));
        // Unbinding empties both lists, so later calls have no pixel left to write.
        m.setPatch(nullptr);
        QVERIFY(m.colors().isEmpty() && m.levels().isEmpty());
        m.applyUniverse({0}, data, 3);
        QVERIFY(m.colors().isEmpty());
    }

    void whiteCountsAndPeak()
    {
        PatchRuntime rt;
        rt.pixels = {colourPixel(0, {RoleWhite, 0, 0, 0, 0, 0}),
                     colourPixel(1, {RoleCoolWhite, RoleCoolWhite, 0, 0, 0, 0}),
                     colourPixel(3, {RoleWarmWhite, RoleRed, RoleWhite, 0, 0, 0}),
                     colourPixel(0, {RoleRed, RoleGreen, RoleBlue, 0, 0, 0}),
                     kineticPixel(0, false)};
        PixelColorModel m;
        m.setWhiteMix(true);
        m.setPatch(&rt);
        // Pixels are counted once here, while whitePixelCount counts slots: pixel 1 has two cool
        // slots and adds 2 there but 1 here. The white role of the kinetic element is in neither
        // count.
        QCOMPARE(m.whitePixels(), 3);
        QCOMPARE(m.whitePixelCount(RoleWhite), 2);
        QCOMPARE(m.whitePixelCount(RoleCoolWhite), 2);
        QCOMPARE(m.whitePixelCount(RoleWarmWhite), 1);
        QCOMPARE(m.whitePixelCount(RoleRed), 0);
        QCOMPARE(m.whitePixelCount(ChannelRole(9)), 0);
        QVERIFY(m.whiteMix());

        const uchar w5[] = {5};
        const uchar cw4[] = {0, 4};
        const uchar ww200[] = {0, 0, 0, 200};
        m.applyUniverse({0}, w5, 1);
        QCOMPARE(m.peakWhite(), 5);
        // The peak is a running maximum: 4 comes after 5 and does not lower it. The second cool
        // slot lies beyond the data and adds nothing.
        m.applyUniverse({1}, cw4, 2);
        QCOMPARE(m.peakWhite(), 5);
        m.applyUniverse({2}, ww200, 4);
        QCOMPARE(m.peakWhite(), 200);
        // Full bytes on a pixel without white roles and on a kinetic element must not raise the
        // peak.
        const uchar bright[] = {255, 255, 255};
        m.applyUniverse({3, 4}, bright, 3);
        QCOMPARE(m.peakWhite(), 200);

        m.storeUniverse(7, bright, 3);
        // Clears what the data produced, including stored universes, but keeps the patch: the
        // white counts and the list sizes stay.
        m.reset();
        QCOMPARE(m.peakWhite(), 0);
        QCOMPARE(m.whitePixelCount(RoleWhite), 2);
        QCOMPARE(m.whitePixels(), 3);
        QCOMPARE(m.colors().size(), 5);
        for (QRgb c : m.colors())
            QCOMPARE(c, QRgb(0xFF000000));
        for (float l : m.levels())
            QCOMPARE(l, 0.0f);
        QVERIFY(m.universeData(7).isEmpty());

        m.setPatch(&rt); // rebinding keeps the mix switch
        QVERIFY(m.whiteMix());
    }

    // The switch affects only the colour. The peak still follows the warm white byte, 77, while
    // the pixel shows just its red, 9.
    void whitesRaisePeakWithMixOff()
    {
        PatchRuntime rt;
        rt.pixels = {colourPixel(0, {RoleRed, RoleWarmWhite, 0, 0, 0, 0})};
        PixelColorModel m;
        m.setPatch(&rt);
        const uchar data[] = {9, 77};
        m.applyUniverse({0}, data, 2);
        QCOMPARE(m.colors()[0], qRgb(9, 0, 0));
        QCOMPARE(m.peakWhite(), 77);
    }

    void storedUniverses()
    {
        PixelColorModel m; // storing works without a patch
        QVERIFY(m.universeData(3).isEmpty());
        const uchar a[] = {1, 2, 3};
        const uchar b[] = {9};
        m.storeUniverse(3, a, 3);
        QCOMPARE(m.universeData(3), QByteArray("\x01\x02\x03", 3));
        // An empty or null store is ignored, so the last good data stays available.
        m.storeUniverse(3, b, 0);
        m.storeUniverse(3, nullptr, 1);
        QCOMPARE(m.universeData(3), QByteArray("\x01\x02\x03", 3));
        // A shorter store replaces the whole entry; the old second and third bytes must not remain
        // behind the new one.
        m.storeUniverse(3, b, 1);
        QCOMPARE(m.universeData(3), QByteArray("\x09", 1));
        QVERIFY(m.universeData(4).isEmpty());
    }

    void handedOutListsStayUnchanged()
    {
        PatchRuntime rt;
        rt.pixels = {colourPixel(0, {RoleRed, RoleGreen, RoleBlue, 0, 0, 0})};
        PixelColorModel m;
        m.setPatch(&rt);
        // This copy shares its storage with the model's list until one side writes. The model must
        // detach before it writes, or a list handed out earlier would change under its holder.
        const QList<QRgb> before = m.colors();
        const uchar data[] = {1, 2, 3};
        m.applyUniverse({0}, data, 3);
        QCOMPARE(before[0], QRgb(0xFF000000));
        QCOMPARE(m.colors()[0], qRgb(1, 2, 3));
    }
};

// Runs without a GUI application, as only colour values are used. The moc file is included below
// because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TestPixelColorModel)
#include "tst_pixel_color_model.moc"
