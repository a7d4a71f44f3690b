/*
 * Drives a GroupFilterPanel, a new one in each test, and checks what it shows and which signals it
 * sends. samplePatch() and zRange() make the two inputs of setPatch(), which fills the tree and
 * sets the layer controls; the tests then work the panel's own widgets. Recorder writes the
 * signals into one list of text, so comparisons cover order and count as well as values. Made
 * before setPatch(), it also catches the layer signal of that call; made after it, it starts
 * empty.
 */
#include "panels/group_filter_panel.h"
#include "patch/patch_model.h"
#include "patch/patch_runtime.h"
#include "style/qor_style.h"
#include "panel_test_support.h"

#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTranslator>
#include <QTreeWidget>
#include <QtTest>

namespace {

using PanelTest::switchLanguage;

// Puts brackets round the panel's own texts and gives a null string for other contexts, which
// makes Qt fall back to the source text. The %1 of a source survives, since arg() does not search
// the text it inserts.
class MarkingTranslator : public QTranslator
{
public:
    QString translate(const char* ctx, const char* source, const char*, int) const override
    {
        return qstrcmp(ctx, "GroupFilterPanel") == 0 ? QStringLiteral("[%1]").arg(QString::fromUtf8(source))
                                                      : QString();
    }
    // Qt sends no LanguageChange event for a translator that says it is empty, and one with no
    // file loaded says so by default.
    bool isEmpty() const override { return false; }
};


// One fixture carries all the LEDs, so leds is the pixel count. Universe 3 gives the target
// 10.0.0.3.
Holvport port(const QString& name, quint8 net, quint8 subNet, quint16 universe, int leds)
{
    Holvport p;
    p.name = name;
    p.net = net;
    p.subNet = subNet;
    p.universe = universe;
    p.targetIP = {10, 0, 0, qint32(universe)};
    PatchFixture f;
    f.leds.resize(size_t(leds));
    f.kinetics.resize(2); // never counted as pixels
    p.fixtures.push_back(f);
    return p;
}

// Group 0 "Front" (orange) with three universes, group 1 without name or
// valid colour with one.
Patch samplePatch()
{
    // Front adds up to 10 + 5 + 1 = 16 pixels, and its second entry has no name, so that label
    // must be made from universe 7.
    Patch patch;
    PatchGroup front;
    front.name = QStringLiteral("Front");
    front.color = QColor(250, 100, 10);
    front.holvports.push_back(port(QStringLiteral("Left"), 1, 2, 3, 10));
    front.holvports.push_back(port(QString(), 0, 0, 7, 5));
    front.holvports.push_back(port(QStringLiteral("Right"), 0, 1, 0x12, 1));
    patch.groups.push_back(front);
    PatchGroup back;
    back.color = QColor();
    back.holvports.push_back(port(QStringLiteral("Only"), 0, 0, 4, 0));
    patch.groups.push_back(back);
    return patch;
}

PatchRuntime zRange(int minZ, int maxZ)
{
    PatchRuntime rt;
    rt.minZ = quint16(minZ);
    rt.maxZ = quint16(maxZ);
    return rt;
}

// Every signal of the panel in the order it came, as text.
class Recorder
{
public:
    // The lambdas reach log through this, so a Recorder must stay where it was built; its QObject
    // member rules out copies. A bool is written as 1 or 0.
    explicit Recorder(GroupFilterPanel* panel)
    {
        QObject::connect(panel, &GroupFilterPanel::groupVisibilityChanged,
                         &guard, [this](int g, bool v) { log << QStringLiteral("group %1 %2").arg(g).arg(v); });
        QObject::connect(panel, &GroupFilterPanel::holvportVisibilityChanged, &guard, [this](int g, int h, bool v) {
            log << QStringLiteral("port %1 %2 %3").arg(g).arg(h).arg(v);
        });
        QObject::connect(panel, &GroupFilterPanel::allVisibilityChanged,
                         &guard, [this](bool v) { log << QStringLiteral("all %1").arg(v); });
        QObject::connect(panel, &GroupFilterPanel::visibleZChanged,
                         &guard, [this](int z) { log << QStringLiteral("z %1").arg(z); });
        QObject::connect(panel, &GroupFilterPanel::highlightHolvportChanged,
                         &guard, [this](int g, int h) { log << QStringLiteral("highlight %1 %2").arg(g).arg(h); });
    }
    // Empties the log as it hands it out, so each comparison sees only what came since the last
    // call. Calling it and dropping the result works as a reset.
    QStringList take()
    {
        QStringList out = log;
        log.clear();
        return out;
    }
    // Declared before guard and so destroyed after it: the connections are gone before the list
    // they write to.
    QStringList log;
    QObject guard; // drops the connections when the recorder goes first
};

} // namespace

