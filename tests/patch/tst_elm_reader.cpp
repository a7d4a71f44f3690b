/*
 * Checks the geometry that spreads LEDs along a strip and the reader that turns an ELM project
 * into a patch. The geometry tests call the functions directly with points whose results were
 * worked out by hand. The reader tests nest small XML builders, from points through strip and
 * stage to project, write the text to a temporary file, import it and compare the patch, the
 * warnings and the error. A patch is walked from groups to holvports, one for each universe used,
 * then to fixtures and their LEDs. Messages are compared as source text, so their wording, counts
 * and order are part of what is fixed here.
 */
#include "patch/elm_geometry.h"
#include "patch/elm_reader.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <cmath>

using namespace HPatch;

namespace {

// Absolute tolerance. Coordinates here reach a few thousand at most, where the rounding of doubles
// is far smaller than this.
constexpr double kTol = 1e-9;

// Seventeen significant digits bring a double back unchanged, so imported positions can be
// compared with the points given here. An empty list still writes the points element.
QByteArray pointsXml(const QList<QPointF>& points)
{
    QByteArray xml = "<points>";
    for (const QPointF& p : points)
        xml += "<point x=\"" + QByteArray::number(p.x(), 'g', 17) + "\" y=\"" + QByteArray::number(p.y(), 'g', 17)
               + "\"/>";
    return xml + "</points>";
}

// One strip; attrs and geom replace the defaults as a whole.
QByteArray strip(const QByteArray& attrs = "dmxProtocol=\"ArtNet\" ledType=\"RGB\" group=\"G\"",
                 const QByteArray& geom = "type=\"line\" nbLeds=\"5\"",
                 const QByteArray& points = pointsXml({{0, 0}, {100, 0}}))
{
    // The defaults describe five RGB LEDs from (0, 0) to (100, 0), which puts them 25 apart.
    // Replacing `attrs` drops the protocol and the type too, unless they are given again.
    return "<fixture " + attrs + "><geometry " + geom + ">" + points + "</geometry></fixture>";
}

// `extra` is added to the standard attributes, so it must not repeat one of them: an attribute
// given twice makes the XML malformed.
QByteArray artnet(const QByteArray& extra, const char* type = "RGB")
{
    return "dmxProtocol=\"ArtNet\" ledType=\"" + QByteArray(type) + "\" group=\"G\" " + extra;
}

// The empty live element stands beside the fixtures to show that the reader passes over it without
// a warning.
QByteArray stage(const QByteArray& fixtures, const QByteArray& attrs = "name=\"Main\"")
{
    return "<stage " + attrs + "><live/><fixtures>" + fixtures + "</fixtures></stage>";
}

QByteArray project(const QByteArray& stages, const QByteArray& rootAttrs = "appVersion=\"2.1\" version=\"1\"")
{
    return "<?xml version=\"1.0\"?>\n<console " + rootAttrs + "><model><stages>" + stages
           + "</stages></model><other/></console>\n";
}

QStringList sourceTexts(const QList<Message>& messages)
{
    QStringList out;
    for (const Message& m : messages)
        out.append(m.toSourceString());
    return out;
}

// Gives the roles in channel order, as in "1 2 3 0 0 0" for an RGB pixel. Tests that have a local
// variable of the same name call it as ::roles.
QString roles(const PatchLed& led)
{
    QStringList parts;
    for (quint8 role : led.channelRoles)
        parts.append(QString::number(role));
    return parts.join(QLatin1Char(' '));
}

// Comparisons with NaN are false, so a position that is not a number never counts as near.
bool near(const QPointF& a, const QPointF& b)
{
    return std::abs(a.x() - b.x()) <= kTol && std::abs(a.y() - b.y()) <= kTol;
}

// Prints all 17 digits, because a mismatch just above the tolerance would vanish in a shorter
// form.
QString text(const QPointF& p)
{
    return QStringLiteral("(%1, %2)").arg(p.x(), 0, 'g', 17).arg(p.y(), 0, 'g', 17);
}

// These templates repeat the reader's messages in full. Their %1 takes either a count of strips or
// a list of names with counts, such as "WWA x1".
const QString kUnverified = QStringLiteral(
    "The order of cool and warm white has not been verified yet for these pixel types: %1. Check the colors on the "
    "monitor.");
const QString kIgnored = QStringLiteral("Color channels the tester cannot show yet were ignored: %1");
const QString kBeyondSix = QStringLiteral(
    "1 fixture(s) have pixels whose color channels span more than 6 DMX channels; only the first 6 are shown.");
const QString kNoPoints = QStringLiteral("%1 strip(s) have no usable points or LED count and were skipped.");
const QString kCut =
    QStringLiteral("%1 strip(s) run past the highest Art-Net Port-Address; their remaining LEDs were dropped.");
const QString kNoStrips = QStringLiteral("\"%1\" contains no Art-Net strips that can be shown.");

} // namespace

class TestElmReader : public QObject
{
    Q_OBJECT

private:
    // Removed with its contents when the test object is destroyed, so the written projects exist
    // for the whole run.
    QTemporaryDir m_dir;
    // Numbers the folders, so that many files can carry the same name without overwriting each
    // other. The file name matters because it turns up in error texts and as the project name.
    int m_serial = 0;

    QString write(const QByteArray& bytes, const QString& name = QStringLiteral("show.elm"))
    {
        const QString folder = m_dir.filePath(QString::number(++m_serial));
        QDir().mkpath(folder);
        const QString path = folder + QLatin1Char('/') + name;
        QFile f(path);
        // Aborts the run, since QVERIFY cannot be used in a method that returns a value. The file
        // is closed when the method returns, so the bytes are on disk before an importer opens the
        // path.
        if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size())
            qFatal("cannot write %s", qPrintable(path));
        return path;
    }

    // The default name makes each of these files "show.elm", which the expected messages quote.
    ImportResult import(const QByteArray& bytes) { return importElm(write(bytes)); }

private Q_SLOTS:
    // Strip geometry.
    void pointAtWrapsWhenClosedAndClampsWhenOpen();
    void lineLedsFollowHandComputedPositions_data();
    void lineLedsFollowHandComputedPositions();
    void closedTriangleSpreadsLedsWithoutOneOnTheSeam();
    void curvePassesThroughPointsWithBezierSamples();
    void degenerateStripsStayFinite();

    // Project reader.
    void sniffsByNameOrConsoleAndAppVersion_data();
    void sniffsByNameOrConsoleAndAppVersion();
    void unreadableProjectFailsWithItsReason_data();
    void unreadableProjectFailsWithItsReason();
    void everyPixelTypeGivesItsChannelLayout_data();
    void everyPixelTypeGivesItsChannelLayout();
    void addressWalkCrossesUniverses_data();
    void addressWalkCrossesUniverses();
    void stagesGroupsAndColours();
    void skippedStripsAreCountedPerKind();
    void placedStripCarriesGeometryAndHeader();
    void oversizedLedCountsAreSkippedBeforeReserving();
    void absurdNumbersAndCutDocumentsNeverBreakTheImport();
    void stripsReadAlongTheDocumentKeepItsFrameFirst_data();
    void stripsReadAlongTheDocumentKeepItsFrameFirst();
};

