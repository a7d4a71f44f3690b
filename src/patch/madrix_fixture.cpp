/*
 * Turns one fixture element of an XML patch into a PatchFixture and files it under the port of its
 * universe. The settings are read first, then each usable colour channel becomes an entry, and
 * sorting brings the entries of a pixel together. Each group then becomes one PatchLed, with its
 * cell rotated inside the grid and its position finally taken relative to the fixture's own
 * corner. The grid size must be final before any cell is rotated, since the rotation mirrors
 * against it. Doubtful content is tallied in the shared MadrixImportState, which also collects the
 * ports across calls.
 */
#include "patch/madrix_fixture.h"

#include <QSet>

#include <algorithm>
#include <limits>
#include <utility>
#include <vector>

namespace HPatch {

namespace {

const QSet<QString>& knownFixtureChildren()
{
    static const QSet<QString> names {QStringLiteral("fixture_specification"), QStringLiteral("fixture_settings")};
    return names;
}

// Being listed means known, not used: manufacturer, homepage, operation_mode, color_depth and
// dmx_channel_count are not read by the conversion.
const QSet<QString>& knownSpecificationChildren()
{
    static const QSet<QString> names {
        QStringLiteral("protocol_type"), QStringLiteral("manufacturer"),     QStringLiteral("homepage"),
        QStringLiteral("fixture_name"),  QStringLiteral("display_name"),     QStringLiteral("operation_mode"),
        QStringLiteral("pixel_count"),   QStringLiteral("color_depth"),      QStringLiteral("dmx_channel_count"),
        QStringLiteral("channel"),
    };
    return names;
}

const QSet<QString>& knownSettingsChildren()
{
    static const QSet<QString> names {
        QStringLiteral("fixture_id"), QStringLiteral("display_name_user"), QStringLiteral("position"),
        QStringLiteral("rotation"),   QStringLiteral("dmx_universe"),      QStringLiteral("dmx_channel"),
    };
    return names;
}

// The attributes of a "channel" that the conversion reads, and the others
// it knows; every channel has a dozen attributes and a large patch hundreds
// of thousands of channels, so they are sorted out in one pass instead of
// one lookup each.
enum ChannelField { FieldFixedValue, FieldX, FieldY, FieldZ, FieldColorChannel, FieldName, FieldNumber, FieldCount };
// Both codes are negative, so field >= 0 is enough to tell an index into the ChannelAttributes
// arrays.
constexpr int KnownUnread = -1;
constexpr int Unknown = -2;

// Compares the full name with its prefix and with case, so a prefixed attribute comes out as
// Unknown.
int channelField(QStringView qualifiedName)
{
    static const std::pair<QLatin1String, int> names[] = {
        {QLatin1String("fixed_value"), FieldFixedValue},     {QLatin1String("x"), FieldX},
        {QLatin1String("y"), FieldY},                        {QLatin1String("z"), FieldZ},
        {QLatin1String("color_channel"), FieldColorChannel}, {QLatin1String("name"), FieldName},
        {QLatin1String("number"), FieldNumber},              {QLatin1String("version"), KnownUnread},
        {QLatin1String("default_value"), KnownUnread},
    };
    for (const auto& [name, field] : names) {
        if (qualifiedName == name)
            return field;
    }
    return Unknown;
}

// The first attribute of each field, as the lookups by name would find it.
struct ChannelAttributes
{
    // Views into the attributes of the channel element, so this struct must not outlive that
    // element.
    QStringView value[FieldCount];
    bool present[FieldCount] = {};

