/*
 * Reduces a patch to plain figures and renders them as a three-line label and an HTML report with
 * a table row per universe. setPatch and clear replace the summary and call rebuild, which first
 * tries to recolour the existing report and otherwise builds a new one. When there are more than
 * firstRows universes, a timer drives appendRows, which completes a cloned document and then swaps
 * it into the browser. The summary, nextRow, pending and the built colours and head are shared by
 * these steps, so a changed summary has to go through rebuild.
 */
#include "panels/patch_summary_panel.h"

#include "patch/patch_model.h"
#include "patch/patch_runtime.h"
#include "style/qor_style.h"

#include <QEvent>
#include <QLabel>
#include <QPointer>
#include <QScrollBar>
#include <QTextBrowser>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextFrame>
#include <QTextTable>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

// Indexed by Summary::deviceType. reportHead checks for 0 to 7 before indexing, so the array size
// here, the declaration and that check must change together.
const char* const PatchSummaryPanel::deviceTypeNames[8] = {"ARTNET", "KYT9R", "KYT4",  "QUIMA",
                                                           "IRVA",   "GRUNO", "TERVO", "PANDO"};

namespace {

// Counts are summed in 64 bits and only then narrowed, so that a file claiming
// more than two billion elements saturates instead of wrapping negative.
int clampedCount(qint64 n)
{
    // For example, 3000000000 becomes 2147483647. Only the upper end is limited.
    return int(std::min<qint64>(n, 2147483647));
}

QString escaped(const QString& text)
{
    return text.toHtmlEscaped();
}

} // namespace

PatchSummaryPanel::PatchSummaryPanel(QWidget* parent)
    : QWidget(parent)
{
    title = new QLabel(this);
    QorStyle::setRole(title, QorStyle::Section);
    summaryLabel = new QLabel(this);
    QorStyle::setRole(summaryLabel, QorStyle::Info);
    summaryLabel->setWordWrap(true);
    // The lines are figures only, but never let a label guess rich text.
    summaryLabel->setTextFormat(Qt::PlainText);
    report = new QTextBrowser(this);
    report->setOpenExternalLinks(false);
    report->setOpenLinks(false);
    // A scroll bar that comes and goes would lay the whole report out twice.
    report->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // Thousands of universe rows are added a step at a time, so that the
    // window stays responsive while a large patch's report fills.
    fillTimer = new QTimer(this);
    // An interval of 0 fires once per pass of the event loop, so input and painting get their turn
    // between two steps.
    fillTimer->setInterval(0);
    connect(fillTimer, &QTimer::timeout, this, &PatchSummaryPanel::appendRows);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    column->addWidget(title);
    column->addWidget(summaryLabel);
    column->addWidget(report, 1);

    // Shows the empty state through rebuild, which needs the labels, the browser and the timer to
    // exist already.
    clear();
}

PatchSummaryPanel::~PatchSummaryPanel() = default;

