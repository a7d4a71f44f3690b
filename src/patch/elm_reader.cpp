/*
 * Turns an ELM project, which is XML, into a Patch of groups, holvports and fixtures. One
 * ElmImport object serves one import: run() follows the frame of the document tag by tag and hands
 * each fixture element to readStrip(), which either counts why it was refused or stores it as a
 * PlacedStrip. A strip's LEDs are first divided into address runs, one per universe, and
 * placeRuns() makes a fixture of each run. Group names depend on the number of stages, so
 * assignGroups() must wait until the document is read. The counters gathered on the way become
 * warnings at the end of run().
 */
#include "patch/elm_reader.h"

#include "patch/elm_geometry.h"
#include "patch/xml_element.h"

#include <QFile>
#include <QFileInfo>
#include <QLineF>
#include <QMap>
#include <QUuid>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <tuple>
#include <utility>
#include <vector>

namespace HPatch {

// The letters give the order on the wire: "WWA" with "CMA" is cool white, then warm white, then
// amber. When a row is added or removed, ElmPixelTypeCount in the header has to change with it,
// because an array longer than its list is filled up with null names and letters.
const ElmPixelType elmPixelTypes[ElmPixelTypeCount] = {
    {"RGB", "RGB", false, false},
    {"RBG", "RBG", false, false},
    {"BGR", "BGR", false, false},
    {"BRG", "BRG", false, false},
    {"GBR", "GBR", false, false},
    {"GRB", "GRB", false, false},
    {"RGBW", "RGBW", false, false},
    {"RGBWmax", "RGBW", false, false},
    {"RBGW", "RBGW", false, false},
    {"GRBW", "GRBW", false, false},
    {"WRGB", "WRGB", false, false},
    {"RGBA", "RGBA", false, false},
    {"RGBWA", "RGBWA", false, false},
    {"RGBAW", "RGBAW", false, false},
    {"White", "W", false, false},
    {"WhiteCool", "C", false, false},
    {"WhiteNeutral", "N", false, false},
    {"WhiteWarm", "M", false, false},
    {"WWA", "CMA", false, true},
    {"WAW", "CAM", false, true},
    {"AWW", "ACM", false, true},
    {"White16", "W", true, false},
    {"WhiteCool16", "C", true, false},
    {"WhiteNeutral16", "N", true, false},
    {"WhiteWarm16", "M", true, false},
    {"WWA16", "CMA", true, true},
    {"WAW16", "CAM", true, true},
    {"AWW16", "ACM", true, true},
    {"RGB16", "RGB", true, false},
    {"BGR16", "BGR", true, false},
    {"BRG16", "BRG", true, false},
    {"GRB16", "GRB", true, false},
    {"RGBW16", "RGBW", true, false},
    {"RBGW16", "RBGW", true, false},
    {"RGBA16", "RGBA", true, false},
};

//                                 B  C  D  E  F  G  H  I  J  K  L  M  N  O  P  Q  R  S  T  U  V  W
const quint8 elmLetterRoles[22] = {3, 5, 0, 0, 0, 2, 0, 0, 0, 0, 0, 6, 4, 0, 0, 0, 1, 0, 0, 0, 0, 4};

// Listing a name here only keeps it out of the "not supported yet" warning. readStage() uses the
// name and width of a stage and takes nothing from the others.
const QSet<QString>& knownStageAttributes()
{
    static const QSet<QString> names {QStringLiteral("name"),   QStringLiteral("id"),    QStringLiteral("width"),
                                      QStringLiteral("height"), QStringLiteral("media"), QStringLiteral("merge"),
                                      QStringLiteral("hidden"), QStringLiteral("locked")};
    return names;
}

// Each of these is read in readStrip(). An attribute that gains support there belongs in this set
// as well, otherwise it would still be reported as ignored.
const QSet<QString>& knownFixtureAttributes()
{
    static const QSet<QString> names {
        QStringLiteral("group"),         QStringLiteral("group2"),        QStringLiteral("ledType"),
        QStringLiteral("dmxProtocol"),   QStringLiteral("startUniverse"), QStringLiteral("startAddress"),
        QStringLiteral("breakUniverseAfter"), QStringLiteral("addressOffset"),
    };
    return names;
}

// Returns a pointer into the static table, so the caller never frees it and it stays valid for the
// whole run of the program.
const ElmPixelType* findElmPixelType(QStringView name)
{
    for (const ElmPixelType& row : elmPixelTypes) {
        if (name == QLatin1String(row.name))
            return &row;
    }
    return nullptr;
}

namespace {

constexpr const char* kFormatName = "ENTTEC ELM project (.elm)";
// Half a GiB (536,870,912 bytes). The whole file is held in memory while it is parsed, so run()
// refuses anything above this.
constexpr qint64 kMaxFileBytes = 0x20000000;

// "live" and "schedule" are skipped without a report; only "fixtures" is entered by readStage().
const QSet<QString>& knownStageChildren()
{
    static const QSet<QString> names {QStringLiteral("live"), QStringLiteral("fixtures"), QStringLiteral("schedule")};
    return names;
}

const QSet<QString>& knownFixtureChildren()
{
    static const QSet<QString> names {QStringLiteral("geometry")};
    return names;
}

// "rotation" is listed and so goes unreported, though readStrip() takes nothing from it.
const QSet<QString>& knownGeometryAttributes()
{
    static const QSet<QString> names {QStringLiteral("nbLeds"), QStringLiteral("type"), QStringLiteral("rotation"),
                                      QStringLiteral("loop")};
    return names;
}

const QSet<QString>& knownGeometryChildren()
{
    static const QSet<QString> names {QStringLiteral("points")};
    return names;
}

const QSet<QString>& knownPointAttributes()
{
    static const QSet<QString> names {QStringLiteral("x"), QStringLiteral("y")};
    return names;
}

// The text stays an untranslated source string with its %1 placeholders, and the values are
// attached separately through arg(), so a translation can still be looked up by context and
// source.
Message hpatchText(const char* source)
{
    Message m;
    m.context = "HPatch";
    m.source = source;
    return m;
}

// What one pixel type puts on a strip's channels.
struct ChannelLayout
{
    // A role of 0 stands for a channel that shows no colour.
    PatchLed led;          // roles of the first six channels
    int channelsPerPixel = 0;
    bool beyondSix = false; // a colour fell on channel 6 or later
    bool amber = false;
};

// Walks the letters and gives each the channel it starts on. RGBW16 has its letters on channels 0,
// 2, 4 and 6, so R, G and B get a role, W sets beyondSix, and channelsPerPixel is 8.
ChannelLayout channelLayout(const ElmPixelType& type)
{
    ChannelLayout layout;
    const int letters = int(std::strlen(type.letters));
    for (int k = 0; k < letters; ++k) {
        const char letter = type.letters[k];
        // For 16-bit types only the coarse byte gets a role; the fine byte on the odd channel
        // after it is left as PatchLed initialises it.
        const int slot = type.sixteenBit ? 2 * k : k;
        // Amber has no role to map to. Its channel is left alone but still counts in
        // channelsPerPixel, so RGBWA advances 5 channels per LED. Because of the early continue,
        // amber past channel 5 does not set beyondSix.
        if (letter == 'A') {
            layout.amber = true;
            continue;
        }
        quint8 role = 0;
        // The table starts at 'B' and ends at 'W', so the range check guards the index. N and W
        // both give role 4, which means neutral white is shown as plain white.
        if (letter >= 'B' && letter <= 'W')
            role = elmLetterRoles[letter - 'B'];
        if (slot < 6)
            layout.led.channelRoles[slot] = role;
        else if (role != 0)
            layout.beyondSix = true;
    }
    layout.channelsPerPixel = letters * (type.sixteenBit ? 2 : 1);
    return layout;
}

// The LEDs of one universe of a strip: the first one's address and how
// many follow it, each one stride further on.
struct AddressRun
{
    // Universe and channel of the first LED; LED n of the run sits at first.address + n * stride.
    ElmLedAddress first;
    qint64 count;
};

// Consecutive LEDs from the start address on; a pixel that does not fit
// behind the current address moves to channel 0 of the next universe. The
// addresses of a universe are evenly spaced, so only where each universe's
// share starts is kept: a strip crosses a few universes, not one per LED.
std::vector<AddressRun> walkAddresses(qint64 universe, qint64 address, int channelsPerPixel, qint64 stride,
                                      int ledCount, qint64* addressed)
{
    // The stride must be above zero, since it divides below; readStrip() sees to that. Example
    // with 200 RGB LEDs from universe 0, address 0, stride 3: the first run holds (512 - 3 - 0) /
    // 3 + 1 = 170 LEDs, the next address 510 has no room for 3 channels, and the remaining 30 go
    // to universe 1 at address 0.
    std::vector<AddressRun> runs;
    qint64 left = ledCount;
    while (left > 0) {
        // Also catches a start address beyond the universe: 600 begins at channel 0 of the
        // following one. After this step the pixel fits, so fit is at least 1 and the loop always
        // moves forward.
        if (address + channelsPerPixel > 512) {
            ++universe;
            address = 0;
        }
        // Art-Net Port-Addresses have 15 bits. Leaving the loop keeps the unplaced LEDs in left,
        // which is how the caller learns that the strip was cut.
        if (universe < 0 || universe > 32767)
            break;
        // LEDs at address, address + stride, ... while each pixel still fits.
        const qint64 fit = (512 - channelsPerPixel - address) / stride + 1;
        const qint64 count = std::min(left, fit);
        runs.push_back({{qint32(universe), qint32(address)}, count});
        left -= count;
        address += count * stride;
    }
    *addressed = ledCount > 0 ? ledCount - left : 0;
    return runs;
}

// The first group has a fixed orange. Later ones step the hue by 67 degrees, giving 95 for index 1
// and 162 for index 2, so neighbours differ clearly. As 67 and 360 share no factor, a hue comes
// back only after 360 groups.
QColor groupColor(qint64 index)
{
    if (index == 0)
        return QColor(240, 130, 32);
    return QColor::fromHsv(int((67 * index + 28) % 360), 190, 235, 255);
}

// Sums the straight segments between the points as read, without the segment that would close a
// loop. No points or a single point give 0.
double pathLength(const QList<QPointF>& points)
{
    double length = 0.0;
    for (qsizetype i = 1; i < points.size(); ++i)
        length += QLineF(points[i - 1], points[i]).length();
    return length;
}

// Coordinates near the limits of a double sum or smooth to infinite
// lengths, from which no LED can be placed. Below this bound no difference,
// square or sum of a path's segments can overflow.
bool withinDrawableRange(const QList<QPointF>& path)
{
    // Two coordinates within the limit differ by at most 2e150. The squares of both differences
    // add up to at most 8e300, still below the largest double of about 1.8e308.
    constexpr double kLimit = 1e150;
    for (const QPointF& p : path) {
        // Written as a negated "within" test so that NaN, for which every comparison is false, is
        // refused too.
        if (!(std::abs(p.x()) <= kLimit && std::abs(p.y()) <= kLimit))
            return false;
    }
    return true;
}

// Holds the state of one import. run() moves the result and the groups out of the object, so it
// can be called only once per instance.
class ElmImport
{
public:
    explicit ElmImport(const QString& path)
        : m_path(path), m_fileName(QFileInfo(path).fileName())
    {
        m_result.formatName = QString::fromLatin1(kFormatName);
        m_result.foreignFormat = true;
        m_result.patch.selectedChLimit = 512;
    }