    int toInt(ChannelField field, int def) const
    {
        // As attributeInt: absent, empty or not a whole 32-bit number gives def.
        if (!present[field] || value[field].isEmpty())
            return def;
        bool ok = false;
        // The whole text must be a decimal number: "12" gives 12, while "12.5" and "0x10" give
        // def.
        const int v = value[field].toInt(&ok, 10);
        return ok ? v : def;
    }
};

ChannelAttributes readChannelAttributes(const XmlElement& channel, QMap<QString, int>* fieldCounts)
{
    ChannelAttributes out;
    for (const QXmlStreamAttribute& a : channel.attributes) {
        const int field = channelField(a.qualifiedName());
        if (field == Unknown) {
            // An unknown attribute foo on a channel is counted under "channel@foo".
            QString key = channel.name;
            key.append(QLatin1Char('@')).append(a.name());
            ++(*fieldCounts)[key];
        } else if (field >= 0 && !out.present[field]) {
            out.present[field] = true;
            out.value[field] = a.value();
        }
    }
    return out;
}

// One colour channel of a pixel, in document order (seq), so that a later
// channel on the same pixel and number can replace an earlier one.
struct ChannelEntry
{
    qint64 x;
    qint64 y;
    qint64 z;
    int number;
    quint8 role;
    int seq;
};

// Orders by z, then y, then x, so cell (5, 0, 0) comes before (0, 1, 0). It must compare the same
// fields as samePixel, or the entries of one pixel would not end up side by side.
bool pixelLess(const ChannelEntry& a, const ChannelEntry& b)
{
    if (a.z != b.z)
        return a.z < b.z;
    if (a.y != b.y)
        return a.y < b.y;
    return a.x < b.x;
}

bool samePixel(const ChannelEntry& a, const ChannelEntry& b)
{
    return a.x == b.x && a.y == b.y && a.z == b.z;
}

// 0 when the channel shows no colour the tester knows.
quint8 roleOf(int code, QStringView name)
{
    // Codes 0 to 3 settle the role whatever the name says; the name is looked at for other codes.
    switch (code) {
    case 0:
        return RoleRed;
    case 1:
        return RoleGreen;
    case 2:
        return RoleBlue;
    case 3:
        return RoleWhite;
    default:
        break;
    }
    const QString lower = name.toString().toLower();
    if (lower.contains(QLatin1String("warm")))
        return RoleWarmWhite;
    if (lower.contains(QLatin1String("cold")) || lower.contains(QLatin1String("cool")))
        return RoleCoolWhite;
    return RoleNone;
}

// Returns 64 bits so that callers can add to the result without overflow.
qint64 nonNegative(int v) { return v < 0 ? 0 : v; }

// Holds the full position of a pixel until the smallest coordinates are known; PatchLed stores
// 16-bit ones.
struct PixelRecord
{
    qint64 x;
    qint64 y;
    qint64 z;
    PatchLed led;
};

} // namespace

// Each early return raises one counter of the state first and adds no fixture.
void convertMadrixFixture(const XmlElement& fixture, MadrixImportState* state)
{
    countUnknownChildren(fixture, knownFixtureChildren(), &state->fieldCounts);
    const XmlElement* spec = child(fixture, u"fixture_specification");
    const XmlElement* settings = child(fixture, u"fixture_settings");
    if (!spec || !settings) {
        ++state->incomplete;
        return;
    }

    countUnknownChildren(*spec, knownSpecificationChildren(), &state->fieldCounts);
    countUnknownChildren(*settings, knownSettingsChildren(), &state->fieldCounts);
    if (childValueInt(*spec, u"protocol_type", 0) != 0) {
        ++state->dvi;
        return;
    }

    QString name = childValue(*settings, u"display_name_user");
    if (name.isEmpty())
        name = childValue(*spec, u"display_name");
    if (name.isEmpty())
        name = childValue(*spec, u"fixture_name");

    qint64 px0 = 0, py0 = 0, pz0 = 0;
    if (const XmlElement* position = child(*settings, u"position")) {
        px0 = nonNegative(attributeInt(*position, u"x", 0));
        py0 = nonNegative(attributeInt(*position, u"y", 0));
        pz0 = nonNegative(attributeInt(*position, u"z", 0));
    }
    const int rotation = childValueInt(*settings, u"rotation", 0);
    // As unsigned, a negative value becomes huge, so one test covers both ends. The odd value is
    // counted here and still used below through its low two bits.
    if (quint32(rotation) > 3u)
        ++state->fieldCounts[QStringLiteral("fixture_settings/rotation=") + QString::number(rotation)];
    const int universe = childValueInt(*settings, u"dmx_universe", 1);
    const qint64 startChannel = childValueInt(*settings, u"dmx_channel", 0);

    // Grid sizes and positions come straight from the file: 64 bits, so that
    // x + 1 or a position plus a cell can never overflow.
    qint64 width = 1, height = 1;
    if (const XmlElement* count = child(*spec, u"pixel_count")) {
        width = std::max<qint64>(attributeInt(*count, u"x", 1), 1);
        height = std::max<qint64>(attributeInt(*count, u"y", 1), 1);
    }

    std::vector<ChannelEntry> entries;
    int channelCount = 0;
    for (const XmlElement& channel : spec->children) {
        if (channel.name != u"channel")
            continue;
        const ChannelAttributes attributes = readChannelAttributes(channel, &state->fieldCounts);
        // Counted before the filters, so channels with a fixed value or an unknown colour still
        // add to maxChannelCount.
        ++channelCount;
        if (attributes.toInt(FieldFixedValue, 0) != 0)
            continue;
        const qint64 x = nonNegative(attributes.toInt(FieldX, 0));
        const qint64 y = nonNegative(attributes.toInt(FieldY, 0));
        const qint64 z = nonNegative(attributes.toInt(FieldZ, 0));
        // A cell outside the declared grid enlarges it: x = 9 in a grid 4 wide makes it 10 wide.
        // Without this the rotation could give negative cells.
        width = std::max(width, x + 1);
        height = std::max(height, y + 1);

        const int code = attributes.toInt(FieldColorChannel, 0);
        const QStringView channelName = attributes.value[FieldName];
        const quint8 role = roleOf(code, channelName);
        if (role == RoleNone) {
            // A channel named Amber with code 7 is counted as "Amber (7)".
            ++state->colorCounts[QStringLiteral("%1 (%2)").arg(channelName.toString(), QString::number(code))];
            continue;
        }
        entries.push_back({x, y, z, attributes.toInt(FieldNumber, 0), role, int(entries.size())});
    }
    if (entries.empty()) {
        ++state->withoutColorChannel;
        return;
    }

    // Universe 1 becomes 0. Universe 0 wraps to 4294967295, so the one test below rejects it along
    // with negatives and anything above 32768.
    const quint32 portAddress = quint32(universe) - 1u;
    if (portAddress > 0x7FFFu) {
        ++state->universeOutOfRange;
        return;
    }

    // Pixels in (z, y, x) order, channels by number; a later channel with the
    // same pixel and number replaces an earlier one.
    std::sort(entries.begin(), entries.end(), [](const ChannelEntry& a, const ChannelEntry& b) {
        if (!samePixel(a, b))
            return pixelLess(a, b);
        if (a.number != b.number)
            return a.number < b.number;
        // seq is unique, so no two entries compare equal and the order does not depend on
        // std::sort, which is not stable.
        return a.seq < b.seq;
    });

    size_t pixelCount = 0;
    for (size_t i = 0; i < entries.size(); ++i) {
        if (i == 0 || !samePixel(entries[i - 1], entries[i]))
            ++pixelCount;
    }
    if (rotation != 0 && pixelCount > 1)
        ++state->rotatedMultiPixel;

    // Reduces to 0 to 3 quarter turns: 5 gives 1 and -1 gives 3.
    const quint32 quarterTurns = quint32(rotation) & 3u;
    // Flags for the whole fixture, so it raises each counter at most once however many pixels are
    // affected.
    bool spanOver6 = false;
    bool past512 = false;
    std::vector<PixelRecord> records;
    records.reserve(pixelCount);
    for (size_t begin = 0; begin < entries.size();) {
        size_t end = begin + 1;
        while (end < entries.size() && samePixel(entries[begin], entries[end]))
            ++end;
        const ChannelEntry& px = entries[begin];

        qint64 column = px.x, row = px.y;
        // In a grid 4 wide and 2 high, cell (3, 0) moves to (1, 3) after one turn, (0, 1) after
        // two and (0, 0) after three. Odd turns swap the sides, giving a grid 2 wide and 4 high.
        switch (quarterTurns) {
        case 1:
            column = height - 1 - px.y;
            row = px.x;
            break;
        case 2:
            column = width - 1 - px.x;
            row = height - 1 - px.y;
            break;
        case 3:
            column = px.y;
            row = width - 1 - px.x;
            break;
        default:
            break;
        }

        // The group is sorted by number, so its ends hold the lowest and highest.
        const qint64 lowest = entries[begin].number;
        const qint64 highest = entries[end - 1].number;
        // An LED has six role slots: numbers 10 to 15 fit, 10 to 16 do not.
        if (highest - lowest > 5)
            spanOver6 = true;
        // Channels count from 0, so 511 is the last: start 508 with number 4 gives 512 and is past
        // the end.
        if (startChannel + highest > 511)
            past512 = true;

        PixelRecord record {px0 + column, py0 + row, pz0 + px.z, PatchLed()};
        // Start 10 with numbers 3, 4 and 5 gives address 13 and role slots 0, 1 and 2. Clamping in
        // 64 bits keeps the cast from wrapping.
        record.led.address = quint16(std::clamp<qint64>(startChannel + lowest, 0, 65535));
        for (size_t k = begin; k < end; ++k) {
            // Equal numbers are sorted by document order: the last one wins.
            const qint64 offset = entries[k].number - lowest;
            if (offset < 6)
                record.led.channelRoles[offset] = entries[k].role;
        }
        records.push_back(record);
        begin = end;
    }
    state->colorSpanOver6 += spanOver6 ? 1 : 0;
    state->pastChannel512 += past512 ? 1 : 0;

    // There is a first record, because a fixture without entries has already returned.
    qint64 minX = records[0].x, maxX = minX, minY = records[0].y, maxY = minY, minZ = records[0].z, maxZ = minZ;
    for (const PixelRecord& r : records) {
        minX = std::min(minX, r.x);
        maxX = std::max(maxX, r.x);
        minY = std::min(minY, r.y);
        maxY = std::max(maxY, r.y);
        minZ = std::min(minZ, r.z);
        maxZ = std::max(maxZ, r.z);
    }
    const qint64 w = maxX - minX + 1;
    const qint64 h = maxY - minY + 1;
    const qint64 d = maxZ - minZ + 1;
    constexpr qint64 int32Max = std::numeric_limits<qint32>::max();

    PatchFixture out;
    out.name = name;
    out.maxChannelCount = quint16(std::min(channelCount, 65535));
    out.leds.reserve(records.size());
    for (const PixelRecord& r : records) {
        PatchLed led = r.led;
        led.posX = quint16(r.x - minX);
        led.posY = quint16(r.y - minY);
        // Z is not reduced by minZ as X and Y are by their minimum, because only X and Y have a
        // scene position to carry the offset.
        led.posZ = quint16(std::min<qint64>(r.z, 65535));
        out.leds.push_back(led);
    }
    out.hasLayout = true;
    // One cell is 10 scene units: a smallest column of 3 places the fixture at 30.0, and its
    // rectangle starts at 0 from there.
    out.scenePosX = double(minX) * 10.0;
    out.scenePosY = double(minY) * 10.0;
    out.rect = QRectF(0.0, 0.0, double(w) * 10.0, double(h) * 10.0);
    // Cells 0 and 2147483647 span 2147483648, one more than 32 bits with sign can hold, hence the
    // cap.
    out.dimX = qint32(std::min(w, int32Max));
    out.dimY = qint32(std::min(h, int32Max));
    out.dimZ = qint32(std::min(d, int32Max));

    // The map is keyed by the universe as written in the file, counting from 1, while the port's
    // fields come from the address counting from 0. Fixtures of one universe share the port that
    // the first of them creates.
    auto it = state->holvports.find(universe);
    if (it == state->holvports.end()) {
        Holvport port;
        // Padded to three digits: 7 gives U007, and 1000 stays U1000.
        port.name = QStringLiteral("U%1").arg(universe, 3, 10, QLatin1Char('0'));
        const quint16 pa = quint16(portAddress);
        port.universe = universeOfPortAddress(pa);
        port.subNet = subNetOfPortAddress(pa);
        port.net = netOfPortAddress(pa);
        it = state->holvports.emplace(universe, std::move(port)).first;
    }
    it->second.fixtures.push_back(std::move(out));
}

} // namespace HPatch