// Makes two passes: the patch tree gives the stored counts and the universe rows, and the runtime
// pixels give the drawable and white counts. It reads no member, so it works without a panel.
PatchSummaryPanel::Summary PatchSummaryPanel::summarize(const Patch& patch, const PatchRuntime& runtime,
                                                        const QList<Message>& warnings)
{
    Summary s;
    s.hasPatch = true;
    qint64 holvports = 0;
    qint64 fixtures = 0;
    qint64 pixels = 0;
    qint64 kinetics = 0;
    for (const PatchGroup& group : patch.groups) {
        holvports += qint64(group.holvports.size());
        for (const Holvport& port : group.holvports) {
            fixtures += qint64(port.fixtures.size());
            UniverseRow row;
            row.portAddress = port.portAddress();
            row.net = port.net;
            row.subNet = port.subNet;
            row.universe = port.universe;
            row.targetIp = port.targetIpText();
            qint64 portPixels = 0;
            for (const PatchFixture& fixture : port.fixtures) {
                portPixels += qint64(fixture.leds.size());
                kinetics += qint64(fixture.kinetics.size());
                for (const PatchLed& led : fixture.leds) {
                    for (int slot = 0; slot < 6; ++slot) {
                        // An unused slot must not widen the range.
                        if (led.channelRoles[slot] == RoleNone)
                            continue;
                        // An address of 9 with roles in slots 0 to 2 gives channels 9, 10 and 11,
                        // so the row's range becomes 9 to 11. The start values 2147483647 and -1
                        // make the first channel found replace both ends. Gaps between LEDs do not
                        // show, as only the two ends are kept.
                        const int channel = int(led.address) + slot;
                        row.firstChannel = std::min(row.firstChannel, channel);
                        row.lastChannel = std::max(row.lastChannel, channel);
                    }
                }
            }
            pixels += portPixels;
            row.pixels = clampedCount(portPixels);
            s.universes.append(row);
        }
    }
    s.groups = clampedCount(qint64(patch.groups.size()));
    s.holvports = clampedCount(holvports);
    s.fixtures = clampedCount(fixtures);
    s.pixels = clampedCount(pixels);
    s.kinetics = clampedCount(kinetics);

    for (const RuntimePixel& px : runtime.pixels) {
        if (px.kinetic)
            continue;
        ++s.drawable;
        bool white = false;
        // The three white counters count channels while pxWithWhite counts pixels: a pixel with a
        // W and a WW role raises whiteW, whiteWarm and pxWithWhite by one each. Other roles take
        // the continue and leave the flag alone.
        for (quint8 role : px.channelRoles) {
            if (role == RoleWhite)
                ++s.whiteW;
            else if (role == RoleCoolWhite)
                ++s.whiteCool;
            else if (role == RoleWarmWhite)
                ++s.whiteWarm;
            else
                continue;
            white = true;
        }
        if (white)
            ++s.pxWithWhite;
    }

    s.projectName = patch.projectName;
    s.formatVersion = patch.fileFormatVersion;
    s.importedFrom = patch.importedFrom;
    s.deviceType = patch.device;
    s.channelLimit = patch.selectedChLimit;
    s.warnings = warnings;
    // Runs after channelLimit is set. Channels count from 0 here: with a limit of 512, a last
    // channel of 511 fits and 512 is over. A row without channels has -1 and is not marked unless
    // the limit itself is negative.
    for (UniverseRow& row : s.universes)
        row.overLimit = s.channelLimit <= row.lastChannel;
    return s;
}

void PatchSummaryPanel::setPatch(const Patch& patch, const PatchRuntime& runtime, const QList<Message>& warnings)
{
    summary = summarize(patch, runtime, warnings);
    // Keeps rebuild from taking the recolouring shortcut. That shortcut compares only the head,
    // which would not reveal changed universe rows.
    reportFromSummary = false;
    rebuild();
}

void PatchSummaryPanel::clear()
{
    summary = Summary();
    reportFromSummary = false;
    rebuild();
}

void PatchSummaryPanel::rebuild()
{
    title->setText(tr("Patch Summary"));
    // The title and figure lines are renewed on each call, also when the report below is only
    // recoloured.
    summaryLabel->setText(figureLines(summary));
    // On success a fill in progress simply goes on: the timer, the copy and nextRow keep their
    // state.
    if (recolourReport())
        return;
    // The old fill has to end before nextRow and errorCell are set for the new report, or its next
    // step would add new rows to the old copy.
    dropPendingReport();
    const ReportColours colours = currentColours();
    const QString head = reportHead(summary, colours);
    reportFromSummary = true;
    builtColours = colours;
    builtHead = head;
    if (!summary.hasPatch) {
        // Without a patch the head is the complete report, so there is no table to close and
        // nothing to fill.
        report->setHtml(head);
        nextRow = 0;
        return;
    }
    // Begins with a blank because universeRowHtml puts it directly behind "<td".
    errorCell = QStringLiteral(" style='color:%1'").arg(colours.error.name(QColor::HexRgb));
    // With 250 universes, 100 rows are shown at once and 150 are left to appendRows.
    const qsizetype first = std::min<qsizetype>(firstRows, summary.universes.size());
    QString html = head;
    for (qsizetype i = 0; i < first; ++i)
        html += universeRowHtml(summary.universes.at(i), errorCell);
    // Closes the table and paragraph that reportHead leaves open.
    html += QStringLiteral("</table></p>");
    report->setHtml(html);
    alignTables(report->document());
    nextRow = first;
    if (nextRow >= summary.universes.size())
        return;
    // The rest is built in a copy that has no layout yet: Qt lays a shown
    // document out again on every insertion, which for thousands of rows
    // costs far more than laying the finished copy out once.
    pending = report->document()->clone(this);
    // Until the last step the browser keeps showing the first rows; the copy is not visible while
    // it grows.
    fillTimer->start();
}

