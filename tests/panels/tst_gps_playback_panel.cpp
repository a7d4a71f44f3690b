/*
 * Exercises a GpsPlaybackPanel through its setters and through simulated mouse and keyboard input,
 * then checks widget texts, stored fields and emitted signals. Each test builds its own panel, so
 * no widget state passes from one to the next, and functions ending in _data feed table rows to
 * the test of the same name. The helpers at the top build expected strings and sample data, and
 * read the dynamic properties that carry a label's message level or role. Tests that open a file
 * dialog must register the answer first, because the call that opens the dialog returns only once
 * it has been answered.
 */
#include "panels/gps_playback_panel.h"
#include "panel_test_support.h"

#include "dialog_answers.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QSlider>
#include <QSpinBox>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>
#include <QTranslator>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <QtTest>

#include <functional>

namespace {

using DialogAnswers::cancelFileDialog;
using DialogAnswers::chooseFile;
using PanelTest::MarkingTranslator;
using PanelTest::switchLanguage;

// Finds the handle by asking the active style for its rectangle, so the drag test presses the
// handle itself whatever the style or slider width. The option is filled by hand from public
// getters because QSlider's own initStyleOption is protected. The result is in the slider's own
// coordinates, as the mouse helpers expect.
QPoint handleCentre(QSlider* slider)
{
    QStyleOptionSlider opt;
    opt.initFrom(slider);
    opt.orientation = slider->orientation();
    opt.minimum = slider->minimum();
    opt.maximum = slider->maximum();
    opt.sliderPosition = slider->sliderPosition();
    opt.sliderValue = slider->value();
    return slider->style()->subControlRect(QStyle::CC_Slider, &opt, QStyle::SC_SliderHandle, slider).center();
}

// A widget without the property yields an invalid QVariant, which converts to an empty string, so
// comparing with QString() checks that no message level is set.
QString msgOf(QWidget* w)
{
    return w->property("msg").toString();
}

// Where a label can switch between a role and a message level, the tests expect one of the two to
// be empty. A leftover value of the other property therefore shows up as a failure.
QString roleOf(QWidget* w)
{
    return w->property("role").toString();
}

// Gives #rrggbb without alpha, for example #112233 for QColor(0x11, 0x22, 0x33), the form that the
// title markup holds.
QString hex(const QColor& c)
{
    return c.name(QColor::HexRgb);
}

// The name goes in as given, so a caller testing markup characters must pass it already escaped.
// The multi-argument arg() replaces all four places in one pass, so a percent sign inside a name
// is not taken for a placeholder. The comparison is exact, including the two spaces before the
// second span.
QString titleHtml(const QColor& dot, const QString& name, const QString& expects)
{
    return QStringLiteral("<span style='color:%1;'>&#9679;</span> <b>%2</b>  <span style='color:%3;'>%4</span>")
        .arg(hex(dot), name, hex(QorStyle::current().textDim), expects);
}

// Numbering starts at zero, so names(3) gives G0, G1, G2 and names(0) gives an empty list.
QStringList names(int n)
{
    QStringList out;
    for (int i = 0; i < n; ++i)
        out << QStringLiteral("G%1").arg(i);
    return out;
}

// Only the universe counts and the GPS flag vary. The format name, 1200 frames and 2160 bytes are
// repeated in the text that rowInfoLine expects, so changing them here means changing them there.
// The error stays at its default, and a test for a failed file sets it afterwards.
GpsSlot loadedSlot(int rpf, int expected, bool gps)
{
    GpsSlot s;
    s.loaded = true;
    s.formatName = QStringLiteral("Art-Net GPS-Sync");
    s.frameCount = 1200;
    s.recordsPerFrame = rpf;
    s.frameBytes = 2160;
    s.hasGps = gps;
    s.expectedUniverses = expected;
    return s;
}

} // namespace

