/*
 * Shows a patch as a two-level tree of groups and their holvports, each row with a checkbox,
 * beside a chooser for the Z layer, and turns the user's clicks into signals about visibility,
 * highlight and layer. Building the tree stores indices, numbers and addresses in item data roles;
 * the slots and the text renewal read those roles afterwards and do not need the patch again. The
 * `updating` flag is shared by the methods that change widgets from code and the slots that answer
 * to changes: while it is set, the slots return at once, so only user actions pass through them. A
 * language change writes the texts again from the stored roles and leaves the check states alone.
 */
#include "panels/group_filter_panel.h"

#include "patch/patch_model.h"
#include "patch/patch_runtime.h"
#include "style/qor_style.h"

#include <QBrush>
#include <QEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {

// Sets a flag for the life of a scope and puts back what it held before.
class FlagGuard
{
public:
    // Saving the earlier value lets guards nest: with the flag at false, an outer guard saves
    // false and an inner one saves true, so the flag stays true until the outer scope ends.
    explicit FlagGuard(bool& flag)
        : flag(flag)
        , saved(flag)
    {
        flag = true;
    }
    ~FlagGuard() { flag = saved; }
    // A copy would write the saved value back a second time, at the end of its own life.
    FlagGuard(const FlagGuard&) = delete;
    FlagGuard& operator=(const FlagGuard&) = delete;

private:
    // Held by reference, so the guarded flag must outlive the guard.
    bool& flag;
    bool saved;
};

} // namespace

GroupFilterPanel::GroupFilterPanel(QWidget* parent)
    : QWidget(parent)
{
    title = new QLabel(this);
    QorStyle::setRole(title, QorStyle::Section);
    zTitle = new QLabel(this);
    QorStyle::setRole(zTitle, QorStyle::Section);

    tree = new QTreeWidget(this);
    tree->setColumnCount(2);
    tree->setAlternatingRowColors(true);
    tree->setRootIsDecorated(true);
    tree->setSelectionMode(QAbstractItemView::SingleSelection);
    // Rows all have the same height; without this the view measures every
    // one of thousands of rows on each layout pass.
    tree->setUniformRowHeights(true);
    // A stretched last section would override the resize mode of column 1; with it off, the name
    // column takes the spare width.
    tree->header()->setStretchLastSection(false);
    tree->header()->setSectionResizeMode(0, QHeaderView::Stretch);
    tree->header()->setSectionResizeMode(1, QHeaderView::ResizeToContents);

    zSpin = new QSpinBox(this);
    zSpin->setPrefix(QStringLiteral("Z "));
    zSpin->setRange(0, 0);
    allZButton = new QPushButton(this);
    allZButton->setCheckable(true);
    layerLabel = new QLabel(QStringLiteral("-"), this);
    QorStyle::setMsgLevel(layerLabel, QorStyle::MsgInfo);
    layerLabel->setWordWrap(true);
    layerLabel->setTextFormat(Qt::PlainText);
    showAllButton = new QPushButton(this);
    hideAllButton = new QPushButton(this);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    column->addWidget(title);
    column->addWidget(tree, 1);
    auto* showRow = new QHBoxLayout;
    showRow->setSpacing(6);
    showRow->addWidget(showAllButton);
    showRow->addWidget(hideAllButton);
    column->addLayout(showRow);
    column->addWidget(zTitle);
    auto* zRow = new QHBoxLayout;
    zRow->setSpacing(6);
    zRow->addWidget(zSpin, 1);
    zRow->addWidget(allZButton);
    column->addLayout(zRow);
    column->addWidget(layerLabel);

    connect(tree, &QTreeWidget::itemChanged, this, &GroupFilterPanel::onItemChanged);
    connect(tree, &QTreeWidget::itemSelectionChanged, this, &GroupFilterPanel::onSelectionChanged);
    // The rows change silently, so listeners get one signal for the whole tree instead of one per
    // row.
    connect(showAllButton, &QPushButton::clicked, this, [this] {
        setEveryRowChecked(true);
        Q_EMIT allVisibilityChanged(true);
    });
    connect(hideAllButton, &QPushButton::clicked, this, [this] {
        setEveryRowChecked(false);
        Q_EMIT allVisibilityChanged(false);
    });
    connect(zSpin, &QSpinBox::valueChanged, this, &GroupFilterPanel::onZValueChanged);
    connect(allZButton, &QPushButton::toggled, this, &GroupFilterPanel::onAllZToggled);

    retranslateUi();
    // Starts the panel in its empty state, with the Z controls disabled until a patch arrives.
    clear();
}

GroupFilterPanel::~GroupFilterPanel() = default;

