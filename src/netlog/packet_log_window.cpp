/*
 * Shows captured packets in a table with a detail tree and a hex view, and controls the journal
 * and the adapter capture that supply them. Live batches from the journal collect in a pending
 * list, which a timer moves into the model about 30 times a second. Selecting a row fills the
 * tree, and selecting a field there fills the hex view. Following the newest row depends on a
 * guard flag that tells the window's own scrolling from the user's. The journal may be null; the
 * capture writes into it, so it is started after the journal and stopped before it.
 */
#include "netlog/packet_log_window.h"

#include "netlog/packet_details.h"
#include "netlog/packet_filter.h"
#include "netlog/packet_journal.h"
#include "netlog/packet_log_model.h"
#include "netlog/packet_texts.h"
#include "netlog/pcap_capture.h"
#include "platform/elevation.h"
#include "style/qor_style.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QNetworkInterface>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QSplitter>
#include <QStaticText>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <iterator>

namespace PacketLog {

namespace {

QString ownName()
{
    return QStringLiteral("Holvane ORBA");
}

// Takes the colour by value, so the theme's own colour is left unchanged.
QColor withAlpha(QColor color, int alpha)
{
    color.setAlpha(alpha);
    return color;
}

const char* const StatusSeparator = "    |    ";

// Draws a cell as one line of text: the table repaints its newest rows up to
// 30 times a second while traffic flows, and the generic item layout shapes
// every text two or three times (size, elision, drawing). Here a text is
// shaped once into a cached static text; the addresses, protocols, lengths and
// Info texts of live traffic repeat from row to row. Widths come from a
// table of character advances, so only text that cannot fit is elided.
class PacketRowDelegate : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    // Fills the background of a selected cell, picks colour and weight from the model, shortens
    // the text if it may not fit, and draws it from the cache of prepared texts. Icons, check
    // boxes and focus frames are not drawn.
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        // Disabled is tested first, since a disabled cell in an active window must still take the
        // disabled colours.
        const QPalette::ColorGroup group = !(option.state & QStyle::State_Enabled) ? QPalette::Disabled
            : (option.state & QStyle::State_Active)                              ? QPalette::Normal
                                                                                 : QPalette::Inactive;
        const bool selected = option.state & QStyle::State_Selected;
        if (selected)
            painter->fillRect(option.rect, option.palette.brush(group, QPalette::Highlight));

        QColor color = option.palette.color(group, selected ? QPalette::HighlightedText : QPalette::Text);
        // The model's own colour is used on unselected rows only; on the highlight the palette's
        // matching text colour keeps the text legible.
        if (!selected) {
            const QVariant foreground = index.data(Qt::ForegroundRole);
            if (foreground.canConvert<QBrush>())
                color = foreground.value<QBrush>().color();
        }
        // The same conversion from value to text as in the generic delegate, with its locale. An
        // empty cell ends here, after its selection background has been filled.
        const QString text = displayText(index.data(Qt::DisplayRole), option.locale);
        if (text.isEmpty())
            return;

        // Only the weight is taken from the model's font; family and size come from the view, so
        // two faces are enough for the whole table.
        const QVariant fontData = index.data(Qt::FontRole);
        const bool bold = fontData.isValid() && fontData.value<QFont>().bold();
        Face& face = faceFor(option.font, bold);

        // Read from the style at the first paint and kept from then on. With a style margin of 2
        // it becomes 3, so a cell 100 pixels wide leaves 94 for text.
        if (margin < 0) {
            // The generic delegate's text margin, so that columns fit the same text.
            const QStyle* style = option.widget != nullptr ? option.widget->style() : QApplication::style();
            margin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, option.widget) + 1;
        }
        const QRect area = option.rect.adjusted(margin, 0, -margin, 0);
        QString shown = text;
        // The estimate can be too large but not too small for Latin-1 text. When it exceeds the
        // cell, elidedText() measures exactly and returns the text unchanged if it does fit.
        if (face.estimatedWidth(text) > area.width())
            shown = face.metrics.elidedText(text, Qt::ElideRight, area.width());

        // The key is the text as shown: after a column is narrowed, the shortened form gets an
        // entry of its own.
        auto it = face.texts.find(shown);
        if (it == face.texts.end()) {
            // At the limit the whole cache is dropped and refills from the rows on screen. This
            // bounds memory without any bookkeeping of age, at the price of shaping the visible
            // texts once more.
            if (face.texts.size() >= CacheLimit)
                face.texts.clear();
            QStaticText prepared(shown);
            // Without this, QStaticText guesses the format, and a text that resembles markup would
            // be laid out as rich text.
            prepared.setTextFormat(Qt::PlainText);
            // Prepared with the font the painter is given below; a different font at drawing time
            // would force a new layout and defeat the cache.
            prepared.prepare(QTransform(), face.font);
            it = face.texts.insert(shown, prepared);
        }