// Closed paths take the index modulo the count, also below zero: with three points -1 and -7 both
// give index 2, and 3 gives 0. Open paths hold it between the first and last point, so -1 gives 0
// and 9 gives 2.
void TestElmReader::pointAtWrapsWhenClosedAndClampsWhenOpen()
{
    const QList<QPointF> p {{0, 0}, {1, 0}, {2, 0}};
    QCOMPARE(pointAt(true, p, 3, -1), QPointF(2, 0));
    QCOMPARE(pointAt(true, p, 3, 3), QPointF(0, 0));
    QCOMPARE(pointAt(true, p, 3, -7), QPointF(2, 0));
    QCOMPARE(pointAt(false, p, 3, -1), QPointF(0, 0));
    QCOMPARE(pointAt(false, p, 3, 9), QPointF(2, 0));
    QCOMPARE(pointAt(false, p, 3, 1), QPointF(1, 0));
}

// Open strips put an LED on both ends and divide the length by the count less one: 100 / 4 = 25.
// Closed ones divide by the count: 100 / 5 = 20. Angles are in degrees and give the direction of
// the segment, with 90 pointing towards growing y.
void TestElmReader::lineLedsFollowHandComputedPositions_data()
{
    QTest::addColumn<QList<QPointF>>("points");
    QTest::addColumn<bool>("closed");
    QTest::addColumn<int>("leds");
    QTest::addColumn<QList<QPointF>>("positions");
    QTest::addColumn<QList<double>>("angles");
    QTest::addColumn<double>("spacing");

    QTest::newRow("open, along x") << QList<QPointF> {{0, 0}, {100, 0}} << false << 5
                                   << QList<QPointF> {{0, 0}, {25, 0}, {50, 0}, {75, 0}, {100, 0}}
                                   << QList<double> {0, 0, 0, 0, 0} << 25.0;
    QTest::newRow("open, down") << QList<QPointF> {{0, 0}, {0, 100}} << false << 3
                                << QList<QPointF> {{0, 0}, {0, 50}, {0, 100}} << QList<double> {90, 90, 90} << 50.0;
    QTest::newRow("open, backwards") << QList<QPointF> {{100, 0}, {0, 0}} << false << 2
                                     << QList<QPointF> {{100, 0}, {0, 0}} << QList<double> {180, 180} << 100.0;
    // Two points do not close; the spacing still divides by the LED count.
    QTest::newRow("loop of two points") << QList<QPointF> {{0, 0}, {100, 0}} << true << 5
                                        << QList<QPointF> {{0, 0}, {20, 0}, {40, 0}, {60, 0}, {80, 0}}
                                        << QList<double> {0, 0, 0, 0, 0} << 20.0;
    // An LED exactly on an interior point takes the segment that ends there.
    QTest::newRow("on a corner") << QList<QPointF> {{0, 0}, {10, 0}, {10, 10}} << false << 3
                                 << QList<QPointF> {{0, 0}, {10, 0}, {10, 10}} << QList<double> {0, 0, 90} << 10.0;
    // A single LED sits on the first point and takes the angle of the first segment, here -90. Its
    // spacing is 0, as there is no second LED to measure to.
    QTest::newRow("one LED") << QList<QPointF> {{5, 5}, {5, 0}} << false << 1 << QList<QPointF> {{5, 5}}
                             << QList<double> {-90} << 0.0;
    QTest::newRow("one LED, one point") << QList<QPointF> {{7, 8}} << false << 1 << QList<QPointF> {{7, 8}}
                                        << QList<double> {0} << 0.0;
    // The first segment has no length, so it must neither divide by zero nor change the total of
    // 10. The LED on it gets angle 0.
    QTest::newRow("first two points equal") << QList<QPointF> {{3, 3}, {3, 3}, {13, 3}} << false << 2
                                            << QList<QPointF> {{3, 3}, {13, 3}} << QList<double> {0, 0} << 10.0;
    QTest::newRow("no LEDs") << QList<QPointF> {{0, 0}, {1, 0}} << false << 0 << QList<QPointF> {}
                             << QList<double> {} << 0.0;
}

void TestElmReader::lineLedsFollowHandComputedPositions()
{
    QFETCH(QList<QPointF>, points);
    QFETCH(bool, closed);
    QFETCH(int, leds);
    QFETCH(QList<QPointF>, positions);
    QFETCH(QList<double>, angles);
    QFETCH(double, spacing);

    // Without smoothing the points come back unchanged. That holds for the closed row too, because
    // it has only two points and no closing point is added for them.
    const QList<QPointF> path = smoothCurve(points, false, closed);
    QCOMPARE(path, points);
    QList<QPointF> gotPositions;
    QList<double> gotAngles;
    // Starts at a value no row expects, so a spacing that was never written shows up.
    double gotSpacing = -1;
    placeLedsAlongPath(path, leds, closed, &gotPositions, &gotAngles, &gotSpacing);
    // Both sizes are compared before the loop, which indexes the result lists by the length of the
    // expected one.
    QCOMPARE(gotPositions.size(), positions.size());
    QCOMPARE(gotAngles.size(), angles.size());
    for (qsizetype i = 0; i < positions.size(); ++i) {
        QVERIFY2(near(gotPositions[i], positions[i]),
                 qPrintable(QStringLiteral("LED %1 at %2").arg(i).arg(text(gotPositions[i]))));
        QVERIFY2(std::abs(gotAngles[i] - angles[i]) <= kTol, qPrintable(QString::number(gotAngles[i])));
    }
    QVERIFY(std::abs(gotSpacing - spacing) <= kTol);
    // An LED is as wide as the spacing. One LED alone, or a spacing of 1e-6 or less, gives 10
    // instead, which also covers the row without LEDs.
    const double size = elmLedSize(leds, gotSpacing);
    QCOMPARE(size, leds == 1 || spacing <= 1e-6 ? 10.0 : spacing);
}