// Rebuilds every row, all checked, and announces only the starting layer, not the check states.
// The stored indices are positions in `patch`, so the tree must be rebuilt whenever groups or
// holvports are added, removed or reordered. `runtime` supplies just the Z range.
void GroupFilterPanel::setPatch(const Patch& patch, const PatchRuntime& runtime)
{
    {
        FlagGuard guard(updating);
        tree->clear();
        const QColor fallback = QorStyle::current().text;
        QList<QTreeWidgetItem*> groupRows;
        groupRows.reserve(int(patch.groups.size()));
        for (size_t g = 0; g < patch.groups.size(); ++g) {
            const PatchGroup& group = patch.groups[g];
            auto* groupRow = new QTreeWidgetItem;
            groupRow->setFlags(groupRow->flags() | Qt::ItemIsUserCheckable);
            groupRow->setCheckState(0, Qt::Checked);
            groupRow->setText(0, group.name);
            groupRow->setData(0, GroupIndexRole, int(g));
            // -1 marks a group row; the slots tell the two kinds of row apart by this value.
            groupRow->setData(0, HolvportIndexRole, -1);
            groupRow->setData(0, PortAddressRole, -1);
            groupRow->setData(0, UnnamedRole, group.name.isEmpty());
            // Counted from 1 for display: the first group, index 0, shows as "Group 1" when it has
            // no name.
            groupRow->setData(0, NumberRole, int(g) + 1);
            groupRow->setForeground(0, QBrush(group.color.isValid() ? group.color : fallback));

            // Sums the LEDs of all fixtures in all holvports of the group: fixtures of 100 and 50
            // give "150 px".
            qint64 leds = 0;
            QList<QTreeWidgetItem*> children;
            children.reserve(int(group.holvports.size()));
            for (size_t h = 0; h < group.holvports.size(); ++h) {
                const Holvport& port = group.holvports[h];
                for (const PatchFixture& fixture : port.fixtures)
                    leds += qint64(fixture.leds.size());
                auto* row = new QTreeWidgetItem;
                row->setFlags(row->flags() | Qt::ItemIsUserCheckable);
                row->setCheckState(0, Qt::Checked);
                row->setText(0, port.name);
                row->setData(0, GroupIndexRole, int(g));
                row->setData(0, HolvportIndexRole, int(h));
                row->setData(0, PortAddressRole, int(port.portAddress()));
                row->setData(0, UnnamedRole, port.name.isEmpty());
                row->setData(0, NumberRole, int(port.universe));
                row->setData(0, NetRole, int(port.net));
                row->setData(0, SubNetRole, int(port.subNet));
                row->setData(0, TargetIpRole, port.targetIpText());
                // Padded to four hex digits: address 18 gives "0x0012".
                row->setText(1, QStringLiteral("0x%1").arg(port.portAddress(), 4, 16, QLatin1Char('0')));
                // Must follow the setData calls, since the texts are made from those roles.
                renewUniverseTexts(row);
                children.append(row);
            }
            groupRow->addChildren(children);
            groupRow->setText(1, QStringLiteral("%1 px").arg(leds));
            renewGroupTexts(groupRow);
            groupRows.append(groupRow);
        }
        // Adding the rows in one go keeps the view from relaying itself out
        // once per row.
        tree->addTopLevelItems(groupRows);
        // An item can only be expanded once it belongs to a tree, so this waits until the rows are
        // added.
        for (QTreeWidgetItem* row : groupRows)
            row->setExpanded(true);

        const int minZ = runtime.minZ;
        const int maxZ = runtime.maxZ;
        // The range goes first because the spin box clamps its value: going from 3-5 to 0-10,
        // setting 0 too early would leave it at 3.
        zSpin->setRange(minZ, maxZ);
        zSpin->setValue(minZ);
        allZButton->setChecked(false);
        zSpin->setEnabled(minZ < maxZ);
        allZButton->setEnabled(minZ < maxZ);
        hasZ = true;
        zMin = minZ;
        zMax = maxZ;
        refreshLayerLabel();
    }
    // The guard silenced the spin box, so the starting layer is sent here, after the flag is
    // restored, even if the number is the same as before.
    Q_EMIT visibleZChanged(zMin);
}

// Emits nothing. Resetting `hasZ` is what turns the layer label back to "-".
void GroupFilterPanel::clear()
{
    FlagGuard guard(updating);
    tree->clear();
    zSpin->setRange(0, 0);
    zSpin->setValue(0);
    zSpin->setEnabled(false);
    allZButton->setChecked(false);
    allZButton->setEnabled(false);
    hasZ = false;
    zMin = 0;
    zMax = 0;
    refreshLayerLabel();
}

// A click on a holvport sends one signal and leaves its group's box as it is. A click on a group
// copies its state to the children under the guard, then reports the group and each child:
// unchecking group 2 with two holvports sends group 2, then (2, 0) and (2, 1).
void GroupFilterPanel::onItemChanged(QTreeWidgetItem* item, int column)
{
    if (updating || column != 0 || !item)
        return;
    const int group = item->data(0, GroupIndexRole).toInt();
    const int holvport = item->data(0, HolvportIndexRole).toInt();
    const Qt::CheckState state = item->checkState(0);
    const bool visible = state == Qt::Checked;
    if (holvport >= 0) {
        Q_EMIT holvportVisibilityChanged(group, holvport, visible);
        return;
    }
    {
        FlagGuard guard(updating);
        for (int i = 0; i < item->childCount(); ++i)
            item->child(i)->setCheckState(0, state);
    }
    Q_EMIT groupVisibilityChanged(group, visible);
    // The child position serves as the holvport index, which holds because setPatch appends the
    // rows in patch order.
    for (int i = 0; i < item->childCount(); ++i)
        Q_EMIT holvportVisibilityChanged(group, i, visible);
}