// A Q_OBJECT class declared in a .cpp file needs its generated moc file included at the end of
// that file. Without it the meta-object code would be missing and the program would not link.
class TestGpsPlaybackPanel : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Checks isHidden() rather than isVisible() because the panel is never shown here: isVisible()
    // would be false for every child, while isHidden() reflects what the panel itself asked for.
    void constructionShowsNoRowsAndIdleTransport()
    {
        GpsPlaybackPanel panel;
        QVERIFY(panel.rows.isEmpty());
        QVERIFY(!panel.noRowsHint->isHidden());
        QCOMPARE(panel.noRowsHint->text(), QStringLiteral("Load a patch first - the group list comes from it."));
        QCOMPARE(msgOf(panel.noRowsHint), QStringLiteral("info"));
        // The range 36 to 52 belongs to the state without rows. The same pair is checked after
        // setting an empty group list and after clearRows, so the three places change together.
        QCOMPARE(panel.scroll->minimumHeight(), 36);
        QCOMPARE(panel.scroll->maximumHeight(), 52);
        QCOMPARE(panel.scroll->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
        QCOMPARE(panel.intro->text(), QStringLiteral("One recording per group, all driven from one clock."));
        QVERIFY(panel.intro->toolTip().contains(
            QStringLiteral("one clock drives frame n of every file at the same instant.")));
        QCOMPARE(roleOf(panel.intro), QStringLiteral("info"));
        QCOMPARE(panel.autoFillButton->text(), QStringLiteral("Auto-fill from folder..."));
        QCOMPARE(panel.loadButton->text(), QStringLiteral("Load set"));
        QCOMPARE(panel.status->text(), QStringLiteral("No set loaded."));
        QCOMPARE(msgOf(panel.status), QStringLiteral("info"));
        QCOMPARE(panel.reportTitle->text(), QStringLiteral("Structure & sync report"));
        QCOMPARE(roleOf(panel.reportTitle), QStringLiteral("section"));
        QVERIFY(panel.reportTree->isHeaderHidden());
        QCOMPARE(panel.reportTree->minimumHeight(), 110);
        QCOMPARE(panel.reportTree->maximumHeight(), 190);
        QCOMPARE(panel.reportTree->selectionMode(), QAbstractItemView::NoSelection);
        QCOMPARE(panel.playPauseButton->text(), QStringLiteral("Play"));
        QCOMPARE(panel.rewindButton->toolTip(), QStringLiteral("Stop and return every file to its first frame"));
        QCOMPARE(panel.fpsSpin->value(), 40);
        QCOMPARE(panel.fpsSpin->suffix(), QStringLiteral(" fps"));
        QVERIFY(panel.loopCheck->isChecked());
        QCOMPARE(panel.loopCheck->text(), QStringLiteral("Loop the whole set (1 -> end -> 1)"));
        QVERIFY(!panel.slider->isEnabled());
        QCOMPARE(panel.syncLabel->text(), QStringLiteral("Frame 0 / 0"));
        QCOMPARE(roleOf(panel.syncLabel), QStringLiteral("info"));
        QCOMPARE(panel.statsLabel->text(), QStringLiteral("-"));
    }

    // The last row passes the limit: five groups still create five rows, but the area is only as
    // tall as three.
    void rowsAreaShowsAtMostThreeRows_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("shown");
        QTest::newRow("none") << 0 << 0;
        QTest::newRow("one") << 1 << 1;
        QTest::newRow("two") << 2 << 2;
        QTest::newRow("five") << 5 << 3;
    }
    void rowsAreaShowsAtMostThreeRows()
    {
        QFETCH(int, count);
        QFETCH(int, shown);
        GpsPlaybackPanel panel;
        panel.setGroups(names(count), {}, {});
        QCOMPARE(panel.rows.size(), count);
        QCOMPARE(panel.noRowsHint->isHidden(), count > 0);
        // With no rows there is nothing to measure, so the height formula below does not apply and
        // the fixed range is checked instead.
        if (count == 0) {
            QCOMPARE(panel.scroll->minimumHeight(), 36);
            QCOMPARE(panel.scroll->maximumHeight(), 52);
            return;
        }
        int tallest = 0;
        // Row height depends on font and style, so it is measured rather than written down. The
        // info line must still be hidden here, since a visible one would add to the size hint.
        for (const GpsPlaybackPanel::Row& row : panel.rows) {
            QCOMPARE(row.frame->objectName(), QStringLiteral("gpsRow"));
            QVERIFY(row.info->isHidden());
            tallest = std::max(tallest, row.frame->sizeHint().height());
        }
        QVERIFY(tallest > 0);
        // Each shown row takes the tallest row's height plus 5, and 4 is added once. If the
        // tallest is 60 and three rows show, that is 65 * 3 + 4 = 199. Minimum and maximum both
        // equal this, so the area has a fixed height.
        const int expected = (tallest + 5) * shown + 4;
        QCOMPARE(panel.scroll->minimumHeight(), expected);
        QCOMPARE(panel.scroll->maximumHeight(), expected);
        // The rows sit before the trailing stretch, in group order.
        for (int i = 0; i < count; ++i)
            QCOMPARE(panel.rowsLayout->itemAt(i + 1)->widget(), panel.rows.at(i).frame);
        // Index 0 belongs to the hint, which stays in the layout while hidden. Rows therefore take
        // 1 to count and the stretch follows at count + 1, which is index 6 for five groups.
        QVERIFY(panel.rowsLayout->itemAt(count + 1)->spacerItem());
    }

    // The colour and count lists are deliberately shorter than the name list. Rows past the end of
    // a list must fall back to the accent colour and to zero expected universes.
    void rowTitlesNamesAndColours()
    {
        GpsPlaybackPanel panel;
        panel.setGroups({QStringLiteral("Roof"), QString(), QStringLiteral("<i>A&B</i>")},
                        {QColor(0x11, 0x22, 0x33)}, {4, 0});
        QCOMPARE(panel.rows.size(), 3);
        const GpsPlaybackPanel::Row& roof = panel.rows.at(0);
        QCOMPARE(roof.title->text(), titleHtml(QColor(0x11, 0x22, 0x33), QStringLiteral("Roof"),
                                               QStringLiteral("expects 4 universe(s)")));
        QCOMPARE(roof.title->textFormat(), Qt::RichText);
        QCOMPARE(roof.pathEdit->placeholderText(), QStringLiteral("Recording for \"Roof\""));
        QCOMPARE(roof.browseButton->toolTip(), QStringLiteral("Browse for the recording of \"Roof\""));
        QCOMPARE(roof.browseButton->text(), QStringLiteral("..."));
        QVERIFY(roof.pathEdit->isClearButtonEnabled());

        // An empty name becomes "Group" plus the row number counted from one, so index 1 shows
        // "Group 2". The title, placeholder and tooltip must all use that fallback.
        const GpsPlaybackPanel::Row& unnamed = panel.rows.at(1);
        const QColor accent = QorStyle::current().accent;
        QCOMPARE(unnamed.title->text(),
                 titleHtml(accent, QStringLiteral("Group 2"), QStringLiteral("no drawable pixels")));
        QCOMPARE(unnamed.pathEdit->placeholderText(), QStringLiteral("Recording for \"Group 2\""));
        QCOMPARE(unnamed.browseButton->toolTip(), QStringLiteral("Browse for the recording of \"Group 2\""));

        // The title is rich text, so the name has to be escaped there or it would be rendered as
        // markup. A placeholder is plain text and keeps the raw characters; escaping it too would
        // show the entities to the user.
        const GpsPlaybackPanel::Row& marked = panel.rows.at(2);
        QCOMPARE(marked.expectedUniverses, 0);
        QCOMPARE(marked.title->text(), titleHtml(accent, QStringLiteral("&lt;i&gt;A&amp;B&lt;/i&gt;"),
                                                 QStringLiteral("no drawable pixels")));
        QCOMPARE(marked.pathEdit->placeholderText(), QStringLiteral("Recording for \"<i>A&B</i>\""));
    }

    // Filling several fields must count as one change. A signal per field would give three for the
    // first call and let listeners see a half-filled list.
    void setPathsFillsRowsAndSignalsOnce()
    {
        GpsPlaybackPanel panel;
        panel.setGroups(names(3), {}, {});
        QSignalSpy spy(&panel, &GpsPlaybackPanel::pathsChanged);
        panel.setPaths({QStringLiteral("  /a/x_G0.hvx "), QStringLiteral("/a/x_G1.hvx"), QStringLiteral("/a/x_G2.hvx")});
        QCOMPARE(spy.count(), 1);
        QCOMPARE(panel.paths(), (QStringList{QStringLiteral("/a/x_G0.hvx"), QStringLiteral("/a/x_G1.hvx"),
                                             QStringLiteral("/a/x_G2.hvx")}));
        // Trimming happens when paths() reads the field, not when the field is filled, so the edit
        // keeps the surrounding spaces.
        QCOMPARE(panel.rows.at(0).pathEdit->text(), QStringLiteral("  /a/x_G0.hvx "));

        // A list shorter than the rows clears the rest, so paths from the previous set do not
        // linger in rows 1 and 2.
        panel.setPaths({QStringLiteral("/b/y_G0.hvx")});
        QCOMPARE(spy.count(), 2);
        QCOMPARE(panel.paths(), (QStringList{QStringLiteral("/b/y_G0.hvx"), QString(), QString()}));

        panel.setPaths({QStringLiteral("/b/y_G0.hvx")}); // nothing changes, one signal all the same
        QCOMPARE(spy.count(), 3);

        // Typing signals per keystroke, unlike setPaths: two characters take the count from 3 to
        // 5.
        QTest::keyClicks(panel.rows.at(2).pathEdit, QStringLiteral("ab"));
        QCOMPARE(spy.count(), 5);
        QCOMPARE(panel.paths().at(2), QStringLiteral("ab"));
    }

    void rowInfoLine_data()
    {
        QTest::addColumn<int>("rpf");
        QTest::addColumn<int>("expected");
        QTest::addColumn<bool>("gps");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("msg"); // empty: role info
        // The %1 stays open so that each case can fill in its own universe count. A missing GPS
        // block changes only the level, not the text, and an expected count of 0 means no
        // comparison, so 7 universes raise no warning.
        const QString base = QStringLiteral("Art-Net GPS-Sync - 1200 frames - %1 universe(s)/frame - 2160 B/frame");
        QTest::newRow("matching with block") << 4 << 4 << true << base.arg(4) << QString();
        QTest::newRow("matching without block") << 4 << 4 << false << base.arg(4) << QStringLiteral("warning");
        QTest::newRow("nothing expected") << 7 << 0 << true << base.arg(7) << QString();
        QTest::newRow("too few universes") << 3 << 4 << true << base.arg(3) + QStringLiteral("  (patch expects 4)")
                                           << QStringLiteral("warning");
    }
    void rowInfoLine()
    {
        QFETCH(int, rpf);
        QFETCH(int, expected);
        QFETCH(bool, gps);
        QFETCH(QString, text);
        QFETCH(QString, msg);
        GpsPlaybackPanel panel;
        panel.setGroups(names(2), {}, {1, 1});
        GpsSet set;
        // The slot's expected count replaces the 1 given to setGroups for row 0. Row 1 has no
        // slot, so it keeps its 1 and its info line stays hidden.
        set.slots << loadedSlot(rpf, expected, gps); // only the first row has a slot
        panel.setFileInfos(set);
        const GpsPlaybackPanel::Row& row = panel.rows.at(0);
        QVERIFY(!row.info->isHidden());
        QCOMPARE(row.info->text(), text);
        QCOMPARE(msgOf(row.info), msg);
        QCOMPARE(roleOf(row.info), msg.isEmpty() ? QStringLiteral("info") : QString());
        QCOMPARE(row.expectedUniverses, expected);
        QVERIFY(panel.rows.at(1).info->isHidden());
        QCOMPARE(panel.rows.at(1).expectedUniverses, 1);
    }

    void rowWithErrorShowsOnlyTheErrorAsPlainText()
    {
        GpsPlaybackPanel panel;
        panel.setGroups(names(2), {}, {});
        GpsSet set;
        // The slot is loaded and complete apart from the error, which proves that an error takes
        // precedence over the usual summary. The tags in the message must appear literally, hence
        // the check for plain text.
        GpsSlot broken = loadedSlot(4, 4, true);
        broken.error = Message::fromLiteral(QStringLiteral("<b>x_G0.hvx</b>: cannot read"));
        set.slots << broken << GpsSlot{};
        panel.setFileInfos(set);
        const GpsPlaybackPanel::Row& row = panel.rows.at(0);
        QCOMPARE(row.info->text(), QStringLiteral("<b>x_G0.hvx</b>: cannot read"));
        QCOMPARE(row.info->textFormat(), Qt::PlainText);
        QCOMPARE(msgOf(row.info), QStringLiteral("error"));
        QVERIFY(!row.info->isHidden());
        QVERIFY(panel.rows.at(1).info->isHidden()); // neither loaded nor in error
    }

    void reportShowsStatusColoursAndDetails()
    {
        GpsPlaybackPanel panel;
        // The first item has no detail, so its tooltip falls back to the title and it gets no
        // child. The other two repeat their detail in a tooltip and in one child line.
        QList<GpsReportItem> items;
        items << GpsReportItem{GpsStatus::Pass, Message::fromLiteral(QStringLiteral("Files")), Message{}};
        items << GpsReportItem{GpsStatus::Warn, Message::fromLiteral(QStringLiteral("Block")),
                               Message::fromLiteral(QStringLiteral("G1 has none"))};
        items << GpsReportItem{GpsStatus::Fail, Message::fromLiteral(QStringLiteral("Frames")),
                               Message::fromLiteral(QStringLiteral("G0 1200, G1 900"))};
        panel.setReport(items);
        const QorStyle::Theme& theme = QorStyle::current();
        QTreeWidget* tree = panel.reportTree;
        QCOMPARE(tree->topLevelItemCount(), 3);
        struct Want
        {
            QString text;
            QColor colour;
            QString tip;
            int children;
        };
        // The warning colour comes from msgColor while the other two come straight from the theme,
        // so a theme change is followed without editing the table.
        const Want wants[] = {
            {QStringLiteral("PASS  Files"), theme.ok, QStringLiteral("Files"), 0},
            {QStringLiteral("WARN  Block"), QorStyle::msgColor(QorStyle::MsgWarning), QStringLiteral("G1 has none"), 1},
            {QStringLiteral("FAIL  Frames"), theme.error, QStringLiteral("G0 1200, G1 900"), 1},
        };
        for (int i = 0; i < 3; ++i) {
            QTreeWidgetItem* item = tree->topLevelItem(i);
            QCOMPARE(item->text(0), wants[i].text);
            QCOMPARE(item->foreground(0).color(), wants[i].colour);
            QCOMPARE(item->toolTip(0), wants[i].tip);
            QCOMPARE(item->childCount(), wants[i].children);
            if (wants[i].children) {
                QVERIFY(item->isExpanded());
                QCOMPARE(item->child(0)->text(0), wants[i].tip);
                QCOMPARE(item->child(0)->toolTip(0), wants[i].tip);
                QCOMPARE(item->child(0)->foreground(0).color(), theme.textDim);
            }
        }
        // The visible tree and the stored report must be emptied together. Otherwise a later
        // redraw from the stored list could bring old lines back.
        panel.clearReport();
        QCOMPARE(tree->topLevelItemCount(), 0);
        QVERIFY(panel.report.isEmpty());
    }

    // A spread of -1 means unknown and drops the timestamp part, 0 reads as in step, and 2 is an
    // error. In the first case the spread is never passed on, because the test skips
    // setCurrentFrame when nothing is loaded.
    void syncLine_data()
    {
        QTest::addColumn<bool>("loaded");
        QTest::addColumn<int>("spread");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("msg"); // empty: role info
        const QString sep = QStringLiteral("  -  ");
        const QString head = QStringLiteral("Frame 5 / 1200") + sep + QStringLiteral("3 file(s) driven together");
        QTest::newRow("not loaded") << false << 2 << QStringLiteral("Frame 0 / 0") << QString();
        QTest::newRow("no spread known") << true << -1 << head << QString();
        QTest::newRow("in step") << true << 0 << head + sep + QStringLiteral("timestamps in step") << QString();
        QTest::newRow("apart") << true << 2 << head + sep + QStringLiteral("timestamps 2 s apart")
                               << QStringLiteral("error");
    }
    void syncLine()
    {
        QFETCH(bool, loaded);
        QFETCH(int, spread);
        QFETCH(QString, text);
        QFETCH(QString, msg);
        GpsPlaybackPanel panel;
        panel.setSetLoaded(true, 1200, 3);
        panel.setCurrentFrame(9, 5); // an error level first, which the line must replace
        // Setting the loaded state again has to discard frame 9 and its spread of 5. The unloaded
        // case relies on this call alone to return the line to "Frame 0 / 0" and the info role.
        panel.setSetLoaded(loaded, 1200, 3);
        if (loaded)
            panel.setCurrentFrame(5, spread);
        QCOMPARE(panel.syncLabel->text(), text);
        QCOMPARE(msgOf(panel.syncLabel), msg);
        QCOMPARE(roleOf(panel.syncLabel), msg.isEmpty() ? QStringLiteral("info") : QString());
    }

    // Loading resets the spread to -1, so no timestamp part appears until a first frame is
    // reported. Frames count from zero, so 300 frames give a slider maximum of 299.
    void loadedRightAfterLoadShowsTwoParts()
    {
        GpsPlaybackPanel panel;
        panel.setSetLoaded(true, 300, 2);
        QCOMPARE(panel.spreadSeconds, -1);
        QCOMPARE(panel.syncLabel->text(), QStringLiteral("Frame 0 / 300  -  2 file(s) driven together"));
        QVERIFY(panel.slider->isEnabled());
        QCOMPARE(panel.slider->maximum(), 299);
    }

    void settersAreSilentUserInputEmits()
    {
        GpsPlaybackPanel panel;
        QSignalSpy loops(&panel, &GpsPlaybackPanel::loopChanged);
        QSignalSpy rates(&panel, &GpsPlaybackPanel::fpsChanged);
        // The loop box starts checked and is cleared silently, so the click below turns it back on
        // and the signal carries true. In the same way one key step takes the rate from 25 to 26.
        panel.setLoop(false);
        panel.setFps(25);
        QVERIFY(!panel.loop());
        QCOMPARE(panel.fps(), 25);
        QCOMPARE(loops.count(), 0);
        QCOMPARE(rates.count(), 0);
        // The click lands near the left edge, on the indicator, because a checkbox ignores clicks
        // in the empty space beyond its label.
        QTest::mouseClick(panel.loopCheck, Qt::LeftButton, {}, QPoint(5, panel.loopCheck->height() / 2));
        QCOMPARE(loops.count(), 1);
        QCOMPARE(loops.at(0).at(0).toBool(), true);
        QTest::keyClick(panel.fpsSpin, Qt::Key_Up);
        QCOMPARE(rates.count(), 1);
        QCOMPARE(rates.at(0).at(0).toInt(), 26);

        QSignalSpy loads(&panel, &GpsPlaybackPanel::loadAllRequested);
        QSignalSpy play(&panel, &GpsPlaybackPanel::playPauseRequested);
        QSignalSpy stop(&panel, &GpsPlaybackPanel::stopRequested);
        QTest::mouseClick(panel.loadButton, Qt::LeftButton);
        QTest::mouseClick(panel.playPauseButton, Qt::LeftButton);
        QTest::mouseClick(panel.rewindButton, Qt::LeftButton);
        QCOMPARE(loads.count(), 1);
        QCOMPARE(play.count(), 1);
        QCOMPARE(stop.count(), 1);
        // The click only requests playback. The caption changes when setPlaying reports the new
        // state, so the button cannot claim a state that was never reached.
        QCOMPARE(panel.playPauseButton->text(), QStringLiteral("Play"));
        panel.setPlaying(true);
        QCOMPARE(panel.playPauseButton->text(), QStringLiteral("Pause"));
    }

    void dragKeepsHandleButStoresFrameAndSpread()
    {
        GpsPlaybackPanel panel;
        panel.resize(400, 700);
        panel.show();
        // The slider needs its real on-screen geometry before the handle position can be computed
        // and a drag of 120 pixels means anything.
        QVERIFY(QTest::qWaitForWindowExposed(&panel));
        panel.setSetLoaded(true, 100, 2);
        panel.setCurrentFrame(10, 0);
        QSignalSpy seeks(&panel, &GpsPlaybackPanel::seekRequested);

        const QPoint start = handleCentre(panel.slider);
        QTest::mousePress(panel.slider, Qt::LeftButton, {}, start);
        QVERIFY(panel.dragging);
        const QPoint to = start + QPoint(120, 0);
        // Built by hand so that the event carries the held left button in its buttons state. A
        // move has no causing button of its own, hence NoButton first.
        QMouseEvent move(QEvent::MouseMove, QPointF(to), panel.slider->mapToGlobal(QPointF(to)), Qt::NoButton,
                         Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(panel.slider, &move);
        const int held = panel.slider->value();
        // The exact value depends on style and width, so only movement past the starting frame 10
        // is required, and the held value serves as reference from here on.
        QVERIFY2(held > 10, qPrintable(QString::number(held)));
        QCOMPARE(seeks.count(), 1);
        QCOMPARE(seeks.at(0).at(0).toLongLong(), qint64(held));
        QCOMPARE(panel.currentFrame, qint64(10)); // the panel waits for the main window's answer

        // An update arriving during the drag must reach the stored frame, the spread and the
        // label, but not the handle. Moving the handle would pull it away from under the user's
        // mouse.
        panel.setCurrentFrame(11, 3);
        QCOMPARE(panel.slider->value(), held);
        QCOMPARE(panel.currentFrame, qint64(11));
        QCOMPARE(panel.spreadSeconds, 3);
        QVERIFY(panel.syncLabel->text().startsWith(QStringLiteral("Frame 11 / 100")));
        QCOMPARE(msgOf(panel.syncLabel), QStringLiteral("error"));

        QTest::mouseRelease(panel.slider, Qt::LeftButton, {}, to);
        QVERIFY(!panel.dragging);
        // The move gave one seek and the release gives a second with the same value, so the final
        // position is requested even if the last update came from playback.
        QCOMPARE(seeks.count(), 2);
        QCOMPARE(seeks.at(1).at(0).toLongLong(), qint64(held));

        panel.slider->setFocus();
        // A key press on the focused slider adds no seek, so the count stays at the two from the
        // drag.
        QTest::keyClick(panel.slider, Qt::Key_Right);
        QCOMPARE(seeks.count(), 2);
    }

    void statisticsJoinedByHyphen()
    {
        GpsPlaybackPanel panel;
        panel.setSetLoaded(true, 10, 1);
        // A negative time leaves out the last part, and dropped frames raise the level to warning.
        // In the next call 12.5 ms per frame gives 1000 / 12.5 = 80 as the possible maximum rate,
        // with no drops and therefore the info level.
        panel.setStats(30.0, 12, -1.0);
        QCOMPARE(panel.statsLabel->text(), QStringLiteral("Measured 30.0 fps - 12 frame(s) dropped"));
        QCOMPARE(msgOf(panel.statsLabel), QStringLiteral("warning"));
        panel.setStats(40.0, 0, 12.5);
        QCOMPARE(panel.statsLabel->text(),
                 QStringLiteral("Measured 40.0 fps - 0 frame(s) dropped - 12.50 ms/frame (max 80 fps)"));
        QCOMPARE(msgOf(panel.statsLabel), QStringLiteral("info"));
        panel.setSetLoaded(false, 0, 0);
        QCOMPARE(panel.statsLabel->text(), QStringLiteral("-"));
        QCOMPARE(roleOf(panel.statsLabel), QStringLiteral("info"));
    }

    void clearRowsUnloadsAndShowsHint()
    {
        GpsPlaybackPanel panel;
        panel.setGroups(names(4), {}, {});
        panel.setReport({GpsReportItem{GpsStatus::Pass, Message::fromLiteral(QStringLiteral("ok")), Message{}}});
        panel.setSetLoaded(true, 50, 4);
        // A QPointer becomes null when its object is destroyed, which lets the test prove that the
        // old row is really deleted and not just taken out of the list.
        QPointer<QFrame> first = panel.rows.at(0).frame;
        panel.clearRows();
        QVERIFY(panel.rows.isEmpty());
        QVERIFY(!panel.noRowsHint->isHidden());
        QCOMPARE(panel.scroll->minimumHeight(), 36);
        QCOMPARE(panel.scroll->maximumHeight(), 52);
        QCOMPARE(panel.reportTree->topLevelItemCount(), 0);
        QVERIFY(!panel.loaded);
        QVERIFY(!panel.slider->isEnabled());
        QCOMPARE(panel.rowsLayout->count(), 2); // the hint and the stretch
        // Rows have already left the layout, but their deletion is deferred to the event loop. The
        // test does not return to the loop here, so it delivers those pending events itself before
        // checking the pointer.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(first.isNull());
        QCOMPARE(panel.paths(), QStringList());

        panel.setGroups({}, {}, {});
        QVERIFY(!panel.noRowsHint->isHidden());
    }

    // Texts must be rebuilt from stored data, not just set once. The unnamed group matters here
    // because its fallback name is translated too.
    void languageChangeRendersRowsAndReport()
    {
        GpsPlaybackPanel panel;
        panel.setGroups({QString()}, {QColor(Qt::red)}, {2});
        panel.setReport({GpsReportItem{GpsStatus::Warn, Message::fromLiteral(QStringLiteral("Block")), Message{}}});
        panel.setSetLoaded(true, 10, 1);
        panel.setCurrentFrame(1, 0);
        MarkingTranslator marks("GpsPlaybackPanel");
        switchLanguage(&marks, true);
        const GpsPlaybackPanel::Row& row = panel.rows.at(0);
        QCOMPARE(row.title->text(),
                 titleHtml(QColor(Qt::red), QStringLiteral("[Group 1]"), QStringLiteral("[expects 2 universe(s)]")));
        // The brackets nest because the fallback name is translated first and then inserted into
        // the translated placeholder pattern. "Block" below stays unmarked since it was made from
        // a literal, while the status word in front of it is translated.
        QCOMPARE(row.pathEdit->placeholderText(), QStringLiteral("[Recording for \"[Group 1]\"]"));
        QCOMPARE(panel.reportTree->topLevelItem(0)->text(0), QStringLiteral("[WARN]  Block"));
        QCOMPARE(panel.syncLabel->text(),
                 QStringLiteral("[Frame 1 / 10]  -  [1 file(s) driven together]  -  [timestamps in step]"));
        QCOMPARE(panel.status->text(), QStringLiteral("[No set loaded.]"));
        // Switching back comes before the translator leaves scope, and the last check shows that
        // the report returns to its original text.
        switchLanguage(&marks, false);
        QCOMPARE(panel.reportTree->topLevelItem(0)->text(0), QStringLiteral("WARN  Block"));
    }

    void browseRowStartsNearPathsAndFillsTheRow()
    {
        QTemporaryDir tmp;
        const QString root = QDir::cleanPath(tmp.path());
        QVERIFY(QDir(root).mkpath(QStringLiteral("set")));
        const QString chosen = root + QStringLiteral("/set/show_G1.hvx");
        {
            // Creates an empty file so that the chosen path exists for the dialog. The path given
            // to row 0 is never created, as only its folder matters for the starting directory.
            QFile f(chosen);
            QVERIFY(f.open(QIODevice::WriteOnly));
        }
        GpsPlaybackPanel panel;
        panel.setGroups(names(2), {}, {});
        // Row 1 is empty, so its dialog starts where row 0 points.
        panel.setPaths({root + QStringLiteral("/set/show_G0.hvx"), QString()});
        // Attached after setPaths so that its signal is not counted and the single one expected
        // comes from the browse.
        QSignalSpy spy(&panel, &GpsPlaybackPanel::pathsChanged);
        QString openedIn, caption;
        QStringList filters;
        chooseFile(chosen, QString(), [&](QFileDialog* dialog) {
            openedIn = QDir::cleanPath(dialog->directory().absolutePath());
            caption = dialog->windowTitle();
            filters = dialog->nameFilters();
        });
        QTest::mouseClick(panel.rows.at(1).browseButton, Qt::LeftButton);
        QCOMPARE(openedIn, root + QStringLiteral("/set"));
        QCOMPARE(caption, QStringLiteral("Recording for group"));
        QCOMPARE(filters, (QStringList{QStringLiteral("Holvane Recording (*.hvx)"), QStringLiteral("All Files (*)")}));
        QCOMPARE(panel.rows.at(1).pathEdit->text(), chosen);
        QCOMPARE(spy.count(), 1);
    }

    void autoFillAsksForAFolderAndRequestsIt()
    {
        QTemporaryDir tmp;
        const QString root = QDir::cleanPath(tmp.path());
        QVERIFY(QDir(root).mkpath(QStringLiteral("a/b")));
        GpsPlaybackPanel panel;
        panel.setGroups(names(2), {}, {});
        // The first path holds only spaces and must be skipped when looking for a starting folder.
        // The second names a file that does not exist, yet its folder is still used.
        panel.setPaths({QStringLiteral("  "), root + QStringLiteral("/a/none.hvx")});
        QSignalSpy spy(&panel, &GpsPlaybackPanel::autoFillRequested);

        QString openedIn, caption;
        cancelFileDialog([&](QFileDialog* dialog) {
            openedIn = QDir::cleanPath(dialog->directory().absolutePath());
            caption = dialog->windowTitle();
        });
        panel.autoFill();
        QCOMPARE(openedIn, root + QStringLiteral("/a"));
        QCOMPARE(caption, QStringLiteral("Folder holding the GPS-Sync recordings"));
        // Cancelling must not emit a request; otherwise the receiver would search a folder the
        // user never chose.
        QCOMPARE(spy.count(), 0);

        bool dirsOnly = false;
        // The second pass goes through the button rather than calling autoFill directly, which
        // also proves the connection. Accepting emits once with the folder, cleaned before
        // comparison so that differences in path spelling do not matter.
        chooseFile(root + QStringLiteral("/a/b"), QString(),
                   [&](QFileDialog* dialog) { dirsOnly = dialog->testOption(QFileDialog::ShowDirsOnly); });
        QTest::mouseClick(panel.autoFillButton, Qt::LeftButton);
        QVERIFY(dirsOnly);
        QCOMPARE(spy.count(), 1);
        QCOMPARE(QDir::cleanPath(spy.at(0).at(0).toString()), root + QStringLiteral("/a/b"));
    }
};

// Supplies main() with a QApplication, which must exist before any of the widgets is built, and
// runs the private slots as tests.
QTEST_MAIN(TestGpsPlaybackPanel)
#include "tst_gps_playback_panel.moc"