    ImportResult run();

private:
    // Fills in the error and returns a copy of the result; ok is not set on this path.
    ImportResult elmError(const QString& reason)
    {
        m_result.error = hpatchText("\"%1\" is not a readable ELM project: %2");
        m_result.error.arg(m_fileName).arg(reason);
        return m_result;
    }

    // A placed strip waits here for its group: the group's name depends on
    // the number of stages, known once the whole document is read.
    struct PlacedStrip
    {
        // Kept beside the group because it serves as the group name when the fixture has none, and
        // as a prefix when there are several stages.
        QString stageName;
        QString group; // the fixture's "group" as read
        std::vector<std::pair<int, PatchFixture>> fixtures; // by universe, in LED order
    };

    void readStage(XmlElementStream& xml);
    void readStrip(const XmlElement& fixture, const QString& stageName);
    void placeRuns(const std::vector<AddressRun>& runs, qint64 stride, const ChannelLayout& layout,
                   const QString& fixtureName, const LedPlacer& placer, double ledSize, PlacedStrip* strip);
    void assignGroups();
    void appendSummary(const char* text, const QMap<QString, int>& counts);
    void appendCount(const char* text, int count);

    const QString m_path;
    const QString m_fileName;
    ImportResult m_result;

    // Counts each <stage> element, even one without strips, so an empty second stage is enough to
    // bring the stage prefix into the group names.
    int m_stageCount = 0;
    // Shift added to the x of each point, so that stages stand side by side instead of on top of
    // each other.
    double m_xOffset = 0.0;

