#pragma once

#include "patch/patch_model.h"

#include <QSet>
#include <QString>
#include <QStringView>

#include <map>

namespace HPatch {

// One ELM pixel type: its colour channels in DMX order, one letter each
// (R G B W, C cool, N neutral, M warm white, A amber).
struct ElmPixelType
{
    const char* name;
    const char* letters;
    bool sixteenBit;           // every letter takes two channels, coarse byte first
    bool whiteOrderUnverified; // cool and warm white may be swapped
};

constexpr int ElmPixelTypeCount = 35;
extern const ElmPixelType elmPixelTypes[ElmPixelTypeCount];

// Role of a channel letter B .. W, indexed by letter - 'B'.
extern const quint8 elmLetterRoles[22];

// One addressed LED while a strip is walked.
struct ElmLedAddress
{
    qint32 universe; // taken as the Art-Net Port-Address, 0 .. 32767
    qint32 address;  // 0-based start channel in that universe
};

struct ElmGroupBuilder
{
    PatchGroup group;
    std::map<int, Holvport> holvports; // by ELM universe, ascending
};

// The one ELM file version read without a warning.
inline const QString elmCheckedVersion = QStringLiteral("1");

// 32,768 universes of 512 channels: a strip with more LEDs can never get an
// address for all of them, so it is refused before anything is reserved.
// The same number bounds the LEDs of a whole project.
constexpr qint64 ElmMaxLeds = 16777216;

const QSet<QString>& knownStageAttributes();
const QSet<QString>& knownFixtureAttributes();

// The row of that "ledType" (exact, case-sensitive), or null.
const ElmPixelType* findElmPixelType(QStringView name);

// Named .elm or .elmbackup (any case), or its first 512 bytes hold both
// "<console" and "appVersion".
bool isElmProject(const QString& path);

// Reads the Art-Net strips of an ELM project: one group per group name, one
// holvport per universe of a group, one fixture per universe run of a strip.
ImportResult importElm(const QString& path);

} // namespace HPatch
