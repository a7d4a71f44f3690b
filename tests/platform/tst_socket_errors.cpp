/*
 * Checks that errno values are translated to the Windows Sockets error numbers, first through a
 * table of pairs and then through the call that reads errno itself.
 */
#include "platform/socket_errors.h"

#include <QtTest>

#include <cerrno>

class TestSocketErrors : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void errnoMapsToWindowsSocketsCodes_data();
    void errnoMapsToWindowsSocketsCodes();
    void lastSocketErrorReadsErrnoOfTheFailedCall();
};

void TestSocketErrors::errnoMapsToWindowsSocketsCodes_data()
{
    QTest::addColumn<int>("errnoValue");
    QTest::addColumn<int>("wsa");
    QTest::newRow("none") << 0 << 0;
    QTest::newRow("EACCES") << EACCES << 10013;
    QTest::newRow("EPERM") << EPERM << 10013;
    QTest::newRow("EMSGSIZE") << EMSGSIZE << 10040;
    QTest::newRow("EAFNOSUPPORT") << EAFNOSUPPORT << 10047;
    QTest::newRow("EADDRNOTAVAIL") << EADDRNOTAVAIL << 10049;
    QTest::newRow("ENETDOWN") << ENETDOWN << 10050;
    QTest::newRow("ENETUNREACH") << ENETUNREACH << 10051;
    // On a UDP socket Linux reports a port-unreachable reply as ECONNREFUSED where Windows reports
    // a connection reset, so this row and the next share 10054.
    QTest::newRow("ECONNREFUSED") << ECONNREFUSED << 10054;
    QTest::newRow("ECONNRESET") << ECONNRESET << 10054;
    QTest::newRow("ENOBUFS") << ENOBUFS << 10055;
    QTest::newRow("ETIMEDOUT") << ETIMEDOUT << 10060;
    QTest::newRow("EHOSTDOWN") << EHOSTDOWN << 10064;
    QTest::newRow("EHOSTUNREACH") << EHOSTUNREACH << 10065;
    QTest::newRow("EWOULDBLOCK") << EWOULDBLOCK << 10035;
    QTest::newRow("EAGAIN") << EAGAIN << 10035;
    QTest::newRow("EINVAL") << EINVAL << 10022;
    // A value without a translation comes back unchanged, so EPROTO is both input and expected
    // result.
    QTest::newRow("unmapped stays raw") << EPROTO << EPROTO;
}

void TestSocketErrors::errnoMapsToWindowsSocketsCodes()
{
    QFETCH(int, errnoValue);
    QFETCH(int, wsa);
    QCOMPARE(Platform::wsaErrorFromErrno(errnoValue), wsa);
}

void TestSocketErrors::lastSocketErrorReadsErrnoOfTheFailedCall()
{
    // No real call fails here: errno is set by hand right before the read, because any call in
    // between could overwrite it. The second value shows that errno is read afresh each time.
    errno = ENETUNREACH;
    QCOMPARE(Platform::lastSocketError(), 10051);
    errno = EMSGSIZE;
    QCOMPARE(Platform::lastSocketError(), 10040);
}

QTEST_GUILESS_MAIN(TestSocketErrors)
#include "tst_socket_errors.moc"
