#pragma once

#include "i18n/message.h"

#include <QColor>
#include <QHash>
#include <QList>
#include <QString>
#include <QWidget>
#include <QtGlobal>

class QEvent;
class QLabel;
class QTextBrowser;
class QTextDocument;
class QTimer;
struct Patch;
struct PatchRuntime;

// The patch summary tab: the loaded patch's figures, one row per universe with
// its channel range, and the load's warnings. The figures are kept, the texts
// are not: every rebuild renders them in the language and theme of the moment.
class PatchSummaryPanel : public QWidget
{
    Q_OBJECT

public:
    struct UniverseRow
    {
        quint16 portAddress = 0;
        int net = 0;
        int subNet = 0;
        int universe = 0;
        int pixels = 0;
        int firstChannel = 2147483647; // no coloured channel
        int lastChannel = -1;
        bool overLimit = false;
        QString targetIp;
    };

    struct Summary
    {
        bool hasPatch = false;
        int groups = 0;
        int holvports = 0;
        int fixtures = 0;
        int pixels = 0;
        int drawable = 0;
        int kinetics = 0;
        int pxWithWhite = 0;
        int whiteW = 0;
        int whiteCool = 0;
        int whiteWarm = 0;
        QString projectName;
        QString formatVersion;
        QString importedFrom;
        int deviceType = 0;
        int channelLimit = 512;
        QList<Message> warnings;
        QList<UniverseRow> universes;
    };

    // Device-type names by index, never translated.
    static const char* const deviceTypeNames[8];

    explicit PatchSummaryPanel(QWidget* parent = nullptr);
    ~PatchSummaryPanel() override;

    void setPatch(const Patch& patch, const PatchRuntime& runtime, const QList<Message>& warnings);
    void clear();
    // Renders everything again from the kept figures; the main window calls it
    // after a theme change.
    void rebuild();

    // The figures setPatch keeps, without touching any widget.
    static Summary summarize(const Patch& patch, const PatchRuntime& runtime, const QList<Message>& warnings);
    // What rebuild shows for a summary, in the current language and theme:
    // the three lines of figures, and the report's HTML as one text (the
    // browser gets the same rows, a long list as consecutive tables).
    static QString figureLines(const Summary& summary);
    static QString reportHtml(const Summary& summary);

    // False while the rows of a large universe list are still being added.
    bool reportComplete() const;

    QLabel* title = nullptr;
    QLabel* summaryLabel = nullptr;
    QTextBrowser* report = nullptr;
    Summary summary;

protected:
    void changeEvent(QEvent* event) override;

private:
    // The four theme colours the report is drawn in.
    struct ReportColours
    {
        QColor heading;
        QColor dim;
        QColor warning;
        QColor error;
    };
    static ReportColours currentColours();
    // Everything of the report up to and including the universe table's
    // header row; the whole report without a patch.
    static QString reportHead(const Summary& summary);
    static QString reportHead(const Summary& summary, const ReportColours& colours);
    bool recolourReport();
    static void recolour(QTextDocument* document, const QHash<QRgb, QColor>& swap);
    static QString universeRowHtml(const UniverseRow& row, const QString& errorCell);
    void appendRows();
    void dropPendingReport();
    static void alignTables(QTextDocument* document);

    static constexpr qsizetype firstRows = 100;   // shown at once
    static constexpr qsizetype rowsPerStep = 500; // added to the copy per step
    QTimer* fillTimer = nullptr;
    QTextDocument* pending = nullptr; // the whole report while it is being built
    qsizetype nextRow = 0; // first universe row not yet in the report
    QString errorCell;
    // What the report was last built from: false once the summary changes;
    // the colours and the head it was built with.
    bool reportFromSummary = false;
    ReportColours builtColours;
    QString builtHead;
};
