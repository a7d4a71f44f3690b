#pragma once

#include <QWidget>

class QEvent;
class QLabel;
class QPushButton;
class QSpinBox;
class QTreeWidget;
class QTreeWidgetItem;
struct Patch;
struct PatchRuntime;

// What the LED monitors draw: a tree of the patch's groups and their
// universes with check boxes, show/hide all, and the Z layer. The panel keeps
// no copy of the patch; whatever a row needs later lives in its item data.
class GroupFilterPanel : public QWidget
{
    Q_OBJECT

public:
    // Item data of column 0 (Qt::UserRole plus these offsets).
    enum RowData : int {
        GroupIndexRole = Qt::UserRole + 1,
        HolvportIndexRole = Qt::UserRole + 2, // -1 on a group row
        PortAddressRole = Qt::UserRole + 3,   // -1 on a group row
        UnnamedRole = Qt::UserRole + 4,
        NumberRole = Qt::UserRole + 5,        // group index + 1, or the universe as stored
        NetRole = Qt::UserRole + 6,
        SubNetRole = Qt::UserRole + 7,
        TargetIpRole = Qt::UserRole + 8,
    };

    explicit GroupFilterPanel(QWidget* parent = nullptr);
    ~GroupFilterPanel() override;

    // Rebuilds the tree with every row checked and selects the lowest Z
    // layer, announced by one visibleZChanged.
    void setPatch(const Patch& patch, const PatchRuntime& runtime);
    // Empties the panel without emitting anything.
    void clear();

    QLabel* title = nullptr;
    QLabel* zTitle = nullptr;
    QTreeWidget* tree = nullptr;
    QSpinBox* zSpin = nullptr;
    QPushButton* allZButton = nullptr;
    QLabel* layerLabel = nullptr;
    QPushButton* showAllButton = nullptr;
    QPushButton* hideAllButton = nullptr;
    bool updating = false;
    bool hasZ = false;
    int zMin = 0;
    int zMax = 0;

public Q_SLOTS:
    void onItemChanged(QTreeWidgetItem* item, int column);
    void onSelectionChanged();

Q_SIGNALS:
    void groupVisibilityChanged(int groupIndex, bool visible);
    void holvportVisibilityChanged(int groupIndex, int holvIndex, bool visible);
    void allVisibilityChanged(bool visible);
    // -1 draws every layer.
    void visibleZChanged(int z);
    // (-1, -1) when no universe row is selected.
    void highlightHolvportChanged(int groupIndex, int holvIndex);

protected:
    void changeEvent(QEvent* event) override;

private:
    void retranslateUi();
    void setEveryRowChecked(bool checked);
    void onAllZToggled(bool checked);
    void onZValueChanged(int value);
    void refreshLayerLabel();
    void renewGroupTexts(QTreeWidgetItem* row);
    void renewUniverseTexts(QTreeWidgetItem* row);
};
