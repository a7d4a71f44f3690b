/*
 * Pins down how the patch model derives its addresses, which values its types start with, and what
 * a copy shares with its source. The data-driven test builds a Holvport from a row through
 * device() and checks three results taken from the same four fields, so one row ties Port-Address,
 * device key and address text together. The other tests work on the model types and the HPatch
 * helpers directly. No state passes from one test to the next, so their order is free.
 */
#include "patch/patch_model.h"

#include <QtTest>

namespace {

Holvport device(quint8 net, quint8 subNet, quint16 universe, QList<qint32> ip)
{
    Holvport h;
    h.net = net;
    h.subNet = subNet;
    h.universe = universe;
    h.targetIP = ip;
    return h;
}

} // namespace

class TestPatchModel : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void addressesOfADevice_data()
    {
        QTest::addColumn<int>("net");
        QTest::addColumn<int>("subNet");
        QTest::addColumn<int>("universe");
        QTest::addColumn<QList<qint32>>("ip");
        QTest::addColumn<int>("portAddress");
        QTest::addColumn<quint64>("deviceKey");
        QTest::addColumn<QString>("ipText");

        // The Port-Address adds net << 8, subNet << 4 and universe: 0x100 + 0x20 + 0x3 = 0x0123.
        // The key has the IP in its upper 32 bits, with net from bit 16 and subNet from bit 8.
        QTest::newRow("net 1 sub 2 uni 3") << 1 << 2 << 3 << QList<qint32> {0, 0, 0, 0} << 0x0123
                                           << quint64(0x00010203) << "0.0.0.0";
        // 17 is 0x11; the Port-Address keeps its low four bits, 1, while the key keeps 0x11, so
        // universes 1 and 17 differ only by key.
        QTest::newRow("universe 17 masked only in the Port-Address")
            << 0 << 0 << 17 << QList<qint32> {10, 0, 0, 1} << 0x0001 << quint64(0x0A00000100000011ull) << "10.0.0.1";
        QTest::newRow("second target address") << 0 << 0 << 1 << QList<qint32> {10, 0, 0, 2} << 0x0001
                                               << quint64(0x0A00000200000001ull) << "10.0.0.2";
        QTest::newRow("sub-net unmasked") << 0 << 18 << 0 << QList<qint32> {192, 168, 1, 20} << 0x0120
                                          << quint64(0xC0A8011400001200ull) << "192.168.1.20";
        QTest::newRow("net 255 sub 255 uni 65535") << 255 << 255 << 65535 << QList<qint32> {255, 255, 255, 255}
                                                   << 0xFFFF << quint64(0xFFFFFFFF00FFFFFFull) << "255.255.255.255";
        // With fewer than four entries the whole IP counts as zero, in the key and in the text.
        QTest::newRow("three entries") << 0 << 0 << 1 << QList<qint32> {192, 168, 1} << 0x0001 << quint64(1)
                                       << "0.0.0.0";
        // The key takes the low byte of an entry: -1 gives 0xFF and 300 gives 0x2C (300 - 256 =
        // 44). A fifth entry is ignored.
        QTest::newRow("negative and wide entries as stored")
            << 0 << 0 << 0 << QList<qint32> {-1, 300, 0, 1, 7} << 0 << quint64(0xFF2C000100000000ull) << "-1.300.0.1";
    }
    void addressesOfADevice()
    {
        QFETCH(int, net);
        QFETCH(int, subNet);
        QFETCH(int, universe);
        QFETCH(QList<qint32>, ip);
        const Holvport h = device(quint8(net), quint8(subNet), quint16(universe), ip);
        QTEST(int(h.portAddress()), "portAddress");
        QTEST(h.deviceKey(), "deviceKey");
        QTEST(h.targetIpText(), "ipText");
    }

    void portAddressRoundTrip()
    {
        for (quint16 pa : {quint16(0), quint16(0x0123), quint16(0x7FFF)}) {
            const quint16 back = HPatch::portAddressOf(HPatch::netOfPortAddress(pa), HPatch::subNetOfPortAddress(pa),
                                                       HPatch::universeOfPortAddress(pa));
            QCOMPARE(back, pa);
        }
    }

    void defaultsMatchAnEmptyFile()
    {
        const Patch p;
        QCOMPARE(p.selectedChLimit, 512);
        QVERIFY(p.groups.empty());
        const PatchGroup g;
        QVERIFY(g.id.isNull());
        QCOMPARE(g.color, QColor(0xF0, 0x82, 0x20));
        const Holvport h;
        // The parentheses keep the commas inside the braces from splitting the macro's arguments.
        QCOMPARE(h.targetIP, (QList<qint32> {255, 255, 255, 255}));
        QCOMPARE(h.deviceKey(), quint64(0xFFFFFFFF00000000ull));
        const PatchFixture f;
        QCOMPARE(f.countX, quint16(1));
        QCOMPARE(f.arcEndAngle, 180.0);
        QCOMPARE(f.selectedZ, -1);
        QVERIFY(f.cornerWarp.isIdentity());
        QVERIFY(!f.hasLayout);
        const PatchLed led;
        for (quint8 r : led.channelRoles)
            QCOMPARE(r, quint8(0));
        for (const KineticStructure& s : led.structures)
            QVERIFY(s.channel == 0 && s.role == 0 && !s.bitRes16);
        const ImportResult r;
        QVERIFY(!r.ok && !r.foreignFormat && r.error.isEmpty());
    }

    void copiesShareOnlyTheImplicitlySharedLists()
    {
        PatchFixture a;
        a.leds.resize(3);
        a.ledPositions = {QPointF(1, 2)};
        PatchFixture b = a;
        b.leds[0].address = 9;
        // Writing through b detaches its list first, so a keeps (1, 2).
        b.ledPositions[0] = QPointF(5, 5);
        QCOMPARE(a.leds[0].address, quint16(0));
        QCOMPARE(a.ledPositions[0], QPointF(1, 2));
    }
};

QTEST_GUILESS_MAIN(TestPatchModel)
#include "tst_patch_model.moc"