void TestElmReader::closedTriangleSpreadsLedsWithoutOneOnTheSeam()
{
    // Sides 30, 50 and 40: perimeter 120, six LEDs 20 apart.
    const QList<QPointF> corners {{0, 0}, {30, 0}, {0, 40}};
    const QList<QPointF> path = smoothCurve(corners, false, true);
    // Closing a path of three or more points adds the first one again at the end. The side back to
    // the start, 40 long, is then an ordinary segment.
    QCOMPARE(path, (QList<QPointF> {{0, 0}, {30, 0}, {0, 40}, {0, 0}}));
    QList<QPointF> positions;
    QList<double> angles;
    double spacing = 0;
    placeLedsAlongPath(path, 6, true, &positions, &angles, &spacing);
    QVERIFY(std::abs(spacing - 20.0) <= kTol);
    const double slope = std::atan2(40.0, -30.0) * 180.0 / M_PI;
    // LED 2 lies 40 along the path, which is 10 into the slanted side of 50, a fifth of the way:
    // (30 - 6, 8) = (24, 8). LED 4 at 80 falls exactly on the corner (0, 40) and keeps the angle
    // of the side that ends there. The last LED lies 20 before the start, so none falls on the
    // seam.
    const QList<QPointF> expected {{0, 0}, {20, 0}, {24, 8}, {12, 24}, {0, 40}, {0, 20}};
    const QList<double> expectedAngles {0, 0, slope, slope, slope, -90};
    QCOMPARE(positions.size(), qsizetype(6));
    for (int i = 0; i < 6; ++i) {
        QVERIFY2(near(positions[i], expected[i]), qPrintable(QStringLiteral("LED %1 at %2").arg(i).arg(text(positions[i]))));
        QVERIFY2(std::abs(angles[i] - expectedAngles[i]) <= kTol, qPrintable(QString::number(angles[i])));
    }
}

void TestElmReader::curvePassesThroughPointsWithBezierSamples()
{
    const QList<QPointF> three {{0, 0}, {100, 0}, {100, 100}};
    const QList<QPointF> open = smoothCurve(three, true, false);
    // Each segment gives 32 samples after the starting point, so two segments make 1 + 2 * 32 =
    // 65. The given points therefore sit at indexes 0, 32 and 64.
    QCOMPARE(open.size(), qsizetype(65));
    QCOMPARE(open.first(), three[0]);
    QCOMPARE(open[32], three[1]);
    QCOMPARE(open.last(), three[2]);
    // Segment 0 at t = 1/2: P1 (0,0), C1 (20,0), C2 (80,-20), P2 (100,0).
    QVERIFY2(near(open[16], QPointF(50, -7.5)), qPrintable(text(open[16])));
    // Segment 1 at t = 1/4: P1 (100,0), C1 (120,20), C2 (100,80), P2 (100,100).
    const double t = 0.25, u = 0.75;
    const QPointF b = u * u * u * QPointF(100, 0) + 3 * u * u * t * QPointF(120, 20) + 3 * u * t * t * QPointF(100, 80)
                      + t * t * t * QPointF(100, 100);
    // Index 40 is 8 samples into the second segment, and 8 / 32 is the t of 1/4 used above.
    QVERIFY2(near(open[40], b), qPrintable(text(open[40])));

    const QList<QPointF> four {{0, 0}, {100, 0}, {100, 100}, {0, 100}};
    const QList<QPointF> closed = smoothCurve(four, true, true);
    // Four points closed make four segments, so 1 + 4 * 32 samples. Segment 3, from the last point
    // back to the first, starts at index 96.
    QCOMPARE(closed.size(), qsizetype(129));
    QCOMPARE(closed.first(), closed.last());
    QCOMPARE(closed[96], four[3]);
    // Closed segment 3 wraps: P0 (100,100), P1 (0,100), P2 (0,0), P3 (100,0).
    // C1 = P1 + 0.2 (P2 - P0) = (-20, 80); C2 = P2 - 0.2 (P3 - P1) = (-20, 20).
    QVERIFY2(near(closed[112], 0.125 * QPointF(0, 100) + 0.375 * QPointF(-20, 80) + 0.375 * QPointF(-20, 20)),
             qPrintable(text(closed[112])));

    // Two points are never smoothed.
    QCOMPARE(smoothCurve({{0, 0}, {5, 5}}, true, true), (QList<QPointF> {{0, 0}, {5, 5}}));
}

void TestElmReader::degenerateStripsStayFinite()
{
    // Rounding may put the last LED of an open strip past the total length;
    // it still lands on the end point.
    const QList<QPointF> path {{0, 0}, {0.1, 0}, {0.3, 0.7}, {1.1, 0.3}};
    // Starts at two LEDs, because a single one sits on the first point and not on the last. The
    // uneven segment lengths make the sums round differently from one count to the next.
    for (int leds = 2; leds <= 64; ++leds) {
        QList<QPointF> positions;
        QList<double> angles;
        double spacing = 0;
        placeLedsAlongPath(path, leds, false, &positions, &angles, &spacing);
        QVERIFY2(near(positions.last(), path.last()), qPrintable(QString::number(leds)));
    }
    // No points at all: one entry per LED all the same.
    QList<QPointF> positions;
    QList<double> angles;
    double spacing = -1;
    // The lists still get one entry for each LED, so code that indexes them by LED stays within
    // range. The spacing is set to 0 and does not keep its starting value.
    placeLedsAlongPath({}, 3, false, &positions, &angles, &spacing);
    QCOMPARE(positions.size(), qsizetype(3));
    QCOMPARE(spacing, 0.0);
}

// The suffix alone decides for ELM names, in either case and even without a file. For other names
// the content has to show both the console element and appVersion.
void TestElmReader::sniffsByNameOrConsoleAndAppVersion_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("write");
    QTest::addColumn<bool>("elm");

    QTest::newRow("upper-case suffix, no file") << QByteArray() << "ghost.ELM" << false << true;
    QTest::newRow("backup suffix, no file") << QByteArray() << "ghost.ElmBackup" << false << true;
    QTest::newRow("no file") << QByteArray() << "ghost.xml" << false << false;
    QTest::newRow("console and appVersion") << project({}) << "show.xml" << true << true;
    // The attribute starts at byte 529, after 9 bytes of tag and 520 spaces, so a sniffer that
    // looks at the first 512 bytes does not see it.
    QTest::newRow("appVersion only past 512")
        << "<console " + QByteArray(520, ' ') + "appVersion=\"2\"/>" << "late.xml" << true << false;
    QTest::newRow("console without appVersion") << QByteArray("<console version=\"1\"/>") << "a.xml" << true << false;
}

void TestElmReader::sniffsByNameOrConsoleAndAppVersion()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, name);
    QFETCH(bool, write);
    QFETCH(bool, elm);
    // this-> is needed because the fetched column `write` hides the method of that name. Rows
    // without a file get a path that does not exist.
    const QString path = write ? this->write(content, name) : m_dir.filePath(name);
    QCOMPARE(isElmProject(path), elm);
}

