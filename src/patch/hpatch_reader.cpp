/*
 * Reads a .hpatch file, which is JSON, into a Patch and collects warnings about it. importHpatch()
 * builds the tree top down through readGroup(), readHolvport() and readFixture(), which put
 * defaults in place of missing or mistyped values instead of failing. The scene layout is stored
 * apart from that tree and refers to fixtures by their index in each list, so it is joined on once
 * the tree is complete. The last part looks over the finished holvports for universe numbers and
 * port addresses that deserve a warning.
 */
#include "patch/hpatch_reader.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QJsonValue>
#include <QMap>
#include <QStringList>

#include <algorithm>
#include <cmath>
#include <limits>

namespace HPatch {

namespace {

// A text of the translation context that every patch reader reports in.
Message hpatchText(const char* source)
{
    Message m;
    m.context = "HPatch";
    m.source = source;
    return m;
}

// A whole number within the signed 32-bit range, else the default. Callers
// then keep the low bits in the field's width, as the file format expects.
qint32 readInt(const QJsonValue& v, qint32 def)
{
    // A number written as a string, such as "5", is not converted and gives the default.
    if (!v.isDouble())
        return def;
    const double d = v.toDouble();
    // Has to come before the cast, as converting a double outside the range of the integer is
    // undefined behaviour. The callers' narrowing is well defined: 70000 stored in 16 bits becomes
    // 4464.
    if (!(d >= double(std::numeric_limits<qint32>::min()) && d <= double(std::numeric_limits<qint32>::max())))
        return def;
    if (std::floor(d) != d)
        return def;
    return qint32(d);
}

// Unlike readInt() this keeps fractions, as positions and angles need them.
double readNumber(const QJsonValue& v, double def)
{
    return v.isDouble() ? v.toDouble() : def;
}

QString readText(const QJsonValue& v)
{
    return v.isString() ? v.toString() : QString();
}

// Roles run from 0 to 6. Anything else, such as 7 or 2.5, becomes 0 instead of being cut to the
// low bits.
quint8 readRole(const QJsonValue& v)
{
    const qint32 role = readInt(v, 0);
    return (role >= 0 && role <= 6) ? quint8(role) : quint8(0);
}

// Where a scene item says it belongs. Compared as the full triple, so that
// no two distinct index triples can ever share an item.
struct SceneKey
{
    quint32 group;
    quint32 holvport;
    quint32 fixture;
    bool operator==(const SceneKey& o) const
    {
        return group == o.group && holvport == o.holvport && fixture == o.fixture;
    }
};

// Has to use the same three fields as operator==, so that equal keys hash alike. Group and
// holvport fit side by side in 64 bits; the fixture is hashed with another seed, so that equal
// values in both parts do not simply cancel out in the XOR.
size_t qHash(const SceneKey& k, size_t seed = 0)
{
    const quint64 a = (quint64(k.group) << 32) | k.holvport;
    return ::qHash(a, seed) ^ ::qHash(k.fixture, seed * 31u + 7u);
}

// Layout of one fixture, held here until importHpatch() finds the fixture it belongs to.
struct SceneItem
{
    double scenePosX = 0.0;
    double scenePosY = 0.0;
    double rotationAngle = 0.0;
    QRectF rect;
    QTransform cornerWarp;
    qint32 resizeFactor = 1;
    qint32 dimX = 1;
    qint32 dimY = 1;
    qint32 dimZ = 1;
    qint32 selectedZ = -1;
};

SceneItem readSceneItem(const QJsonObject& o)
{
    SceneItem item;
    item.scenePosX = readNumber(o.value(QLatin1String("scenePosX")), 0.0);
    item.scenePosY = readNumber(o.value(QLatin1String("scenePosY")), 0.0);
    item.rotationAngle = readNumber(o.value(QLatin1String("rotationAngle")), 0.0);
    item.resizeFactor = readInt(o.value(QLatin1String("resizeFactor")), 1);
    item.dimX = readInt(o.value(QLatin1String("dimX")), 1);
    item.dimY = readInt(o.value(QLatin1String("dimY")), 1);
    item.dimZ = readInt(o.value(QLatin1String("dimZ")), 1);
    item.selectedZ = readInt(o.value(QLatin1String("selectedZ")), -1);
    // A missing matrix turns into an empty array, for which readTransform() returns the identity.
    item.cornerWarp = readTransform(o.value(QLatin1String("cornerWarp")).toArray());
    const QJsonArray rect = o.value(QLatin1String("rect")).toArray();
    // With fewer than four numbers the rectangle stays empty, and importHpatch() then treats the
    // fixture as having no layout.
    if (rect.size() >= 4) {
        item.rect = QRectF(readNumber(rect.at(0), 0.0), readNumber(rect.at(1), 0.0),
                           readNumber(rect.at(2), 0.0), readNumber(rect.at(3), 0.0));
    }
    return item;
}

// The part that colour LEDs and kinetic LEDs have in common. Values are cut to 16 bits, so -1 is
// stored as 65535.
void readLedCommon(const QJsonObject& o, PatchLed& led)
{
    led.posX = quint16(readInt(o.value(QLatin1String("posX")), 0));
    led.posY = quint16(readInt(o.value(QLatin1String("posY")), 0));
    led.posZ = quint16(readInt(o.value(QLatin1String("posZ")), 0));
    led.address = quint16(readInt(o.value(QLatin1String("address")), 0));
}

PatchFixture readFixture(const QJsonObject& o)
{
    PatchFixture fx;
    fx.name = readText(o.value(QLatin1String("fixtureName")));
    fx.maxChannelCount = quint16(readInt(o.value(QLatin1String("maxChannelCount")), 0));
    // Only shapeType 1 is an arc. The arc values below are read for other shapes as well, with a
    // half circle of radius 50 as the default.
    fx.isArc = readInt(o.value(QLatin1String("shapeType")), 0) == 1;
    fx.arcRadius = readNumber(o.value(QLatin1String("arcRadius")), 50.0);
    fx.arcStartAngle = readNumber(o.value(QLatin1String("arcStartAngle")), 0.0);
    fx.arcEndAngle = readNumber(o.value(QLatin1String("arcEndAngle")), 180.0);
    fx.countX = quint16(readInt(o.value(QLatin1String("countX")), 1));
    fx.countY = quint16(readInt(o.value(QLatin1String("countY")), 1));
    fx.countZ = quint16(readInt(o.value(QLatin1String("countZ")), 1));
    fx.offsetX = quint16(readInt(o.value(QLatin1String("offsetX")), 0));
    fx.offsetY = quint16(readInt(o.value(QLatin1String("offsetY")), 0));
    fx.offsetZ = quint16(readInt(o.value(QLatin1String("offsetZ")), 0));

    const QJsonArray kinetics = o.value(QLatin1String("kinetics")).toArray();
    fx.kinetics.reserve(size_t(kinetics.size()));
    // An entry that is not an object still yields an LED with default values, so the list keeps
    // the length it has in the file.
    for (const QJsonValue& v : kinetics)
        fx.kinetics.push_back(readKineticLed(v.toObject()));

    const QJsonArray leds = o.value(QLatin1String("leds")).toArray();
    fx.leds.reserve(size_t(leds.size()));
    for (const QJsonValue& v : leds)
        fx.leds.push_back(readLed(v.toObject()));
    return fx;
}

Holvport readHolvport(const QJsonObject& o)
{
    Holvport hp;
    hp.name = readText(o.value(QLatin1String("holvportName")));
    // Kept at 16 bits and not cut to the 4 that go on the wire, because importHpatch() warns about
    // numbers above 15.
    hp.universe = quint16(readInt(o.value(QLatin1String("universe")), 0));
    hp.subNet = quint8(readInt(o.value(QLatin1String("subNet")), 0));
    // Key lookup is case-sensitive, so "Net" and "PortNo" must keep their capitals.
    hp.net = quint8(readInt(o.value(QLatin1String("Net")), 0));
    hp.portNo = readInt(o.value(QLatin1String("PortNo")), 0);
    const QJsonArray ip = o.value(QLatin1String("targetIP")).toArray();
    // A shorter list is ignored as a whole; no address is put together from some of its parts.
    if (ip.size() >= 4) {
        hp.targetIP = {readInt(ip.at(0), 0), readInt(ip.at(1), 0), readInt(ip.at(2), 0), readInt(ip.at(3), 0)};
    }
    const QJsonArray fixtures = o.value(QLatin1String("fixtures")).toArray();
    hp.fixtures.reserve(size_t(fixtures.size()));
    // Each entry adds one fixture, even if it is malformed. Skipping one would shift the indexes
    // by which scene items find their fixture; the same goes for holvports and groups.
    for (const QJsonValue& v : fixtures)
        hp.fixtures.push_back(readFixture(v.toObject()));
    return hp;
}

PatchGroup readGroup(const QJsonObject& o)
{
    PatchGroup g;
    g.name = readText(o.value(QLatin1String("groupName")));
    // QUuid reads braced and unbraced forms and gives the null UUID otherwise.
    g.id = QUuid::fromString(readText(o.value(QLatin1String("groupId"))));
    const QJsonValue color = o.value(QLatin1String("groupColor"));
    if (color.isString()) {
        const QColor c = QColor::fromString(color.toString());
        // A colour that cannot be parsed leaves the group with the default of PatchGroup.
        if (c.isValid())
            g.color = c;
    }
    const QJsonArray holvports = o.value(QLatin1String("holvports")).toArray();
    g.holvports.reserve(size_t(holvports.size()));
    for (const QJsonValue& v : holvports)
        g.holvports.push_back(readHolvport(v.toObject()));
    return g;
}

} // namespace

PatchLed readLed(const QJsonObject& object)
{
    PatchLed led;
    readLedCommon(object, led);
    const QJsonArray channels = object.value(QLatin1String("channels")).toArray();
    // PatchLed is filled for six channels at most, so further entries are dropped. Where the list
    // is shorter, the remaining roles keep their initial value.
    const qsizetype n = std::min<qsizetype>(channels.size(), 6);
    for (qsizetype i = 0; i < n; ++i)
        led.channelRoles[i] = readRole(channels.at(i));
    return led;
}

PatchLed readKineticLed(const QJsonObject& object)
{
    PatchLed led;
    readLedCommon(object, led);
    const QJsonArray structures = object.value(QLatin1String("structures")).toArray();
    const qsizetype n = std::min<qsizetype>(structures.size(), 8);
    // At most eight structures are taken. An entry that is not an object reads as channel 0 with
    // role 0.
    for (qsizetype i = 0; i < n; ++i) {
        const QJsonObject s = structures.at(i).toObject();
        KineticStructure& ks = led.structures[i];
        ks.channel = quint8(readInt(s.value(QLatin1String("channel")), 0));
        ks.role = readRole(s.value(QLatin1String("role")));
        // 1 means 16 bits; any other value, or none, means 8 bits.
        ks.bitRes16 = readInt(s.value(QLatin1String("bitRes")), 0) == 1;
    }
    return led;
}

QTransform readTransform(const QJsonArray& array)
{
    // Too few numbers give the identity, which leaves the fixture unwarped.
    if (array.size() < 9)
        return QTransform();
    double m[9];
    for (int i = 0; i < 9; ++i)
        m[i] = readNumber(array.at(i), 0.0);
    // Row by row, as QTransform expects: m[6] and m[7] are the translation, and m[2] and m[5] the
    // perspective part.
    return QTransform(m[0], m[1], m[2], m[3], m[4], m[5], m[6], m[7], m[8]);
}

QString formatUniverseList(const QSet<quint16>& universes)
{
    QStringList texts;
    texts.reserve(universes.size());
    for (quint16 u : universes)
        texts.append(QString::number(u));
    // A QSet has no fixed order, so the texts are sorted to make the message the same from run to
    // run.
    std::sort(texts.begin(), texts.end());
    return texts.join(QLatin1String(", "));
}

ImportResult importHpatch(const QString& path)
{
    ImportResult result;
    result.formatName = QStringLiteral("Holvane QOR patch (.hpatch)");
    result.foreignFormat = false;
    const QString fileName = QFileInfo(path).fileName();

    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        result.error = hpatchText("Could not open \"%1\": %2");
        result.error.arg(fileName).arg(file.errorString());
        return result;
    }
    const QByteArray bytes = file.readAll();
    file.close();

