/*
 * Exercises a BroadcastPanel on its own: the slots set values or click, then read the child
 * widgets, the getters and the emitted signals. A click on listen or record is a request sent out
 * as a signal, and the tests play the owner who answers with setListening or setRecording, which
 * changes texts and locks fields. Statistics enter through setStats and end up as two text lines.
 * Every test slot builds its own panel, so none depends on what another left behind. The address
 * list is compared with one computed from the machine's interfaces.
 */
#include "panels/broadcast_panel.h"
#include "panel_test_support.h"

#include "dialog_answers.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QNetworkInterface>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>
#include <QTranslator>
#include <QtTest>

#include <functional>

namespace {

using DialogAnswers::cancelFileDialog;
using DialogAnswers::chooseFile;
using PanelTest::MarkingTranslator;
using PanelTest::switchLanguage;




// Reads the dynamic property that carries the severity of a line. A property that was never set or
// was removed gives an invalid QVariant and so an empty string, which is why tests can compare
// with QString() to mean "no severity".
QString msgOf(QWidget* w)
{
    return w->property("msg").toString();
}

// Counterpart of msgOf for the role property, with the same empty result when it is absent.
QString roleOf(QWidget* w)
{
    return w->property("role").toString();
}

// What the address list must hold on this machine, as (text, data) pairs.
QList<QPair<QString, QString>> expectedAddresses(const QString& loopbackFormat = QStringLiteral("%1  (loopback)"),
                                                 const QString& anyText = QStringLiteral("Any (0.0.0.0)"))
{
    QList<QPair<QString, QString>> out;
    // The order of allAddresses() is kept, since the lists are later compared position by
    // position.
    for (const QHostAddress& a : QNetworkInterface::allAddresses()) {
        // Loopback is left out here because it is appended once below under its own label. IPv6
        // addresses are dropped altogether.
        if (a.protocol() == QAbstractSocket::IPv4Protocol && !a.isLoopback())
            out.append({a.toString(), a.toString()});
    }
    out.append({loopbackFormat.arg(QStringLiteral("127.0.0.1")), QStringLiteral("127.0.0.1")});
    out.append({anyText, QStringLiteral("0.0.0.0")});
    // Holds at least the two fixed entries, even on a machine without a network, so callers may
    // use first() without a check.
    return out;
}

// Flattens a combo box into (text, data) pairs, so that one comparison with expectedAddresses()
// covers labels, data, order and count together.
QList<QPair<QString, QString>> comboItems(QComboBox* combo)
{
    QList<QPair<QString, QString>> out;
    for (int i = 0; i < combo->count(); ++i)
        out.append({combo->itemText(i), combo->itemData(i).toString()});
    return out;
}

// Separator between the parts of the traffic line, a middle dot with a blank on either side. It
// stays outside the translated parts, as the language test relies on.
const QString dot = QStringLiteral(" \u00B7 ");

} // namespace

