/*
 * Tests the patch summary panel on two levels. Some tests are pure: they build a Patch with the
 * small helpers, send it through the static summarize() and then reportHtml() or figureLines(),
 * and compare the text literally, so new wording or markup in the panel has to be repeated here.
 * Others drive a live panel through setPatch() and rebuild(), where a long report fills up while
 * the event loop runs and where theme and language can change later. The current theme is global
 * state that the expected colours depend on, so init() resets it.
 */
#include "panels/patch_summary_panel.h"
#include "patch/patch_model.h"
#include "patch/patch_runtime.h"
#include "style/qor_style.h"
#include "panel_test_support.h"

#include <QLabel>
#include <QPointer>
#include <QTextBrowser>
#include <QTextDocument>
#include <QTranslator>
#include <QtTest>

namespace {

using PanelTest::switchLanguage;

// Puts brackets around source texts of two contexts, so retranslated text can be told from
// leftovers: "Warnings" becomes "[Warnings]". HPatch is needed beside the panel's own context
// because warning messages carry it.
class MarkingTranslator : public QTranslator
{
public:
    QString translate(const char* ctx, const char* source, const char*, int) const override
    {
        return qstrcmp(ctx, "PatchSummaryPanel") == 0 || qstrcmp(ctx, "HPatch") == 0
                   ? QStringLiteral("[%1]").arg(QString::fromUtf8(source))
                   : QString();
    }
    // Qt sends no LanguageChange event when an empty translator is installed, and one without a
    // loaded file counts as empty. Without this override the panel would not hear of the switch.
    bool isEmpty() const override { return false; }
};


// Roles fill the channels from the start address upwards, so led(510, {RoleRed, RoleNone,
// RoleBlue}) has colour on 510 and 512. The list must fit into channelRoles.
PatchLed led(quint16 address, std::initializer_list<quint8> roles)
{
    PatchLed l;
    l.address = address;
    int i = 0;
    for (quint8 r : roles)
        l.channelRoles[i++] = r;
    return l;
}

// Adds one fixture even for an empty LED list, so tests that count fixtures must include it.
Holvport port(quint8 net, quint8 subNet, quint16 universe, std::vector<PatchLed> leds)
{
    Holvport p;
    p.net = net;
    p.subNet = subNet;
    p.universe = universe;
    p.targetIP = {192, 168, 1, 20};
    PatchFixture f;
    f.leds = std::move(leds);
    p.fixtures.push_back(f);
    return p;
}

// Port 0/1/2 gives Port-Address 0x0012: net in the high byte, sub-net in the upper and universe in
// the lower four bits. universeTableRows() relies on it.
Patch onePortPatch(std::vector<PatchLed> leds, int limit = 512)
{
    Patch patch;
    patch.selectedChLimit = limit;
    PatchGroup g;
    g.holvports.push_back(port(0, 1, 2, std::move(leds)));
    patch.groups.push_back(g);
    return patch;
}

RuntimePixel pixel(std::initializer_list<quint8> roles, bool kinetic = false)
{
    RuntimePixel px;
    px.kinetic = kinetic;
    int i = 0;
    for (quint8 r : roles)
        px.channelRoles[i++] = r;
    return px;
}

QString hex(const QColor& c)
{
    return c.name(QColor::HexRgb);
}

// Relies on the project paragraph coming first in the report. The 4 is the length of the closing
// tag, which is kept.
QString paragraphOf(const Patch& patch)
{
    const QString html = PatchSummaryPanel::reportHtml(PatchSummaryPanel::summarize(patch, PatchRuntime(), {}));
    return html.left(html.indexOf(QLatin1String("</p>")) + 4);
}

} // namespace

