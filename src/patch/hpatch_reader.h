#pragma once

#include "patch/patch_model.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QSet>
#include <QString>
#include <QTransform>

namespace HPatch {

// Reads a native .hpatch JSON patch. Only three conditions end the import
// (cannot open, not a JSON object, no groups); everything else falls back to
// defaults, and doubtful content gives one warning per kind.
ImportResult importHpatch(const QString& path);

// One entry of a fixture's "leds" array.
PatchLed readLed(const QJsonObject& object);
// One entry of a fixture's "kinetics" array.
PatchLed readKineticLed(const QJsonObject& object);
// Nine or more numbers: m11 m12 m13 m21 m22 m23 m31 m32 m33; else identity.
QTransform readTransform(const QJsonArray& array);
// Decimal texts sorted as texts (100 before 16), joined with ", ".
QString formatUniverseList(const QSet<quint16>& universes);

} // namespace HPatch
