// The run-time loader of the capture library: which names it tries, that it
// refuses paths, how a missing or incomplete library is told apart, and that
// the packet header follows the platform's own time stamp layout.

#include "platform/pcap_library.h"

#include <QDir>
#include <QFile>
#include <QtTest>

#include <cstddef>

using namespace Platform;

namespace {

const QString missingName = QStringLiteral("libzoz-no-such-capture.so.9");

bool noFunctions(const PcapApi& api)
{
    return api.pcap_findalldevs == nullptr && api.pcap_freealldevs == nullptr && api.pcap_open_live == nullptr
        && api.pcap_close == nullptr && api.pcap_next_ex == nullptr && api.pcap_datalink == nullptr
        && api.pcap_breakloop == nullptr;
}

} // namespace

class TestPcapLibrary : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void defaultNamesAreSystemNamesInOrder();
    void missingLibraryIsNotFound();
    void pathsAreRefused_data();
    void pathsAreRefused();
    void libraryWithoutTheFunctionsIsIncomplete();
    void systemLibraryLoadsWithEveryFunction();
    void programTableIsLoadedOnceAndCanBeReplaced();
    void packetHeaderFollowsThePlatformTimeval();
};

void TestPcapLibrary::defaultNamesAreSystemNamesInOrder()
{
#ifdef Q_OS_WIN
    const QStringList names = defaultPcapLibraryNames();
    QVERIFY(names.last() == QStringLiteral("wpcap.dll"));
#else
    QCOMPARE(defaultPcapLibraryNames(),
             QStringList({"libpcap.so.0.8", "libpcap.so.1", "libpcap.so"}));
#endif
}

void TestPcapLibrary::missingLibraryIsNotFound()
{
    const PcapApi api = loadPcapLibrary({missingName, QString()});
    QVERIFY(!api.available);
    QCOMPARE(api.status, PcapStatus::LibraryNotFound);
    QVERIFY(api.library == nullptr);
    QVERIFY(noFunctions(api));

    QCOMPARE(loadPcapLibrary({}).status, PcapStatus::LibraryNotFound);
}

void TestPcapLibrary::pathsAreRefused_data()
{
    QTest::addColumn<QString>("name");
    // Each of these names an existing copy of the system's library, so only
    // the refusal of a path keeps it from loading.
    QTest::newRow("absolute") << QStringLiteral("/usr/lib/x86_64-linux-gnu/libpcap.so.0.8");
    QTest::newRow("relative") << QStringLiteral("usr/lib/x86_64-linux-gnu/libpcap.so.0.8");
    QTest::newRow("dot slash") << QStringLiteral("./libpcap.so.0.8");
}

void TestPcapLibrary::pathsAreRefused()
{
#ifdef Q_OS_WIN
    QSKIP("Linux library names");
#else
    QFETCH(QString, name);
    const QString real = QStringLiteral("/usr/lib/x86_64-linux-gnu/libpcap.so.0.8");
    if (!QFile::exists(real))
        QSKIP("the system's capture library is not installed here");
    const QString before = QDir::currentPath();
    QVERIFY(QDir::setCurrent(name.startsWith(QLatin1String("./")) ? QStringLiteral("/usr/lib/x86_64-linux-gnu")
                                                                   : QStringLiteral("/")));
    const PcapApi api = loadPcapLibrary({name});
    QDir::setCurrent(before);
    QVERIFY2(api.library == nullptr, qPrintable(name));
    QCOMPARE(api.status, PcapStatus::LibraryNotFound);
#endif
}

void TestPcapLibrary::libraryWithoutTheFunctionsIsIncomplete()
{
#ifdef Q_OS_WIN
    QSKIP("Linux library names");
#else
    // zlib is always there (Qt needs it) and exports none of the capture calls.
    const PcapApi api = loadPcapLibrary({missingName, QStringLiteral("libz.so.1")});
    QVERIFY(api.library != nullptr);
    QCOMPARE(api.libraryName, QStringLiteral("libz.so.1"));
    QVERIFY(!api.available);
    QCOMPARE(api.status, PcapStatus::FunctionsMissing);
    QVERIFY(noFunctions(api));
#endif
}

void TestPcapLibrary::systemLibraryLoadsWithEveryFunction()
{
    const PcapApi api = loadPcapLibrary(defaultPcapLibraryNames());
    if (api.status == PcapStatus::LibraryNotFound)
        QSKIP("the system's capture library is not installed here");
    QVERIFY(api.available);
    QCOMPARE(api.status, PcapStatus::Loaded);
    QVERIFY(api.pcap_findalldevs && api.pcap_freealldevs && api.pcap_open_live && api.pcap_close
            && api.pcap_next_ex && api.pcap_datalink && api.pcap_breakloop);
#ifndef Q_OS_WIN
    QCOMPARE(api.libraryName, QStringLiteral("libpcap.so.0.8"));
#endif
}

void TestPcapLibrary::programTableIsLoadedOnceAndCanBeReplaced()
{
    const PcapApi* first = &pcapApi();
    QCOMPARE(&pcapApi(), first);

    PcapApi missing;
    setPcapApiForTesting(&missing);
    QCOMPARE(&pcapApi(), &missing);
    QVERIFY(!pcapApi().available);
    setPcapApiForTesting(nullptr);
    QCOMPARE(&pcapApi(), first);
}

void TestPcapLibrary::packetHeaderFollowsThePlatformTimeval()
{
#ifdef Q_OS_WIN
    QCOMPARE(sizeof(PcapPacketHeader), size_t(16));
#else
    // Linux's 64-bit time stamp: a hard-coded 32-bit pair would shift both
    // lengths by eight bytes.
    QCOMPARE(offsetof(PcapPacketHeader, caplen), sizeof(struct timeval));
    QCOMPARE(offsetof(PcapPacketHeader, len), sizeof(struct timeval) + 4);
    QCOMPARE(sizeof(PcapPacketHeader), sizeof(struct timeval) + 8);
    PcapPacketHeader header{};
    header.ts.tv_sec = time_t(4102444800LL); // 2100-01-01, past a signed 32-bit field
    QCOMPARE(qint64(header.ts.tv_sec), 4102444800LL);
#endif
}

QTEST_GUILESS_MAIN(TestPcapLibrary)
#include "tst_pcap_library.moc"
