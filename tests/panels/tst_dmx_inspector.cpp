/*
 * Tests a universe list with a channel grid below it, first through the inspector and then on the
 * grid alone. setUniverses fills the list and announces the current universe, and feed passes on
 * packets of that universe, which the grid stores at once but repaints at a limited rate. The
 * drawing tests set the grid's data directly, render it into an image and read single pixels,
 * using helpers that repeat the grid's cell geometry. Sizes given to render and the cell sizes in
 * the tests therefore belong together.
 */
#include "panels/dmx_inspector.h"
#include "style/qor_style.h"
#include "panel_test_support.h"

#include <QComboBox>
#include <QImage>
#include <QLabel>
#include <QSignalSpy>
#include <QTranslator>
#include <QtTest>

namespace {

using PanelTest::switchLanguage;

// Marks texts of the DmxInspector context with brackets. A null string for other contexts tells Qt
// that there is no translation, so it goes on with the source text.
class MarkingTranslator : public QTranslator
{
public:
    QString translate(const char* ctx, const char* source, const char*, int) const override
    {
        // arg() does not look again at what it has inserted, so a %1 inside the source survives
        // for the code that fills in the number.
        return qstrcmp(ctx, "DmxInspector") == 0 ? QStringLiteral("[%1]").arg(QString::fromUtf8(source)) : QString();
    }
    // A translator without a loaded file counts as empty, and Qt sends no language change event
    // when an empty one is installed.
    bool isEmpty() const override { return false; }
};


// Counts the paint events a widget really receives.
class PaintCounter : public QObject
{
public:
    // Set back to 0 by the test once the first paints of the window are over.
    int paints = 0;
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            ++paints;
        // Returning false lets the event go on to the widget, so counting does not suppress the
        // painting.
        return false;
    }
};

// Builds a packet of the given size with all channels at 0 except the listed (channel, value)
// pairs. Channels count from 0 and must be below size.
QByteArray packet(int size, std::initializer_list<std::pair<int, int>> values)
{
    QByteArray data(size, '\0');
    for (auto [channel, value] : values)
        data[channel] = char(value);
    return data;
}

// grab() paints a widget without showing it. The fixed format without alpha allows exact colour
// comparisons.
QImage render(DmxGridWidget& grid, const QSize& size)
{
    grid.resize(size);
    return grid.grab().toImage().convertToFormat(QImage::Format_RGB32);
}

// Top left inside cell i of a grid with cells cw x ch.
QPoint cellCorner(int i, double cw, double ch)
{
    // 42 is the width of the label margin, and there are 16 cells to a row. The extra pixel avoids
    // an edge that is only partly covered. Cell 17 at 34.75 x 14 is column 1 of row 1: x =
    // int(77.75) + 1 = 78, y = int(15) + 1 = 16.
    return QPoint(int(42 + (i % 16) * cw + 1) + 1, int((i / 16) * ch + 1) + 1);
}

QRect cellRect(int i, double cw, double ch)
{
    // The inner area of a cell, kept clear of its edges so that background from the gaps is not
    // counted. Cell 1 at 34.75 x 14 gives x 78, y 2, width 31 and height 11.
    return QRect(int(42 + (i % 16) * cw + 2), int((i / 16) * ch + 2), int(cw) - 3, int(ch) - 3);
}

// Counts the pixels of area that satisfy pred. QRect's right() and bottom() are the last pixels
// inside, hence the <= in both loops. The area must lie within the image.
template<typename Pred>
int countPixels(const QImage& image, const QRect& area, Pred pred)
{
    int n = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if (pred(QColor(image.pixel(x, y))))
                ++n;
    return n;
}

// Colour of the places where the grid draws no cell, label or text.
const QColor background(30, 30, 30);

} // namespace