bool PatchSummaryPanel::reportComplete() const
{
    // nextRow reaches the end in the same appendRows call that swaps in the finished copy, so true
    // also means that the browser has all the rows.
    return !summary.hasPatch || nextRow >= summary.universes.size();
}

void PatchSummaryPanel::appendRows()
{
    // With no copy to fill, the timer would otherwise keep firing at its zero interval.
    if (!pending) {
        fillTimer->stop();
        return;
    }
    // With 1300 universes nextRow goes from 100 to 600, 1100 and 1300, so the third step is the
    // last and has 200 rows.
    const qsizetype end = std::min<qsizetype>(nextRow + rowsPerStep, summary.universes.size());
    // Each step appends a table of its own at the end of the copy. alignTables later gives these
    // tables the same column widths.
    QString html = QStringLiteral("<table cellspacing='0' cellpadding='2'>");
    for (qsizetype i = nextRow; i < end; ++i)
        html += universeRowHtml(summary.universes.at(i), errorCell);
    html += QStringLiteral("</table>");
    QTextCursor cursor(pending);
    cursor.movePosition(QTextCursor::End);
    cursor.insertHtml(html);
    nextRow = end;
    if (nextRow < summary.universes.size())
        return;
    fillTimer->stop();
    alignTables(pending);
    QTextDocument* finished = pending;
    // Cleared before the document goes to the browser, so that a later dropPendingReport cannot
    // delete the report on display.
    pending = nullptr;
    // Read before the swap and set again after it, so that a reader who has scrolled down stays in
    // place.
    const int scrolled = report->verticalScrollBar()->value();
    // A QPointer, because setDocument deletes the old document if it is the editor's child. The
    // pointer is then null and the check below skips it.
    const QPointer<QTextDocument> shown = report->document();
    report->setDocument(finished);
    report->verticalScrollBar()->setValue(scrolled);
    // The browser keeps its own first document; a finished copy of an earlier
    // fill is ours to free.
    if (shown && shown->parent() == this)
        delete shown.data();
}

// After a theme change the report's figures and texts are what they were;
// only the four colours they are drawn in differ. Building and laying out a
// report of thousands of universes again costs far more than changing those
// colours where they occur, and gives the same document.
bool PatchSummaryPanel::recolourReport()
{
    // Only a report built from the present summary can be recoloured. The head is then rendered
    // with the old colours for the comparison, so a new theme alone causes no difference and any
    // mismatch comes from the texts.
    if (!reportFromSummary || !summary.hasPatch)
        return false;
    // Any other change (the language) needs the texts built again.
    if (reportHead(summary, builtColours) != builtHead)
        return false;
    const ReportColours colours = currentColours();
    const QColor from[] = {builtColours.heading, builtColours.dim, builtColours.warning, builtColours.error};
    const QColor to[] = {colours.heading, colours.dim, colours.warning, colours.error};
    // Maps each old colour to its new one, keyed by plain RGB because the markup carries no more
    // than that.
    QHash<QRgb, QColor> swap;
    for (int i = 0; i < 4; ++i) {
        // A colour as the report's markup gives it.
        const QColor target(to[i].name(QColor::HexRgb));
        // If heading and dim were both #808080 and become #202020 and #a0a0a0, the second lookup
        // finds #202020 and gives up. No document has been touched by then, so rebuild can start
        // afresh.
        const auto known = swap.constFind(from[i].rgb());
        // Two parts that shared a colour and now differ cannot be told apart.
        if (known != swap.constEnd() && known.value() != target)
            return false;
        swap.insert(from[i].rgb(), target);
    }
    // The copy needs the same change as the visible report, since it will replace it.
    recolour(report->document(), swap);
    if (pending)
        recolour(pending, swap);
    // Rows still to be appended take their colour from here and must match the ones just
    // recoloured.
    errorCell = QStringLiteral(" style='color:%1'").arg(colours.error.name(QColor::HexRgb));
    builtColours = colours;
    // Stored in the new colours, because the next call renders its comparison head with
    // builtColours.
    builtHead = reportHead(summary, colours);
    return true;
}

