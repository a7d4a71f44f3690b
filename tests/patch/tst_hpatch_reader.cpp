/*
 * Checks the patch file importer from JSON text to loaded patch, and in one test on to the runtime
 * pixel list. Small builders nest JSON objects from the fixture up to the whole document; most
 * tests change one detail, save the result through the test class to a temporary file and import
 * it from there. The tests then compare the returned fields, the error or the complete warning
 * list, so an extra warning fails a test as surely as a missing one. A few tests call the element
 * readers directly, with no file involved.
 */
#include "patch/hpatch_reader.h"
#include "patch/patch_runtime.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// Returns a fixture with one LED whose colour channels are 1, 2 and 3. Keys in extra are inserted
// last, and inserting into a QJsonObject replaces an existing value, so a test can add a key or
// override a default.
QJsonObject fixture(const QJsonObject& extra = {})
{
    QJsonObject o {{"fixtureName", "F"},
                   {"leds", QJsonArray {QJsonObject {{"posX", 0}, {"posY", 0}, {"address", 0},
                                                     {"channels", QJsonArray {1, 2, 3}}}}}};
    for (auto it = extra.begin(); it != extra.end(); ++it)
        o.insert(it.key(), it.value());
    return o;
}

// The name is fixed, so holvports built here differ only by universe and by what extra adds. With
// neither subNet nor Net given, two calls with the same universe produce the same port address.
QJsonObject holvport(int universe, const QJsonArray& fixtures, const QJsonObject& extra = {})
{
    QJsonObject o {{"holvportName", "H"}, {"universe", universe}, {"fixtures", fixtures}};
    for (auto it = extra.begin(); it != extra.end(); ++it)
        o.insert(it.key(), it.value());
    return o;
}

// The three indices point back into corePatchData by position: group, holvport in that group,
// fixture in that holvport. The default rect is a full four-number one, which is what makes a
// fixture count as laid out.
QJsonObject sceneItem(int g, int h, int f, const QJsonArray& rect = {0, 0, 10, 10})
{
    return QJsonObject {{"grpIndex", g}, {"holvIndex", h}, {"fixIndex", f}, {"rect", rect}};
}

// A patch of one group with the given holvports and scene items.
QJsonObject document(const QJsonArray& holvports, const QJsonArray& items)
{
    return QJsonObject {{"fileFormatVersion", "1.2"},
                        {"projectParams", QJsonObject {{"projectName", "P"}, {"device", 2}}},
                        {"corePatchData", QJsonArray {QJsonObject {{"groupName", "G"}, {"holvports", holvports}}}},
                        {"sceneLayout", QJsonObject {{"ledItems", items}}}};
}

// Flattens messages to their source text, so the tests can compare fixed English wording and order
// with one QStringList.
QStringList sourceTexts(const QList<Message>& messages)
{
    QStringList out;
    for (const Message& m : messages)
        out << m.toSourceString();
    return out;
}

} // namespace

// Qt Test runs the private slots as tests, and a slot with a matching _data function runs once per
// row. The helpers above the slots section are ordinary members and are not run as tests. All
// tests share one temporary directory, which is removed together with the object.
class TestHpatchReader : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    // Incremented before use, so files are named p1.hpatch, p2.hpatch and so on. Tests share the
    // directory, and the counter keeps one from overwriting another's file.
    int m_files = 0;

    // Stores the bytes unchanged, which lets tests supply text that is not valid JSON. The QFile
    // is closed and flushed when it goes out of scope, so the content is on disk by the time the
    // caller gets the path. A failed open aborts the whole run, since later results would mean
    // nothing.
    QString write(const QByteArray& bytes)
    {
        const QString path = m_dir.filePath(QStringLiteral("p%1.hpatch").arg(++m_files));
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly))
            qFatal("cannot write fixture");
        f.write(bytes);
        return path;
    }

    // Goes through a real file instead of handing over the object, so opening and parsing are
    // exercised too.
    ImportResult load(const QJsonObject& root)
    {
        return HPatch::importHpatch(write(QJsonDocument(root).toJson()));
    }