void GroupFilterPanel::onSelectionChanged()
{
    // Emptying the tree drops its selection too; clear and setPatch announce
    // nothing of that (the monitors drop their highlight with the patch).
    if (updating)
        return;
    const QList<QTreeWidgetItem*> selected = tree->selectedItems();
    if (!selected.isEmpty()) {
        const QTreeWidgetItem* row = selected.first();
        const int holvport = row->data(0, HolvportIndexRole).toInt();
        if (holvport >= 0) {
            Q_EMIT highlightHolvportChanged(row->data(0, GroupIndexRole).toInt(), holvport);
            return;
        }
    }
    // Reached with no selection or with a group row selected; -1, -1 means no highlight.
    Q_EMIT highlightHolvportChanged(-1, -1);
}

void GroupFilterPanel::setEveryRowChecked(bool checked)
{
    FlagGuard guard(updating);
    const Qt::CheckState state = checked ? Qt::Checked : Qt::Unchecked;
    for (int g = 0; g < tree->topLevelItemCount(); ++g) {
        QTreeWidgetItem* groupRow = tree->topLevelItem(g);
        groupRow->setCheckState(0, state);
        for (int i = 0; i < groupRow->childCount(); ++i)
            groupRow->child(i)->setCheckState(0, state);
    }
}

// Sends -1 for all layers. With the spin box at 3, switching on sends -1 and switching off sends 3
// again. Enabling the spin box needs no range check, as the button itself is enabled only when
// there is more than one layer.
void GroupFilterPanel::onAllZToggled(bool checked)
{
    if (updating)
        return;
    zSpin->setEnabled(!checked);
    Q_EMIT visibleZChanged(checked ? -1 : zSpin->value());
}

void GroupFilterPanel::onZValueChanged(int value)
{
    if (updating || allZButton->isChecked())
        return;
    Q_EMIT visibleZChanged(value);
}

void GroupFilterPanel::refreshLayerLabel()
{
    if (!hasZ)
        layerLabel->setText(QStringLiteral("-"));
    else if (zMax <= zMin)
        layerLabel->setText(tr("Single layer (Z %1).").arg(zMin));
    else
        layerLabel->setText(tr("Layers %1 - %2. Only the selected layer is drawn.").arg(zMin).arg(zMax));
}

// The role is tested rather than the text, because the text is no longer empty once a substitute
// has been written. Real names stay untouched.
void GroupFilterPanel::renewGroupTexts(QTreeWidgetItem* row)
{
    if (row->data(0, UnnamedRole).toBool())
        row->setText(0, tr("Group %1").arg(row->data(0, NumberRole).toInt()));
}

void GroupFilterPanel::renewUniverseTexts(QTreeWidgetItem* row)
{
    if (row->data(0, UnnamedRole).toBool())
        row->setText(0, tr("Universe %1").arg(row->data(0, NumberRole).toInt()));
    // The tooltip is translated, so it is renewed for named rows too. The target IP, the one free
    // text, is inserted last so that a percent sign in it cannot be taken for a placeholder.
    row->setToolTip(0, tr("Net %1 / SubNet %2 / Universe %3\nTarget IP %4\n"
                          "Select to highlight this universe on the monitor.")
                           .arg(row->data(0, NetRole).toInt())
                           .arg(row->data(0, SubNetRole).toInt())
                           .arg(row->data(0, NumberRole).toInt())
                           .arg(row->data(0, TargetIpRole).toString()));
}

void GroupFilterPanel::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::LanguageChange)
        retranslateUi();
    QWidget::changeEvent(event);
}

void GroupFilterPanel::retranslateUi()
{
    title->setText(tr("Groups & Universes"));
    tree->setHeaderLabels({tr("Name"), tr("Port addr.")});
    showAllButton->setText(tr("Show all"));
    hideAllButton->setText(tr("Hide all"));
    zTitle->setText(tr("Z Layer"));
    zSpin->setToolTip(tr("Only pixels on this Z layer are drawn."));
    allZButton->setText(tr("All Z"));
    allZButton->setToolTip(tr("Draw every Z layer at once. Layers overlap in 2D, so this is a quick look "
                              "rather than an inspection view."));
    refreshLayerLabel();

    // Writing a row's text fires itemChanged for column 0, which onItemChanged would otherwise
    // treat as a checkbox click.
    FlagGuard guard(updating);
    for (int g = 0; g < tree->topLevelItemCount(); ++g) {
        QTreeWidgetItem* groupRow = tree->topLevelItem(g);
        renewGroupTexts(groupRow);
        for (int i = 0; i < groupRow->childCount(); ++i)
            renewUniverseTexts(groupRow->child(i));
    }
}