// Replaces text colours in place, in one walk that collects the changes and one that applies them.
// Each format is looked up once by its old colour, so two colours that trade places come out
// right.
void PatchSummaryPanel::recolour(QTextDocument* document, const QHash<QRgb, QColor>& swap)
{
    // Returns true only if it altered the format. Text without a colour of its own and colours
    // outside the map stay as they are.
    const auto swapped = [&swap](QTextCharFormat& format) {
        if (!format.hasProperty(QTextFormat::ForegroundBrush))
            return false;
        const QBrush brush = format.foreground();
        if (brush.style() != Qt::SolidPattern)
            return false;
        const auto it = swap.constFind(brush.color().rgb());
        if (it == swap.constEnd() || it.value() == brush.color())
            return false;
        format.setForeground(it.value());
        return true;
    };
    struct Change
    {
        int position;
        int length; // -1: the format of the block itself
        QTextCharFormat format;
    };
    // Collected first: changing a format merges and splits the fragments
    // being walked.
    QList<Change> changes;
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
        // A block has a character format of its own besides those of its text fragments, so both
        // are examined.
        QTextCharFormat own = block.charFormat();
        if (swapped(own))
            changes.append({block.position(), -1, own});
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            QTextCharFormat format = fragment.charFormat();
            if (swapped(format))
                changes.append({fragment.position(), fragment.length(), format});
        }
    }
    if (changes.isEmpty())
        return;
    // No undo steps are recorded for the recolouring; the earlier setting is put back at the end.
    const bool undo = document->isUndoRedoEnabled();
    document->setUndoRedoEnabled(false);
    QTextCursor cursor(document);
    // One edit, so that the layout follows once.
    cursor.beginEditBlock();
    for (const Change& change : std::as_const(changes)) {
        // Changing formats moves no text, so the collected positions stay valid throughout the
        // loop.
        cursor.setPosition(change.position);
        if (change.length < 0) {
            cursor.setBlockCharFormat(change.format);
            continue;
        }
        cursor.setPosition(change.position + change.length, QTextCursor::KeepAnchor);
        // Replaces the fragment's whole format. That keeps bold and italic because the stored
        // format is a full copy with only the colour changed.
        cursor.setCharFormat(change.format);
    }
    cursor.endEditBlock();
    document->setUndoRedoEnabled(undo);
}

// Stops the fill and frees the unfinished copy; with no copy, deleting null does nothing. The copy
// is also a child of the panel, so it goes with the panel if that is destroyed during a fill.
void PatchSummaryPanel::dropPendingReport()
{
    fillTimer->stop();
    delete pending;
    pending = nullptr;
}