class TestGroupFilterPanel : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void emptyPanelHasDisabledZControls()
    {
        GroupFilterPanel panel;
        QCOMPARE(panel.tree->topLevelItemCount(), 0);
        QCOMPARE(panel.layerLabel->text(), QStringLiteral("-"));
        QCOMPARE(panel.layerLabel->property("msg").toString(), QStringLiteral("info"));
        QVERIFY(!panel.zSpin->isEnabled());
        QVERIFY(!panel.allZButton->isEnabled());
        QCOMPARE(panel.zSpin->prefix(), QStringLiteral("Z "));
        QCOMPARE(panel.title->text(), QStringLiteral("Groups & Universes"));
        QCOMPARE(panel.tree->headerItem()->text(1), QStringLiteral("Port addr."));
    }

    void rowsShowNamesCountsAddressesAndTips()
    {
        GroupFilterPanel panel;
        panel.setPatch(samplePatch(), zRange(0, 0));
        QCOMPARE(panel.tree->topLevelItemCount(), 2);
        QTreeWidgetItem* front = panel.tree->topLevelItem(0);
        QTreeWidgetItem* back = panel.tree->topLevelItem(1);
        QCOMPARE(front->text(0), QStringLiteral("Front"));
        QCOMPARE(front->text(1), QStringLiteral("16 px"));
        QCOMPARE(front->foreground(0).color(), QColor(250, 100, 10));
        QVERIFY(front->isExpanded());
        QVERIFY(front->toolTip(0).isEmpty());
        // The index is zero-based and the shown number one-based, so the unnamed group at index 1
        // reads Group 2. Its invalid colour gives way to the style's text colour.
        QCOMPARE(back->text(0), QStringLiteral("Group 2"));
        QCOMPARE(back->text(1), QStringLiteral("0 px"));
        QCOMPARE(back->foreground(0).color(), QorStyle::current().text);

        QCOMPARE(front->childCount(), 3);
        QCOMPARE(front->child(0)->text(0), QStringLiteral("Left"));
        QCOMPARE(front->child(0)->text(1), QStringLiteral("0x0123"));
        QCOMPARE(front->child(0)->toolTip(0),
                 QStringLiteral("Net 1 / SubNet 2 / Universe 3\nTarget IP 10.0.0.3\n"
                                "Select to highlight this universe on the monitor."));
        QCOMPARE(front->child(1)->text(0), QStringLiteral("Universe 7"));
        QCOMPARE(front->child(1)->text(1), QStringLiteral("0x0007"));
        // The universe as stored: only its low four bits reach the address.
        QCOMPARE(front->child(2)->text(1), QStringLiteral("0x0012"));
        // Both roles give 0x12 by different ways: the universe is stored so, while the address is
        // subnet 1 (0x10) plus the universe's low four bits (2).
        QCOMPARE(front->child(2)->data(0, GroupFilterPanel::NumberRole).toInt(), 0x12);
        QCOMPARE(front->child(2)->data(0, GroupFilterPanel::PortAddressRole).toInt(), 0x12);
        for (QTreeWidgetItem* row : {front, back, front->child(0), front->child(2)})
            QCOMPARE(row->checkState(0), Qt::Checked);
    }

    // A language change has to remake the generated labels and leave given names and pixel counts
    // alone. Removing the translator counts as a change too.
    void generatedNamesFollowLanguage()
    {
        GroupFilterPanel panel;
        panel.setPatch(samplePatch(), zRange(0, 0));
        MarkingTranslator marks;
        switchLanguage(&marks, true);
        QCOMPARE(panel.tree->topLevelItem(1)->text(0), QStringLiteral("[Group %1]").arg(2));
        QCOMPARE(panel.tree->topLevelItem(0)->child(1)->text(0), QStringLiteral("[Universe %1]").arg(7));
        QCOMPARE(panel.tree->topLevelItem(0)->text(0), QStringLiteral("Front"));
        QCOMPARE(panel.tree->topLevelItem(0)->text(1), QStringLiteral("16 px"));
        QVERIFY(panel.tree->topLevelItem(0)->child(0)->toolTip(0).startsWith(QLatin1Char('[')));
        QCOMPARE(panel.showAllButton->text(), QStringLiteral("[Show all]"));
        switchLanguage(&marks, false);
        QCOMPARE(panel.tree->topLevelItem(1)->text(0), QStringLiteral("Group 2"));
        QVERIFY(!panel.updating);
    }

    // The group's box drives its universes, not the other way round, and sends its own signal
    // before theirs, which follow in row order.
    void checkBoxesEmitInOrder()
    {
        GroupFilterPanel panel;
        panel.setPatch(samplePatch(), zRange(0, 0));
        Recorder rec(&panel);
        QTreeWidgetItem* front = panel.tree->topLevelItem(0);

        front->child(1)->setCheckState(0, Qt::Unchecked);
        QCOMPARE(rec.take(), QStringList{QStringLiteral("port 0 1 0")});
        QCOMPARE(front->checkState(0), Qt::Checked);

        // Row 1 is off already, yet port 0 1 0 is sent again: the group's box announces every row,
        // changed or not.
        front->setCheckState(0, Qt::Unchecked);
        QCOMPARE(rec.take(), (QStringList{"group 0 0", "port 0 0 0", "port 0 1 0", "port 0 2 0"}));
        for (int i = 0; i < 3; ++i)
            QCOMPARE(front->child(i)->checkState(0), Qt::Unchecked);

        front->child(1)->setCheckState(0, Qt::Checked);
        front->child(1)->setCheckState(0, Qt::Unchecked);
        rec.take();
        front->setCheckState(0, Qt::Checked);
        QCOMPARE(rec.take(), (QStringList{"group 0 1", "port 0 0 1", "port 0 1 1", "port 0 2 1"}));
        for (int i = 0; i < 3; ++i)
            QCOMPARE(front->child(i)->checkState(0), Qt::Checked);
    }

    // All six boxes change, two groups and four universes, but one signal stands for the lot, so
    // the rows must be changed without sending their own.
    void showAndHideAllEmitOneSignal()
    {
        GroupFilterPanel panel;
        panel.setPatch(samplePatch(), zRange(0, 0));
        Recorder rec(&panel);
        QTest::mouseClick(panel.hideAllButton, Qt::LeftButton);
        QCOMPARE(rec.take(), QStringList{QStringLiteral("all 0")});
        QTreeWidgetItemIterator it(panel.tree);
        for (; *it; ++it)
            QCOMPARE((*it)->checkState(0), Qt::Unchecked);
        QTest::mouseClick(panel.showAllButton, Qt::LeftButton);
        QCOMPARE(rec.take(), QStringList{QStringLiteral("all 1")});
        QTreeWidgetItemIterator again(panel.tree);
        for (; *again; ++again)
            QCOMPARE((*again)->checkState(0), Qt::Checked);
    }

    // Each selection change sends one signal, even where one row is left and another taken. A
    // group row and an empty selection both send -1 -1, the pair that stands for no universe.
    void selectionHighlightsUniverseRowsOnly()
    {
        GroupFilterPanel panel;
        panel.setPatch(samplePatch(), zRange(0, 0));
        Recorder rec(&panel);
        panel.tree->setCurrentItem(panel.tree->topLevelItem(0)->child(2));
        QCOMPARE(rec.take(), QStringList{QStringLiteral("highlight 0 2")});
        panel.tree->setCurrentItem(panel.tree->topLevelItem(1));
        QCOMPARE(rec.take(), QStringList{QStringLiteral("highlight -1 -1")});
        panel.tree->setCurrentItem(panel.tree->topLevelItem(1)->child(0));
        QCOMPARE(rec.take(), QStringList{QStringLiteral("highlight 1 0")});
        panel.tree->clearSelection();
        QCOMPARE(rec.take(), QStringList{QStringLiteral("highlight -1 -1")});
    }

    void zRangeSetsControlsAndLowestLayer_data()
    {
        QTest::addColumn<int>("minZ");
        QTest::addColumn<int>("maxZ");
        QTest::addColumn<QString>("label");
        QTest::addColumn<bool>("enabled");
        QTest::newRow("single layer") << 3 << 3 << QStringLiteral("Single layer (Z 3).") << false;
        QTest::newRow("five layers") << 0 << 4 << QStringLiteral("Layers 0 - 4. Only the selected layer is drawn.")
                                     << true;
    }
    // Setting the range and value of the spin box must end in one signal with the lowest layer. It
    // comes even where the controls are off: 3 to 3 leaves nothing to choose but still sends z 3.
    void zRangeSetsControlsAndLowestLayer()
    {
        QFETCH(int, minZ);
        QFETCH(int, maxZ);
        QFETCH(QString, label);
        QFETCH(bool, enabled);
        GroupFilterPanel panel;
        Recorder rec(&panel);
        panel.setPatch(samplePatch(), zRange(minZ, maxZ));
        QCOMPARE(rec.take(), QStringList{QStringLiteral("z %1").arg(minZ)});
        QCOMPARE(panel.layerLabel->text(), label);
        QCOMPARE(panel.zSpin->isEnabled(), enabled);
        QCOMPARE(panel.allZButton->isEnabled(), enabled);
        QCOMPARE(panel.zSpin->minimum(), minZ);
        QCOMPARE(panel.zSpin->maximum(), maxZ);
        QCOMPARE(panel.zSpin->value(), minZ);
    }

    void allZAndSpinBoxChooseLayer()
    {
        GroupFilterPanel panel;
        panel.setPatch(samplePatch(), zRange(0, 4));
        Recorder rec(&panel);
        panel.zSpin->setValue(2);
        QCOMPARE(rec.take(), QStringList{QStringLiteral("z 2")});
        QTest::mouseClick(panel.allZButton, Qt::LeftButton);
        QCOMPARE(rec.take(), QStringList{QStringLiteral("z -1")});
        QVERIFY(!panel.zSpin->isEnabled());
        panel.zSpin->setValue(3); // cannot happen through the disabled box; still silent
        QCOMPARE(rec.take(), QStringList());
        // Leaving All Z sends the number in the box, 3, which was set without a signal above, and
        // not the 2 that was last announced.
        QTest::mouseClick(panel.allZButton, Qt::LeftButton);
        QCOMPARE(rec.take(), QStringList{QStringLiteral("z 3")});
        QVERIFY(panel.zSpin->isEnabled());

        // A new patch starts again with All Z off and its lowest layer.
        QTest::mouseClick(panel.allZButton, Qt::LeftButton);
        rec.take();
        // The box holds 3, outside the new range 1 to 2, and All Z is on, so several controls
        // move; still just the new lowest layer is announced.
        panel.setPatch(samplePatch(), zRange(1, 2));
        QCOMPARE(rec.take(), QStringList{QStringLiteral("z 1")});
        QVERIFY(!panel.allZButton->isChecked());

        // A selected row that goes with the old patch announces nothing.
        panel.tree->setCurrentItem(panel.tree->topLevelItem(0)->child(0));
        rec.take();
        // The box already shows 1, so this signal cannot hang on a change of its value: setPatch()
        // has to announce the layer anyway, and the vanished selection adds no highlight -1 -1.
        panel.setPatch(samplePatch(), zRange(1, 2));
        QCOMPARE(rec.take(), QStringList{QStringLiteral("z 1")});
        QVERIFY(panel.zSpin->isEnabled());
    }

    // All Z is on and a row is selected before the recorder starts, so clear() has two states to
    // undo that would each send a signal if changed through the widgets. None may come through.
    void clearEmptiesSilently()
    {
        GroupFilterPanel panel;
        panel.setPatch(samplePatch(), zRange(0, 4));
        panel.allZButton->setChecked(true);
        panel.tree->setCurrentItem(panel.tree->topLevelItem(0)->child(1));
        Recorder rec(&panel);
        panel.clear();
        QCOMPARE(rec.take(), QStringList());
        QCOMPARE(panel.tree->topLevelItemCount(), 0);
        QCOMPARE(panel.layerLabel->text(), QStringLiteral("-"));
        QVERIFY(!panel.zSpin->isEnabled());
        QVERIFY(!panel.allZButton->isEnabled());
        QVERIFY(!panel.allZButton->isChecked());
        QCOMPARE(panel.zSpin->maximum(), 0);
    }

    // Fills a visible tree with 1000 groups and 6000 universes; no time is measured. The last
    // group shows the sums: 999 % 16 = 7 names its universes, and 6 ports of 3 LEDs make 18 px.
    void thousandsOfRowsFill()
    {
        Patch patch;
        for (int g = 0; g < 1000; ++g) {
            PatchGroup group;
            group.name = QStringLiteral("G%1").arg(g);
            for (int h = 0; h < 6; ++h)
                group.holvports.push_back(port(QString(), 0, quint8(h), quint16(g % 16), 3));
            patch.groups.push_back(group);
        }
        GroupFilterPanel panel;
        panel.resize(300, 600);
        panel.show();
        panel.setPatch(patch, zRange(0, 0));
        QCOMPARE(panel.tree->topLevelItemCount(), 1000);
        QCOMPARE(panel.tree->topLevelItem(999)->childCount(), 6);
        QCOMPARE(panel.tree->topLevelItem(999)->child(5)->text(0), QStringLiteral("Universe 7"));
        QCOMPARE(panel.tree->topLevelItem(999)->text(1), QStringLiteral("18 px"));
    }
};

QTEST_MAIN(TestGroupFilterPanel)
#include "tst_group_filter_panel.moc"