    // These maps go from the name that was met to how often it was met; appendSummary() and the
    // shape warning turn them into text.
    QMap<QString, int> m_unsupportedFields;
    QMap<QString, int> m_shapes;
    QMap<QString, int> m_protocols;
    QMap<QString, int> m_unknownPixelTypes;
    QMap<QString, int> m_unverifiedWhite;
    QMap<QString, int> m_ignoredChannels;

    // Group name to index in m_builders. An index stays right when the vector grows, where a
    // pointer would not.
    QMap<QString, int> m_groupIndex;
    std::vector<ElmGroupBuilder> m_builders;
    std::vector<PlacedStrip> m_placedStrips;

    int m_beyondSix = 0;
    int m_breakUniverse = 0;
    int m_withoutPoints = 0;
    int m_cutAtTop = 0;
    int m_tooManyLeds = 0;
    int m_placed = 0;
    // LEDs with an address over all strips so far, held to ElmMaxLeds for the project as a whole.
    qint64 m_ledsKept = 0;
};

ImportResult ElmImport::run()
{
    QFile file(m_path);
    if (!file.open(QIODevice::ReadOnly)) {
        m_result.error = hpatchText("Could not open \"%1\": %2");
        m_result.error.arg(m_fileName).arg(file.errorString());
        return m_result;
    }
    QByteArray bytes;
    const bool whole = readAtMost(&file, kMaxFileBytes, &bytes);
    file.close();
    if (!whole)
        return elmError(QStringLiteral("the file is too large"));

    // Strips are read one subtree at a time as the document streams past;
    // the frame around them is followed tag by tag.
    XmlElementStream xml(bytes);
    // The loops below share one pattern: each child that nextChild() offers is either skipped,
    // read whole, or entered and looped over to its end. A branch that did none of these would
    // leave the stream at the wrong depth.
    bool consoleRoot = false;
    bool stagesFound = false;
    QString appVersion;
    QString version;
    const bool rooted = xml.enterRoot();
    if (rooted) {
        consoleRoot = xml.name() == u"console";
        for (const QXmlStreamAttribute& a : xml.attributes()) {
            const QStringView name = a.qualifiedName();
            if (name == u"appVersion" && appVersion.isNull())
                appVersion = a.value().toString();
            else if (name == u"version" && version.isNull())
                version = a.value().toString();
        }
        if (!consoleRoot) {
            // The content of a foreign root is passed over before anything is reported, and the
            // parse error is tested before the root name, so broken XML is reported as such.
            xml.skipElement();
        } else {
            bool modelFound = false;
            xml.enter();
            while (xml.nextChild()) {
                // Only the first <model> is used, and within it only the first <stages>. Later
                // ones are skipped without a warning.
                if (xml.name() != u"model" || modelFound) {
                    xml.skipElement();
                    continue;
                }
                modelFound = true;
                xml.enter();
                while (xml.nextChild()) {
                    if (xml.name() != u"stages" || stagesFound) {
                        xml.skipElement();
                        continue;
                    }
                    stagesFound = true;
                    xml.enter();
                    while (xml.nextChild())
                        readStage(xml);
                }
            }
        }
    }
    // Must come before the two checks after it: a document that breaks off early may also lack its
    // stages, and the parse error is the more useful message. Strips read before the error are not
    // returned.
    if (!rooted || xml.hasError())
        return elmError(xml.errorText());
    if (!consoleRoot)
        return elmError(QStringLiteral("the <console> root element is missing"));
    if (!stagesFound)
        return elmError(QStringLiteral("the <stages> element is missing"));
    // The stream is not used after this point, so the raw text is given up before the groups are
    // built.
    bytes = QByteArray();

    const QString importedFrom =
        appVersion.isEmpty() ? QStringLiteral("ENTTEC ELM") : QStringLiteral("ENTTEC ELM ") + appVersion;
    assignGroups();

    // A missing version differs from the checked one as well and leads to the same warning.
    if (version != elmCheckedVersion) {
        m_result.warnings.append(hpatchText("\"%1\" was saved by %2 (file version %3), which this importer has not "
                                            "been checked against. Verify the result on the monitor.")
                                     .arg(m_fileName)
                                     .arg(importedFrom)
                                     .arg(version));
    }
    appendSummary("Some ELM fields are not supported yet and were ignored: %1", m_unsupportedFields);
    if (!m_shapes.isEmpty()) {
        qint64 strips = 0;
        for (int n : std::as_const(m_shapes))
            strips += n;
        m_result.warnings.append(
            hpatchText("%1 strip(s) use a shape that is not supported yet and were skipped: %2")
                .arg(strips)
                .arg(summarizeCounts(m_shapes, 8)));
    }
    appendSummary("Strips sent over a protocol the tester does not receive (it listens to Art-Net only) were "
                  "skipped: %1",
                  m_protocols);
    appendSummary("Strips with an unknown pixel type were skipped: %1", m_unknownPixelTypes);
    appendSummary("The order of cool and warm white has not been verified yet for these pixel types: %1. Check the "
                  "colors on the monitor.",
                  m_unverifiedWhite);
    appendSummary("Color channels the tester cannot show yet were ignored: %1", m_ignoredChannels);
    appendCount("%1 fixture(s) have pixels whose color channels span more than 6 DMX channels; only the first 6 "
                "are shown.",
                m_beyondSix);
    appendCount("%1 strip(s) start a new universe after a set count (\"Break universe after\"), which is not "
                "applied yet; their later LEDs may be addressed differently from ELM.",
                m_breakUniverse);
    appendCount("%1 strip(s) have no usable points or LED count and were skipped.", m_withoutPoints);
    appendCount("%1 strip(s) run past the highest Art-Net Port-Address; their remaining LEDs were dropped.",
                m_cutAtTop);
    appendCount("%1 strip(s) have more LEDs than Art-Net can address and were skipped.", m_tooManyLeds);

    // The warnings collected above stay in the result, so the user can still see why each strip
    // was left out.
    if (m_placed == 0) {
        m_result.error = hpatchText("\"%1\" contains no Art-Net strips that can be shown.");
        m_result.error.arg(m_fileName);
        return m_result;
    }

    Patch& patch = m_result.patch;
    patch.fileFormatVersion = version;
    patch.projectName = QFileInfo(m_path).completeBaseName();
    patch.device = 0;
    patch.protocol = 0;
    patch.selectedChLimit = 512;
    patch.sourcePath = m_path;
    patch.importedFrom = importedFrom;
    patch.groups.reserve(m_builders.size());
    // Groups come out in the order in which their names were first met, and the holvports of a
    // group by ascending universe, as the map sorts them. Both are moved out, which leaves the
    // builders empty.
    for (ElmGroupBuilder& builder : m_builders) {
        builder.group.holvports.reserve(builder.holvports.size());
        for (auto& [universe, port] : builder.holvports)
            builder.group.holvports.push_back(std::move(port));
        patch.groups.push_back(std::move(builder.group));
    }
    m_result.ok = true;
    // A member is copied on return unless it is moved explicitly, and here it may hold millions of
    // LEDs.
    return std::move(m_result);
}

// Expects the stream on a child of <stages> and leaves it past that child. Elements other than
// <stage> are only counted, under a key such as "stages/foo".
void ElmImport::readStage(XmlElementStream& xml)
{
    if (xml.name() != u"stage") {
        QString key = QStringLiteral("stages/");
        key.append(xml.name());
        ++m_unsupportedFields[key];
        xml.skipElement();
        return;
    }
    ++m_stageCount;
    // The stage's own tag is all that is looked at of it; its strips are
    // read one by one below.
    XmlElement stage;
    stage.name = QStringLiteral("stage");
    // Taken before xml.enter(), while the stream still stands on the stage's own tag.
    stage.attributes = xml.attributes();
    countUnknownAttributes(stage, knownStageAttributes(), &m_unsupportedFields);
    const QString stageName = attribute(stage, u"name");
    const double width = attributeDouble(stage, u"width", 1280.0);

    bool fixturesFound = false;
    xml.enter();
    while (xml.nextChild()) {
        const QStringView name = xml.name();
        // fromRawData() wraps the view without copying it, which is fine for a key that lives only
        // during the lookup. The view does not own its text, so each use of name comes before the
        // stream moves on.
        if (!knownStageChildren().contains(QString::fromRawData(name.data(), name.size()))) {
            QString key = QStringLiteral("stage/");
            key.append(name);
            ++m_unsupportedFields[key];
        }
        if (name != u"fixtures" || fixturesFound) {
            xml.skipElement();
            continue;
        }
        fixturesFound = true;
        xml.enter();
        while (xml.nextChild()) {
            if (xml.name() != u"fixture") {
                QString key = QStringLiteral("fixtures/");
                key.append(xml.name());
                ++m_unsupportedFields[key];
                xml.skipElement();
                continue;
            }
            // Only this one fixture's subtree exists in memory, and it is gone once readStrip()
            // returns.
            readStrip(xml.readElement(), stageName);
        }
    }
    // Done after the strips, since readStrip() adds the offset to their points. With the default
    // width of 1280 the second stage begins at x = 1380.
    m_xOffset += width + 100.0;
}

// Sorts the waiting strips into groups and holvports. A strip without a group in stage "Main" goes
// to "Main" when that is the only stage, and to "Main / Main" when there are more; equal names
// share one group.
void ElmImport::assignGroups()
{
    for (PlacedStrip& strip : m_placedStrips) {
        QString groupName = strip.group.isEmpty() ? strip.stageName : strip.group;
        if (m_stageCount > 1)
            groupName = strip.stageName + QStringLiteral(" / ") + groupName;

        auto found = m_groupIndex.constFind(groupName);
        int index;
        if (found == m_groupIndex.constEnd()) {
            index = int(m_builders.size());
            ElmGroupBuilder builder;
            builder.group.id = QUuid::createUuid();
            builder.group.name = groupName;
            builder.group.color = groupColor(index);
            m_builders.push_back(std::move(builder));
            m_groupIndex.insert(groupName, index);
        } else {
            index = found.value();
        }
        // Looked up only now because push_back() above may have moved the builders to new memory.
        ElmGroupBuilder& builder = m_builders[size_t(index)];

        for (auto& [universe, fixture] : strip.fixtures) {
            // The map belongs to one group, so a universe used by two groups gets a holvport in
            // each.
            auto port = builder.holvports.find(universe);
            if (port == builder.holvports.end()) {
                Holvport h;
                // "U" and at least three digits, as arg(universe, 3, 10, '0')
                // gives for the universes a strip can reach (0 to 32767).
                const QString digits = QString::number(universe);
                h.name.reserve(1 + std::max<qsizetype>(3, digits.size()));
                h.name.append(QLatin1Char('U'));
                for (qsizetype pad = digits.size(); pad < 3; ++pad)
                    h.name.append(QLatin1Char('0'));
                h.name.append(digits);
                // Splits the 15-bit Port-Address into 4 bits of universe, 4 of sub-net and 7 of
                // net. Universe 291 is 0x123, giving universe 3, sub-net 2, net 1 and the name
                // "U291"; universe 7 is named "U007".
                h.universe = quint16(universe & 0x0F);
                h.subNet = quint8((universe & 0xFF) >> 4);
                h.net = quint8((universe >> 8) & 0x7F);
                port = builder.holvports.emplace(universe, std::move(h)).first;
            }
            port->second.fixtures.push_back(std::move(fixture));
        }
    }
    m_placedStrips.clear();
}

// Checks run from protocol to pixel type, geometry, shape, points and LED count, and the first one
// that fails counts the strip and returns. Nothing is stored until the strip has at least one
// addressed LED.
void ElmImport::readStrip(const XmlElement& fixture, const QString& stageName)
{
    // Done before any check can refuse the strip, so unsupported fields of skipped strips are
    // reported too.
    countUnknownAttributes(fixture, knownFixtureAttributes(), &m_unsupportedFields);
    countUnknownChildren(fixture, knownFixtureChildren(), &m_unsupportedFields);

    const QString protocol = attribute(fixture, u"dmxProtocol");
    if (protocol != u"ArtNet") {
        ++m_protocols[protocol.isEmpty() ? QStringLiteral("none") : protocol];
        return;
    }
    const QString ledType = attribute(fixture, u"ledType");
    const ElmPixelType* type = findElmPixelType(ledType);
    if (!type) {
        ++m_unknownPixelTypes[ledType];
        return;
    }
    const XmlElement* geometry = child(fixture, u"geometry");
    if (!geometry) {
        ++m_withoutPoints;
        return;
    }
    countUnknownAttributes(*geometry, knownGeometryAttributes(), &m_unsupportedFields);
    countUnknownChildren(*geometry, knownGeometryChildren(), &m_unsupportedFields);

    const QString shape = attribute(*geometry, u"type");
    const bool isCurve = shape == u"curve";
    if (!isCurve && shape != u"line") {
        ++m_shapes[shape];
        return;
    }
    // Any other value, or none, leaves the path open.
    const bool closed = attribute(*geometry, u"loop").compare(QLatin1String("True"), Qt::CaseInsensitive) == 0;

    QList<QPointF> points;
    if (const XmlElement* list = child(*geometry, u"points")) {
        points.reserve(qsizetype(list->children.size()));
        for (const XmlElement& p : list->children) {
            if (p.name != u"point") {
                ++m_unsupportedFields[QStringLiteral("points/") + p.name];
                continue;
            }
            countUnknownAttributes(p, knownPointAttributes(), &m_unsupportedFields);
            points.append(QPointF(attributeDouble(p, u"x", 0.0) + m_xOffset, attributeDouble(p, u"y", 0.0)));
        }
    }

    const int ledCount = attributeInt(*geometry, u"nbLeds", 0);
    const double length = pathLength(points);
    // A single LED needs just one point. More LEDs need a path they can be spread along, so two
    // points at the same place are refused for having no length.
    bool usable = ledCount >= 1 && !points.isEmpty() && (ledCount == 1 || (points.size() >= 2 && length >= 1e-6));
    QList<QPointF> path;
    if (usable) {
        path = smoothCurve(points, isCurve, closed);
        // Tested on the smoothed path, since that is the one handed to LedPlacer.
        usable = withinDrawableRange(path);
    }
    if (!usable) {
        ++m_withoutPoints;
        return;
    }
    // The sum is 64 bits wide and cannot overflow. It takes the full LED count, although
    // m_ledsKept later grows only by the LEDs that got an address.
    if (ledCount > ElmMaxLeds || m_ledsKept + ledCount > ElmMaxLeds) {
        ++m_tooManyLeds;
        return;
    }

    // From here on the notes concern strips that passed the checks above, so skipped strips do not
    // add to them.
    if (type->whiteOrderUnverified)
        ++m_unverifiedWhite[ledType];
    if (attributeInt(fixture, u"breakUniverseAfter", 0) != 0)
        ++m_breakUniverse;

    const ChannelLayout layout = channelLayout(*type);
    if (layout.amber)
        ++m_ignoredChannels[QStringLiteral("Amber (%1)").arg(ledType)];
    if (layout.beyondSix)
        ++m_beyondSix;

    // Without the attribute the pixels lie back to back. Zero or a negative value becomes 1,
    // because walkAddresses() divides by the stride.
    int stride = attributeInt(fixture, u"addressOffset", layout.channelsPerPixel);
    if (stride <= 0)
        stride = 1;
    qint64 addressed = 0;
    const std::vector<AddressRun> runs =
        walkAddresses(attributeInt(fixture, u"startUniverse", 0), attributeInt(fixture, u"startAddress", 0),
                      layout.channelsPerPixel, stride, ledCount, &addressed);
    if (addressed < ledCount) {
        ++m_cutAtTop;
        if (addressed == 0)
            return;
    }
    m_ledsKept += addressed;

    const QString group = attribute(fixture, u"group");
    const QString group2 = attribute(fixture, u"group2");
    const QString fixtureName = group2.isEmpty() ? group : group + QStringLiteral(" / ") + group2;

    // Only LEDs that got an address are kept, so each run is placed straight
    // into its fixture; the others would be placed and thrown away.
    const LedPlacer placer(path, ledCount, closed);
    // The reference holds until the vector grows again, and placeRuns() adds only to the strip it
    // is given.
    PlacedStrip& placed = m_placedStrips.emplace_back();
    placed.stageName = stageName;
    placed.group = group;
    placeRuns(runs, stride, layout, fixtureName, placer, elmLedSize(ledCount, placer.spacing()), &placed);
    ++m_placed;
}

void ElmImport::placeRuns(const std::vector<AddressRun>& runs, qint64 stride, const ChannelLayout& layout,
                          const QString& fixtureName, const LedPlacer& placer, double ledSize, PlacedStrip* strip)
{
    // Each universe's share of the strip (one run) is a fixture of its own.
    strip->fixtures.reserve(runs.size());
    // Index of the run's first LED within the whole strip. With the 200 RGB LEDs from above, the
    // second fixture starts at 170 and has 30.
    qint64 start = 0;
    for (const AddressRun& run : runs) {
        const qsizetype len = qsizetype(run.count);
        // The pair is built in place, so no PatchFixture has to be made first and then moved in.
        PatchFixture& f = strip->fixtures
                              .emplace_back(std::piecewise_construct, std::forward_as_tuple(run.first.universe),
                                            std::forward_as_tuple())
                              .second;
        f.name = fixtureName;
        // Each LED starts as a copy of the channel roles; the loop adds what differs between them.
        f.leds.assign(size_t(len), layout.led);
        // Addresses as the walk stored them (32 bits), cut to 16 bits.
        qint32 address = run.first.address;
        PatchLed* led = f.leds.data();
        for (qsizetype i = 0; i < len; ++i, address = qint32(address + stride)) {
            // Counted from 0 within the fixture, not along the strip, to match dimX, which is the
            // length of this run.
            led[i].posX = quint16(i);
            led[i].address = quint16(address);
        }
        f.hasLayout = true;
        f.placedLeds = true;
        // Made at their size: growing from empty would round the room up.
        f.ledPositions = QList<QPointF>(len);
        f.ledAngles = QList<double>(len);
        // Writes through plain pointers, so both lists must already have len elements.
        placer.place(int(start), int(len), f.ledPositions.data(), f.ledAngles.data());
        f.ledSize = ledSize;
        f.dimX = qint32(len);
        f.dimY = 1;
        f.dimZ = 1;
        f.selectedZ = -1;
        start += len;
    }
}

// The text needs a %1 for the list. Nothing is added when the map is empty, which lets run() call
// this for each map without a test.
void ElmImport::appendSummary(const char* text, const QMap<QString, int>& counts)
{
    if (!counts.isEmpty())
        m_result.warnings.append(hpatchText(text).arg(summarizeCounts(counts, 8)));
}

void ElmImport::appendCount(const char* text, int count)
{
    if (count > 0)
        m_result.warnings.append(hpatchText(text).arg(count));
}

} // namespace

// The name decides first and the file is not opened for it; an unreadable .elm is reported later
// by run(). Otherwise the first bytes are searched as they are, and a file that cannot be opened
// is simply not an ELM project.
bool isElmProject(const QString& path)
{
    if (path.endsWith(QLatin1String(".elm"), Qt::CaseInsensitive)
        || path.endsWith(QLatin1String(".elmbackup"), Qt::CaseInsensitive))
        return true;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray head = file.read(512);
    return head.contains("<console") && head.contains("appVersion");
}

ImportResult importElm(const QString& path)
{
    // A fresh object for each call, so counters and groups start empty.
    return ElmImport(path).run();
}

} // namespace HPatch