void PatchSummaryPanel::alignTables(QTextDocument* document)
{
    // The universe list is a run of consecutive tables; equal column shares
    // keep their columns in line.
    static const QList<QTextLength> columns{
        QTextLength(QTextLength::PercentageLength, 14), QTextLength(QTextLength::PercentageLength, 20),
        QTextLength(QTextLength::PercentageLength, 14), QTextLength(QTextLength::PercentageLength, 22),
        QTextLength(QTextLength::PercentageLength, 30)};
    const QList<QTextFrame*> frames = document->rootFrame()->childFrames();
    for (QTextFrame* frame : frames) {
        auto* table = qobject_cast<QTextTable*>(frame);
        if (!table)
            continue;
        QTextTableFormat format = table->format();
        // Tables that already have these shares are skipped, which saves a needless format change.
        if (format.columnWidthConstraints() == columns)
            continue;
        // The column shares add up to 100 percent of a table that is itself set to the full width.
        format.setWidth(QTextLength(QTextLength::PercentageLength, 100));
        format.setColumnWidthConstraints(columns);
        table->setFormat(format);
    }
}

// Gives the complete report in one piece, without the split into steps. Being static, it works out
// its own errorCell from the current theme instead of using the member.
QString PatchSummaryPanel::reportHtml(const Summary& summary)
{
    QString html = reportHead(summary);
    if (!summary.hasPatch)
        return html;
    const QString errorCell =
        QStringLiteral(" style='color:%1'").arg(QorStyle::current().error.name(QColor::HexRgb));
    for (const UniverseRow& row : summary.universes)
        html += universeRowHtml(row, errorCell);
    html += QStringLiteral("</table></p>");
    return html;
}

QString PatchSummaryPanel::universeRowHtml(const UniverseRow& row, const QString& errorCell)
{
    // A last channel of -1 means that no channel was found, and firstChannel then still holds its
    // start value, so a dash is shown.
    const QString range = row.lastChannel < 0 ? QStringLiteral("-")
                                              : QStringLiteral("%1 - %2").arg(row.firstChannel).arg(row.lastChannel);
    // Built by concatenation: one arg() pass per field would rescan the
    // template eight times, which shows with thousands of universes.
    return QStringLiteral("<tr><td>0x") + QStringLiteral("%1").arg(row.portAddress, 4, 16, QLatin1Char('0'))
           + QStringLiteral("</td><td>") + QString::number(row.net) + QLatin1Char('/') + QString::number(row.subNet)
           + QLatin1Char('/') + QString::number(row.universe) + QStringLiteral("</td><td>")
           + QString::number(row.pixels) + QStringLiteral("</td><td") + (row.overLimit ? errorCell : QString())
           + QLatin1Char('>') + range + QStringLiteral("</td><td>") + escaped(row.targetIp)
           + QStringLiteral("</td></tr>");
}

QString PatchSummaryPanel::figureLines(const Summary& summary)
{
    if (!summary.hasPatch)
        return tr("No patch loaded.");
    const QString white = summary.pxWithWhite == 0
                              ? tr("no white channels")
                              : tr("%1 px with white (W %2 · CW %3 · WW %4)")
                                    .arg(summary.pxWithWhite)
                                    .arg(summary.whiteW)
                                    .arg(summary.whiteCool)
                                    .arg(summary.whiteWarm);
    // The inserted values are numbers, so chained arg() calls cannot bring in a place marker that
    // the next call would replace.
    return tr("%1 groups · %2 universes · %3 fixtures").arg(summary.groups).arg(summary.holvports).arg(summary.fixtures)
           + QLatin1Char('\n')
           + tr("%1 pixels (%2 drawable) · %3 kinetics").arg(summary.pixels).arg(summary.drawable).arg(summary.kinetics)
           + QLatin1Char('\n') + white;
}

PatchSummaryPanel::ReportColours PatchSummaryPanel::currentColours()
{
    const QorStyle::Theme& theme = QorStyle::current();
    return {theme.heading, theme.textDim, QorStyle::msgColor(QorStyle::MsgWarning), theme.error};
}

QString PatchSummaryPanel::reportHead(const Summary& summary)
{
    return reportHead(summary, currentColours());
}