private Q_SLOTS:
    void structuralProblemsEndTheImport_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("error");
        // The rows hold %1 where the file name belongs, because the name is only known once the
        // test has written its file.
        const QString name = QStringLiteral("p%1.hpatch");
        QTest::newRow("empty file") << QByteArray() << "\"%1\" is not a valid .hpatch file: illegal value";
        // An array is valid JSON, so the parser has no complaint and its text reads "no error
        // occurred". The import still fails because the root must be an object.
        QTest::newRow("top-level array") << QByteArray("[]") << "\"%1\" is not a valid .hpatch file: no error occurred";
        // Ends after the colon on purpose: the test compares only the start of the message, so the
        // parser's own reason is left open for this row.
        QTest::newRow("garbage") << QByteArray("{\"a\":") << "\"%1\" is not a valid .hpatch file: ";
        QTest::newRow("no corePatchData") << QByteArray("{}") << "\"%1\" contains no groups.";
        QTest::newRow("corePatchData object") << QByteArray("{\"corePatchData\":{\"a\":1}}")
                                              << "\"%1\" contains no groups.";
        QTest::newRow("corePatchData empty") << QByteArray("{\"corePatchData\":[]}") << "\"%1\" contains no groups.";
    }
    void structuralProblemsEndTheImport()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, error);
        const QString path = write(bytes);
        const ImportResult r = HPatch::importHpatch(path);
        QVERIFY2(!r.ok, bytes.constData());
        // The message names the file without its directory, so the expected text does not depend
        // on where the temporary directory lies.
        const QString expected = error.arg(QFileInfo(path).fileName());
        QVERIFY2(r.error.toSourceString().startsWith(expected), qPrintable(r.error.toSourceString()));
        QCOMPARE(r.error.context, "HPatch");
        // A failed import must leave nothing half-filled: no warnings and no groups, while the
        // format name is still set so a caller can say which reader refused the file.
        QVERIFY(r.warnings.isEmpty());
        QVERIFY(r.patch.groups.empty());
        QCOMPARE(r.formatName, QStringLiteral("Holvane QOR patch (.hpatch)"));
        QVERIFY(!r.foreignFormat);
    }

    void missingFileReportsOpenError()
    {
        // The directory sub is never created, so the open fails on every platform without touching
        // permissions.
        const QString path = m_dir.filePath(QStringLiteral("sub/none.hpatch"));
        const ImportResult r = HPatch::importHpatch(path);
        QVERIFY(!r.ok);
        QVERIFY2(r.error.toSourceString().startsWith(QStringLiteral("Could not open \"none.hpatch\": ")),
                 qPrintable(r.error.toSourceString()));
        // The prefix checked above is exactly 30 characters long, so a longer text means at least
        // one character of reason follows it.
        QVERIFY(r.error.toSourceString().size() > 30); // carries the file system's reason
        QCOMPARE(r.formatName, QStringLiteral("Holvane QOR patch (.hpatch)"));
    }

    void nonObjectEntriesYieldDefaults()
    {
        // The number 7 stands where a group object belongs. The entry is not skipped: it becomes a
        // group with default values, which keeps the positions of later groups matching the
        // indices used by scene items.
        const ImportResult r = load(QJsonObject {{"corePatchData", QJsonArray {7}}});
        QVERIFY(r.ok);
        QCOMPARE(r.patch.groups.size(), size_t(1));
        const PatchGroup& g = r.patch.groups[0];
        QVERIFY(g.name.isEmpty());
        QVERIFY(g.id.isNull());
        QCOMPARE(g.color, QColor(240, 130, 32));
        QVERIFY(g.holvports.empty());
        QCOMPARE(r.patch.projectName, QString());
        QCOMPARE(r.patch.device, 0);
        QCOMPARE(r.patch.protocol, 0);
        QCOMPARE(r.patch.selectedChLimit, 512);
        QVERIFY(r.warnings.isEmpty());
    }

    void headerAndGroupFieldsAreRead()
    {
        // The three groups cover the id and colour forms: a braced UUID with a hex colour, the
        // same UUID without braces and an unknown colour, and an invalid id with a named colour.
        // Bad values fall back one by one, to a null id or the default orange, without failing the
        // import.
        QJsonObject root {{"fileFormatVersion", "3.1"},
                          {"projectParams", QJsonObject {{"projectName", "Bridge"}, {"device", 5},
                                                         {"protocol", 2}, {"selectedChLimit", 256.5}}},
                          {"corePatchData",
                           QJsonArray {QJsonObject {{"groupName", "North"},
                                                    {"groupId", "{6b1f2c4e-1111-4a2b-9c3d-0123456789ab}"},
                                                    {"groupColor", "#102030"}},
                                       QJsonObject {{"groupId", "6b1f2c4e-1111-4a2b-9c3d-0123456789ab"},
                                                    {"groupColor", "notacolour"}},
                                       QJsonObject {{"groupId", "xyz"}, {"groupColor", "red"}}}}};
        const QString path = write(QJsonDocument(root).toJson());
        const ImportResult r = HPatch::importHpatch(path);
        QVERIFY(r.ok);
        QCOMPARE(r.patch.fileFormatVersion, QStringLiteral("3.1"));
        QCOMPARE(r.patch.projectName, QStringLiteral("Bridge"));
        QCOMPARE(r.patch.device, 5);
        QCOMPARE(r.patch.protocol, 2);
        QCOMPARE(r.patch.selectedChLimit, 512); // a fraction is no integer
        QCOMPARE(r.patch.sourcePath, path);
        QVERIFY(r.patch.importedFrom.isEmpty());
        QCOMPARE(r.patch.groups.size(), size_t(3));
        const QUuid id("{6b1f2c4e-1111-4a2b-9c3d-0123456789ab}");
        QCOMPARE(r.patch.groups[0].id, id);
        QCOMPARE(r.patch.groups[1].id, id);
        QVERIFY(r.patch.groups[2].id.isNull());
        QCOMPARE(r.patch.groups[0].color, QColor(0x10, 0x20, 0x30));
        QCOMPARE(r.patch.groups[1].color, QColor(240, 130, 32));
        QCOMPARE(r.patch.groups[2].color, QColor(Qt::red));
    }

    // Whole numbers that fit 32 bits are cut to the width of their field, while fractions, strings
    // and larger numbers give the default.
    void integersKeepTheirLowBits()
    {
        const QJsonArray hps {holvport(70000, {}, {{"subNet", 18}, {"Net", 256}, {"PortNo", -4}}),
                              holvport(-1, {}, {{"subNet", 3.5}, {"Net", "1"}}),
                              holvport(3, {}, {{"Net", 4294967296.0}})};
        const ImportResult r = load(document(hps, {}));
        QVERIFY(r.ok);
        const auto& h = r.patch.groups[0].holvports;
        // 70000 - 65536 = 4464, the low 16 bits. In the same way Net 256 becomes 0 in eight bits,
        // and universe -1 becomes 65535.
        QCOMPARE(h[0].universe, quint16(4464));
        QCOMPARE(h[0].subNet, quint8(18));
        QCOMPARE(h[0].net, quint8(0));
        QCOMPARE(h[0].portNo, -4);
        // Sub-Net 18 shifted left by four is 0x0120. Net is 0, and the low four bits of universe
        // 4464 (0x1170) are 0 as well, so neither adds anything.
        QCOMPARE(h[0].portAddress(), quint16(0x0120));
        QCOMPARE(h[1].universe, quint16(65535));
        QCOMPARE(h[1].subNet, quint8(0));
        QCOMPARE(h[1].net, quint8(0));
        QCOMPARE(h[2].net, quint8(0)); // beyond 32 bits: the default
        // The list shows the universes after the cut to 16 bits, not the numbers from the file.
        // Universe 3 fits in four bits and is left out.
        QVERIFY(sourceTexts(r.warnings).join('\n').contains(QStringLiteral("Affected universes: 4464, 65535")));
    }

    void targetAddressNeedsFourEntries_data()
    {
        QTest::addColumn<QJsonValue>("ip");
        QTest::addColumn<QList<qint32>>("expected");
        // A null value here means the key is left out of the holvport, as the test body inserts
        // only real values.
        QTest::newRow("missing") << QJsonValue() << QList<qint32> {255, 255, 255, 255};
        QTest::newRow("three") << QJsonValue(QJsonArray {10, 0, 0}) << QList<qint32> {255, 255, 255, 255};
        QTest::newRow("five") << QJsonValue(QJsonArray {10, 0, 0, 1, 9}) << QList<qint32> {10, 0, 0, 1};
        QTest::newRow("string first") << QJsonValue(QJsonArray {"10", 0, 0, 1}) << QList<qint32> {0, 0, 0, 1};
        // Entries are stored as 32-bit integers with no check against 255, so 300 survives the
        // import.
        QTest::newRow("out of range kept") << QJsonValue(QJsonArray {300, 0, 0, 1}) << QList<qint32> {300, 0, 0, 1};
    }
    void targetAddressNeedsFourEntries()
    {
        QFETCH(QJsonValue, ip);
        QFETCH(QList<qint32>, expected);
        QJsonObject hp = holvport(1, {});
        if (!ip.isUndefined() && !ip.isNull())
            hp.insert("targetIP", ip);
        const ImportResult r = load(document({hp}, {}));
        QVERIFY(r.ok);
        QCOMPARE(r.patch.groups[0].holvports[0].targetIP, expected);
    }

    void ledChannelsAndStructuresAreBounded()
    {
        const PatchLed led = HPatch::readLed(QJsonObject {{"posX", 65536 + 5}, {"posY", -1}, {"address", 12},
                                                          {"channels", QJsonArray {1, 2, 3, 7, -1, 4, 5}}});
        QCOMPARE(led.posX, quint16(5));
        QCOMPARE(led.posY, quint16(65535));
        QCOMPARE(led.address, quint16(12));
        // Six roles are read by position. The 7 and -1 are not accepted and leave 0 in their slots
        // instead of moving later roles forward, so 4 stays at index 5. The seventh entry, 5, has
        // no slot.
        const quint8 roles[6] = {1, 2, 3, 0, 0, 4};
        for (int i = 0; i < 6; ++i)
            QCOMPARE(led.channelRoles[i], roles[i]);
        // An LED read through readLed has every structure slot empty; channel 0 marks an unused
        // one.
        for (const KineticStructure& s : led.structures)
            QCOMPARE(s.channel, quint8(0));

        QJsonArray structures;
        // Role 9 is not accepted and becomes 0, though the slot keeps its channel. A bitRes of 1
        // selects 16 bits, while the 2 in the next entry does not.
        structures.append(QJsonObject {{"channel", 1}, {"role", 9}, {"bitRes", 1}});
        // Channel 257 is cut to eight bits, 257 - 256 = 1, while role 6 is accepted as it stands.
        structures.append(QJsonObject {{"channel", 257}, {"role", 6}, {"bitRes", 2}});
        structures.append(5); // not an object: an empty slot
        // Adds seven entries with channels 3 to 9, for ten in all. Each channel equals its index,
        // so a shifted slot would show up at once.
        for (int i = 3; i < 10; ++i)
            structures.append(QJsonObject {{"channel", i}, {"role", 1}});
        const PatchLed k = HPatch::readKineticLed(QJsonObject {{"address", 10}, {"structures", structures},
                                                               {"channels", QJsonArray {1, 1, 1}}});
        QCOMPARE(k.structures[0].channel, quint8(1));
        QCOMPARE(k.structures[0].role, quint8(0));
        QVERIFY(k.structures[0].bitRes16);
        QCOMPARE(k.structures[1].channel, quint8(1));
        QCOMPARE(k.structures[1].role, quint8(6));
        QVERIFY(!k.structures[1].bitRes16);
        QCOMPARE(k.structures[2].channel, quint8(0));
        QCOMPARE(k.structures[7].channel, quint8(7)); // the ninth and tenth are dropped
        QCOMPARE(k.channelRoles[0], quint8(0));        // kinetic elements carry no colour roles
    }

    void transformNeedsNineNumbers()
    {
        // Eight numbers are one short, so the result is the identity and none of the values given
        // are used.
        QCOMPARE(HPatch::readTransform(QJsonArray {2, 0, 0, 0, 2, 0, 5, 6}), QTransform());
        QCOMPARE(HPatch::readTransform(QJsonArray {}), QTransform());
        // The nine numbers follow the argument order of the QTransform constructor, row by row:
        // index 2 is m13 and index 6 is dx. The tenth, 99, is ignored.
        const QTransform t = HPatch::readTransform(QJsonArray {2, 0, 0.001, 0, 3, 0, 5, 6, 1, 99});
        QCOMPARE(t, QTransform(2, 0, 0.001, 0, 3, 0, 5, 6, 1));
        QCOMPARE(t.dx(), 5.0);
        QCOMPARE(t.m13(), 0.001);
        // With nine entries present the array is accepted, and the text entry reads as 0. It does
        // not fall back to the identity's 1.
        QCOMPARE(HPatch::readTransform(QJsonArray {"a", 1, 0, 0, 1, 0, 0, 0, 1}).m11(), 0.0);
    }

    void sceneItemsPlaceFixtures()
    {
        const QJsonArray fixtures {fixture(), fixture(), fixture(), fixture(), fixture()};
        // Two items name fixture 1, with different positions and rects, so the result shows which
        // of them was kept.
        QJsonObject dup1 = sceneItem(0, 0, 1);
        dup1.insert("scenePosX", 1.0);
        QJsonObject dup2 = sceneItem(0, 0, 1, {5, 6, 7, 8});
        dup2.insert("scenePosX", 2.0);
        // A resize factor below 1 is raised to 1: both this -3 and the 0 given to fixture 4 end up
        // as 1.
        dup2.insert("resizeFactor", -3);
        dup2.insert("cornerWarp", QJsonArray {1, 0, 0, 0, 1, 0, 4, 5, 1});
        dup2.insert("dimX", 4);
        dup2.insert("selectedZ", 2);
        // The rect has only three numbers, so the fixture stays without a layout, yet the other
        // fields of the item are still read.
        QJsonObject thin = sceneItem(0, 0, 2, {0, 0, 100});
        thin.insert("scenePosY", 9.0);
        thin.insert("rotationAngle", 45.0);
        QJsonObject noFix = sceneItem(0, 0, 3);
        noFix.remove("fixIndex");
        QJsonObject zero = sceneItem(0, 0, 4);
        zero.insert("resizeFactor", 0);
        // The last item points to group 3, which does not exist. It is passed over without an
        // error or a warning of its own.
        const QJsonArray items {sceneItem(0, 0, 0), dup1, dup2, thin, noFix, zero, sceneItem(3, 0, 0)};

        const ImportResult r = load(document({holvport(1, fixtures)}, items));
        QVERIFY(r.ok);
        const auto& f = r.patch.groups[0].holvports[0].fixtures;
        QVERIFY(f[0].hasLayout);
        QCOMPARE(f[0].resizeFactor, 1);
        QCOMPARE(f[1].scenePosX, 2.0); // the later item wins
        QCOMPARE(f[1].rect, QRectF(5, 6, 7, 8));
        QCOMPARE(f[1].resizeFactor, 1);
        QCOMPARE(f[1].cornerWarp.dx(), 4.0);
        QCOMPARE(f[1].dimX, 4);
        QCOMPARE(f[1].selectedZ, 2);
        QVERIFY(!f[2].hasLayout); // three-number rect stays empty
        QCOMPARE(f[2].scenePosY, 9.0);
        QCOMPARE(f[2].rotationAngle, 45.0);
        QVERIFY(!f[3].hasLayout);
        QVERIFY(f[4].hasLayout);
        QCOMPARE(f[4].resizeFactor, 1);
        QCOMPARE(f[4].ledSize, 10.0);
        QVERIFY(!f[4].placedLeds);
        // The two are fixture 2, with its short rect, and fixture 3, whose item has no fixIndex.
        // The count is of fixtures left without a layout, not of items that could not be used.
        QCOMPARE(sourceTexts(r.warnings),
                 QStringList {"2 fixture(s) have no usable scene layout and will not be drawn."});
    }

    void farIndicesNeverPlaceAnotherFixture()
    {
        // Packed into one number, fixture 2^20 of holvport 0 and fixture 0 of
        // holvport 1 would share a key; an item must place only its own fixture.
        const QJsonArray hps {holvport(1, {fixture()}), holvport(2, {fixture()})};
        // Neither item matches a fixture: the first index is far past the end and the second item
        // is negative throughout. Both fixtures must therefore remain unplaced and be counted in
        // the warning.
        const ImportResult r = load(document(hps, {sceneItem(0, 0, 1 << 20), sceneItem(-1, -1, -1)}));
        QVERIFY(r.ok);
        QVERIFY(!r.patch.groups[0].holvports[1].fixtures[0].hasLayout);
        QVERIFY(!r.patch.groups[0].holvports[0].fixtures[0].hasLayout);
        QCOMPARE(sourceTexts(r.warnings),
                 QStringList {"2 fixture(s) have no usable scene layout and will not be drawn."});
    }

    void universeListSortsAsText()
    {
        // The numbers are compared as strings, so 100 comes before 16 because "0" sorts before
        // "6".
        QCOMPARE(HPatch::formatUniverseList({16, 100, 20}), QStringLiteral("100, 16, 20"));
        QCOMPARE(HPatch::formatUniverseList({}), QString());
        // Only the low four bits reach the port address, giving 0, 4 and 5 here. All three differ,
        // so the shared address warning stays away; universe 20 in place of 21 would give 4 again
        // and collide with 100.
        const ImportResult r = load(document({holvport(16, {}), holvport(100, {}), holvport(21, {})}, {}));
        QCOMPARE(sourceTexts(r.warnings),
                 QStringList {"Universe numbers above 15 are truncated to 4 bits on the wire (Art-Net PortAddress). "
                              "Affected universes: 100, 16, 21"});
    }

    void sharedPortAddressesAreListedInOrder()
    {
        // 0x001a twice (Sub-Net 1, universe 10), 0x0001 three times; one at 10.0.0.2.
        const QJsonObject sub1 {{"subNet", 1}};
        // Sub-Net 1 and universe 10 give 1 * 16 + 10 = 26, or 0x001a. That address comes first in
        // the file but second in the warning, as the list is sorted by address. Universe 2 is used
        // once and does not appear.
        const QJsonArray hps {holvport(10, {}, sub1), holvport(1, {}), holvport(1, {}),
                              holvport(1, {}, {{"targetIP", QJsonArray {10, 0, 0, 2}}}),
                              holvport(10, {}, sub1), holvport(2, {})};
        const ImportResult r = load(document(hps, {}));
        QVERIFY(r.ok);
        QCOMPARE(sourceTexts(r.warnings),
                 QStringList {"2 port address(es) are used by more than one holvport (0x0001 x3, 0x001a x2). "
                              "Recorded playback can still tell them apart by frame order, but a live capture at "
                              "a single IP will only see one device's data."});
    }

    void warningsComeInFixedOrder()
    {
        // One document raises all three warnings: the fixture has no scene item, 17 is above 15,
        // and the low four bits of 17 are 1, the address of the second holvport.
        const ImportResult r = load(document({holvport(17, {fixture()}), holvport(1, {})}, {}));
        QVERIFY(r.ok);
        const QStringList w = sourceTexts(r.warnings);
        QCOMPARE(w.size(), 3);
        QVERIFY(w[0].startsWith("1 fixture(s)"));
        QVERIFY(w[1].endsWith("Affected universes: 17"));
        QVERIFY(w[2].startsWith("1 port address(es) are used by more than one holvport (0x0001 x2)"));
        for (const Message& m : r.warnings)
            QCOMPARE(m.context, "HPatch");
    }

    void cleanPatchLoadsWithoutWarnings()
    {
        QJsonObject kin {{"address", 3}, {"structures", QJsonArray {QJsonObject {{"channel", 1}, {"role", 6}}}}};
        // Universes 0 and 15 are the two ends of the range that fits in four bits, so neither may
        // raise the truncation warning. Both fixtures get a scene item below for the same reason.
        const QJsonArray hps {holvport(0, {fixture(), fixture({{"shapeType", 1}, {"arcRadius", 20},
                                                               {"countX", 4}, {"offsetY", 2},
                                                               {"kinetics", QJsonArray {kin}}})}),
                              holvport(15, {})};
        const ImportResult r = load(document(hps, {sceneItem(0, 0, 0), sceneItem(0, 0, 1)}));
        QVERIFY(r.ok);
        QVERIFY2(r.warnings.isEmpty(), qPrintable(sourceTexts(r.warnings).join('\n')));
        const PatchFixture& arc = r.patch.groups[0].holvports[0].fixtures[1];
        QVERIFY(arc.isArc);
        QCOMPARE(arc.arcRadius, 20.0);
        // The end angle and countY are absent from the JSON, so 180 and 1 are defaults, while
        // countX, offsetY and the radius come from the file.
        QCOMPARE(arc.arcEndAngle, 180.0);
        QCOMPARE(arc.countX, quint16(4));
        QCOMPARE(arc.countY, quint16(1));
        QCOMPARE(arc.offsetY, quint16(2));
        QCOMPARE(arc.kinetics.size(), size_t(1));
        QCOMPARE(arc.kinetics[0].address, quint16(3));
        QCOMPARE(r.patch.groups[0].holvports[0].fixtures[0].leds[0].channelRoles[2], quint8(3));
        QCOMPARE(r.patch.groups[0].holvports[1].targetIpText(), QStringLiteral("255.255.255.255"));
    }

    void sampleFileBecomesPixels()
    {
        // The directory is a macro set by the build. It must expand to a string literal, because
        // it is joined to the rest of the path at compile time.
        const QString path = QStringLiteral(ZOZ_TEST_DATA_DIR "/data_hpatch/two_groups.hpatch");
        const ImportResult r = HPatch::importHpatch(path);
        QVERIFY2(r.ok, qPrintable(r.error.toSourceString()));
        QVERIFY2(r.warnings.isEmpty(), qPrintable(sourceTexts(r.warnings).join('\n')));
        QCOMPARE(r.patch.projectName, QStringLiteral("Facade"));
        QCOMPARE(r.patch.selectedChLimit, 510);
        QCOMPARE(r.patch.groups.size(), size_t(2));
        QCOMPARE(r.patch.groups[1].holvports[0].targetIpText(), QStringLiteral("192.168.1.21"));

        // The runtime is built from the imported patch alone, so these checks cover reader and
        // builder together. Changing the sample file means updating the numbers below.
        const PatchRuntime rt = HPatch::buildPatchRuntime(r.patch);
        QCOMPARE(rt.pixels.size(), 6);
        QCOMPARE(rt.pixels[0].bounds, QRectF(0, 0, 30, 30));
        QCOMPARE(rt.pixels[3].bounds, QRectF(90, 0, 30, 30));
        QVERIFY(rt.pixels[4].kinetic);
        QCOMPARE(rt.pixels[4].positionChannel, quint16(1));
        QVERIFY(rt.pixels[4].positionChannel16Bit);
        QCOMPARE(rt.pixels[5].channelRoles[0], quint8(RoleWhite));
        // The lists hold positions in rt.pixels. Port address 0 has four entries and address 1 has
        // pixels 4 and 5, which together account for all six.
        QCOMPARE(rt.pixelsByPortAddress.value(0).size(), 4);
        QCOMPARE(rt.pixelsByPortAddress.value(1), (QList<int> {4, 5}));
        QCOMPARE(rt.deviceKeys.size(), 2);
        QCOMPARE(rt.minZ, quint16(0));
        QCOMPARE(rt.maxZ, quint16(2));
        QCOMPARE(rt.sceneRect, QRectF(0, 0, 230, 30));
        QVERIFY(rt.warnings.isEmpty());
    }

    void truncatedFileFails()
    {
        QByteArray full = QJsonDocument(document({holvport(1, {fixture()})}, {sceneItem(0, 0, 0)})).toJson();
        // toJson ends its indented text with a closing brace and a newline. Dropping one byte
        // would lose only the newline and still parse; dropping two removes the brace, the
        // smallest cut that breaks the document.
        for (int cut : {1, 10, int(full.size() / 2), int(full.size() - 2)}) {
            const ImportResult r = HPatch::importHpatch(write(full.left(cut)));
            QVERIFY2(!r.ok, qPrintable(QStringLiteral("cut at %1").arg(cut)));
            QVERIFY(r.error.toSourceString().contains("is not a valid .hpatch file"));
        }
    }
};

// Runs the tests with a QCoreApplication, so no display is needed; QColor, QRectF and QTransform
// work without a GUI application. The moc include has to follow because the Q_OBJECT class is
// defined in a .cpp file.
QTEST_GUILESS_MAIN(TestHpatchReader)
#include "tst_hpatch_reader.moc"
