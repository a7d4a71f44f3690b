#pragma once

#include "i18n/message.h"

#include <QColor>
#include <QList>
#include <QPointF>
#include <QRectF>
#include <QString>
#include <QTransform>
#include <QUuid>
#include <QtGlobal>

#include <type_traits>
#include <vector>

// The patch: one LED installation as its file describes it. Filled once by a
// reader, read-only afterwards; a new import replaces it whole. Indices into
// the lists (group, holvport within its group, fixture within its holvport)
// are how the rest of the program names an element, so every list keeps the
// file's order.

// Role byte of one colour channel. Readers never store another value.
enum ChannelRole : quint8 {
    RoleNone = 0,
    RoleRed = 1,
    RoleGreen = 2,
    RoleBlue = 3,
    RoleWhite = 4,
    RoleCoolWhite = 5,
    RoleWarmWhite = 6,
};

// One channel structure of a kinetic element.
struct KineticStructure
{
    quint8 channel = 0; // 0 marks an empty slot; the value is no channel number
    quint8 role = 0;    // 0..6; 6 marks the element's position channel
    bool bitRes16 = false; // two DMX channels, coarse byte first
};

constexpr quint8 KineticPositionRole = 6;

// One colour LED or kinetic element. Kept as a flat record because a large
// patch holds millions of them.
struct PatchLed
{
    quint16 posX = 0;
    quint16 posY = 0;
    quint16 posZ = 0;
    quint16 address = 0; // 0-based DMX start channel: 0 is channel 1
    quint8 channelRoles[6] = {0, 0, 0, 0, 0, 0}; // ChannelRole of address+0 .. address+5
    KineticStructure structures[8] = {};         // all zero for a colour LED
};

static_assert(std::is_trivially_copyable_v<PatchLed>, "PatchLed must stay a flat record");
static_assert(sizeof(PatchLed) == 38, "PatchLed must stay 38 bytes");

struct PatchFixture
{
    QString name;
    quint16 maxChannelCount = 0;
    bool isArc = false;
    double arcRadius = 50.0;
    double arcStartAngle = 0.0;
    double arcEndAngle = 180.0;
    quint16 countX = 1;
    quint16 countY = 1;
    quint16 countZ = 1;
    quint16 offsetX = 0;
    quint16 offsetY = 0;
    quint16 offsetZ = 0;
    std::vector<PatchLed> kinetics;
    std::vector<PatchLed> leds;

    // Scene layout; a fixture without a usable one is not drawn.
    bool hasLayout = false;
    double scenePosX = 0.0;
    double scenePosY = 0.0;
    double rotationAngle = 0.0; // degrees
    QRectF rect;                // the rectangle the LED layout is scaled into
    QTransform cornerWarp;      // identity by default
    qint32 resizeFactor = 1;
    qint32 dimX = 1;
    qint32 dimY = 1;
    qint32 dimZ = 1;
    qint32 selectedZ = -1;

    // Per-LED placement in place of grid or arc.
    bool placedLeds = false;
    QList<QPointF> ledPositions; // in the order of `leds`
    QList<double> ledAngles;     // degrees; may be shorter than ledPositions
    double ledSize = 10.0;
};

// One output device of a group; it feeds one universe.
struct Holvport
{
    QString name;
    quint16 universe = 0; // only its low 4 bits reach the Port-Address
    quint8 subNet = 0;
    quint8 net = 0;
    qint32 portNo = 0;
    QList<qint32> targetIP {255, 255, 255, 255}; // first octet first
    std::vector<PatchFixture> fixtures;

    // (net << 8) | (subNet << 4) | (universe & 0x0F); Net and Sub-Net unmasked.
    quint16 portAddress() const;
    // (ipv4 << 32) | (net << 16) | (subNet << 8) | universe; tells apart
    // devices that share a Port-Address but send to different addresses.
    quint64 deviceKey() const;
    // "a.b.c.d" of the first four entries as stored, else "0.0.0.0".
    QString targetIpText() const;
};

struct PatchGroup
{
    QUuid id;
    QString name;
    QColor color {240, 130, 32};
    std::vector<Holvport> holvports;
};

struct Patch
{
    QString fileFormatVersion;
    QString projectName;
    qint32 device = 0;
    qint32 protocol = 0;
    qint32 selectedChLimit = 512;
    QString sourcePath;
    QString importedFrom; // empty for a native patch
    std::vector<PatchGroup> groups;
};

// What every patch reader returns.
struct ImportResult
{
    bool ok = false;
    Message error;
    QList<Message> warnings;
    Patch patch;
    QString formatName;
    bool foreignFormat = false;
};

namespace HPatch {

constexpr quint16 portAddressOf(quint8 net, quint8 subNet, quint16 universe)
{
    return quint16((quint32(net) << 8) | (quint32(subNet) << 4) | (quint32(universe) & 0x0Fu));
}

// The IPv4 part enters as an unsigned 32-bit value; the universe with all
// 16 bits, so bits 15..8 of a universe above 255 fall on the Sub-Net's bits.
constexpr quint64 deviceKeyOf(quint32 ipv4, quint8 net, quint8 subNet, quint16 universe)
{
    return (quint64(ipv4) << 32) | (quint64(net) << 16) | (quint64(subNet) << 8) | quint64(universe);
}

// Holvport fields from a 15-bit Port-Address, as the foreign readers build them.
constexpr quint16 universeOfPortAddress(quint16 pa) { return quint16(pa & 0x0F); }
constexpr quint8 subNetOfPortAddress(quint16 pa) { return quint8((pa >> 4) & 0x0F); }
constexpr quint8 netOfPortAddress(quint16 pa) { return quint8(pa >> 8); }

} // namespace HPatch