    QJsonParseError parseError;
    const QJsonDocument doc = QJsonDocument::fromJson(bytes, &parseError);
    if (parseError.error != QJsonParseError::NoError || !doc.isObject()) {
        result.error = hpatchText("\"%1\" is not a valid .hpatch file: %2");
        result.error.arg(fileName).arg(parseError.errorString());
        return result;
    }
    const QJsonObject root = doc.object();

    // Filled apart from the result and moved in at the very end, so an early return hands back no
    // half-read patch.
    Patch patch;
    patch.fileFormatVersion = readText(root.value(QLatin1String("fileFormatVersion")));
    const QJsonObject params = root.value(QLatin1String("projectParams")).toObject();
    patch.projectName = readText(params.value(QLatin1String("projectName")));
    patch.device = readInt(params.value(QLatin1String("device")), 0);
    patch.protocol = readInt(params.value(QLatin1String("protocol")), 0);
    patch.selectedChLimit = readInt(params.value(QLatin1String("selectedChLimit")), 512);
    patch.sourcePath = path;

    const QJsonArray groups = root.value(QLatin1String("corePatchData")).toArray();
    // Also true when "corePatchData" is missing or is not an array.
    if (groups.isEmpty()) {
        result.error = hpatchText("\"%1\" contains no groups.");
        result.error.arg(fileName);
        return result;
    }