// Only the repaint and the tooltip test show a window, as they need real paint and mouse events.
// The others work on widgets that are never shown.
class TestDmxInspector : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void startsCleared()
    {
        DmxInspector inspector;
        QCOMPARE(inspector.universeCombo->count(), 0);
        QVERIFY(!inspector.universeCombo->isEnabled());
        QCOMPARE(inspector.info->text(), QStringLiteral("-"));
        QCOMPARE(inspector.info->property("msg").toString(), QStringLiteral("info"));
        QCOMPARE(inspector.title->text(), QStringLiteral("Universe"));
        // With no universe in the list the current one reads as 0, which is also a possible
        // universe number; feed has to tell the two apart.
        QCOMPARE(inspector.currentUniverse(), 0);
        QCOMPARE(inspector.grid->minimumHeight(), 180);
        // Without tracking, Qt sends move events only while a button is held, and the tooltip
        // could not follow the mouse.
        QVERIFY(inspector.grid->hasMouseTracking());
    }

    void setUniversesFillsAndEmitsOnce()
    {
        DmxInspector inspector;
        QSignalSpy spy(&inspector, &DmxInspector::universeSelected);
        inspector.setUniverses({1, 163});
        // Adding two items gives one signal, for the universe that ends up current, and not one
        // per change of the combo box.
        QCOMPARE(spy.count(), 1);
        // takeFirst() also empties the spy, so the following counts start from 0 again.
        QCOMPARE(spy.takeFirst().at(0).toInt(), 1);
        QCOMPARE(inspector.universeCombo->count(), 2);
        QCOMPARE(inspector.universeCombo->itemText(0), QStringLiteral("0x0001  (1)"));
        QCOMPARE(inspector.universeCombo->itemText(1), QStringLiteral("0x00a3  (163)"));
        QCOMPARE(inspector.universeCombo->itemData(1).toInt(), 163);
        QVERIFY(inspector.universeCombo->isEnabled());
        QCOMPARE(inspector.info->text(), QStringLiteral("2 universe(s) in this source."));
        QCOMPARE(inspector.currentUniverse(), 1);

        inspector.setUniverses({0x7fff});
        QCOMPARE(spy.count(), 1);
        QCOMPARE(spy.takeFirst().at(0).toInt(), 0x7fff);

        inspector.setUniverses({});
        QCOMPARE(spy.count(), 1);
        // An emptied list is announced as -1, although currentUniverse() gives 0 in that state.
        QCOMPARE(spy.takeFirst().at(0).toInt(), -1);
        QVERIFY(!inspector.universeCombo->isEnabled());
        QCOMPARE(inspector.info->text(), QStringLiteral("-"));
    }

    void pickingAnotherUniverseEmptiesGrid()
    {
        DmxInspector inspector;
        inspector.setUniverses({1, 163});
        inspector.feed(1, packet(8, {{0, 9}}));
        QCOMPARE(inspector.info->text(), QStringLiteral("8 channels in the last packet."));
        QSignalSpy spy(&inspector, &DmxInspector::universeSelected);
        inspector.universeCombo->setCurrentIndex(1);
        QCOMPARE(spy.count(), 1);
        QCOMPARE(spy.at(0).at(0).toInt(), 163);
        // Values of the old universe must not stay on screen under the new name. The info text,
        // however, remains until the next packet arrives.
        QVERIFY(inspector.grid->data.isEmpty());
        QCOMPARE(inspector.info->text(), QStringLiteral("8 channels in the last packet."));
        // Packets of the universe that was left are ignored from now on.
        inspector.feed(1, packet(8, {{0, 9}}));
        QVERIFY(inspector.grid->data.isEmpty());
        inspector.feed(163, packet(3, {}));
        QCOMPARE(inspector.grid->data.size(), 3);
    }

    void feedIgnoresOtherUniversesAndEmptyList()
    {
        DmxInspector inspector;
        // The current universe reads as 0 here, so comparing numbers alone would let this packet
        // in. The empty list has to refuse it.
        inspector.feed(0, packet(4, {{1, 1}}));
        QVERIFY(inspector.grid->data.isEmpty());
        QCOMPARE(inspector.info->text(), QStringLiteral("-"));
        inspector.setUniverses({0x123});
        inspector.feed(0x124, packet(4, {}));
        QVERIFY(inspector.grid->data.isEmpty());
        QCOMPARE(inspector.info->text(), QStringLiteral("1 universe(s) in this source."));
        // An empty packet of the right universe is accepted and counted as 0 channels.
        inspector.feed(0x123, QByteArray());
        QCOMPARE(inspector.info->text(), QStringLiteral("0 channels in the last packet."));
    }

    void clearEmitsNothing()
    {
        DmxInspector inspector;
        inspector.setUniverses({4});
        inspector.feed(4, packet(2, {}));
        QSignalSpy spy(&inspector, &DmxInspector::universeSelected);
        // Same visible result as setUniverses with an empty list, but without the -1 signal.
        inspector.clear();
        QCOMPARE(spy.count(), 0);
        QCOMPARE(inspector.currentUniverse(), 0);
        QVERIFY(inspector.grid->data.isEmpty());
        QVERIFY(!inspector.universeCombo->isEnabled());
        QCOMPARE(inspector.info->text(), QStringLiteral("-"));
    }

    // Follows three packets through the throttle: the first is painted at once, the second waits
    // for the end of the window, and the third comes long after it. feedRepaints() counts what
    // feed caused, the event filter what the grid really painted.
    void repaintsAreThrottledWithTrailingRepaint()
    {
        DmxInspector inspector;
        inspector.resize(400, 300);
        inspector.show();
        QVERIFY(QTest::qWaitForWindowExposed(&inspector));
        PaintCounter counter;
        inspector.grid->installEventFilter(&counter);
        inspector.setUniverses({7});
        QTest::qWait(150); // past any throttle window

        counter.paints = 0;
        inspector.feed(7, packet(16, {{0, 10}}));
        QCOMPARE(inspector.feedRepaints(), qint64(1));
        QCoreApplication::processEvents();
        QCOMPARE(counter.paints, 1);

        // Inside the window: stored, not painted yet. The window is renewed by
        // hand so that a slow machine cannot let it run out in between.
        inspector.grid->repaintTimer.restart();
        inspector.feed(7, packet(16, {{0, 200}}));
        // The data is already the new packet while the screen still shows the old one, so the late
        // repaint draws the latest values.
        QCOMPARE(inspector.grid->data.at(0), char(200));
        QCoreApplication::processEvents();
        QCOMPARE(inspector.feedRepaints(), qint64(1));
        QCOMPARE(counter.paints, 1);

        // The window's end paints the last packet once, and only once.
        QTRY_COMPARE_WITH_TIMEOUT(counter.paints, 2, 1000);
        QCOMPARE(inspector.feedRepaints(), qint64(2));
        // Waits out another window to show that the trailing repaint does not start one more.
        QTest::qWait(150);
        QCOMPARE(counter.paints, 2);

        // Well past the window a packet is painted at once.
        inspector.feed(7, packet(16, {{0, 30}}));
        QCOMPARE(inspector.feedRepaints(), qint64(3));
    }

    void cellsAreColouredByValue()
    {
        DmxGridWidget grid;
        grid.data = packet(512, {{1, 141}, {2, 140}, {3, 255}, {17, 1}});
        const QImage image = render(grid, QSize(600, 450));
        // Width 600 less the 42 margin and 2 pixels leaves 556, and 556 / 16 = 34.75. For 512
        // channels there are 32 rows, and (450 - 2) / 32 = 14.
        const double cw = 34.75;
        const double ch = 14.0;
        // A channel at 0 has a grey of its own, outside the colour scale.
        QCOMPARE(QColor(image.pixel(cellCorner(0, cw, ch))), QColor(44, 44, 44));
        // The expected colours agree with red = 40 + 200 * v / 255 and green = 40 + 90 * v / 255,
        // cut to whole numbers, and blue fixed at 20. For 141 that is 150 and 89, for 140 it is
        // 149 and 89, for 255 it is 240 and 130.
        QCOMPARE(QColor(image.pixel(cellCorner(1, cw, ch))), QColor(150, 89, 20));
        QCOMPARE(QColor(image.pixel(cellCorner(2, cw, ch))), QColor(149, 89, 20));
        QCOMPARE(QColor(image.pixel(cellCorner(3, cw, ch))), QColor(240, 130, 20));
        QCOMPARE(QColor(image.pixel(cellCorner(17, cw, ch))), QColor(40, 40, 20));
        QCOMPARE(QColor(image.pixel(1, 1)), background);
        // The 1-pixel gap between cells shows the background.
        QCOMPARE(QColor(image.pixel(77, 5)), background); // cell 0 ends at 76.75, cell 1 starts at 77.75

        // 141 gets dark digits, 140 light ones, 0 none.
        const auto dark = [](const QColor& c) { return c.red() < 60; };
        const auto light = [](const QColor& c) { return c.blue() > 120; };
        QVERIFY(countPixels(image, cellRect(1, cw, ch), dark) > 3);
        QCOMPARE(countPixels(image, cellRect(1, cw, ch), light), 0);
        QVERIFY(countPixels(image, cellRect(2, cw, ch), light) > 3);
        QCOMPARE(countPixels(image, cellRect(0, cw, ch), [](const QColor& c) { return c != QColor(44, 44, 44); }), 0);
        // Row labels stand in the margin.
        const auto notBackground = [](const QColor& c) { return c != background; };
        // The strip lies beside row 1, which covers y 14 to 28.
        QVERIFY(countPixels(image, QRect(0, 15, 38, 12), notBackground) > 3);
    }

    void smallCellsDrawNoTexts()
    {
        DmxGridWidget grid;
        grid.data = packet(512, {{3, 255}});
        const QImage image = render(grid, QSize(600, 180));
        const double ch = 178.0 / 32; // 5.5625: too low for labels and values
        const auto notBackground = [](const QColor& c) { return c != background; };
        QCOMPARE(countPixels(image, QRect(0, 0, 42, 180), notBackground), 0);
        QCOMPARE(QColor(image.pixel(cellCorner(3, 34.75, ch))), QColor(240, 130, 20));
        // At this height cellRect is 2 pixels tall, so it is grown by one pixel to the right and
        // below. One colour throughout means that no digits were drawn.
        QCOMPARE(countPixels(image, cellRect(3, 34.75, ch).adjusted(0, 0, 1, 1),
                             [](const QColor& c) { return c != QColor(240, 130, 20); }),
                 0);
    }

    // The number of rows follows the packet: 20 channels need two rows, and each is (450 - 2) / 2
    // = 224 pixels high.
    void shortPacketLeavesRestOfRowEmpty()
    {
        DmxGridWidget grid;
        grid.data = packet(20, {{19, 255}});
        const QImage image = render(grid, QSize(600, 450));
        const double ch = 448.0 / 2;
        QCOMPARE(QColor(image.pixel(cellCorner(19, 34.75, ch))), QColor(240, 130, 20));
        QCOMPARE(QColor(image.pixel(cellCorner(16, 34.75, ch))), QColor(44, 44, 44));
        // Channels beyond the packet show plain background, while channel 16 with value 0 has a
        // grey cell. Missing and zero stay distinguishable.
        QCOMPARE(QColor(image.pixel(cellCorner(20, 34.75, ch))), background);
        QCOMPARE(QColor(image.pixel(cellCorner(31, 34.75, ch))), background);
    }

    void emptyGridSaysSo()
    {
        DmxGridWidget grid;
        const QImage image = render(grid, QSize(400, 200));
        const QColor dim = QorStyle::current().textDim;
        // The text is antialiased: its strongest pixel is the theme's dim
        // colour, give or take the blending.
        int best = 0;
        QColor strongest = background;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) {
                const QColor c(image.pixel(x, y));
                // Distance from the background, summed over the three colours. The pixel with the
                // largest one is taken as the text colour.
                const int d = qAbs(c.red() - 30) + qAbs(c.green() - 30) + qAbs(c.blue() - 30);
                if (d > best) {
                    best = d;
                    strongest = c;
                }
            }
        const int off = qAbs(strongest.red() - dim.red()) + qAbs(strongest.green() - dim.green())
                        + qAbs(strongest.blue() - dim.blue());
        QVERIFY2(off < 40, qPrintable(strongest.name() + QStringLiteral(" vs ") + dim.name()));
        const auto notBackground = [](const QColor& c) { return c != background; };
        // The text stands in the middle of the 200 pixel height, and the upper 80 rows stay free
        // of it.
        QVERIFY(countPixels(image, QRect(100, 90, 200, 20), notBackground) > 10);
        QCOMPARE(countPixels(image, QRect(0, 0, 400, 80), notBackground), 0);
        QCOMPARE(QColor(image.pixel(2, 2)), background);
    }

    // Cells are 34.75 x 224 here. (52, 234) is column 0 of row 1, so channel 16. x = 227 in row 1
    // is column 5, channel 21, which a packet of 20 does not have. x = 598 gives 556 / 34.75 = 16,
    // one past the last column, and must not wrap to channel 16.
    void tooltipNamesChannelUnderMouse_data()
    {
        QTest::addColumn<QPoint>("pos");
        QTest::addColumn<QString>("tip");
        QTest::newRow("channel 16") << QPoint(52, 234) << QStringLiteral("Channel 16 = 77");
        QTest::newRow("channel 3") << QPoint(42 + 3 * 34 + 20, 100) << QStringLiteral("Channel 3 = 0");
        QTest::newRow("label margin") << QPoint(2, 100) << QString();
        QTest::newRow("past last channel") << QPoint(42 + 5 * 35 + 10, 300) << QString();
        QTest::newRow("right of the grid") << QPoint(598, 100) << QString();
    }
    void tooltipNamesChannelUnderMouse()
    {
        QFETCH(QPoint, pos);
        QFETCH(QString, tip);
        DmxGridWidget grid;
        grid.data = packet(20, {{16, 77}});
        grid.resize(600, 450);
        grid.show();
        QVERIFY(QTest::qWaitForWindowExposed(&grid));
        // An old tip makes the empty rows meaningful: the grid has to clear it, and a tip that was
        // empty from the start would prove nothing.
        grid.setToolTip(QStringLiteral("stale"));
        QTest::mouseMove(&grid, pos);
        // The move event may arrive later, so the comparison is repeated until it holds or times
        // out.
        QTRY_COMPARE(grid.toolTip(), tip);
    }

    void textsFollowLanguage()
    {
        DmxInspector inspector;
        inspector.setUniverses({1});
        MarkingTranslator marks;
        switchLanguage(&marks, true);
        QCOMPARE(inspector.title->text(), QStringLiteral("[Universe]"));
        // The sentence is translated with its %1 and the number goes in afterwards, so the
        // brackets enclose both.
        QCOMPARE(inspector.info->text(), QStringLiteral("[%1 universe(s) in this source.]").replace("%1", "1"));
        // Universe labels are numbers and stay unmarked.
        QCOMPARE(inspector.universeCombo->itemText(0), QStringLiteral("0x0001  (1)"));
        switchLanguage(&marks, false);
        QCOMPARE(inspector.info->text(), QStringLiteral("1 universe(s) in this source."));
    }
};

QTEST_MAIN(TestDmxInspector)
#include "tst_dmx_inspector.moc"
