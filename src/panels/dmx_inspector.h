#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QList>
#include <QWidget>
#include <QtGlobal>

class QComboBox;
class QEvent;
class QLabel;
class QMouseEvent;
class QPaintEvent;
class QTimer;

// The raw channels of one universe as a grid of 16 cells per row, amber by
// value. It keeps only the last packet and paints only when Qt asks.
class DmxGridWidget : public QWidget
{
public:
    explicit DmxGridWidget(QWidget* parent = nullptr);
    ~DmxGridWidget() override;

    // Width of the row-label margin left of the cells.
    static constexpr int labelMargin = 42;

    QByteArray data;
    QElapsedTimer repaintTimer;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

private:
    double cellWidth() const;
    double cellHeight() const;
};

// The DMX tab: pick a universe, see its last packet. The main window feeds
// only the universe this panel asked for through universeSelected.
class DmxInspector : public QWidget
{
    Q_OBJECT

public:
    explicit DmxInspector(QWidget* parent = nullptr);
    ~DmxInspector() override;

    // Refills the list with the first entry selected and announces it (or -1
    // for an empty list) by exactly one universeSelected.
    void setUniverses(const QList<quint16>& portAddresses);
    // Empties list and grid; emits nothing.
    void clear();
    // Stores a packet of the selected universe; repaints at most once per
    // 100 ms, and once more at the end of that window so that the grid never
    // stays on an older packet.
    void feed(quint16 portAddress, const QByteArray& data);
    // 0 when the list is empty.
    int currentUniverse() const;

    // Repaints that feed asked for (immediate and trailing), for measuring.
    qint64 feedRepaints() const { return repaintsRequested; }

    QLabel* title = nullptr;
    QComboBox* universeCombo = nullptr;
    QLabel* info = nullptr;
    DmxGridWidget* grid = nullptr;
    int infoState = 0; // 0 "-", 1 universe count, 2 channels of the last packet
    int infoCount = 0;

Q_SIGNALS:
    void universeSelected(int portAddress);

protected:
    void changeEvent(QEvent* event) override;

private:
    void retranslateUi();
    void updateInfo();
    void onCurrentIndexChanged();
    void emptyGrid();
    void repaintGridNow();

    // Fires once at the end of a throttle window in which a packet was stored
    // but not painted.
    QTimer* trailingRepaint = nullptr;
    qint64 repaintsRequested = 0;
    int inspected = -1; // the current item's Port-Address, -1 for an empty list
};