// Covers the ways an import can end without a patch. XML errors, a wrong root and a missing stages
// element share the "not readable" prefix; a sound project that has no usable strip gets a message
// of its own.
void TestElmReader::unreadableProjectFailsWithItsReason_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("error");
    QTest::addColumn<QStringList>("warnings");

    const QString prefix = QStringLiteral("\"show.elm\" is not a readable ELM project: ");
    QTest::newRow("malformed") << QByteArray("<console>\n<model>") << prefix + "Premature end of document. (line 2)"
                               << QStringList();
    QTest::newRow("wrong root") << QByteArray("<madrix_patch/>") << prefix + "the <console> root element is missing"
                                << QStringList();
    QTest::newRow("no model") << QByteArray("<console><stages/></console>")
                              << prefix + "the <stages> element is missing" << QStringList();
    QTest::newRow("no stages") << QByteArray("<console><model/></console>")
                               << prefix + "the <stages> element is missing" << QStringList();
    QTest::newRow("no strips") << project(stage({})) << kNoStrips.arg("show.elm") << QStringList();
    // Protocol names are matched with their exact case, so "artnet" is skipped as a foreign
    // protocol. A strip without the attribute is counted as "none". The warning lists the names in
    // sorted order, not in the order of the strips.
    QTest::newRow("only other protocols")
        << project(stage(strip("dmxProtocol=\"sACN\" ledType=\"RGB\"") + strip("ledType=\"RGB\"")
                         + strip("dmxProtocol=\"artnet\" ledType=\"RGB\"")))
        << kNoStrips.arg("show.elm")
        << QStringList {"Strips sent over a protocol the tester does not receive (it listens to Art-Net only) were "
                        "skipped: artnet x1, none x1, sACN x1"};
}

void TestElmReader::unreadableProjectFailsWithItsReason()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, error);
    QFETCH(QStringList, warnings);
    const ImportResult r = import(content);
    QVERIFY(!r.ok);
    QCOMPARE(r.error.toSourceString(), error);
    QCOMPARE(sourceTexts(r.warnings), warnings);
    // The format name is filled in on failure as well, so a caller can say what kind of file was
    // refused.
    QCOMPARE(r.formatName, QStringLiteral("ENTTEC ELM project (.elm)"));
    QVERIFY(r.foreignFormat);
    // A failed import leaves no partial patch behind.
    QVERIFY(r.patch.groups.empty());

    const ImportResult missing = importElm(m_dir.filePath(QStringLiteral("none.elm")));
    // Only the beginning is compared, because the reason that follows comes from the operating
    // system and differs between platforms.
    QVERIFY(missing.error.toSourceString().startsWith(QLatin1String("Could not open \"none.elm\": ")));
    QCOMPARE(missing.formatName, QStringLiteral("ENTTEC ELM project (.elm)"));
}

void TestElmReader::everyPixelTypeGivesItsChannelLayout_data()
{
    QTest::addColumn<QString>("type");
    QTest::addColumn<int>("channels");
    QTest::addColumn<QString>("roles");
    QTest::addColumn<bool>("beyondSix");
    QTest::addColumn<bool>("amber");
    QTest::addColumn<bool>("unverified");

    // `channels` is how many DMX channels one pixel takes, while `roles` covers only the six slots
    // an LED has. The three flags say which warnings the type must raise.
    struct Row
    {
        const char* name;
        int channels;
        const char* roles;
        bool beyond;
        bool amber;
        bool unverified;
    };
    // As ELM documents its pixel types; written out here, not derived.
    const Row rows[] = {
        {"RGB", 3, "1 2 3 0 0 0", false, false, false},          {"RBG", 3, "1 3 2 0 0 0", false, false, false},
        {"BGR", 3, "3 2 1 0 0 0", false, false, false},          {"BRG", 3, "3 1 2 0 0 0", false, false, false},
        {"GBR", 3, "2 3 1 0 0 0", false, false, false},          {"GRB", 3, "2 1 3 0 0 0", false, false, false},
        {"RGBW", 4, "1 2 3 4 0 0", false, false, false},         {"RGBWmax", 4, "1 2 3 4 0 0", false, false, false},
        {"RBGW", 4, "1 3 2 4 0 0", false, false, false},         {"GRBW", 4, "2 1 3 4 0 0", false, false, false},
        {"WRGB", 4, "4 1 2 3 0 0", false, false, false},         {"RGBA", 4, "1 2 3 0 0 0", false, true, false},
        {"RGBWA", 5, "1 2 3 4 0 0", false, true, false},         {"RGBAW", 5, "1 2 3 0 4 0", false, true, false},
        {"White", 1, "4 0 0 0 0 0", false, false, false},        {"WhiteCool", 1, "5 0 0 0 0 0", false, false, false},
        {"WhiteNeutral", 1, "4 0 0 0 0 0", false, false, false}, {"WhiteWarm", 1, "6 0 0 0 0 0", false, false, false},
        {"WWA", 3, "5 6 0 0 0 0", false, true, true},            {"WAW", 3, "5 0 6 0 0 0", false, true, true},
        {"AWW", 3, "0 5 6 0 0 0", false, true, true},            {"White16", 2, "4 0 0 0 0 0", false, false, false},
        {"WhiteCool16", 2, "5 0 0 0 0 0", false, false, false},  {"WhiteNeutral16", 2, "4 0 0 0 0 0", false, false, false},
        {"WhiteWarm16", 2, "6 0 0 0 0 0", false, false, false},  {"WWA16", 6, "5 0 6 0 0 0", false, true, true},
        {"WAW16", 6, "5 0 0 0 6 0", false, true, true},          {"AWW16", 6, "0 0 5 0 6 0", false, true, true},
        {"RGB16", 6, "1 0 2 0 3 0", false, false, false},        {"BGR16", 6, "3 0 2 0 1 0", false, false, false},
        {"BRG16", 6, "3 0 1 0 2 0", false, false, false},        {"GRB16", 6, "2 0 1 0 3 0", false, false, false},
        {"RGBW16", 8, "1 0 2 0 3 0", true, false, false},        {"RBGW16", 8, "1 0 3 0 2 0", true, false, false},
        {"RGBA16", 8, "1 0 2 0 3 0", false, true, false},
    };
    // Fails when the reader knows a type that has no row here, or the other way round.
    QCOMPARE(int(std::size(rows)), ElmPixelTypeCount);
    for (const Row& r : rows)
        QTest::newRow(r.name) << r.name << r.channels << r.roles << r.beyond << r.amber << r.unverified;
}