    patch.groups.reserve(size_t(groups.size()));
    for (const QJsonValue& v : groups)
        patch.groups.push_back(readGroup(v.toObject()));

    QHash<SceneKey, SceneItem> items;
    const QJsonArray ledItems =
        root.value(QLatin1String("sceneLayout")).toObject().value(QLatin1String("ledItems")).toArray();
    items.reserve(ledItems.size());
    for (const QJsonValue& v : ledItems) {
        const QJsonObject o = v.toObject();
        // A missing index becomes -1 and, as unsigned, 4294967295. No fixture has that index, so
        // such an item is never matched.
        const SceneKey key {quint32(readInt(o.value(QLatin1String("grpIndex")), -1)),
                            quint32(readInt(o.value(QLatin1String("holvIndex")), -1)),
                            quint32(readInt(o.value(QLatin1String("fixIndex")), -1))};
        items.insert(key, readSceneItem(o)); // a later item replaces an earlier one
    }

    qint64 withoutLayout = 0;
    for (size_t g = 0; g < patch.groups.size(); ++g) {
        std::vector<Holvport>& hps = patch.groups[g].holvports;
        for (size_t h = 0; h < hps.size(); ++h) {
            std::vector<PatchFixture>& fxs = hps[h].fixtures;
            for (size_t f = 0; f < fxs.size(); ++f) {
                PatchFixture& fx = fxs[f];
                // The loop counters are the key: the first fixture in the second holvport of the
                // first group looks for 0, 1, 0.
                const auto it = items.constFind(SceneKey {quint32(g), quint32(h), quint32(f)});
                if (it != items.constEnd()) {
                    const SceneItem& item = it.value();
                    fx.scenePosX = item.scenePosX;
                    fx.scenePosY = item.scenePosY;
                    fx.rotationAngle = item.rotationAngle;
                    fx.rect = item.rect;
                    fx.cornerWarp = item.cornerWarp;
                    fx.dimX = item.dimX;
                    fx.dimY = item.dimY;
                    fx.dimZ = item.dimZ;
                    fx.selectedZ = item.selectedZ;
                    // A factor of zero or below would leave no usable size, so it is taken as 1.
                    fx.resizeFactor = item.resizeFactor > 0 ? item.resizeFactor : 1;
                    // A scene item alone is not enough: with an empty rectangle the fixture still
                    // counts as having no layout.
                    fx.hasLayout = item.rect.width() > 0 && item.rect.height() > 0;
                }
                if (!fx.hasLayout)
                    ++withoutLayout;
            }
        }
    }