        // The clip, font and pen set here must not leak into the next cell, which is drawn with
        // the same painter.
        painter->save();
        painter->setClipRect(option.rect);
        painter->setFont(face.font);
        painter->setPen(color);
        // drawStaticText() takes the top left corner, not the baseline. In a row 20 pixels high, a
        // font of height 14 starts 3 pixels down.
        painter->drawStaticText(QPointF(area.left(), area.top() + (area.height() - face.metrics.height()) / 2.0),
                                it.value());
        painter->restore();
    }

private:
    // Counts per face, so the normal and the bold texts together can reach twice this number.
    static constexpr int CacheLimit = 4096;

    // All that is cached for one weight of the table font. Font, metrics, advances and texts
    // belong together and are renewed together in faceFor().
    struct Face
    {
        QFont font;
        QFontMetrics metrics{QFont()};
        int charWidth = 0; // the widest character: the bound for text outside Latin-1
        QHash<QString, QStaticText> texts;
        // Filled on first use, by Latin-1 code; 0 means not measured yet. Mutable because the
        // estimate is made in a const method.
        mutable int advances[256] = {};

        // Never below the drawn width for Latin-1 text (kerning only narrows
        // it), so that whatever does not fit is elided.
        qint64 estimatedWidth(const QString& text) const
        {
            qint64 width = 0;
            for (const QChar c : text) {
                const char16_t u = c.unicode();
                // Counted per UTF-16 unit at the widest advance, so a character made of a
                // surrogate pair counts twice and the bound only grows. With advances of 7 and a
                // widest character of 15, two Latin letters and one such unit give 29.
                if (u >= 256) {
                    width += charWidth;
                    continue;
                }
                // At least 1, so that a character without width is not taken for an unmeasured one
                // and measured again each time.
                if (advances[u] == 0)
                    advances[u] = qMax(1, metrics.horizontalAdvance(c));
                width += advances[u];
            }
            return width;
        }
    };

    // Returns the cached face for a weight, rebuilding it on first use or when the view's font has
    // changed. The reference stays valid, since the faces live in a fixed array.
    Face& faceFor(const QFont& base, bool bold) const
    {
        Face& face = faces[bold ? 1 : 0];
        if (face.charWidth == 0 || !(baseFont[bold ? 1 : 0] == base)) {
            baseFont[bold ? 1 : 0] = base;
            face.font = base;
            face.font.setBold(bold);
            face.metrics = QFontMetrics(face.font);
            // At least 1, because 0 marks a face that has not been built.
            face.charWidth = qMax(1, face.metrics.maxWidth());
            // The old advances and prepared texts were made for the previous font; keeping them
            // would give wrong widths and draw stale glyphs.
            std::fill(std::begin(face.advances), std::end(face.advances), 0);
            face.texts.clear();
        }
        return face;
    }

    // Caches filled while painting, which is const; index 0 is the normal weight, 1 the bold one.
    mutable Face faces[2];
    // The view's font each face was made from, before the weight was applied, so that a change can
    // be noticed.
    mutable QFont baseFont[2];
    mutable int margin = -1;
};

} // namespace

// Writes a colour for a style sheet. Translucent colours need the four-part form with alpha from 0
// to 255: an alpha of 120 ends in ",120)", whereas an opaque colour becomes plain rgb().
QString cssColor(const QColor& color)
{
    if (color.alpha() < 255)
        return QStringLiteral("rgba(%1,%2,%3,%4)").arg(color.red()).arg(color.green()).arg(color.blue()).arg(color.alpha());
    return QStringLiteral("rgb(%1,%2,%3)").arg(color.red()).arg(color.green()).arg(color.blue());
}

// Built from the theme current at the call, so a box opened after a theme change has the new
// colours. The save dialogs use it too.
QString messageBoxStyleSheet()
{
    const QorStyle::Theme& t = QorStyle::current();
    return QStringLiteral("QMessageBox { background-color: %1; border: 2px solid %2; }"
                          " QMessageBox QLabel { background: transparent; color: %3; }"
                          " QMessageBox QPushButton { background-color: %4; color: %5; font-weight: bold;"
                          " border: 1px solid %6; border-radius: 5px; padding: 6px 16px; min-width: 100px; }")
        .arg(cssColor(t.window), cssColor(t.accent), cssColor(t.text), cssColor(t.panel), cssColor(t.accentText),
             cssColor(t.border));
}

// ------------------------------------------------------------ construction