void TestElmReader::everyPixelTypeGivesItsChannelLayout()
{
    QFETCH(QString, type);
    QFETCH(int, channels);
    QFETCH(QString, roles);
    QFETCH(bool, beyondSix);
    QFETCH(bool, amber);
    QFETCH(bool, unverified);

    const QByteArray t = type.toUtf8();
    const ImportResult r = import(project(stage(strip(artnet("startAddress=\"100\"", t.constData())))));
    QVERIFY2(r.ok, qPrintable(r.error.toSourceString()));
    // The order matters, because the lists are compared as a whole: the unverified white order
    // first, then ignored amber, then pixels wider than six channels.
    QStringList expected;
    if (unverified)
        expected << kUnverified.arg(type + " x1");
    if (amber)
        expected << kIgnored.arg("Amber (" + type + ") x1");
    if (beyondSix)
        expected << kBeyondSix;
    QCOMPARE(sourceTexts(r.warnings), expected);

    // Five LEDs of at most 8 channels from address 100 end at 139, so they fit one universe and
    // form a single fixture.
    const PatchFixture& f = r.patch.groups.at(0).holvports.at(0).fixtures.at(0);
    QCOMPARE(f.leds.size(), size_t(5));
    QCOMPARE(::roles(f.leds[0]), roles);
    QCOMPARE(int(f.leds[0].address), 100);
    QCOMPARE(int(f.leds[1].address), 100 + channels); // the default stride is the pixel's channels
    for (const PatchLed& led : f.leds) {
        QCOMPARE(::roles(led), roles);
        // The import gives no channel to the structures of an LED; they stay at 0 for each pixel
        // type.
        for (const KineticStructure& s : led.structures)
            QCOMPARE(int(s.channel), 0);
    }
}

void TestElmReader::addressWalkCrossesUniverses_data()
{
    QTest::addColumn<QByteArray>("attrs");
    QTest::addColumn<int>("leds");
    // Per fixture: "universe:firstAddress:count".
    QTest::addColumn<QStringList>("runs");
    QTest::addColumn<QStringList>("warnings");

    // A pixel is never split between universes. 170 RGB pixels fill channels 0 to 509, and the
    // next would need 510 to 512, one past the last channel 511. It therefore starts at address 0
    // of the next universe, which leaves 30 LEDs there.
    QTest::newRow("200 RGB from 0") << QByteArray() << 200 << QStringList {"0:0:170", "1:0:30"} << QStringList();
    QTest::newRow("start 510 moves on") << QByteArray("startAddress=\"510\"") << 2 << QStringList {"1:0:2"}
                                        << QStringList();
    // The pixel at 509 takes 509 to 511 and just fits; the one after it moves on.
    QTest::newRow("start 509 fits") << QByteArray("startAddress=\"509\"") << 2 << QStringList {"0:509:1", "1:0:1"}
                                    << QStringList();
    // Stride 0 is kept as given, so all LEDs share the same channels and stay in one fixture.
    QTest::newRow("stride 0 shares channels") << QByteArray("addressOffset=\"0\"") << 3 << QStringList {"0:0:3"}
                                              << QStringList();
    // The LEDs start at 508 and 509. The third would start at 510, where three channels no longer
    // fit.
    QTest::newRow("negative stride is 1") << QByteArray("addressOffset=\"-4\" startAddress=\"508\"") << 3
                                          << QStringList {"0:508:2", "1:0:1"} << QStringList();
    // A stride far beyond one universe advances by a single universe for each LED, and the largest
    // int must not overflow on the way.
    QTest::newRow("wide stride") << QByteArray("addressOffset=\"2147483647\"") << 3
                                 << QStringList {"0:0:1", "1:0:1", "2:0:1"} << QStringList();
    // 32767 is the highest Port-Address. The LEDs at 504 and 507 fit, the third would need the
    // universe after it, and so the last two are dropped and the strip is counted once.
    QTest::newRow("top universe cut") << QByteArray("startUniverse=\"32767\" startAddress=\"504\"") << 4
                                      << QStringList {"32767:504:2"} << QStringList {kCut.arg(1)};
    QTest::newRow("Port-Address 0x123") << QByteArray("startUniverse=\"291\"") << 1 << QStringList {"291:0:1"}
                                        << QStringList();
    // The setting changes nothing in the addresses; it only raises the warning.
    QTest::newRow("break universe after")
        << QByteArray("breakUniverseAfter=\"10\"") << 1 << QStringList {"0:0:1"}
        << QStringList {"1 strip(s) start a new universe after a set count (\"Break universe after\"), which is not "
                        "applied yet; their later LEDs may be addressed differently from ELM."};
}

void TestElmReader::addressWalkCrossesUniverses()
{
    QFETCH(QByteArray, attrs);
    QFETCH(int, leds);
    QFETCH(QStringList, runs);
    QFETCH(QStringList, warnings);

    const QByteArray geom = "type=\"line\" nbLeds=\"" + QByteArray::number(leds) + "\"";
    const ImportResult r = import(project(stage(strip(artnet(attrs), geom))));
    QVERIFY2(r.ok, qPrintable(r.error.toSourceString()));
    QCOMPARE(sourceTexts(r.warnings), warnings);
    QStringList got;
    const PatchGroup& g = r.patch.groups.at(0);
    // Counts LEDs across the whole strip, while posX starts again at 0 in each fixture.
    int ledIndex = 0;
    for (const Holvport& h : g.holvports) {
        // The name is the decimal Port-Address padded to three digits, so universe 0 is "U000".
        QCOMPARE(h.name, QStringLiteral("U%1").arg(h.portAddress(), 3, 10, QLatin1Char('0')));
        for (const PatchFixture& f : h.fixtures) {
            got << QStringLiteral("%1:%2:%3").arg(h.portAddress()).arg(f.leds.at(0).address).arg(f.leds.size());
            // Each fixture is a single row, as wide as the LEDs that share its universe.
            QCOMPARE(f.dimX, int(f.leds.size()));
            QCOMPARE(f.ledPositions.size(), qsizetype(f.leds.size()));
            for (size_t k = 0; k < f.leds.size(); ++k) {
                QCOMPARE(int(f.leds[k].posX), int(k));
                // Positions continue along the strip from fixture to fixture.
                const double expectedX = leds == 1 ? 0.0 : 100.0 * ledIndex / (leds - 1);
                QVERIFY(std::abs(f.ledPositions[qsizetype(k)].x() - expectedX) <= kTol);
                ++ledIndex;
            }
        }
    }
    // One entry for each fixture, in ascending order of universe, so this also proves that nothing
    // was split or merged beyond what the addresses need.
    QCOMPARE(got, runs);
    if (runs.first().startsWith(QLatin1String("291:"))) {
        // 291 is 0x123, whose hexadecimal digits are net 1, subnet 2 and universe 3.
        const Holvport& h = g.holvports.at(0);
        QCOMPARE(int(h.net), 1);
        QCOMPARE(int(h.subNet), 2);
        QCOMPARE(int(h.universe), 3);
        QCOMPARE(h.name, QStringLiteral("U291"));
    }
}