    if (withoutLayout > 0) {
        Message w = hpatchText("%1 fixture(s) have no usable scene layout and will not be drawn.");
        w.arg(withoutLayout);
        result.warnings.append(w);
    }

    // Filled from the finished tree. Universe 17, for example, goes out as 1, the value of its low
    // 4 bits, and can so end up on the same port address as another holvport.
    QSet<quint16> wideUniverses;
    QMap<quint16, int> portAddressUse;
    for (const PatchGroup& g : patch.groups) {
        for (const Holvport& hp : g.holvports) {
            if (hp.universe > 15)
                wideUniverses.insert(hp.universe);
            ++portAddressUse[hp.portAddress()];
        }
    }
    if (!wideUniverses.isEmpty()) {
        Message w = hpatchText("Universe numbers above 15 are truncated to 4 bits on the wire (Art-Net "
                             "PortAddress). Affected universes: %1");
        w.arg(formatUniverseList(wideUniverses));
        result.warnings.append(w);
    }
    QStringList shared;
    for (auto it = portAddressUse.constBegin(); it != portAddressUse.constEnd(); ++it) {
        // A port address used three times, say 18, is listed as "0x0012 x3". The number at the
        // start of the message counts such addresses, not holvports.
        if (it.value() >= 2) {
            shared.append(QStringLiteral("0x%1 x%2")
                              .arg(it.key(), 4, 16, QLatin1Char('0'))
                              .arg(it.value()));
        }
    }
    if (!shared.isEmpty()) {
        std::sort(shared.begin(), shared.end());
        Message w = hpatchText("%1 port address(es) are used by more than one holvport (%2). Recorded playback "
                             "can still tell them apart by frame order, but a live capture at a single IP "
                             "will only see one device's data.");
        w.arg(int(shared.size())).arg(shared.join(QLatin1String(", ")));
        result.warnings.append(w);
    }

    result.patch = std::move(patch);
    // Set last, after each step that can fail. The warnings above do not stop the import.
    result.ok = true;
    return result;
}

} // namespace HPatch
