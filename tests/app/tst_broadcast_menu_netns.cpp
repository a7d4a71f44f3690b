// The Broadcast menu's two check marks always show the real state: after a
// start or stop from the menu, the shortcut or the panel, refused or not.
// The node broadcasts its poll replies, so this runs in a private network
// namespace with only loopback up.

#include "app/mainwindow.h"

#include "panels/broadcast_panel.h"
#include "sources/artnet_node.h"
#include "app_test_support.h"

#include <QAction>
#include <QDir>
#include <QLineEdit>
#include <QSpinBox>
#include <QUdpSocket>
#include <QtTest>

#include <cstdlib>

namespace {

const QString testHome = AppTest::makeTestHome("zoz-bmenu");

bool listening(const MainWindow& w)
{
    return w.node && w.node->socket;
}

} // namespace

class TestBroadcastMenu : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void checkMarksFollowTheRealState()
    {
        MainWindow w;
        // A port held without address sharing makes the node's bind fail.
        QUdpSocket blocker;
        QVERIFY(blocker.bind(QHostAddress::AnyIPv4, 0, QAbstractSocket::DontShareAddress));
        w.broadcastPanel->portSpin->setValue(blocker.localPort());

        w.listenAction->trigger();
        QVERIFY(!listening(w));
        QVERIFY2(!w.listenAction->isChecked(), "a refused start left the entry checked");

        // The next press is not swallowed: it starts.
        blocker.close();
        w.listenAction->trigger();
        QVERIFY(listening(w));
        QVERIFY(w.listenAction->isChecked());

        // A stop from the panel clears the mark without opening the menu.
        Q_EMIT w.broadcastPanel->stopRequested();
        QVERIFY(!listening(w));
        QVERIFY(!w.listenAction->isChecked());

        // Recording without listening is refused, and shows as not recording.
        w.recordAction->trigger();
        QVERIFY(!w.recordingWriter.isOpen());
        QVERIFY(!w.recordAction->isChecked());

        w.listenAction->trigger();
        QVERIFY(listening(w));
        w.broadcastPanel->setRecordFolder(testHome);
        w.broadcastPanel->setRecordFileName(QStringLiteral("live.hvx"));
        w.recordAction->trigger();
        QVERIFY(w.recordingWriter.isOpen());
        QVERIFY(w.recordAction->isChecked());
        // Stopped from the panel, then pressed again: it records again.
        Q_EMIT w.broadcastPanel->recordStopRequested();
        QVERIFY(!w.recordingWriter.isOpen());
        QVERIFY(!w.recordAction->isChecked());
        w.recordAction->trigger();
        QVERIFY(w.recordingWriter.isOpen());
        w.recordAction->trigger();
        QVERIFY(!w.recordingWriter.isOpen());
        QVERIFY(!w.recordAction->isChecked());

        // Opening the menu shows the same.
        w.syncBroadcastMenu();
        QVERIFY(w.listenAction->isChecked());
        QVERIFY(!w.recordAction->isChecked());
        w.listenAction->trigger();
        QVERIFY(!listening(w));
        QVERIFY(!w.listenAction->isChecked());
    }
};

QTEST_MAIN(TestBroadcastMenu)
#include "tst_broadcast_menu_netns.moc"
