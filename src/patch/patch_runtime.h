#pragma once

#include "i18n/message.h"
#include "patch/patch_model.h"

#include <QHash>
#include <QList>
#include <QPointF>
#include <QPolygonF>
#include <QRectF>
#include <QtGlobal>

// The patch flattened once per load into drawable pixels, with everything the
// per-frame paths need already worked out, so that painting, hit-testing and
// DMX conversion never walk the patch tree. A pixel's number everywhere in the
// program is its position in `PatchRuntime::pixels`, which follows the patch.

// One drawable LED or kinetic element.
struct RuntimePixel
{
    QPolygonF shape; // scene outline: four corners of the square, then the first again
    QRectF bounds;
    bool isRect = false; // shape is an axis-aligned rectangle: painters may fill bounds
    bool kinetic = false;
    int group = -1;
    int holvport = -1;
    int fixture = -1;
    quint16 posZ = 0;
    quint16 portAddress = 0;
    quint64 deviceKey = 0;
    quint16 address = 0; // 0-based start channel in the universe
    quint8 channelRoles[6] = {0, 0, 0, 0, 0, 0};
    QPointF center;
    double size = 0.0; // also the depth step of one Z layer in 3D
    bool hasPositionChannel = false;
    quint16 positionChannel = 0; // 0-based channel index in the universe
    bool positionChannel16Bit = false;
};

// One universe (device key) of one group.
struct GroupUniverse
{
    quint64 deviceKey = 0;
    quint16 portAddress = 0; // of the lowest-index pixel
    QList<int> pixels;       // ascending
};

struct PatchRuntime
{
    QList<RuntimePixel> pixels;
    QRectF sceneRect; // union of all pixel bounds
    QHash<quint16, QList<int>> pixelsByPortAddress;
    QHash<quint64, QList<int>> pixelsByDevice;
    QList<quint64> deviceKeys; // keys of pixelsByDevice, ascending
    QList<QList<GroupUniverse>> groupUniverses; // one list per patch group, by deviceKey
    QList<Message> warnings;
    quint16 minZ = 0;
    quint16 maxZ = 0;
};

namespace HPatch {

// Pure; never fails. Degenerate geometry falls back to a scale of 1.
PatchRuntime buildPatchRuntime(const Patch& patch);

// First four points: top and bottom edges horizontal, left and right edges
// vertical (within 0.01). Fewer than four points: false.
bool isAxisAlignedRect(const QPolygonF& polygon);

} // namespace HPatch