void TestElmReader::stagesGroupsAndColours()
{
    // The empty group2 on the first strip must not change its group, which stays plain "G".
    const QByteArray left = stage(strip(artnet("group2=\"\"")) + strip("dmxProtocol=\"ArtNet\" ledType=\"RGB\" group=\"A\" group2=\"B\""),
                                  "name=\"Left\"");
    const QByteArray right = stage(strip("dmxProtocol=\"ArtNet\" ledType=\"RGB\"") + strip(artnet({})), "name=\"Right\" width=\"500\"");
    const QByteArray third = stage(strip("dmxProtocol=\"ArtNet\" ledType=\"RGB\" group=\"C\"")
                                       + strip("dmxProtocol=\"ArtNet\" ledType=\"RGB\" group=\"D\"")
                                       + strip("dmxProtocol=\"ArtNet\" ledType=\"RGB\" group=\"E\""),
                                   "name=\"Third\"");
    const ImportResult r = import(project(left + right + third));
    QVERIFY2(r.ok, qPrintable(r.error.toSourceString()));
    QStringList names;
    for (const PatchGroup& g : r.patch.groups)
        names << g.name;
    // With several stages the stage name goes in front, so "G" on Left and "G" on Right remain
    // separate groups. A strip without a group takes its stage's name as the group name.
    QCOMPARE(names, (QStringList {"Left / G", "Left / A", "Right / Right", "Right / G", "Third / C", "Third / D",
                                  "Third / E"}));
    // The first group has a fixed colour. Later ones follow their place in the whole patch, with
    // the hue growing by 67 for each: 95, 162 and so on.
    QCOMPARE(r.patch.groups[0].color, QColor(240, 130, 32));
    QCOMPARE(r.patch.groups[1].color, QColor::fromHsv(95, 190, 235));
    QCOMPARE(r.patch.groups[2].color, QColor::fromHsv(162, 190, 235));
    // Group 5 is four steps after the hue of 95: 95 + 4 * 67 = 363, which wraps to 3 on the 360
    // degree circle.
    QCOMPARE(r.patch.groups[5].color, QColor::fromHsv(3, 190, 235));
    QCOMPARE(r.patch.groups[1].holvports[0].fixtures[0].name, QStringLiteral("A / B"));
    QCOMPARE(r.patch.groups[2].holvports[0].fixtures[0].name, QString());
    // Stages lie side by side: Left has no width (1280), Right is 500 wide.
    QCOMPARE(r.patch.groups[0].holvports[0].fixtures[0].ledPositions[0].x(), 0.0);
    // Each stage starts 100 after the end of the one before it, so Right begins at 1280 + 100 =
    // 1380.
    QCOMPARE(r.patch.groups[3].holvports[0].fixtures[0].ledPositions[0].x(), 1380.0);
    // Third begins 500 + 100 after Right, and its fifth LED lies 100 further along the strip.
    QCOMPARE(r.patch.groups[4].holvports[0].fixtures[0].ledPositions[4].x(), 1380.0 + 600.0 + 100.0);

    // One stage: the group stands alone, a strip without group takes the stage name.
    const ImportResult single = import(project(stage(strip("dmxProtocol=\"ArtNet\" ledType=\"RGB\" group=\"A\" group2=\"B\"")
                                                     + strip("dmxProtocol=\"ArtNet\" ledType=\"RGB\""))));
    QVERIFY(single.ok);
    QCOMPARE(single.patch.groups.size(), size_t(2));
    // The stage name is left out of the group name when the project has only one stage.
    QCOMPARE(single.patch.groups[0].name, QStringLiteral("A"));
    QCOMPARE(single.patch.groups[0].holvports[0].fixtures[0].name, QStringLiteral("A / B"));
    QCOMPARE(single.patch.groups[1].name, QStringLiteral("Main"));

    // Strips of one group in one universe share its holvport, in document order.
    const ImportResult shared = import(project(stage(strip(artnet("startAddress=\"0\""), "type=\"line\" nbLeds=\"2\"")
                                                     + strip(artnet("startAddress=\"6\""), "type=\"line\" nbLeds=\"2\""))));
    QVERIFY(shared.ok);
    QCOMPARE(shared.patch.groups.size(), size_t(1));
    // Two RGB LEDs take channels 0 to 5, so the second strip follows at 6. It becomes a second
    // fixture and is not merged into the first.
    QCOMPARE(shared.patch.groups[0].holvports.size(), size_t(1));
    QCOMPARE(shared.patch.groups[0].holvports[0].fixtures.size(), size_t(2));
    QCOMPARE(int(shared.patch.groups[0].holvports[0].fixtures[1].leds[0].address), 6);
}