PacketLogWindow::PacketLogWindow(PacketJournal* journalIn, QWidget* parent)
    : QWidget(parent, Qt::Window)
    , journal(journalIn)
{
    setWindowIcon(QIcon(QStringLiteral(":/icons/network_log_icon.png")));
    resize(1180, 760);

    // The model and the capture come before the widgets: buildUi() attaches the table to the
    // model, and retranslateUi() ends in refreshStatus(), which asks both of them.
    model = new PacketLogModel(this);
    capture = new PcapCapture(journal, this);

    buildUi();
    applyStyleSheets();
    populateAdapters();
    retranslateUi();

    // Without a journal there is no live flow, but log files can still be opened and shown.
    if (journal != nullptr)
        connect(journal, &PacketJournal::recordsReady, this, &PacketLogWindow::onRecordsReady);
    // A capture that ends on a read error must not be shown as running.
    connect(capture, &PcapCapture::captureEnded, this, &PacketLogWindow::refreshStatus);

    flushTimer = new QTimer(this);
    // 33 ms is about 30 flushes a second, however many batches the journal delivers in that time.
    flushTimer->setInterval(33);
    connect(flushTimer, &QTimer::timeout, this, &PacketLogWindow::flushPending);
    flushTimer->start();
    statusTimer = new QTimer(this);
    connect(statusTimer, &QTimer::timeout, this, &PacketLogWindow::refreshStatus);
    // The packet and drop counts change without a call to refreshStatus(), so the line is brought
    // up to date twice a second.
    statusTimer->start(500);
    refreshStatus();
}

PacketLogWindow::~PacketLogWindow() = default;