QString PatchSummaryPanel::reportHead(const Summary& summary, const ReportColours& colours)
{
    const QString dim = colours.dim.name(QColor::HexRgb);
    if (!summary.hasPatch)
        return QStringLiteral("<p style='color:%1'>%2</p>")
            .arg(dim, escaped(tr("Load a patch (.hpatch, MADRIX .mpz or ELM .elm) to see its "
                                 "structure, universe list and channel ranges.")));
    const QString heading = colours.heading.name(QColor::HexRgb);
    const QString warning = colours.warning.name(QColor::HexRgb);
    QString source;
    if (summary.importedFrom.isEmpty()) {
        // An empty version shows as "?", and a device index outside the table shows as its number:
        // 9 gives "Device #9".
        const QString version = summary.formatVersion.isEmpty() ? QStringLiteral("?") : summary.formatVersion;
        const QString device = summary.deviceType >= 0 && summary.deviceType < 8
                                   ? tr("device %1").arg(QLatin1String(deviceTypeNames[summary.deviceType]))
                                   : tr("Device #%1").arg(summary.deviceType);
        // source holds markup, so its parts are escaped here and it goes into the paragraph below
        // without a second escaping.
        source = escaped(tr("format %1").arg(version)) + QStringLiteral(" &nbsp;·&nbsp; ") + escaped(device);
    } else {
        source = escaped(tr("imported from %1").arg(summary.importedFrom));
    }
    const QString project = summary.projectName.isEmpty() ? tr("(unnamed project)") : summary.projectName;

    QString html;
    // All four values in one pass: a project name holding "%3" must stay text.
    html += QStringLiteral("<p><b style='color:%1'>%2</b><br>%3 &nbsp;·&nbsp; %4</p>")
                .arg(heading, escaped(project), source, escaped(tr("%1 ch limit").arg(summary.channelLimit)));

    // importedFrom is both displayed and tested by its beginning. Another wording there would drop
    // the Art-Net hint without any error.
    if (summary.importedFrom.startsWith(QLatin1String("MADRIX")))
        html += QStringLiteral("<p style='color:%1'>%2</p>")
                    .arg(dim, escaped(tr("Art-Net: MADRIX universe N arrives here as Port-Address N-1. In the "
                                         "MADRIX Device Manager, set the Universe of this tester's \"BindIdx N\" "
                                         "row to N.")));
    else if (summary.importedFrom.startsWith(QLatin1String("ENTTEC ELM")))
        html += QStringLiteral("<p style='color:%1'>%2</p>")
                    .arg(dim, escaped(tr("Art-Net: the universes are taken from the ELM project as they are (ELM "
                                         "universe = Port-Address).")));

    // The warnings belong to the head, so the comparison in recolourReport covers their texts too.
    if (!summary.warnings.isEmpty()) {
        html += QStringLiteral("<p><b style='color:%1'>%2</b><br>").arg(warning, escaped(tr("Warnings")));
        for (const Message& m : summary.warnings)
            html += QStringLiteral("&bull; %1<br>").arg(escaped(m.toString()));
        html += QStringLiteral("</p>");
    }

    // Leaves the table and paragraph open for the callers to add rows and close. The five headings
    // must keep the cell order of universeRowHtml and match the five shares in alignTables.
    html += QStringLiteral("<p><b style='color:%1'>%2</b><br><table cellspacing='0' cellpadding='2'><tr><td><i>%3</i>"
                           "</td><td><i>%4</i></td><td><i>%5</i></td><td><i>%6</i></td><td><i>%7</i></td></tr>")
                .arg(heading, escaped(tr("Universes")), escaped(tr("port")), escaped(tr("net/sub/uni")),
                     escaped(tr("pixels")), escaped(tr("channels")), escaped(tr("target IP")));
    return html;
}

void PatchSummaryPanel::changeEvent(QEvent* event)
{
    // Translated texts make the new head differ from the built one, so rebuild then renders the
    // report again instead of recolouring it.
    if (event->type() == QEvent::LanguageChange)
        rebuild();
    QWidget::changeEvent(event);
}