// Collects one strip for each way of being refused, so that the tallies can be checked together.
// The last two strips are usable and keep the import from failing.
void TestElmReader::skippedStripsAreCountedPerKind()
{
    QByteArray strips;
    // Shape names are matched with their exact case, so "Line" is as unknown as "polygon".
    strips += strip(artnet({}), "type=\"polygon\" nbLeds=\"5\"");
    strips += strip(artnet({}), "type=\"Line\" nbLeds=\"5\"");
    // Pixel types are case-sensitive too. A missing type is counted under an empty name, which
    // shows as the gap before the first "x1" in the warning.
    strips += strip("dmxProtocol=\"ArtNet\" ledType=\"rgb\"");
    strips += strip("dmxProtocol=\"ArtNet\"");
    // This strip has no geometry at all. It and the six after it make up the seven without usable
    // points or LED count.
    strips += "<fixture dmxProtocol=\"ArtNet\" ledType=\"RGB\"/>";
    strips += strip(artnet({}), "type=\"line\" nbLeds=\"2\"", pointsXml({{1, 1}}));
    // Two LEDs cannot be spread over a path without length, although a single LED would have a
    // place on it.
    strips += strip(artnet({}), "type=\"line\" nbLeds=\"2\"", pointsXml({{1, 1}, {1, 1}}));
    strips += strip(artnet({}), "type=\"line\" nbLeds=\"0\"");
    strips += strip(artnet({}), "type=\"line\" nbLeds=\"x\"");
    // Each coordinate is finite, but the distance between the first two points is 3.4e308, beyond
    // the range of a double.
    strips += strip(artnet({}), "type=\"curve\" nbLeds=\"3\"", pointsXml({{1.7e308, 0}, {-1.7e308, 0}, {0, 1}}));
    strips += strip(artnet({}), "type=\"line\" nbLeds=\"3\"", "<points><point x=\"nan\"/><point x=\"inf\" y=\"1e999\"/></points>");
    // A start above the highest universe or below zero leaves no LED with an address, so these
    // three strips count as cut off and add no fixture.
    strips += strip(artnet("startUniverse=\"32768\""));
    strips += strip(artnet("startUniverse=\"-1\" startAddress=\"0\""));
    strips += strip(artnet("startUniverse=\"-2147483648\" startAddress=\"2147483647\""));
    // Nine unknown names, one of them on a point.
    strips += strip(artnet("a1=\"\" a2=\"\" a3=\"\" a4=\"\" a5=\"\" a6=\"\" a7=\"\""),
                    "type=\"line\" nbLeds=\"1\" rotation=\"9\"", "<points><point x=\"1\" y=\"1\" z=\"0\"/></points>");
    strips += strip(artnet({}), "type=\"line\" nbLeds=\"1\"", "<points><pt/><point x=\"1\"/></points>");
    // The empty appVersion and the absent version attribute raise the first warning, where the
    // file version is therefore blank.
    const ImportResult r = import(project(stage(strips + "<oddity/>"), "appVersion=\"\""));
    QVERIFY2(r.ok, qPrintable(r.error.toSourceString()));
    // The warnings come in this fixed order whatever the order of the strips. Unknown fields are
    // sorted and only the first eight are named, so those from the geometry and its points
    // disappear behind "...".
    QCOMPARE(sourceTexts(r.warnings),
             (QStringList {
                 "\"show.elm\" was saved by ENTTEC ELM (file version ), which this importer has not been checked "
                 "against. Verify the result on the monitor.",
                 "Some ELM fields are not supported yet and were ignored: fixture@a1 x1, fixture@a2 x1, fixture@a3 x1, "
                 "fixture@a4 x1, fixture@a5 x1, fixture@a6 x1, fixture@a7 x1, fixtures/oddity x1, ...",
                 "2 strip(s) use a shape that is not supported yet and were skipped: Line x1, polygon x1",
                 "Strips with an unknown pixel type were skipped:  x1, rgb x1",
                 kNoPoints.arg(7),
                 kCut.arg(3),
             }));
    QCOMPARE(r.patch.groups.size(), size_t(1));
    // The two survivors both start at address 0 of universe 0, so they share a holvport.
    QCOMPARE(r.patch.groups[0].holvports[0].fixtures.size(), size_t(2));
}

void TestElmReader::placedStripCarriesGeometryAndHeader()
{
    // Only the word "true", in either case, closes a strip. The other two strips use "yes" and
    // "1", which leave theirs open.
    const ImportResult r = import(project(stage(strip(artnet({}), "type=\"line\" nbLeds=\"5\" loop=\"TRUE\"",
                                                      pointsXml({{0, 0}, {30, 0}, {0, 40}}))
                                                + strip(artnet("startAddress=\"30\""), "type=\"line\" nbLeds=\"1\" loop=\"yes\"",
                                                        pointsXml({{9, 9}}))
                                                + strip(artnet("startAddress=\"60\""), "type=\"curve\" nbLeds=\"2\" loop=\"1\"",
                                                        pointsXml({{0, 0}, {100, 0}, {100, 100}})))));
    QVERIFY2(r.ok, qPrintable(r.error.toSourceString()));
    QVERIFY(r.warnings.isEmpty());
    // The appVersion goes into the origin, the root's version into the format version, and the
    // file name without its suffix becomes the project name.
    QCOMPARE(r.patch.importedFrom, QStringLiteral("ENTTEC ELM 2.1"));
    QCOMPARE(r.patch.fileFormatVersion, QStringLiteral("1"));
    QCOMPARE(r.patch.projectName, QStringLiteral("show"));
    QCOMPARE(r.patch.selectedChLimit, 512);

    const auto& fixtures = r.patch.groups.at(0).holvports.at(0).fixtures;
    QCOMPARE(fixtures.size(), size_t(3));
    // A closed triangle of 120 with five LEDs 24 apart.
    const PatchFixture& loop = fixtures[0];
    QVERIFY(loop.hasLayout && loop.placedLeds);
    // The LED size is the spacing, here 120 / 5 = 24.
    QCOMPARE(loop.ledSize, 24.0);
    // LED 2 lies 48 along the path, 18 into the side of 50, which is the factor 0.36.
    QVERIFY(near(loop.ledPositions[2], QPointF(30 - 0.36 * 30, 0.36 * 40)));
    // The LED positions already hold the final coordinates, so the fixture's own position,
    // rectangle, rotation and warp have to stay neutral.
    QCOMPARE(loop.scenePosX, 0.0);
    QCOMPARE(loop.rect, QRectF());
    QCOMPARE(loop.rotationAngle, 0.0);
    QVERIFY(loop.cornerWarp.isIdentity());
    QCOMPARE(loop.dimY, 1);
    QCOMPARE(loop.selectedZ, -1);
    QCOMPARE(loop.ledAngles.size(), qsizetype(5));
    // "yes" does not close; a single LED is 10 wide and sits on its point.
    QCOMPARE(fixtures[1].ledSize, 10.0);
    QCOMPARE(fixtures[1].ledPositions, (QList<QPointF> {{9, 9}}));
    // An open curve ("1" does not close) ends exactly on its last point.
    QVERIFY(near(fixtures[2].ledPositions[1], QPointF(100, 100)));
}

// The limit is 32768 universes times 512 channels, or 16,777,216 LEDs. One more is refused, and so
// is the largest int.
void TestElmReader::oversizedLedCountsAreSkippedBeforeReserving()
{
    const QString tooMany = QStringLiteral("%1 strip(s) have more LEDs than Art-Net can address and were skipped.");
    const ImportResult r = import(project(stage(strip(artnet({}), "type=\"line\" nbLeds=\"16777217\"")
                                                + strip(artnet({}), "type=\"line\" nbLeds=\"2147483647\"")
                                                + strip(artnet({}), "type=\"line\" nbLeds=\"3\""))));
    QVERIFY2(r.ok, qPrintable(r.error.toSourceString()));
    QCOMPARE(sourceTexts(r.warnings), QStringList {tooMany.arg(2)});

    // At the bound itself the strip is walked; from the top universe only
    // its first 170 LEDs get an address.
    const ImportResult atBound = import(project(stage(
        strip(artnet("startUniverse=\"32767\""), "type=\"line\" nbLeds=\"16777216\""))));
    // At the limit the import must still succeed: 512 / 3 gives 170 whole pixels in universe
    // 32767, and all later LEDs are dropped with a single warning.
    QVERIFY2(atBound.ok, qPrintable(atBound.error.toSourceString()));
    QCOMPARE(sourceTexts(atBound.warnings), QStringList {kCut.arg(1)});
    const PatchFixture& f = atBound.patch.groups.at(0).holvports.at(0).fixtures.at(0);
    QCOMPARE(f.leds.size(), size_t(170));
    QCOMPARE(f.ledPositions.size(), qsizetype(170));
    // Spread over the full count: 100 units for 16,777,215 gaps.
    QVERIFY(std::abs(f.ledPositions[169].x() - 169 * 100.0 / 16777215.0) <= kTol);
    // About 6e-6, still above the bound of 1e-6 below which an LED would be given the size 10.
    QVERIFY(std::abs(f.ledSize - 100.0 / 16777215.0) <= kTol);
}

