#include "patch/madrix_reader.h"

#include "patch/madrix_fixture.h"
#include "patch/xml_element.h"

#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QUuid>

#include <zlib.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <new>

namespace HPatch {

namespace {

constexpr const char* kFormatName = "MADRIX 5 patch (.mpz)";

// A packed file is read in slices; more packed input than this cannot be an
// honest stream for a document below the ceiling (deflate never shrinks
// data by less than its block overhead), so the read is cut off there.
constexpr qint64 kInflateSlice = qint64(1) << 20;
constexpr qint64 kPackedInputLimit = 2 * MadrixInflateCeiling;

Message hpatchText(const char* source)
{
    Message m;
    m.context = "HPatch";
    m.source = source;
    return m;
}

const QSet<QString>& knownRootChildren()
{
    static const QSet<QString> names {QStringLiteral("product"), QStringLiteral("save_date"),
                                      QStringLiteral("authentication_list"), QStringLiteral("patch")};
    return names;
}

const QSet<QString>& knownPatchChildren()
{
    static const QSet<QString> names {QStringLiteral("is_patched"), QStringLiteral("matrix_preferences"),
                                      QStringLiteral("virtual_matrix_preferences"), QStringLiteral("fixture_list"),
                                      QStringLiteral("fixture_group_list")};
    return names;
}

bool startsWithGzipMagic(const QByteArray& bytes)
{
    return bytes.size() >= 2 && uchar(bytes[0]) == 0x1F && uchar(bytes[1]) == 0x8B;
}

bool tryResize(QByteArray* buffer, qint64 size)
{
    try {
        buffer->resize(qsizetype(size));
        return true;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

// The import of one file: the result being built and the name every
// message gives the file by.
class MadrixImport
{
public:
    explicit MadrixImport(const QString& path)
        : m_path(path), m_fileName(QFileInfo(path).fileName())
    {
        m_result.formatName = QString::fromLatin1(kFormatName);
        m_result.foreignFormat = true;
    }

    ImportResult run();

private:
    ImportResult madrixError(const QString& reason)
    {
        m_result.error = hpatchText("\"%1\" is not a readable MADRIX patch: %2");
        m_result.error.arg(m_fileName).arg(reason);
        return m_result;
    }

    void appendCount(const char* text, int count)
    {
        if (count > 0)
            appendWarning(&m_result.warnings, hpatchText(text).arg(count));
    }

    const QString m_path;
    const QString m_fileName;
    ImportResult m_result;
};

ImportResult MadrixImport::run()
{
    QFile file(m_path);
    if (!file.open(QIODevice::ReadOnly)) {
        m_result.error = hpatchText("Could not open \"%1\": %2");
        m_result.error.arg(m_fileName).arg(file.errorString());
        return m_result;
    }

    QByteArray document;
    const QByteArray magic = file.peek(2);
    if (startsWithGzipMagic(magic)) {
        QString reason;
        if (!inflateGzip(&file, file.size(), &document, &reason))
            return madrixError(reason);
    } else if (!readAtMost(&file, MadrixInflateCeiling, &document)) {
        return madrixError(QStringLiteral("the file is too large"));
    }
    file.close();

    XmlElement root;
    {
        QString reason;
        const bool parsed = parseXmlDocument(document, &root, &reason);
        document = QByteArray(); // the tree holds everything from here on
        if (!parsed)
            return madrixError(reason);
    }

    if (root.name != u"madrix_patch")
        return madrixError(QStringLiteral("the <madrix_patch> root element is missing"));
    const XmlElement* patch = child(root, u"patch");
    const XmlElement* fixtureList = patch ? child(*patch, u"fixture_list") : nullptr;
    if (!fixtureList)
        return madrixError(QStringLiteral("the <fixture_list> element is missing"));

    MadrixImportState state;
    countUnknownChildren(root, knownRootChildren(), &state.fieldCounts);
    countUnknownChildren(*patch, knownPatchChildren(), &state.fieldCounts);

    QString product;
    if (const XmlElement* p = child(root, u"product"))
        product = p->text.trimmed();
    const qsizetype dash = product.indexOf(QLatin1String(" - "));
    QString program = (dash < 0 ? product : product.left(dash)).trimmed();
    if (program.isEmpty())
        program = QStringLiteral("MADRIX");

    for (const XmlElement& entry : fixtureList->children) {
        if (entry.name != u"fixture") {
            ++state.fieldCounts[QStringLiteral("fixture_list/") + entry.name];
            continue;
        }
        convertMadrixFixture(entry, &state);
    }

    const QString version = attribute(root, u"version");
    if (version != madrixCheckedVersion) {
        appendWarning(&m_result.warnings,
                      hpatchText("\"%1\" was saved by %2 (file version %3), which this importer has not been "
                                 "checked against. Verify the result on the monitor.")
                          .arg(m_fileName)
                          .arg(product.isEmpty() ? program : product)
                          .arg(version));
    }
    if (!state.fieldCounts.isEmpty()) {
        appendWarning(&m_result.warnings, hpatchText("Some MADRIX fields are not supported yet and were ignored: %1")
                                              .arg(summarizeCounts(state.fieldCounts, 8)));
    }
    if (const XmlElement* groups = child(*patch, u"fixture_group_list"); groups && !groups->children.empty()) {
        appendWarning(&m_result.warnings,
                      hpatchText("%1 MADRIX fixture group(s) were found, but groups are not imported yet; all "
                                 "fixtures were placed in one group.")
                          .arg(int(std::min<size_t>(groups->children.size(), size_t(INT_MAX)))));
    }
    appendCount("%1 rotated multi-pixel fixture(s): the pixel layout after rotation has not been verified against "
                "MADRIX yet. Check them on the monitor.",
                state.rotatedMultiPixel);
    if (!state.colorCounts.isEmpty()) {
        appendWarning(&m_result.warnings, hpatchText("Color channels the tester cannot show yet were ignored: %1")
                                              .arg(summarizeCounts(state.colorCounts, 8)));
    }
    appendCount("%1 fixture(s) have pixels whose color channels span more than 6 DMX channels; only the first 6 are "
                "shown.",
                state.colorSpanOver6);
    appendCount("%1 fixture(s) run past DMX channel 512 of their universe; channels beyond 512 are not shown.",
                state.pastChannel512);
    appendCount("%1 DVI fixture(s) were skipped: they have no DMX address, so nothing of theirs reaches Art-Net.",
                state.dvi);
    appendCount("%1 fixture(s) have no color channel the tester can show and were skipped.",
                state.withoutColorChannel);
    appendCount("%1 fixture(s) use a universe that does not fit an Art-Net Port-Address and were skipped.",
                state.universeOutOfRange);
    appendCount("%1 fixture(s) are incomplete in the file and were skipped.", state.incomplete);

    if (state.holvports.empty()) {
        m_result.error = hpatchText("\"%1\" contains no DMX fixtures that can be shown.");
        m_result.error.arg(m_fileName);
        return m_result;
    }

    PatchGroup group;
    group.id = QUuid::createUuid();
    group.name = QStringLiteral("MADRIX");
    group.color = QColor(240, 130, 32);
    group.holvports.reserve(state.holvports.size());
    for (auto& [universe, port] : state.holvports)
        group.holvports.push_back(std::move(port));

    Patch& out = m_result.patch;
    out.fileFormatVersion = version;
    out.projectName = QFileInfo(m_path).completeBaseName();
    out.device = 0;
    out.protocol = 0;
    out.selectedChLimit = 512;
    out.sourcePath = m_path;
    out.importedFrom = program;
    out.groups.push_back(std::move(group));
    m_result.ok = true;
    return std::move(m_result);
}

} // namespace

bool isMadrixPatch(const QString& path)
{
    if (path.endsWith(QLatin1String(".mpz"), Qt::CaseInsensitive))
        return true;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray head = file.read(512);
    return startsWithGzipMagic(head) || head.contains("<madrix_patch");
}

ImportResult importMadrix(const QString& path)
{
    return MadrixImport(path).run();
}

qint64 madrixInflateStartSize(qint64 packedSize)
{
    // Eight times a huge file would already be past the ceiling, and the
    // product of a file size must not wrap.
    if (packedSize < 0)
        packedSize = 0;
    if (packedSize >= MadrixInflateCeiling / 8)
        return MadrixInflateCeiling;
    return std::clamp<qint64>(8 * packedSize, 65536, MadrixInflateCeiling);
}

bool inflateGzip(QIODevice* in, qint64 packedSize, QByteArray* out, QString* reason)
{
    out->clear();
    z_stream zs;
    std::memset(&zs, 0, sizeof zs);
    if (inflateInit2(&zs, 31) != Z_OK) {
        *reason = QStringLiteral("zlib could not be initialised");
        return false;
    }

    QByteArray input(qsizetype(kInflateSlice), Qt::Uninitialized);
    QByteArray buffer;
    qint64 produced = 0;
    qint64 readTotal = 0;
    bool inputEnded = false;
    int ret = tryResize(&buffer, madrixInflateStartSize(packedSize)) ? Z_OK : Z_MEM_ERROR;
    while (ret == Z_OK) {
        if (zs.avail_in == 0 && !inputEnded) {
            const qint64 got = in->read(input.data(), kInflateSlice);
            if (got <= 0) {
                inputEnded = true;
            } else {
                readTotal += got;
                if (readTotal > kPackedInputLimit) {
                    ret = Z_MEM_ERROR;
                    break;
                }
                zs.next_in = reinterpret_cast<Bytef*>(input.data());
                zs.avail_in = uInt(got);
            }
        }
        if (produced == buffer.size()) {
            if (buffer.size() > 0x1FFFFFFF
                || !tryResize(&buffer, std::min<qint64>(2 * qint64(buffer.size()), MadrixInflateCeiling))) {
                ret = Z_MEM_ERROR;
                break;
            }
        }
        const qint64 room = buffer.size() - produced;
        zs.next_out = reinterpret_cast<Bytef*>(buffer.data()) + produced;
        zs.avail_out = uInt(room);
        ret = inflate(&zs, Z_NO_FLUSH);
        produced += room - qint64(zs.avail_out);
        // No progress only because this slice is used up: read the next one.
        if (ret == Z_BUF_ERROR && zs.avail_in == 0 && !inputEnded)
            ret = Z_OK;
    }
    const QString message = zs.msg ? QString::fromLatin1(zs.msg) : QString();
    inflateEnd(&zs);

    switch (ret) {
    case Z_STREAM_END:
        buffer.resize(qsizetype(produced));
        buffer.squeeze();
        *out = std::move(buffer);
        return true;
    case Z_MEM_ERROR:
        *reason = QStringLiteral("the unpacked data is too large");
        return false;
    case Z_BUF_ERROR:
        *reason = QStringLiteral("the file is truncated");
        return false;
    default:
        *reason = message.isEmpty() ? QStringLiteral("zlib error %1").arg(ret) : message;
        return false;
    }
}

} // namespace HPatch
