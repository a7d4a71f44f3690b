#pragma once

// Helpers the monitor tests share.

#include "patch/patch_runtime.h"

#include <QImage>
#include <QString>
#include <QTransform>
#include <QtTest>

#include <array>
#include <cstddef>

namespace MonitorTest {

// A colour pixel at `address` whose six channel roles are `roles`.
inline RuntimePixel colourPixel(quint16 address, std::array<quint8, 6> roles)
{
    RuntimePixel p;
    p.address = address;
    for (int i = 0; i < 6; ++i)
        p.channelRoles[i] = roles[size_t(i)];
    return p;
}

// The view transforms that a direct fill is checked under against the
// painter: a "transform" column with its rows.
inline void addViewTransformRows()
{
    QTest::addColumn<QTransform>("transform");
    QTest::newRow("identity") << QTransform();
    QTest::newRow("fractional translation") << QTransform::fromTranslate(0.5, -0.25);
    QTest::newRow("zoomed out") << QTransform(0.27, 0, 0, 0.27, 13.3, 7.7);
    QTest::newRow("zoomed in") << QTransform(3.3, 0, 0, 3.3, -100.5, -50.25);
    QTest::newRow("uneven scale") << QTransform(1.7, 0, 0, 0.6, 2.5, 0.5);
    QTest::newRow("tiny") << QTransform(0.02, 0, 0, 0.02, 160.0, 120.0);
}

// How many pixels of two same-sized images differ, and the first of them.
inline QString pixelDifferences(const QImage& a, const QImage& b)
{
    int count = 0;
    QString first;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            if (a.pixel(x, y) != b.pixel(x, y)) {
                if (!count)
                    first = QStringLiteral("first at %1,%2: %3 vs %4")
                                .arg(x)
                                .arg(y)
                                .arg(a.pixel(x, y), 8, 16)
                                .arg(b.pixel(x, y), 8, 16);
                ++count;
            }
    return QStringLiteral("%1 pixels differ, %2").arg(count).arg(first);
}

} // namespace MonitorTest