void TestElmReader::absurdNumbersAndCutDocumentsNeverBreakTheImport()
{
    const QList<QByteArray> values {"2147483647", "-2147483648", "1.7e308", "-1.7e308", "1e-320", "-0", "nan", "", "x"};
    QByteArray strips;
    // Each value goes into all numeric fields of a strip. The one starting with 2 uses 40 LEDs
    // instead of itself, because a count that large would have the strip skipped before its other
    // numbers were used.
    for (const QByteArray& v : values) {
        strips += strip("dmxProtocol=\"ArtNet\" ledType=\"RGBW16\" startUniverse=\"" + v + "\" startAddress=\"" + v
                            + "\" addressOffset=\"" + v + "\" breakUniverseAfter=\"" + v + "\"",
                        "type=\"curve\" nbLeds=\"" + (v.startsWith('2') ? QByteArray("40") : v) + "\"",
                        "<points><point x=\"" + v + "\" y=\"" + v + "\"/><point x=\"1\" y=\"" + v
                            + "\"/><point x=\"" + v + "\" y=\"3\"/></points>");
    }
    // The huge width of the first stage pushes the second one to an offset near the end of the
    // double range, so adding coordinates to it can overflow.
    const QByteArray doc = project(stage(strips, "name=\"S\" width=\"1.7e308\"") + stage(strips, "name=\"T\""));
    const ImportResult r = import(doc);
    // Whether the import succeeds is left open. What counts is that each position that reaches the
    // patch is finite.
    for (const PatchGroup& g : r.patch.groups)
        for (const Holvport& h : g.holvports)
            for (const PatchFixture& f : h.fixtures)
                for (const QPointF& p : f.ledPositions)
                    QVERIFY2(std::isfinite(p.x()) && std::isfinite(p.y()), qPrintable(text(p)));

    // Every cut of a valid project either fails cleanly or reads.
    const QByteArray good = project(stage(strip() + strip(artnet({}), "type=\"curve\" nbLeds=\"9\"",
                                                         pointsXml({{0, 0}, {5, 5}, {9, 0}}))));
    // The uncut document has to read, or the loop below would prove nothing about the cuts.
    QVERIFY(import(good).ok);
    // Steps of 5 bytes end inside tags, names and attribute values, and the first cut is an empty
    // file. Success is allowed, because losing only the last line break leaves the document whole.
    for (qsizetype cut = 0; cut < good.size(); cut += 5) {
        const ImportResult part = import(good.left(cut));
        QVERIFY2(part.ok || !part.error.isEmpty(), good.left(cut).constData());
    }
}

void TestElmReader::stripsReadAlongTheDocumentKeepItsFrameFirst_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("error");
    QTest::addColumn<QStringList>("groups");

    // Strips are taken as the document is read; what the frame around them
    // says still decides first, and only the first model and its first
    // stages count.
    const QString prefix = QStringLiteral("\"show.elm\" is not a readable ELM project: ");
    const QByteArray one = stage(strip("dmxProtocol=\"ArtNet\" ledType=\"RGB\" group=\"A\""), "name=\"S1\"");
    const QByteArray two = stage(strip("dmxProtocol=\"ArtNet\" ledType=\"RGB\" group=\"A\""), "name=\"S2\"");
    // Left unclosed on purpose: the depth limit stops the reading long before the first closing
    // tag that would not match.
    QByteArray deep;
    for (int i = 0; i < 1000; ++i)
        deep += "<e>";

    QTest::newRow("malformed after the strips")
        << QByteArray("<console><model><stages>" + one + two + "</stages></model>\n</consol>") << prefix
               + "Opening and ending tag mismatch. (line 2)" << QStringList();
    // Twelve bytes remove the closing tag of the root and the end of the element before it.
    QTest::newRow("cut after the strips") << project(one + two).left(project(one + two).size() - 12)
                                          << prefix + "Premature end of document. (line 2)" << QStringList();
    // The XML error is reported and not the wrong root, so the document is parsed to the point of
    // failure before the root is judged.
    QTest::newRow("malformed inside a wrong root") << QByteArray("<madrix_patch><a></b></madrix_patch>")
                                                   << prefix + "Opening and ending tag mismatch. (line 1)"
                                                   << QStringList();
    QTest::newRow("too deep beside the model")
        << QByteArray("<console><other>" + deep + "</other><model><stages>" + one + "</stages></model></console>")
        << prefix + "the document is nested too deeply (line 1)" << QStringList();
    // The first model counts even when it is empty; the stages in the second one do not stand in
    // for it.
    QTest::newRow("stages only in a second model")
        << QByteArray("<console><model/><model><stages>" + one + "</stages></model></console>")
        << prefix + "the <stages> element is missing" << QStringList();
    // The group is called "A" and not "S1 / A", so the stages that were passed over do not count
    // as further stages either.
    QTest::newRow("second stages not read")
        << QByteArray("<console appVersion=\"2\" version=\"1\"><model><stages>" + one + "</stages><stages>" + two
                      + "</stages></model><model><stages>" + two + "</stages></model></console>")
        << QString() << QStringList {"A"};
    // Whether the stage name belongs in front is known only once a second stage turns up, after
    // the strips of the first have been read. Groups made earlier must get the prefix too.
    QTest::newRow("a later stage names the groups before it")
        << project(one + "<note/>" + two) << QString() << QStringList {"S1 / A", "S2 / A"};
}

void TestElmReader::stripsReadAlongTheDocumentKeepItsFrameFirst()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, error);
    QFETCH(QStringList, groups);
    const ImportResult r = import(content);
    // An empty error column means that the import is expected to succeed.
    if (!error.isEmpty()) {
        QVERIFY(!r.ok);
        QCOMPARE(r.error.toSourceString(), error);
        // Warnings gathered from strips before the failure must not come out along with the error.
        QVERIFY(r.warnings.isEmpty());
        QVERIFY(r.patch.groups.empty());
        return;
    }
    QVERIFY2(r.ok, qPrintable(r.error.toSourceString()));
    QStringList names;
    for (const PatchGroup& g : r.patch.groups)
        names.append(g.name);
    // The list is compared in order, so groups have to follow the order of their stages in the
    // document.
    QCOMPARE(names, groups);
}

// No widgets or windows are used, so an application object without a GUI is enough.
QTEST_GUILESS_MAIN(TestElmReader)
#include "tst_elm_reader.moc"