// Tool tips are left to retranslateUi() and colours to applyStyleSheets(), so that both can be
// renewed later.
QPushButton* PacketLogWindow::makeToolButton(const QString& iconPath)
{
    auto* button = new QPushButton(this);
    button->setIcon(QIcon(iconPath));
    button->setIconSize(QSize(20, 20));
    // Matches the button style sheet: 30 pixels of content plus a 2-pixel border on either side
    // make 34.
    button->setFixedSize(34, 34);
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

// Creates and connects the widgets once. Texts are missing on purpose: retranslateUi() sets them,
// at the start and after each language change. The model must exist already.
void PacketLogWindow::buildUi()
{
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(8, 8, 8, 8);
    root->setSpacing(6);

    auto* tools = new QHBoxLayout;
    tools->setSpacing(6);
    newButton = makeToolButton(QStringLiteral(":/icons/new.png"));
    newButton->setObjectName(QStringLiteral("newButton"));
    openButton = makeToolButton(QStringLiteral(":/icons/open.png"));
    openButton->setObjectName(QStringLiteral("openButton"));
    saveButton = makeToolButton(QStringLiteral(":/icons/save.png"));
    saveButton->setObjectName(QStringLiteral("saveButton"));
    saveAsButton = makeToolButton(QStringLiteral(":/icons/save-as.png"));
    saveAsButton->setObjectName(QStringLiteral("saveAsButton"));
    startButton = makeToolButton(QStringLiteral(":/icons/play.png"));
    startButton->setObjectName(QStringLiteral("startButton"));
    stopButton = makeToolButton(QStringLiteral(":/icons/pause.png"));
    stopButton->setObjectName(QStringLiteral("stopButton"));
    stopButton->setEnabled(false);
    logEveryPacketCheck = new QCheckBox(this);
    logEveryPacketCheck->setObjectName(QStringLiteral("logEveryPacketCheck"));
    tools->addWidget(newButton);
    tools->addWidget(openButton);
    tools->addWidget(saveButton);
    tools->addWidget(saveAsButton);
    tools->addSpacing(18);
    tools->addWidget(startButton);
    tools->addWidget(stopButton);
    tools->addSpacing(18);
    tools->addWidget(logEveryPacketCheck);
    tools->addStretch();
    root->addLayout(tools);

    auto* filterRow = new QHBoxLayout;
    filterRow->setSpacing(6);
    infoButton = new QToolButton(this);
    infoButton->setObjectName(QStringLiteral("infoButton"));
    infoButton->setIcon(QIcon(QStringLiteral(":/icons/information.png")));
    infoButton->setIconSize(QSize(20, 20));
    infoButton->setFixedSize(30, 30);
    infoButton->setCursor(Qt::PointingHandCursor);
    filterEdit = new QLineEdit(this);
    filterEdit->setObjectName(QStringLiteral("filterEdit"));
    filterEdit->setClearButtonEnabled(true);
    adapterLabel = new QLabel(this);
    adapterCombo = new QComboBox(this);
    adapterCombo->setObjectName(QStringLiteral("adapterCombo"));
    adapterCombo->setMinimumWidth(240);
    followCheck = new QCheckBox(this);
    followCheck->setObjectName(QStringLiteral("followCheck"));
    // Following is on from the start. The signal is connected further down, so this does not
    // scroll yet.
    followCheck->setChecked(true);
    filterRow->addWidget(infoButton);
    filterRow->addWidget(filterEdit, 1);
    filterRow->addWidget(adapterLabel);
    filterRow->addWidget(adapterCombo);
    filterRow->addWidget(followCheck);
    root->addLayout(filterRow);

    auto* outer = new QSplitter(Qt::Vertical, this);
    table = new QTableView(outer);
    table->setObjectName(QStringLiteral("table"));
    table->setModel(model);
    // The view does not take ownership of a delegate; the table as its parent deletes it.
    table->setItemDelegate(new PacketRowDelegate(table));
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    // With one row at most, the code that reads the selection can take the first entry of the
    // list.
    table->setSelectionMode(QAbstractItemView::SingleSelection);
    table->setAlternatingRowColors(false);
    table->setShowGrid(false);
    table->verticalHeader()->hide();
    // Fixed rows: the view never measures rows, whatever their number.
    table->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    table->verticalHeader()->setDefaultSectionSize(20);
    table->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    table->horizontalHeader()->setStretchLastSection(true);
    // Six widths for seven columns: the last one has no width of its own and takes the space that
    // is left.
    const int widths[] = {70, 100, 130, 130, 110, 70};
    for (int c = 0; c < 6; ++c)
        table->setColumnWidth(c, widths[c]);

    auto* details = new QSplitter(Qt::Horizontal, outer);
    detailTree = new QTreeWidget(details);
    detailTree->setObjectName(QStringLiteral("detailTree"));
    detailTree->setColumnCount(2);
    detailTree->setColumnWidth(0, 210);
    detailTree->setRootIsDecorated(true);
    hexView = new QPlainTextEdit(details);
    hexView->setObjectName(QStringLiteral("hexView"));
    hexView->setReadOnly(true);
    hexView->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    details->addWidget(detailTree);
    details->addWidget(hexView);
    details->setStretchFactor(0, 1);
    details->setStretchFactor(1, 1);
    outer->addWidget(table);
    outer->addWidget(details);
    outer->setStretchFactor(0, 3);
    outer->setStretchFactor(1, 2);
    root->addWidget(outer, 1);

    statusLabel = new QLabel(this);
    statusLabel->setObjectName(QStringLiteral("statusLabel"));
    root->addWidget(statusLabel);

    connect(newButton, &QPushButton::clicked, this, &PacketLogWindow::onNewClicked);
    connect(openButton, &QPushButton::clicked, this, &PacketLogWindow::onOpenClicked);
    connect(saveButton, &QPushButton::clicked, this, &PacketLogWindow::onSaveClicked);
    connect(saveAsButton, &QPushButton::clicked, this, &PacketLogWindow::onSaveAsClicked);
    connect(startButton, &QPushButton::clicked, this, &PacketLogWindow::onStartClicked);
    connect(stopButton, &QPushButton::clicked, this, &PacketLogWindow::onStopClicked);
    connect(infoButton, &QToolButton::clicked, this, &PacketLogWindow::onInfoClicked);
    filterTimer = new QTimer(this);
    // Each keystroke restarts this timer, so the filter is compiled once typing has paused for 250
    // ms. Every compilation rebuilds the rows, which is costly with a full history.
    filterTimer->setSingleShot(true);
    filterTimer->setInterval(250);
    connect(filterTimer, &QTimer::timeout, this, &PacketLogWindow::onFilterEdited);
    connect(filterEdit, &QLineEdit::textChanged, this, &PacketLogWindow::restartFilterTimer);
    connect(logEveryPacketCheck, &QCheckBox::toggled, this, &PacketLogWindow::onLogEveryPacketToggled);
    // The selection model is created by setModel(), so this has to come after it; setting another
    // model would replace it and lose the connection.
    connect(table->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &PacketLogWindow::onPacketSelected);
    connect(detailTree, &QTreeWidget::itemSelectionChanged, this, &PacketLogWindow::onFieldSelected);
    connect(adapterCombo, qOverload<int>(&QComboBox::currentIndexChanged), this,
            &PacketLogWindow::onAdapterChanged);
    connect(table->verticalScrollBar(), &QScrollBar::valueChanged, this, &PacketLogWindow::onScrollValueChanged);
    connect(followCheck, &QCheckBox::toggled, this, &PacketLogWindow::onFollowToggled);
    // A trim at the history bound or a new filter resets the rows; that is
    // no scrolling of the user's and must not end following.
    connect(model, &QAbstractItemModel::modelReset, this, &PacketLogWindow::onModelReset);
}

// Sets every text of the window in the current language and renews texts that were built earlier:
// the filter's error, the model's headers and Info texts, the detail tree and the status line.
void PacketLogWindow::retranslateUi()
{
    setWindowTitle(tr("Network Log"));
    newButton->setToolTip(tr("New log"));
    openButton->setToolTip(tr("Open log"));
    saveButton->setToolTip(tr("Save log"));
    saveAsButton->setToolTip(tr("Save log as"));
    startButton->setToolTip(tr("Start capturing"));
    stopButton->setToolTip(tr("Stop capturing"));
    logEveryPacketCheck->setText(tr("Log every data packet"));
    logEveryPacketCheck->setToolTip(
        tr("Off: control packets and every failure are always logged; repeated successful ArtDmx packets are "
           "collapsed to a few rows per second.\nOn: every packet gets its own row (very high volume during a "
           "show)."));
    infoButton->setToolTip(tr("Filter syntax help"));
    filterEdit->setPlaceholderText(tr("Display filter   e.g.  orba.dir == in && artnet.opcode == artdmx"));
    adapterLabel->setText(tr("Adapter:"));
    followCheck->setText(tr("Follow last row"));
    followCheck->setToolTip(tr("Keeps the view pinned to the newest packet.\nTurns itself off as soon as you "
                               "scroll up or click a row, so inspecting a packet is never interrupted by "
                               "incoming traffic."));
    detailTree->setHeaderLabels({tr("Field"), tr("Value")});
    hexView->setPlaceholderText(tr("Select a packet above, then a field on the left."));

    if (!PcapCapture::isAvailable())
        adapterCombo->setToolTip(PcapCapture::unavailableReason());
    // The error in the filter's tool tip was worded in the old language; compiling the text again
    // words it anew.
    if (!filterValid)
        recompileInvalidFilter();
    model->retranslate();
    // The tree's contents were made when the row was selected, so they are filled again for the
    // same record.
    if (const PacketRecord* record = selectedRecord())
        showPacketDetails(*record);
    refreshStatus();
}

// Builds the sheets from the current theme. The window's sheet is put together from separately
// filled pieces, because one arg() call takes a limited number of texts; place numbers therefore
// start again at %1 in each piece.
void PacketLogWindow::applyStyleSheets()
{
    const QorStyle::Theme& t = QorStyle::current();
    const QString sheet =
        QStringLiteral("QWidget { background-color: %1; color: %2; font-family: 'Segoe UI', Arial, sans-serif;"
                       " font-size: 10pt; }"
                       " QLineEdit { background: %3; border: 1px solid %4; border-radius: 4px; padding: 5px;"
                       " color: %2; }"
                       " QLineEdit:focus { border: 1px solid %5; }"
                       " QComboBox { background: %3; border: 1px solid %4; border-radius: 4px; padding: 4px 8px;"
                       " color: %2; }"
                       " QComboBox QAbstractItemView { background: %3; selection-background-color: %5;"
                       " selection-color: %6; }")
            .arg(cssColor(t.window), cssColor(t.text), cssColor(t.panel), cssColor(t.border), cssColor(t.accent),
                 cssColor(t.onAccent))
        + QStringLiteral(" QToolButton { background: %1; border: 2px solid %2; border-radius: 5px; padding: 0px;"
                         " min-height: 0px; }"
                         " QToolButton:hover { background: %3; }"
                         " QTableView, QTreeWidget, QPlainTextEdit { background: %4; border: 1px solid %5;"
                         " color: %6; selection-background-color: %7; selection-color: %8;"
                         " gridline-color: %5; }")
              .arg(cssColor(t.raised), cssColor(withAlpha(t.frame, 120)), cssColor(withAlpha(t.accent, 100)),
                   cssColor(t.panel), cssColor(t.rowBorder), cssColor(t.text), cssColor(t.accent),
                   cssColor(t.onAccent))
        + QStringLiteral(" QHeaderView::section { background: %1; color: %2; border: 0px;"
                         " border-right: 1px solid %3; border-bottom: 1px solid %3; padding: 4px;"
                         " font-weight: bold; }"
                         " QCheckBox { spacing: 6px; }"
                         " QSplitter::handle { background: %4; }")
              .arg(cssColor(t.header), cssColor(t.text), cssColor(t.rowBorder), cssColor(t.raised));
    setStyleSheet(sheet);

    const QString buttonSheet =
        QStringLiteral("QPushButton { background: %1; color: %2; border: 2px solid %3; border-radius: 5px;"
                       " padding: 0px; min-width: 30px; max-width: 30px; min-height: 30px; max-height: 30px; }"
                       " QPushButton:hover { background: %4; }"
                       " QPushButton:pressed { background: %5; }"
                       " QPushButton:disabled { background: %6; color: %7; border: 2px solid %8; }")
            .arg(cssColor(t.raised), cssColor(t.text), cssColor(withAlpha(t.frame, 120)),
                 cssColor(withAlpha(t.accent, 100)), cssColor(withAlpha(t.accent, 200)), cssColor(t.disabledBg),
                 cssColor(t.textDim), cssColor(withAlpha(t.disabledBorder, 120)));
    // The square icon size is set on these six buttons alone, so other push buttons are not
    // squeezed to 30 pixels.
    for (QPushButton* b : {newButton, openButton, saveButton, saveAsButton, startButton, stopButton})
        b->setStyleSheet(buttonSheet);

    table->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
}

// Called after the theme has changed, since each part reads the current theme afresh.
void PacketLogWindow::applyTheme()
{
    applyStyleSheets();
    model->applyTheme();
    // The red border of an invalid filter holds a colour written into the field's own sheet, which
    // the new window sheet does not replace.
    if (!filterValid)
        recompileInvalidFilter();
    refreshStatus();
}

void PacketLogWindow::populateAdapters()
{
    // Clearing and filling the list moves the current index; unblocked, each move would run
    // onAdapterChanged().
    const QSignalBlocker block(adapterCombo);
    adapterCombo->clear();
    const QList<QNetworkInterface> interfaces = QNetworkInterface::allInterfaces();
    for (const QNetworkInterface& nif : interfaces) {
        if (nif.flags().testFlag(QNetworkInterface::IsLoopBack))
            continue;
        // An adapter is known by its first IPv4 address that is not a loopback one. Without such
        // an address it is listed by name only, and 0 tells startAdapterCapture() to leave it
        // alone.
        quint32 address = 0;
        for (const QNetworkAddressEntry& entry : nif.addressEntries()) {
            const QHostAddress ip = entry.ip();
            if (ip.protocol() == QAbstractSocket::IPv4Protocol && !ip.isLoopback()) {
                address = ip.toIPv4Address();
                break;
            }
        }
        const QString text = address != 0
            ? QStringLiteral("%1  (%2)").arg(nif.humanReadableName(), ipv4Text(address))
            : nif.humanReadableName();
        // Stored as quint32 item data, which startAdapterCapture() reads back to find the capture
        // device.
        adapterCombo->addItem(text, QVariant::fromValue<quint32>(address));
    }
    if (!PcapCapture::isAvailable()) {
        adapterCombo->setEnabled(false);
        adapterCombo->setToolTip(PcapCapture::unavailableReason());
    }
}

// ------------------------------------------------------------- live flow

void PacketLogWindow::onRecordsReady(QList<PacketLog::PacketRecord> batch)
{
    // Only collects. The model and the table are touched in flushPending(), so a burst of small
    // batches costs one insertion and one repaint.
    if (batch.isEmpty())
        return;
    // The list is usually empty just after a flush, and taking over the batch then saves a copy.
    if (pending.isEmpty())
        pending = std::move(batch);
    else
        pending.append(batch);
}

// Adds everything collected since the last tick in one step. The list is cleared right after, or
// the same records would be added again.
void PacketLogWindow::flushPending()
{
    if (pending.isEmpty())
        return;
    model->appendRecords(pending);
    pending.clear();
    // Scrolling comes after the insertion, so that the bottom already includes the new rows.
    if (followCheck->isChecked())
        scrollToBottomProgrammatically();
}

// The scroll bar reports its new value during the call, and the flag makes onScrollValueChanged()
// ignore it. Any scrolling done by the window itself should go through here, or it could switch
// following off.
void PacketLogWindow::scrollToBottomProgrammatically()
{
    programmaticScroll = true;
    table->scrollToBottom();
    programmaticScroll = false;
}

void PacketLogWindow::onModelReset()
{
    // Lay the rows out now, inside the guard, rather than on a later pass
    // whose scroll-bar change would look like the user's.
    if (followCheck->isChecked())
        scrollToBottomProgrammatically();
}

// Jumps to the newest row at once instead of waiting for the next batch. Switching off leaves the
// view where it is.
void PacketLogWindow::onFollowToggled(bool checked)
{
    if (checked)
        scrollToBottomProgrammatically();
}

// Ends following when the user moves away from the bottom. With a maximum of 980, a value of 960
// switches it off, while 980 keeps it on. New rows raise the maximum without changing the value,
// so they do not come through here.
void PacketLogWindow::onScrollValueChanged(int value)
{
    if (programmaticScroll)
        return;
    if (followCheck->isChecked() && value < table->verticalScrollBar()->maximum())
        followCheck->setChecked(false);
}

void PacketLogWindow::onLogEveryPacketToggled(bool checked)
{
    if (journal != nullptr)
        journal->setLogEveryPacket(checked);
}

// -------------------------------------------------------------- status line

void PacketLogWindow::refreshStatus()
{
    // Puts the line together from parts that appear only when they apply. It runs from a timer and
    // after each change of state, so it must stay cheap.
    const QString sep = QLatin1String(StatusSeparator);
    const bool logging = journal != nullptr && journal->isRunning();
    QString text;
    if (logging) {
        text = tr("● Capturing") + QLatin1Char(' ')
            + (capture->isRunning() ? tr("(%1 + adapter)") : tr("(%1 only)")).arg(ownEndpointName());
    } else {
        text = tr("○ Stopped");
    }
    text += sep + tr("%1 packets").arg(model->recordCount());
    // The second number appears only while the filter hides something.
    if (model->visibleCount() != model->recordCount())
        text += QLatin1String("  ") + tr("(%1 shown)").arg(model->visibleCount());
    const qint64 problems = model->problemCount();
    if (problems >= 1)
        text += sep + tr("%1 failed / not sent").arg(problems);
    const quint64 dropped = journal != nullptr ? journal->dropped() : 0;
    if (dropped != 0)
        text += sep + tr("%1 dropped (buffer full)").arg(dropped);
    // The flag is set by startAdapterCapture() when no capture device has the chosen address; it
    // is of interest only while logging.
    if (logging && adapterMissing)
        text += sep + tr("Adapter capture unavailable: Npcap does not expose an interface with this address.");
    if (!currentPath.isEmpty())
        text += sep + QFileInfo(currentPath).fileName();

    // Setting the same text or sheet again would cost a new layout or a new style pass twice a
    // second for nothing, so both are compared first.
    if (statusLabel->text() != text)
        statusLabel->setText(text);
    const QorStyle::Theme& t = QorStyle::current();
    // A single problem since the last clear turns the line to the error colour, even if trimming
    // has since dropped that record.
    const QString sheet = QStringLiteral("color: %1;").arg(cssColor(problems < 1 ? t.textSoft : t.error));
    if (statusLabel->styleSheet() != sheet)
        statusLabel->setStyleSheet(sheet);
}

// ----------------------------------------------------------- start and stop

bool PacketLogWindow::spoolHoldsUnsavedRecords() const
{
    // Tells whether a start would destroy something: records not yet saved and a spool file with
    // contents. A missing file has size 0 and so counts as nothing to lose.
    if (journal == nullptr || !journal->hasRecords() || journal->isSaved())
        return false;
    const QString spool = journal->spoolPath();
    return !spool.isEmpty() && QFileInfo(spool).size() > 0;
}

// Starts the journal and then, if possible, the adapter capture. If the journal fails, buttons and
// capture stay as they were; if only the capture fails, the journal keeps running.
void PacketLogWindow::onStartClicked()
{
    if (journal == nullptr || journal->isRunning())
        return;
    // A start empties the spool: records never saved would be lost unasked.
    if (spoolHoldsUnsavedRecords() && !confirmDiscardUnsaved())
        return;
    QString error;
    if (!journal->start(&error)) {
        QMessageBox::warning(this, tr("Network Log"), error, QMessageBox::Ok);
        return;
    }
    // Applies the box as it stands now, including a choice made while nothing was running.
    journal->setLogEveryPacket(logEveryPacketCheck->isChecked());
    startButton->setEnabled(false);
    stopButton->setEnabled(true);
    // Cleared before the attempt, because startAdapterCapture() sets it when the adapter is not
    // found.
    adapterMissing = false;
    startAdapterCapture();
    refreshStatus();
}

void PacketLogWindow::onStopClicked()
{
    if (journal == nullptr)
        return;
    // The capture thread writes into the journal's ring: it ends first.
    capture->stop();
    journal->stop();
    startButton->setEnabled(true);
    stopButton->setEnabled(false);
    adapterMissing = false;
    refreshStatus();
}

// Goes through the button's handler, so that the capture ends first and the buttons match the new
// state.
void PacketLogWindow::stopIfRunning()
{
    if (journal != nullptr && journal->isRunning())
        onStopClicked();
}

// Expects a running journal. An unavailable capture library or an adapter without an address ends
// it silently, an address without a capture device shows in the status line, refused access leads
// to the offer of a restart, and any other failure is shown in a box.
void PacketLogWindow::startAdapterCapture()
{
    if (capture == nullptr || !PcapCapture::isAvailable())
        return;
    // With no adapter in the list the data is an invalid value, which converts to 0 as well.
    const quint32 ip = adapterCombo->currentData(Qt::UserRole).toUInt();
    if (ip == 0)
        return;
    PcapAdapter adapter;
    if (!PcapCapture::findAdapter(ip, &adapter)) {
        adapterMissing = true;
        return;
    }
    QString error;
    bool accessDenied = false;
    if (capture->start(adapter, &error, &accessDenied))
        return;
    if (accessDenied) {
        offerElevatedRestart(error);
        return;
    }
    QMessageBox::information(
        this, tr("Adapter capture"),
        tr("Adapter capture could not be started:\n%1\n\n%2's own packet log is still running.").arg(error, ownName()),
        QMessageBox::Ok);
}

// Moves a running capture to the newly chosen adapter; the journal is not interrupted. When no
// capture runs, the choice is simply read at the next start.
void PacketLogWindow::onAdapterChanged()
{
    if (!capture->isRunning())
        return;
    capture->stop();
    adapterMissing = false;
    startAdapterCapture();
    refreshStatus();
}

void PacketLogWindow::offerElevatedRestart(const QString& error)
{
    QMessageBox box(this);
    box.setIcon(QMessageBox::Question);
    box.setWindowTitle(tr("Administrator rights required"));
    box.setText(tr("Adapter capture needs administrator rights."));
    box.setInformativeText(
        tr("Npcap was installed with access restricted to administrators, so the capture driver refused to "
           "open:\n\n%1\n\n%2 can restart elevated. Any unsaved work should be saved first.\n\n%2's own packet "
           "log works without this and is already running.")
            .arg(error, ownName()));
    QPushButton* restart = box.addButton(tr("Restart as administrator"), QMessageBox::AcceptRole);
    box.addButton(tr("Continue without it"), QMessageBox::RejectRole);
    box.setStyleSheet(messageBoxStyleSheet());
    box.exec();
    // Any other way of closing the box goes on with the journal alone.
    if (box.clickedButton() != restart)
        return;
    // The restart ends this instance and its spool with it.
    if (!confirmDiscardUnsaved())
        return;
    // This instance quits only after the elevated one was launched; if that fails, the log here
    // goes on.
    if (!Platform::relaunchElevated({}, Platform::ElevatedWindow::Shown)) {
        QMessageBox::warning(this, tr("Restart failed"),
                             tr("%1 could not be restarted with elevated rights.").arg(ownName()), QMessageBox::Ok);
        return;
    }
    QCoreApplication::quit();
}

// ------------------------------------------------------------------ filter

void PacketLogWindow::restartFilterTimer()
{
    // start() on a running timer begins the interval anew, which turns a series of keystrokes into
    // one timeout.
    filterTimer->start();
}

// Compiles the text and marks the field. The result is remembered in `filterValid`, so that a
// change of language or theme can renew the marking of an invalid text.
void PacketLogWindow::onFilterEdited()
{
    QString error;
    filterValid = model->setFilterText(filterEdit->text(), &error);
    if (filterValid) {
        // Emptying the field's own sheet lets the window's sheet apply again.
        filterEdit->setStyleSheet(QString());
        filterEdit->setToolTip(QString());
    } else {
        filterEdit->setStyleSheet(
            QStringLiteral("QLineEdit { border: 1px solid %1; }").arg(cssColor(QorStyle::current().error)));
        filterEdit->setToolTip(error);
    }
    refreshStatus();
}

void PacketLogWindow::recompileInvalidFilter()
{
    // An invalid filter shows every row before and after, so the selected
    // row still names the same record once the rows were rebuilt.
    const QModelIndexList rows = table->selectionModel()->selectedRows(0);
    const int row = rows.isEmpty() ? -1 : rows.first().row();
    onFilterEdited();
    // Resetting the rows clears the selection, so it is set again. That runs onPacketSelected(),
    // which also fills the details anew.
    if (row >= 0 && row < model->rowCount())
        table->selectRow(row);
}

void PacketLogWindow::onInfoClicked()
{
    const QString title = tr("Display filter syntax");
    QMessageBox box(this);
    box.setWindowTitle(title);
    box.setTextFormat(Qt::RichText);
    box.setText(QStringLiteral("<p style='font-size:12pt; font-weight:bold; color:%1; margin:0 0 8px 0;'>%2</p>")
                    .arg(QorStyle::current().heading.name(), title.toHtmlEscaped()));
    // The preformatted block keeps the help's columns aligned; escaping is needed because
    // operators such as && would otherwise be read as markup.
    box.setInformativeText(QStringLiteral("<pre style=\"font-family:Consolas,monospace; font-size:9pt;\">%1</pre>")
                               .arg(filterSyntaxHelp().join(QLatin1Char('\n')).toHtmlEscaped()));
    box.setStandardButtons(QMessageBox::Ok);
    box.setStyleSheet(messageBoxStyleSheet());
    box.exec();
}

// ------------------------------------------------------- details and hex

const PacketRecord* PacketLogWindow::selectedRecord() const
{
    // Returns a pointer into the model's records, null without a selection. Use it at once:
    // adding, trimming or clearing records can leave it dangling.
    const QModelIndexList rows = table->selectionModel()->selectedRows(0);
    if (rows.isEmpty())
        return nullptr;
    return model->recordAt(rows.first().row());
}

// Fills the details for the selected row, or empties both views when nothing is selected.
void PacketLogWindow::onPacketSelected()
{
    const QModelIndexList rows = table->selectionModel()->selectedRows(0);
    if (rows.isEmpty()) {
        detailTree->clear();
        hexView->clear();
        return;
    }
    // Following would scroll the chosen row out of sight with the next batch.
    if (followCheck->isChecked())
        followCheck->setChecked(false);
    if (const PacketRecord* record = model->recordAt(rows.first().row()))
        showPacketDetails(*record);
}

void PacketLogWindow::showPacketDetails(const PacketRecord& record)
{
    // A copy: filling the tree selects its first row, which reads the record
    // again through the table.
    const PacketRecord copy = record;
    // Selecting the first field here leads through onFieldSelected() to the hex view, so one click
    // on a row fills both.
    fillPacketDetails(detailTree, copy);
}

// Shows the bytes of the chosen field. Both the record and the item can be absent, for instance
// while the tree is being cleared, and the hex view is then left as it is.
void PacketLogWindow::onFieldSelected()
{
    const PacketRecord* record = selectedRecord();
    if (record == nullptr)
        return;
    QTreeWidgetItem* item = detailTree->currentItem();
    if (item == nullptr)
        return;
    // The place of the field within the packet was stored with the item when the tree was filled.
    const FieldRange range = fieldRange(item);
    showHexDump(item->text(0), item->text(1), record, range.offset, range.length);
}

void PacketLogWindow::showHexDump(const QString& name, const QString& value, const PacketRecord* record, int offset,
                                  int length)
{
    hexView->setPlainText(hexViewText(name, value, record, offset, length));
}

// ------------------------------------------------------------------ events

void PacketLogWindow::closeEvent(QCloseEvent* event)
{
    // Only hides: logging, the timers and the adapter capture go on.
    event->accept();
}

void PacketLogWindow::changeEvent(QEvent* event)
{
    // Qt sends this event when a translator is installed or removed. The base class still gets it
    // afterwards, like every other change event.
    if (event->type() == QEvent::LanguageChange)
        retranslateUi();
    QWidget::changeEvent(event);
}

} // namespace PacketLog