class TestPatchSummaryPanel : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Qt Test calls this before each test function and data row. It is needed because
    // rebuildFollowsThemeAndLanguage() leaves the light theme set.
    void init() { QorStyle::setCurrentTheme(QorStyle::defaultThemeId()); }

    void withoutPatchShowsInvitation()
    {
        PatchSummaryPanel panel;
        QCOMPARE(panel.title->text(), QStringLiteral("Patch Summary"));
        QCOMPARE(panel.title->property("role").toString(), QStringLiteral("section"));
        QCOMPARE(panel.summaryLabel->text(), QStringLiteral("No patch loaded."));
        QCOMPARE(PatchSummaryPanel::reportHtml(panel.summary),
                 QStringLiteral("<p style='color:%1'>Load a patch (.hpatch, MADRIX .mpz or ELM .elm) to see its "
                                "structure, universe list and channel ranges.</p>")
                     .arg(hex(QorStyle::current().textDim)));
        QCOMPARE(panel.summary.channelLimit, 512);
    }

    // Qt Test runs projectParagraph() once per row. Column names and types must match its QFETCH
    // lines.
    void projectParagraph_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("version");
        QTest::addColumn<int>("device");
        QTest::addColumn<QString>("importedFrom");
        QTest::addColumn<QString>("expected"); // %1 heading colour
        QTest::newRow("native") << "Tower" << "1.2" << 1 << QString()
                                << QStringLiteral("<p><b style='color:%1'>Tower</b><br>format 1.2 &nbsp;·&nbsp; "
                                                  "device KYT9R &nbsp;·&nbsp; 512 ch limit</p>");
        QTest::newRow("unnamed, no version, unknown device")
            << QString() << QString() << 9 << QString()
            << QStringLiteral("<p><b style='color:%1'>(unnamed project)</b><br>format ? &nbsp;·&nbsp; "
                              "Device #9 &nbsp;·&nbsp; 512 ch limit</p>");
        QTest::newRow("negative device") << "T" << "2" << -1 << QString()
                                         << QStringLiteral("<p><b style='color:%1'>T</b><br>format 2 &nbsp;·&nbsp; "
                                                           "Device #-1 &nbsp;·&nbsp; 512 ch limit</p>");
        // For an imported patch the source program replaces both format and device, though both
        // are set here.
        QTest::newRow("foreign") << "Show" << "1.0" << 2 << "MADRIX 5.7"
                                 << QStringLiteral("<p><b style='color:%1'>Show</b><br>imported from MADRIX 5.7 "
                                                   "&nbsp;·&nbsp; 512 ch limit</p>");
        // The name's %3 must survive the panel's own formatting. It also stays in the expected
        // string, since a single arg() fills only the lowest-numbered marker, here %1.
        QTest::newRow("markup and markers stay text")
            << "<i>%3</i> & co" << "<b>" << 0 << QString()
            << QStringLiteral("<p><b style='color:%1'>&lt;i&gt;%3&lt;/i&gt; &amp; co</b><br>format &lt;b&gt; "
                              "&nbsp;·&nbsp; device ARTNET &nbsp;·&nbsp; 512 ch limit</p>");
    }
    void projectParagraph()
    {
        QFETCH(QString, name);
        QFETCH(QString, version);
        QFETCH(int, device);
        QFETCH(QString, importedFrom);
        QFETCH(QString, expected);
        Patch patch;
        patch.projectName = name;
        patch.fileFormatVersion = version;
        patch.device = device;
        patch.importedFrom = importedFrom;
        QCOMPARE(paragraphOf(patch), expected.arg(hex(QorStyle::current().heading)));
    }

    void foreignNoteByProgramName_data()
    {
        QTest::addColumn<QString>("importedFrom");
        QTest::addColumn<QString>("note");
        QTest::newRow("MADRIX") << "MADRIX 5"
                                << "Art-Net: MADRIX universe N arrives here as Port-Address N-1. In the MADRIX Device "
                                   "Manager, set the Universe of this tester's &quot;BindIdx N&quot; row to N.";
        // The program name is matched with its case, so this spelling gets no note.
        QTest::newRow("small letters") << "madrix 5" << QString();
        QTest::newRow("ELM") << "ENTTEC ELM 1.5"
                             << "Art-Net: the universes are taken from the ELM project as they are (ELM universe = "
                                "Port-Address).";
        QTest::newRow("native") << QString() << QString();
    }
    void foreignNoteByProgramName()
    {
        QFETCH(QString, importedFrom);
        QFETCH(QString, note);
        Patch patch;
        patch.importedFrom = importedFrom;
        const QString html = PatchSummaryPanel::reportHtml(PatchSummaryPanel::summarize(patch, PatchRuntime(), {}));
        // A note is recognised by its opening tag in the dim colour. Any other dim paragraph in
        // the report of a loaded patch would break the rows without a note.
        const QString dimParagraph = QStringLiteral("<p style='color:%1'>").arg(hex(QorStyle::current().textDim));
        if (note.isEmpty()) {
            QVERIFY2(!html.contains(dimParagraph), qPrintable(html));
        } else {
            QVERIFY2(html.contains(dimParagraph + note + QStringLiteral("</p>")), qPrintable(html));
        }
    }

    void warningsBlockOnlyWithWarnings()
    {
        Patch patch = onePortPatch({});
        const QString warningColor = hex(QorStyle::msgColor(QorStyle::MsgWarning));
        const QString none = PatchSummaryPanel::reportHtml(PatchSummaryPanel::summarize(patch, PatchRuntime(), {}));
        QVERIFY(!none.contains(QLatin1String("Warnings")));
        const QList<Message> warnings{Message::fromLiteral(QStringLiteral("a <b>bold</b> name")),
                                      Message::fromLiteral(QStringLiteral("second"))};
        const QString html = PatchSummaryPanel::reportHtml(PatchSummaryPanel::summarize(patch, PatchRuntime(), warnings));
        QVERIFY2(html.contains(QStringLiteral("<p><b style='color:%1'>Warnings</b><br>&bull; a &lt;b&gt;bold&lt;/b&gt; "
                                              "name<br>&bull; second<br></p>")
                                   .arg(warningColor)),
                 qPrintable(html));
    }

    void universeTableRows_data()
    {
        QTest::addColumn<int>("limit");
        QTest::addColumn<int>("lastAddress"); // start channel of the last LED; -1 for an LED without roles
        QTest::addColumn<QString>("channels"); // the channels cell, %1 error colour
        // The last LED has roles at offsets 0 and 2, so start 510 ends at 510 + 2 = 512. Channels
        // count from 0 and limit 512 allows 0 to 511, so 512 turns the cell red while start 509
        // ends at 511 and stays plain. Limit 600 leaves room for 512.
        QTest::newRow("reaches 512 at limit 512") << 512 << 510 << QStringLiteral("<td style='color:%1'>0 - 512</td>");
        QTest::newRow("ends at 511") << 512 << 509 << QStringLiteral("<td>0 - 511</td>");
        QTest::newRow("higher limit") << 600 << 510 << QStringLiteral("<td>0 - 512</td>");
        // An LED without roles has no range to show. Its address 5 lies above limit 1, yet the
        // cell must stay uncoloured.
        QTest::newRow("no coloured channel") << 1 << -1 << QStringLiteral("<td>-</td>");
    }
    void universeTableRows()
    {
        QFETCH(int, limit);
        QFETCH(int, lastAddress);
        QFETCH(QString, channels);
        std::vector<PatchLed> leds;
        if (lastAddress >= 0) {
            leds.push_back(led(0, {RoleRed, RoleGreen, RoleBlue}));
            // The gap checks that the end comes from the position of the last role in use: merely
            // counting two roles from 510 would give 511.
            leds.push_back(led(quint16(lastAddress), {RoleRed, RoleNone, RoleBlue}));
        } else {
            leds.push_back(led(5, {}));
        }
        const Patch patch = onePortPatch(leds, limit);
        const QString html = PatchSummaryPanel::reportHtml(PatchSummaryPanel::summarize(patch, PatchRuntime(), {}));
        // The colour is filled in separately because both parts use %1. Cells without a marker
        // pass through arg() unchanged.
        const QString row = QStringLiteral("<tr><td>0x0012</td><td>0/1/2</td><td>%1</td>")
                                .arg(leds.size())
                            + channels.arg(hex(QorStyle::current().error))
                            + QStringLiteral("<td>192.168.1.20</td></tr>");
        QVERIFY2(html.contains(row), qPrintable(html + QStringLiteral("\nwanted: ") + row));
    }

    void tableHeaderEvenWithoutUniverses()
    {
        Patch patch;
        const QString html = PatchSummaryPanel::reportHtml(PatchSummaryPanel::summarize(patch, PatchRuntime(), {}));
        // Comparing the end of the report also fixes the table as its last part.
        QVERIFY(html.endsWith(
            QStringLiteral("<p><b style='color:%1'>Universes</b><br><table cellspacing='0' cellpadding='2'><tr><td><i>port"
                           "</i></td><td><i>net/sub/uni</i></td><td><i>pixels</i></td><td><i>channels</i></td><td><i>"
                           "target IP</i></td></tr></table></p>")
                .arg(hex(QorStyle::current().heading))));
    }

    void figuresCountPatchAndRuntime()
    {
        Patch patch;
        patch.device = 3;
        // Both groups use universes 0 to 2. Ports are counted, not distinct universes, so 2 x 3
        // gives 6.
        for (int g = 0; g < 2; ++g) {
            PatchGroup group;
            for (int h = 0; h < 3; ++h) {
                // Two LEDs in the first fixture and none in the second give 6 x 2 = 12 pixels and
                // 6 x 2 = 12 fixtures over the six ports.
                Holvport p = port(0, 0, quint16(h), {led(0, {RoleRed}), led(3, {RoleRed})});
                p.fixtures.push_back(PatchFixture()); // a second, empty fixture
                p.fixtures.front().kinetics.resize(1);
                group.holvports.push_back(p);
            }
            patch.groups.push_back(group);
        }
        PatchRuntime rt;
        // The kinetic pixel is left out together with its white channel, so W stays at 2, both
        // from the first pixel. That pixel adds three white channels but only one to pxWithWhite;
        // the second pixel brings it to 2.
        rt.pixels << pixel({RoleWhite, RoleWhite, RoleWarmWhite}) << pixel({RoleRed, RoleCoolWhite})
                  << pixel({RoleRed}) << pixel({RoleWhite}, true);
        const PatchSummaryPanel::Summary s = PatchSummaryPanel::summarize(patch, rt, {});
        QCOMPARE(s.groups, 2);
        QCOMPARE(s.holvports, 6);
        QCOMPARE(s.fixtures, 12);
        QCOMPARE(s.pixels, 12);
        QCOMPARE(s.kinetics, 6);
        QCOMPARE(s.drawable, 3);
        QCOMPARE(s.whiteW, 2);
        QCOMPARE(s.whiteCool, 1);
        QCOMPARE(s.whiteWarm, 1);
        QCOMPARE(s.pxWithWhite, 2);
        QCOMPARE(PatchSummaryPanel::figureLines(s),
                 QStringLiteral("2 groups · 6 universes · 12 fixtures\n12 pixels (3 drawable) · 6 kinetics\n"
                                "2 px with white (W 2 · CW 1 · WW 1)"));

        // Drawable pixels come from the runtime and the total from the patch, so an empty patch
        // can show 0 pixels with 1 drawable.
        PatchRuntime plain;
        plain.pixels << pixel({RoleRed, RoleGreen});
        QCOMPARE(PatchSummaryPanel::figureLines(PatchSummaryPanel::summarize(Patch(), plain, {})),
                 QStringLiteral("0 groups · 0 universes · 0 fixtures\n0 pixels (1 drawable) · 0 kinetics\n"
                                "no white channels"));
    }

    void longUniverseListFillsCompletelyOnceAcrossRebuilds()
    {
        Patch patch;
        PatchGroup group;
        // Splits u into the parts of a Port-Address: 699 is 0x2BB, thus net 2, sub-net 11,
        // universe 11. Unique addresses let the counts below reveal missing and repeated rows
        // alike.
        for (int u = 0; u < 700; ++u)
            group.holvports.push_back(port(quint8(u >> 8), quint8((u >> 4) & 0x0F), quint16(u & 0x0F), {}));
        patch.groups.push_back(group);
        PatchSummaryPanel panel;
        panel.resize(320, 500);
        panel.show();
        panel.setPatch(patch, PatchRuntime(), {});
        // The list must be so long that setPatch() returns before the fill has ended, or the
        // rebuild below would not meet a running fill.
        QVERIFY(!panel.reportComplete());
        panel.rebuild(); // a language or theme change in the middle of the fill
        // QTRY_VERIFY keeps the event loop running while it waits, which lets the fill go on.
        QTRY_VERIFY(panel.reportComplete());
        const QString text = panel.report->toPlainText();
        for (int u : {0, 99, 100, 101, 250, 699}) {
            const QString address = QStringLiteral("0x%1").arg(u, 4, 16, QLatin1Char('0'));
            QVERIFY2(text.count(address) == 1, qPrintable(address));
        }
        // The ports share one target address, so 700 hits mean 700 rows. A single header shows
        // that the rebuild started the report afresh instead of adding to it.
        QCOMPARE(text.count(QLatin1String("192.168.1.20")), 700);
        QCOMPARE(text.count(QLatin1String("target IP")), 1);

        // Reloading keeps one finished report, not one per load.
        const QPointer<QTextDocument> first = panel.report->document();
        panel.setPatch(patch, PatchRuntime(), {});
        QTRY_VERIFY(panel.reportComplete());
        // The guarded pointer turns null on deletion, so the old document was freed and not just
        // swapped out.
        QVERIFY(first.isNull());
        QCOMPARE(panel.report->toPlainText().count(QLatin1String("192.168.1.20")), 700);
        QCOMPARE(panel.findChildren<QTextDocument*>(QString(), Qt::FindDirectChildrenOnly).size(), 1);
    }

    void rebuildFollowsThemeAndLanguage()
    {
        PatchSummaryPanel panel;
        // Channels 511 and 512 pass the limit by one, which brings the error colour into the
        // report for the theme check.
        const Patch patch = onePortPatch({led(511, {RoleRed, RoleGreen})});
        // The message holds context and source text, not finished text, so each rebuild can
        // translate it again.
        panel.setPatch(patch, PatchRuntime(), {Message{"HPatch", "Fixture without layout."}});
        QCOMPARE(panel.summaryLabel->textFormat(), Qt::PlainText);
        QVERIFY(panel.summary.universes.first().overLimit);

        QVERIFY(QorStyle::setCurrentTheme(QStringLiteral("light")));
        panel.rebuild();
        // The report is read without waiting, so one this short must be complete when rebuild()
        // returns.
        const QString html = panel.report->toHtml().toLower();
        QVERIFY2(html.contains(hex(QorStyle::current().error)), qPrintable(html));
        QVERIFY2(html.contains(hex(QorStyle::current().heading)), qPrintable(html));

        MarkingTranslator marks;
        switchLanguage(&marks, true);
        QVERIFY(panel.summaryLabel->text().startsWith(QLatin1String("[1 groups")));
        const QString text = panel.report->toPlainText();
        QVERIFY2(text.contains(QLatin1String("[Warnings]")), qPrintable(text));
        QVERIFY2(text.contains(QLatin1String("[Fixture without layout.]")), qPrintable(text));
        QVERIFY2(text.contains(QLatin1String("[target IP]")), qPrintable(text));
        switchLanguage(&marks, false);
        QVERIFY(panel.report->toPlainText().contains(QLatin1String("Fixture without layout.")));
        QVERIFY(!panel.report->toPlainText().contains(QLatin1String("[Warnings]")));
    }
};

// Creates the QApplication that widgets need and runs the slots. The .moc include below is
// required because the Q_OBJECT class is defined in a .cpp file.
QTEST_MAIN(TestPatchSummaryPanel)
#include "tst_patch_summary_panel.moc"