// Qt Test runs the private slots in order of declaration. A slot whose name ends in _data is not a
// test: it fills the table for the slot of the same name, which then runs once per row.
class TestBroadcastPanel : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void constructionShowsDefaults()
    {
        BroadcastPanel panel;
        QCOMPARE(panel.portSpin->value(), 6454);
        QCOMPARE(panel.portSpin->minimum(), 1);
        QCOMPARE(panel.portSpin->maximum(), 65535);
        QCOMPARE(panel.shortNameEdit->text(), QStringLiteral("HolvaneTester"));
        // Art-Net gives the short name 18 bytes and the long name 64, each including the closing
        // null, which leaves 17 and 63 characters for the fields.
        QCOMPARE(panel.shortNameEdit->maxLength(), 17);
        QCOMPARE(panel.longNameEdit->text(), QStringLiteral("Holvane Zoz-Ozi Divodu"));
        QCOMPARE(panel.longNameEdit->maxLength(), 63);
        // An Art-Net port address has 7 bits for the net and 4 for the sub-net, hence the upper
        // ends 127 and 15.
        QCOMPARE(panel.netSpin->maximum(), 127);
        QCOMPARE(panel.subSpin->maximum(), 15);
        QVERIFY(panel.listenButton->isCheckable());
        QCOMPARE(panel.listenButton->text(), QStringLiteral("Start listening"));
        QCOMPARE(panel.status->text(), QStringLiteral("Not listening."));
        QCOMPARE(msgOf(panel.status), QStringLiteral("info"));
        QCOMPARE(panel.recordStatus->text(), QStringLiteral("Not recording."));
        QCOMPARE(msgOf(panel.recordStatus), QStringLiteral("info"));
        // The panel is never shown here, so isVisible() would be false for all its children.
        // isHidden() tells whether a line itself was hidden.
        QVERIFY(panel.pollLine->isHidden());
        QVERIFY(panel.trafficLine->isHidden());
        QVERIFY(!panel.patchHint->isHidden());
        QCOMPARE(panel.patchHint->text(),
                 QStringLiteral("No patch loaded - recording works, but the monitor stays dark."));
        QCOMPARE(msgOf(panel.patchHint), QStringLiteral("warning"));
        QCOMPARE(panel.recordTitle->text(), QStringLiteral("Record incoming stream"));
        QCOMPARE(roleOf(panel.recordTitle), QStringLiteral("section"));
        QCOMPARE(panel.recordFolderEdit->text(), QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation));
        QCOMPARE(panel.recordFolderEdit->placeholderText(), QStringLiteral("Folder"));
        QCOMPARE(panel.recordNameEdit->text(), QStringLiteral("artnet_capture"));
        QCOMPARE(panel.recordNameEdit->placeholderText(), QStringLiteral("File name (.hvx is added)"));
        QCOMPARE(panel.recordFolderButton->text(), QStringLiteral("..."));
        QCOMPARE(panel.recordFpsSpin->value(), 40);
        QCOMPARE(panel.recordFpsSpin->suffix(), QStringLiteral(" fps"));
        QCOMPARE(panel.recordButton->text(), QStringLiteral("Record"));
        QVERIFY(panel.recordButton->isCheckable());
        QCOMPARE(panel.listenOnLabel->text(), QStringLiteral("Listen on"));
        QCOMPARE(panel.addressLabel->text(), QStringLiteral("Address"));
        QCOMPARE(panel.subLabel->text(), QStringLiteral("Sub"));
        QCOMPARE(panel.portSpin->toolTip(), QStringLiteral("Art-Net uses 6454. Change only if you know why."));
        QVERIFY(panel.status->wordWrap() && panel.trafficLine->wordWrap() && panel.recordStatus->wordWrap());
        // A wrapped text grows taller as the panel gets narrower. Without height-for-width in its
        // size policy the layout would not ask for that height.
        QVERIFY(panel.pollLine->sizePolicy().hasHeightForWidth());
        QCOMPARE(panel.pollLine->sizePolicy().verticalPolicy(), QSizePolicy::MinimumExpanding);
        // -1 means "never happened" in both counters. It must differ from 0, which means "just
        // now".
        QCOMPARE(panel.stats.msSinceLastDmx, qint64(-1));
        QCOMPARE(panel.msSinceLastPoll, qint64(-1));

        QCOMPARE(panel.profileCombo->count(), 6);
        QCOMPARE(panel.profileCombo->currentIndex(), 0);
        QCOMPARE(panel.profileCombo->itemText(0), QStringLiteral("Holvane Tester"));
        QCOMPARE(panel.profileCombo->itemText(5), QStringLiteral("Generic node"));
        // The first row carries no user data, so a preset cannot be found through itemData(). The
        // tests pick presets by row index.
        QVERIFY(!panel.profileCombo->itemData(0).isValid());
    }

    void addressListEndsWithLoopbackAndAny()
    {
        BroadcastPanel panel;
        const auto expected = expectedAddresses();
        QCOMPARE(comboItems(panel.addressCombo), expected);
        // The first entry is a real adapter address, or loopback when the machine has none.
        QCOMPARE(panel.addressCombo->currentIndex(), 0);
        QCOMPARE(panel.listenAddressText(), expected.first().second);
        QCOMPARE(panel.listenAddress(), QHostAddress(expected.first().second));
        for (const auto& item : expected)
            QVERIFY2(!item.second.contains(QLatin1Char(':')), qPrintable(item.second)); // no IPv6
        panel.setListenAddress(QStringLiteral("0.0.0.0"));
        QCOMPARE(panel.listenAddress(), QHostAddress(QHostAddress::AnyIPv4));
        QCOMPARE(panel.listenAddressText(), QStringLiteral("0.0.0.0"));
    }

    // Rows of a requested address and the address that must be current afterwards. Anything that
    // is not exactly the data of an item ends on 0.0.0.0.
    void setListenAddressNeedsAnExactItem_data()
    {
        QTest::addColumn<QString>("asked");
        QTest::addColumn<QString>("current");
        QTest::newRow("loopback") << QStringLiteral("127.0.0.1") << QStringLiteral("127.0.0.1");
        QTest::newRow("empty") << QString() << QStringLiteral("0.0.0.0");
        // Assumes that no adapter of the test machine has this address.
        QTest::newRow("gone") << QStringLiteral("10.254.254.254") << QStringLiteral("0.0.0.0");
        // The visible label is no key: the lookup goes by item data.
        QTest::newRow("text, not data") << QStringLiteral("Any (0.0.0.0)") << QStringLiteral("0.0.0.0");
        // The argument is not trimmed, so one leading blank is enough to miss the loopback item.
        QTest::newRow("with blanks") << QStringLiteral(" 127.0.0.1") << QStringLiteral("0.0.0.0");
    }
    void setListenAddressNeedsAnExactItem()
    {
        QFETCH(QString, asked);
        QFETCH(QString, current);
        BroadcastPanel panel;
        // Starts from a known entry that differs from loopback. Otherwise the loopback row could
        // pass on a machine where loopback is already the first and current item.
        panel.setListenAddress(QStringLiteral("0.0.0.0"));
        panel.setListenAddress(asked);
        QCOMPARE(panel.listenAddressText(), current);
    }

    // Three refreshes: with a selection that still exists, with one whose address is gone, and
    // while listening, when the list must not be touched.
    void refreshKeepsSelectionAndIsRefusedWhileListening()
    {
        BroadcastPanel panel;
        panel.setListenAddress(QStringLiteral("127.0.0.1"));
        panel.refreshListenAddresses();
        QCOMPARE(comboItems(panel.addressCombo), expectedAddresses());
        // The items were rebuilt, so the selection has to be found again by address and not by its
        // old index.
        QCOMPARE(panel.listenAddressText(), QStringLiteral("127.0.0.1"));

        // An adapter that has gone: its address leaves the list, the first item is chosen.
        panel.addressCombo->insertItem(0, QStringLiteral("10.254.254.254"), QStringLiteral("10.254.254.254"));
        // The made-up item must be current, as the case of interest is a refresh that loses its
        // selected address.
        panel.addressCombo->setCurrentIndex(0);
        panel.refreshListenAddresses();
        QCOMPARE(comboItems(panel.addressCombo), expectedAddresses());
        QCOMPARE(panel.addressCombo->currentIndex(), 0);

        // The refresh above removed the made-up item, so it is put back for the listening case.
        panel.addressCombo->insertItem(0, QStringLiteral("10.254.254.254"), QStringLiteral("10.254.254.254"));
        panel.addressCombo->setCurrentIndex(0);
        panel.setListening(true);
        panel.refreshListenAddresses();
        // One more than the real addresses: the made-up item is still there, which proves that the
        // refresh did nothing. A rebuild would have dropped it.
        QCOMPARE(panel.addressCombo->count(), int(expectedAddresses().size()) + 1);
        QCOMPARE(panel.listenAddressText(), QStringLiteral("10.254.254.254"));
    }

    void presetsSetOnlyTheNames_data()
    {
        QTest::addColumn<int>("index");
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("shortName");
        QTest::addColumn<QString>("longName");
        // Plain literals fit the QString columns because Qt Test stores a const char* in a row as
        // a QString.
        QTest::newRow("0") << 0 << "Holvane Tester" << "HolvaneTester" << "Holvane Zoz-Ozi Divodu";
        QTest::newRow("1") << 1 << "IRVA" << "IRVA" << "Holvane IRVA";
        QTest::newRow("2") << 2 << "GRUNO" << "GRUNO" << "Holvane GRUNO";
        QTest::newRow("3") << 3 << "KYT9R" << "KYT9R" << "Holvane KYT9R";
        QTest::newRow("4") << 4 << "QUIMA" << "QUIMA" << "Holvane QUIMA";
        QTest::newRow("5") << 5 << "Generic node" << "ArtNetNode" << "Generic Art-Net Node";
    }
    void presetsSetOnlyTheNames()
    {
        QFETCH(int, index);
        QFETCH(QString, label);
        QFETCH(QString, shortName);
        QFETCH(QString, longName);
        BroadcastPanel panel;
        // Net and sub get values other than their defaults, so that a preset which reset them
        // would be noticed.
        panel.netSpin->setValue(7);
        panel.subSpin->setValue(3);
        panel.setShortName(QStringLiteral("Mine"));
        panel.setLongName(QStringLiteral("My long"));
        if (index == 0)
            panel.profileCombo->setCurrentIndex(1); // leave the first row, so picking it is a change
        // Created after the setup, so the spin boxes and the step away from row 0 are not counted.
        QSignalSpy spy(&panel, &BroadcastPanel::identityChanged);
        panel.profileCombo->setCurrentIndex(index);
        // One signal for the pick, although two name fields change with it.
        QCOMPARE(spy.count(), 1);
        QCOMPARE(panel.profileCombo->itemText(index), label);
        QCOMPARE(panel.shortName(), shortName);
        QCOMPARE(panel.longName(), longName);
        const NodeIdentity id = panel.identity();
        QCOMPARE(id.shortName, shortName);
        QCOMPARE(id.longName, longName);
        // The casts give both sides of QCOMPARE the same type, which its template requires.
        QCOMPARE(int(id.net), 7);
        QCOMPARE(int(id.subNet), 3);
        panel.profileCombo->setCurrentIndex(index); // already current: nothing
        QCOMPARE(spy.count(), 1);
    }

    // Separates what comes from the fields from what is constant, and shows that the setters are
    // silent while they cut or ignore their input.
    void identityCarriesFieldsAndFixedCodes()
    {
        BroadcastPanel panel;
        QSignalSpy spy(&panel, &BroadcastPanel::identityChanged);
        panel.setShortName(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZ0123"));
        // 30 characters went in and the first 17 remain, A to Q.
        QCOMPARE(panel.shortName(), QStringLiteral("ABCDEFGHIJKLMNOPQ"));
        panel.setLongName(QString(80, QLatin1Char('x')));
        // An empty name does not overwrite the current one, as the identity read below confirms.
        panel.setShortName(QString()); // ignored
        // Setters called from code do not announce a change. Listeners hear of picks, finished
        // edits and spin changes.
        QCOMPARE(spy.count(), 0);
        NodeIdentity id = panel.identity();
        QCOMPARE(id.shortName, QStringLiteral("ABCDEFGHIJKLMNOPQ"));
        QCOMPARE(id.longName, QString(63, QLatin1Char('x')));

        // Clearing the field itself is different from calling the setter with an empty string: the
        // empty name is taken over into the identity, with no default put in its place.
        panel.shortNameEdit->clear();
        panel.longNameEdit->setText(QStringLiteral("  padded  "));
        id = panel.identity();
        QVERIFY(id.shortName.isEmpty());
        // Blanks at the ends are kept, unlike in the recording folder and file name.
        QCOMPARE(id.longName, QStringLiteral("  padded  "));
        QCOMPARE(id.estaMan, quint16(0x6876));
        QCOMPARE(id.oem, quint16(0));
        const quint8 mac[6] = {0x02, 0x48, 0x56, 0x00, 0x00, 0x01};
        // The arrays are compared byte by byte over the six elements of mac, so id.mac must hold
        // at least that many.
        QVERIFY(std::equal(std::begin(mac), std::end(mac), std::begin(id.mac)));
    }

    void editsAndSpinsAnnounceIdentityChanges()
    {
        BroadcastPanel panel;
        panel.resize(400, 600);
        panel.show();
        // Focus and key handling need a window that is really on screen, so the test waits for it
        // before typing.
        QVERIFY(QTest::qWaitForWindowExposed(&panel));
        QSignalSpy spy(&panel, &BroadcastPanel::identityChanged);
        panel.shortNameEdit->setFocus();
        QTest::keyClicks(panel.shortNameEdit, QStringLiteral("X"));
        QCOMPARE(spy.count(), 0); // typing is no finished edit yet
        // Return ends the edit, and that is the moment the name counts as changed.
        QTest::keyClick(panel.shortNameEdit, Qt::Key_Return);
        QCOMPARE(spy.count(), 1);
        // A value set from code is announced too, in contrast to setShortName and setLongName.
        panel.netSpin->setValue(5);
        QCOMPARE(spy.count(), 2);
        // One step up from 0 gives sub-net 1, so keyboard input is covered as well as setValue.
        QTest::keyClick(panel.subSpin, Qt::Key_Up);
        QCOMPARE(spy.count(), 3);
        QCOMPARE(int(panel.identity().subNet), 1);
        QCOMPARE(int(panel.identity().net), 5);
    }

    // Walks through a full cycle of request and answer. The counts at the end show that neither
    // answer produced a request of its own, which would loop back to the owner.
    void listenButtonRequestsAndSetListeningAnswers()
    {
        BroadcastPanel panel;
        QSignalSpy starts(&panel, &BroadcastPanel::startRequested);
        QSignalSpy stops(&panel, &BroadcastPanel::stopRequested);
        QTest::mouseClick(panel.listenButton, Qt::LeftButton);
        QCOMPARE(starts.count(), 1);
        QCOMPARE(stops.count(), 0);
        // The click alone leaves state and text as they were, because the owner may still fail to
        // open the port.
        QVERIFY(!panel.listening);
        QCOMPARE(panel.listenButton->text(), QStringLiteral("Start listening"));

        panel.setListening(true);
        // Checking the button from setListening must not look like a click, or a second start
        // would be requested.
        QCOMPARE(starts.count(), 1);
        QVERIFY(panel.listening);
        QVERIFY(panel.listenButton->isChecked());
        QCOMPARE(panel.listenButton->text(), QStringLiteral("Stop listening"));
        // Address and port are locked while listening, whereas names, net and preset stay
        // editable.
        QVERIFY(!panel.addressCombo->isEnabled());
        QVERIFY(!panel.portSpin->isEnabled());
        QVERIFY(panel.shortNameEdit->isEnabled() && panel.netSpin->isEnabled() && panel.profileCombo->isEnabled());

        QTest::mouseClick(panel.listenButton, Qt::LeftButton);
        QCOMPARE(stops.count(), 1);
        panel.setListening(false);
        QVERIFY(!panel.listenButton->isChecked());
        QVERIFY(panel.addressCombo->isEnabled() && panel.portSpin->isEnabled());
        // Both counts are unchanged by setListening(false), so each real click gave exactly one
        // request.
        QCOMPARE(starts.count(), 1);
        QCOMPARE(stops.count(), 1);
    }

    // Same contract as the listen button: the click asks, setRecording answers. While recording,
    // folder, name, button and frame rate are locked.
    void recordButtonRequestsAndSetRecordingLocksFields()
    {
        BroadcastPanel panel;
        QSignalSpy starts(&panel, &BroadcastPanel::recordStartRequested);
        QSignalSpy stops(&panel, &BroadcastPanel::recordStopRequested);
        QTest::mouseClick(panel.recordButton, Qt::LeftButton);
        QCOMPARE(starts.count(), 1);
        QCOMPARE(panel.recordButton->text(), QStringLiteral("Record"));
        panel.setRecording(true);
        QCOMPARE(panel.recordButton->text(), QStringLiteral("Stop recording"));
        QVERIFY(panel.recordButton->isChecked());
        QVERIFY(!panel.recordFolderEdit->isEnabled() && !panel.recordNameEdit->isEnabled());
        QVERIFY(!panel.recordFolderButton->isEnabled() && !panel.recordFpsSpin->isEnabled());
        // The button is checked now, so the same click asks for a stop instead of another start.
        QTest::mouseClick(panel.recordButton, Qt::LeftButton);
        QCOMPARE(stops.count(), 1);
        panel.setRecording(false);
        QVERIFY(panel.recordFolderEdit->isEnabled() && panel.recordFpsSpin->isEnabled());
        QCOMPARE(starts.count(), 1);
    }

    void recordSettersIgnoreEmptyAndNonPositive()
    {
        BroadcastPanel panel;
        panel.setRecordFolder(QStringLiteral("  /data/rec  "));
        panel.setRecordFileName(QStringLiteral(" show "));
        // Blanks around the folder and the file name are gone when read back.
        QCOMPARE(panel.recordFolder(), QStringLiteral("/data/rec"));
        QCOMPARE(panel.recordFileName(), QStringLiteral("show"));
        // Empty strings are ignored, so a missing stored value cannot wipe the fields.
        panel.setRecordFolder(QString());
        panel.setRecordFileName(QString());
        QCOMPARE(panel.recordFolder(), QStringLiteral("/data/rec"));
        QCOMPARE(panel.recordFileName(), QStringLiteral("show"));
        panel.setRecordFps(25);
        QCOMPARE(panel.recordFps(), 25);
        // Zero and negative rates leave the 25 in place and are not raised to the minimum, while a
        // rate above the range is cut to its upper end: 500 becomes 240.
        panel.setRecordFps(0);
        panel.setRecordFps(-3);
        QCOMPARE(panel.recordFps(), 25);
        panel.setRecordFps(500);
        QCOMPARE(panel.recordFps(), 240);
    }

    // The limit lies just above 10 seconds: 10000 ms still counts as answering, 10001 ms is a
    // warning. Seconds are cut and not rounded, so 10001 gives 10 and 25999 gives 25.
    void pollLine_data()
    {
        QTest::addColumn<qint64>("ms");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("msg");
        QTest::newRow("none") << qint64(-1) << QStringLiteral("No ArtPoll seen yet - no controller is looking for nodes.")
                              << QStringLiteral("warning");
        QTest::newRow("just now") << qint64(0) << QStringLiteral("Answering ArtPoll (42 replies sent).")
                                  << QStringLiteral("info");
        QTest::newRow("10 s") << qint64(10000) << QStringLiteral("Answering ArtPoll (42 replies sent).")
                              << QStringLiteral("info");
        QTest::newRow("just over 10 s")
            << qint64(10001) << QStringLiteral("Last ArtPoll 10 s ago - the controller may have stopped.")
            << QStringLiteral("warning");
        QTest::newRow("truncated") << qint64(25999)
                                   << QStringLiteral("Last ArtPoll 25 s ago - the controller may have stopped.")
                                   << QStringLiteral("warning");
    }
    void pollLine()
    {
        QFETCH(qint64, ms);
        QFETCH(QString, text);
        QFETCH(QString, msg);
        BroadcastPanel panel;
        NodeStats stats;
        // The number in the reply text. The other wordings do not mention it.
        stats.pollsAnswered = 42;
        panel.setStats(stats, ms, true);
        QCOMPARE(panel.pollLine->text(), text);
        QCOMPARE(msgOf(panel.pollLine), msg);
    }

    // The line is put together from parts. Rate, packet count and age are present in all rows,
    // while sequence errors and ignored packets appear only when they are above zero. Sequence
    // errors alone turn the line into a warning, as the first row has 3 ignored packets and stays
    // plain.
    void trafficLine_data()
    {
        QTest::addColumn<double>("rate");
        QTest::addColumn<qint64>("packets");
        QTest::addColumn<qint64>("lastDmx");
        QTest::addColumn<qint64>("seqErrors");
        QTest::addColumn<qint64>("ignored");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("msg"); // empty: role info
        QTest::newRow("running") << 12.34 << qint64(250) << qint64(20) << qint64(0) << qint64(3)
                                 << QStringLiteral("12.3 pkt/s") + dot + QStringLiteral("250 packets") + dot
                                        + QStringLiteral("last 20 ms ago") + dot + QStringLiteral("3 ignored")
                                 << QString();
        QTest::newRow("one sequence error")
            << 12.34 << qint64(250) << qint64(20) << qint64(1) << qint64(3)
            << QStringLiteral("12.3 pkt/s") + dot + QStringLiteral("250 packets") + dot
                   + QStringLiteral("last 20 ms ago") + dot + QStringLiteral("1 seq errors") + dot
                   + QStringLiteral("3 ignored")
            << QStringLiteral("warning");
        // An age of -1 gives "no DMX yet" in place of a time.
        QTest::newRow("empty") << 0.0 << qint64(0) << qint64(-1) << qint64(0) << qint64(0)
                               << QStringLiteral("0.0 pkt/s") + dot + QStringLiteral("0 packets") + dot
                                      + QStringLiteral("no DMX yet")
                               << QString();
        // An age of 0 is a real time and is written out. The numbers keep no thousands separators,
        // whatever the size.
        QTest::newRow("large counts, no grouping")
            << 40000.0 << qint64(1234567890) << qint64(0) << qint64(0) << qint64(0)
            << QStringLiteral("40000.0 pkt/s") + dot + QStringLiteral("1234567890 packets") + dot
                   + QStringLiteral("last 0 ms ago")
            << QString();
    }
    void trafficLine()
    {
        QFETCH(double, rate);
        QFETCH(qint64, packets);
        QFETCH(qint64, lastDmx);
        QFETCH(qint64, seqErrors);
        QFETCH(qint64, ignored);
        QFETCH(QString, text);
        QFETCH(QString, msg);
        BroadcastPanel panel;
        NodeStats warn;
        warn.sequenceErrors = 5; // a warning first, which the line must replace
        panel.setStats(warn, 0, true);
        NodeStats stats;
        stats.packetsPerSecond = rate;
        stats.dmxPackets = packets;
        stats.msSinceLastDmx = lastDmx;
        stats.sequenceErrors = seqErrors;
        stats.ignored = ignored;
        panel.setStats(stats, 0, true);
        QCOMPARE(panel.trafficLine->text(), text);
        QCOMPARE(msgOf(panel.trafficLine), msg);
        // Severity and role exclude each other: a warning has msg and no role, a normal line has
        // role info and no msg. Leaving the old one set would mix two styles.
        QCOMPARE(roleOf(panel.trafficLine), msg.isEmpty() ? QStringLiteral("info") : QString());
    }

    void setStatsShowsOrHidesLinesOnly()
    {
        BroadcastPanel panel;
        NodeStats stats;
        stats.dmxPackets = 9;
        // The last argument decides whether the two lines are shown. The texts are filled in
        // either case, so they are current when the lines appear.
        panel.setStats(stats, 100, false);
        QVERIFY(panel.pollLine->isHidden() && panel.trafficLine->isHidden());
        QVERIFY(panel.trafficLine->text().contains(QStringLiteral("9 packets")));
        panel.setStats(stats, 100, true);
        QVERIFY(!panel.pollLine->isHidden() && !panel.trafficLine->isHidden());
        // Showing the lines does not switch the panel to listening; that is left to setListening.
        QVERIFY(!panel.listening);
    }

    void patchHintFollowsPatch()
    {
        BroadcastPanel panel;
        panel.setPatchLoaded(true);
        QVERIFY(panel.patchHint->isHidden());
        // The hint is emptied as well as hidden, and the text and its severity come back when the
        // patch is gone.
        QVERIFY(panel.patchHint->text().isEmpty());
        panel.setPatchLoaded(false);
        QVERIFY(!panel.patchHint->isHidden());
        QCOMPARE(msgOf(panel.patchHint), QStringLiteral("warning"));
    }

    void statusLinesKeepTextsPlain()
    {
        BroadcastPanel panel;
        panel.setStatus(QStringLiteral("<b>bind</b> failed"), QorStyle::MsgError);
        // The record status takes a function that returns the text, where setStatus above is given
        // a plain string.
        panel.setRecordStatus([] { return QStringLiteral("Writing /r/<i>x</i>.hvx"); }, QorStyle::MsgInfo);
        QCOMPARE(panel.status->text(), QStringLiteral("<b>bind</b> failed"));
        QCOMPARE(msgOf(panel.status), QStringLiteral("error"));
        // With QLabel's default format, Qt would detect the tags and render them. Paths and error
        // messages have to appear letter for letter.
        QCOMPARE(panel.status->textFormat(), Qt::PlainText);
        QCOMPARE(panel.recordStatus->textFormat(), Qt::PlainText);
        QCOMPARE(panel.recordStatus->text(), QStringLiteral("Writing /r/<i>x</i>.hvx"));
    }

    // Switches the language twice, first while idle and then while listening, and checks that
    // selection, preset and signals are not disturbed by new texts.
    void languageChangeRebuildsListOnlyWhenNotListening()
    {
        BroadcastPanel panel;
        panel.setListenAddress(QStringLiteral("127.0.0.1"));
        panel.profileCombo->setCurrentIndex(3);
        NodeStats stats;
        panel.setStats(stats, -1, true);
        // Created after the preset was picked, so a count of 0 at the end of the first switch
        // speaks for the switch alone.
        QSignalSpy identity(&panel, &BroadcastPanel::identityChanged);

        // Puts brackets around texts of this context, so a text that was not translated again
        // shows up without them.
        MarkingTranslator marks("BroadcastPanel");
        switchLanguage(&marks, true);
        QCOMPARE(comboItems(panel.addressCombo),
                 expectedAddresses(QStringLiteral("[%1  (loopback)]"), QStringLiteral("[Any (0.0.0.0)]")));
        // The list was filled anew, yet the chosen address is still current.
        QCOMPARE(panel.listenAddressText(), QStringLiteral("127.0.0.1"));
        QCOMPARE(panel.profileCombo->currentIndex(), 3);
        QCOMPARE(panel.profileCombo->itemText(5), QStringLiteral("[Generic node]"));
        QCOMPARE(panel.listenButton->text(), QStringLiteral("[Start listening]"));
        QCOMPARE(panel.status->text(), QStringLiteral("[Not listening.]"));
        QCOMPARE(panel.patchHint->text(),
                 QStringLiteral("[No patch loaded - recording works, but the monitor stays dark.]"));
        QCOMPARE(panel.pollLine->text(),
                 QStringLiteral("[No ArtPoll seen yet - no controller is looking for nodes.]"));
        // The parts are translated one by one and then joined, so each has its own brackets and
        // the dots have none. The number is set into the translated text.
        QCOMPARE(panel.trafficLine->text(),
                 QStringLiteral("[%1 pkt/s]").arg(QStringLiteral("0.0")) + dot + QStringLiteral("[0 packets]") + dot
                     + QStringLiteral("[no DMX yet]"));
        // The dots on the folder button are not translated.
        QCOMPARE(panel.recordFolderButton->text(), QStringLiteral("..."));
        QCOMPARE(identity.count(), 0);

        // From here the address list is frozen, while the button text still follows the language.
        panel.setListening(true);
        switchLanguage(&marks, false);
        // While listening the list keeps the texts of its last fill.
        QCOMPARE(panel.addressCombo->itemText(panel.addressCombo->count() - 1), QStringLiteral("[Any (0.0.0.0)]"));
        QCOMPARE(panel.listenButton->text(), QStringLiteral("Stop listening"));
        panel.setListening(false);
        // With listening over, a refresh is accepted again and fills the list in the current
        // language.
        panel.refreshListenAddresses();
        QCOMPARE(comboItems(panel.addressCombo), expectedAddresses());
    }

    void folderButtonReplacesFolderWithoutSignals()
    {
        QTemporaryDir tmp;
        // Both sides of the folder comparisons are cleaned, so that differences in separators or a
        // trailing slash do not matter.
        const QString root = QDir::cleanPath(tmp.path());
        // The folder picked later has to exist in the dialog.
        QVERIFY(QDir(root).mkpath(QStringLiteral("out")));
        BroadcastPanel panel;
        panel.setRecordFolder(root);
        QSignalSpy starts(&panel, &BroadcastPanel::recordStartRequested);
        QSignalSpy identity(&panel, &BroadcastPanel::identityChanged);

        QString openedIn, caption;
        // The answer is set up before the click, because the click opens the dialog and the test
        // goes on only after it has closed. The captured strings live until the end of the slot,
        // well past that moment.
        cancelFileDialog([&](QFileDialog* dialog) {
            openedIn = QDir::cleanPath(dialog->directory().absolutePath());
            caption = dialog->windowTitle();
        });
        QTest::mouseClick(panel.recordFolderButton, Qt::LeftButton);
        QCOMPARE(openedIn, root);
        QCOMPARE(caption, QStringLiteral("Select Recording Folder"));
        // Cancelling leaves the folder as it was and does not empty it.
        QCOMPARE(panel.recordFolder(), root);

        chooseFile(root + QStringLiteral("/out"));
        QTest::mouseClick(panel.recordFolderButton, Qt::LeftButton);
        QCOMPARE(QDir::cleanPath(panel.recordFolder()), root + QStringLiteral("/out"));
        // Choosing a folder neither starts a recording nor counts as an identity change.
        QCOMPARE(starts.count(), 0);
        QCOMPARE(identity.count(), 0);
    }
};

// Creates the QApplication that widgets need and runs the slots. The moc file is included because
// the Q_OBJECT class is defined in a .cpp file.
QTEST_MAIN(TestBroadcastPanel)
#include "tst_broadcast_panel.moc"
