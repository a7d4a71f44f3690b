#include "patch/madrix_reader.h"

#include "patch/madrix_fixture.h"
#include "patch/xml_element.h"

#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QStringDecoder>
#include <QUuid>
#include <QXmlStreamReader>

#include <zlib.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <memory>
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

// Unpacks the first gzip member read from a device, as far as the caller
// asks for it each time, within the ceiling of the unpacked size. The
// outcome is that of a single inflate over the whole stream: a result is
// only known once the stream is finished.
class GzipInflater
{
public:
    explicit GzipInflater(QIODevice* in)
        : m_in(in), m_input(qsizetype(kInflateSlice), Qt::Uninitialized)
    {
        std::memset(&m_zs, 0, sizeof m_zs);
        m_ret = inflateInit2(&m_zs, 31);
        m_initialised = m_ret == Z_OK;
    }
    ~GzipInflater()
    {
        if (m_initialised)
            inflateEnd(&m_zs);
    }
    GzipInflater(const GzipInflater&) = delete;
    GzipInflater& operator=(const GzipInflater&) = delete;

    // Up to max unpacked bytes into out; fewer only once finished.
    qint64 read(char* out, qint64 max)
    {
        qint64 done = 0;
        while (m_ret == Z_OK) {
            if (m_zs.avail_in == 0 && !m_inputEnded) {
                const qint64 got = m_in->read(m_input.data(), kInflateSlice);
                if (got <= 0) {
                    m_inputEnded = true;
                } else {
                    m_readTotal += got;
                    if (m_readTotal > kPackedInputLimit) {
                        m_ret = Z_MEM_ERROR;
                        break;
                    }
                    m_zs.next_in = reinterpret_cast<Bytef*>(m_input.data());
                    m_zs.avail_in = uInt(got);
                }
            }
            // The stream wants more room than the ceiling leaves.
            if (m_produced == MadrixInflateCeiling) {
                m_ret = Z_MEM_ERROR;
                break;
            }
            if (done == max)
                return done;
            const qint64 room = std::min(max - done, MadrixInflateCeiling - m_produced);
            m_zs.next_out = reinterpret_cast<Bytef*>(out + done);
            m_zs.avail_out = uInt(room);
            m_ret = inflate(&m_zs, Z_NO_FLUSH);
            const qint64 got = room - qint64(m_zs.avail_out);
            done += got;
            m_produced += got;
            // No progress only because this slice is used up: read the next one.
            if (m_ret == Z_BUF_ERROR && m_zs.avail_in == 0 && !m_inputEnded)
                m_ret = Z_OK;
        }
        if (m_message.isEmpty() && m_initialised && m_zs.msg)
            m_message = QString::fromLatin1(m_zs.msg);
        return done;
    }

    void failOutOfMemory() { m_ret = Z_MEM_ERROR; }
    bool finished() const { return m_ret != Z_OK; }
    bool succeeded() const { return m_ret == Z_STREAM_END; }

    QString failureReason() const
    {
        if (!m_initialised)
            return QStringLiteral("zlib could not be initialised");
        switch (m_ret) {
        case Z_MEM_ERROR:
            return QStringLiteral("the unpacked data is too large");
        case Z_BUF_ERROR:
            return QStringLiteral("the file is truncated");
        default:
            return m_message.isEmpty() ? QStringLiteral("zlib error %1").arg(m_ret) : m_message;
        }
    }

private:
    QIODevice* m_in;
    QByteArray m_input;
    z_stream m_zs;
    int m_ret = Z_OK;
    bool m_initialised = false;
    bool m_inputEnded = false;
    qint64 m_readTotal = 0;
    qint64 m_produced = 0;
    QString m_message;
};

// The document as the XML reader pulls it: unpacked from a gzip stream or
// read plain within the ceiling, a slice at a time, so that neither the
// whole document nor its decoded text is ever held at once. Once the reader
// is done, settle() reads the rest of the source: a source that fails (a
// cut or corrupt stream, a document above the ceiling) fails the import
// whatever the reader found, exactly as when the source was read first.
class DocumentDevice : public QIODevice
{
public:
    explicit DocumentDevice(QFile* file, bool packed)
        : m_file(file)
    {
        if (packed)
            m_inflater = std::make_unique<GzipInflater>(file);
        else if (!file->isSequential() && file->size() - file->pos() > MadrixInflateCeiling)
            m_plainFailed = true;
        open(QIODevice::ReadOnly | QIODevice::Unbuffered);
    }

    // The XML reader decodes what it is handed slice by slice and checks
    // later slices only once the document's encoding is settled; read from
    // one block, the whole document was decoded before the first tag, and
    // any badly encoded byte anywhere failed it at once. The check keeps
    // that: from the start of the document it decodes everything handed
    // out, in the encoding the reader settled on.
    void checkEncoding(QStringView declared)
    {
        if (!declared.isEmpty()) {
            m_check = QStringDecoder(declared.toString().toUtf8().constData());
        } else {
            const auto detected = QStringDecoder::encodingForData(m_head, char16_t('<'));
            m_check = QStringDecoder(detected ? *detected : QStringDecoder::Utf8);
        }
        m_checking = m_check.isValid();
        if (m_checking)
            decodeForCheck(m_head);
        m_head = QByteArray();
        m_headOpen = false;
    }
    void skipEncodingCheck()
    {
        m_head = QByteArray();
        m_headOpen = false;
    }
    bool badlyEncoded() const { return m_checking && m_check.hasError(); }

    bool isSequential() const override { return true; }
    // Only true once the source is used up: the XML reader asks before it
    // takes an empty read for the end of its input.
    bool atEnd() const override { return ended(); }

    // False with the reason when the source did not hold one whole document.
    bool settle(QString* reason)
    {
        // What the XML reader left is read for the source's outcome (and
        // the encoding check) and dropped.
        QByteArray scratch(1 << 16, Qt::Uninitialized);
        while (!ended())
            readData(scratch.data(), scratch.size());
        if (m_inflater) {
            if (m_inflater->succeeded())
                return true;
            *reason = m_inflater->failureReason();
            return false;
        }
        if (!m_plainFailed)
            return true;
        *reason = QStringLiteral("the file is too large");
        return false;
    }

protected:
    qint64 readData(char* data, qint64 maxSize) override
    {
        const qint64 got = m_inflater ? m_inflater->read(data, maxSize) : readPlain(data, maxSize);
        if (got > 0) {
            const QByteArrayView bytes(data, got);
            if (m_checking)
                decodeForCheck(bytes);
            else if (m_headOpen)
                m_head.append(bytes);
        }
        return got;
    }
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    bool ended() const { return m_inflater ? m_inflater->finished() : (m_plainFailed || m_plainEnded); }

    qint64 readPlain(char* data, qint64 maxSize)
    {
        if (m_plainFailed || m_plainEnded)
            return 0;
        // One byte past the ceiling tells a document that is too large.
        const qint64 room = std::min(maxSize, MadrixInflateCeiling + 1 - m_plainTotal);
        const qint64 got = m_file->read(data, room);
        if (got < 0 || m_plainTotal + got > MadrixInflateCeiling) {
            m_plainFailed = true;
            return 0;
        }
        if (got == 0)
            m_plainEnded = true;
        m_plainTotal += got;
        return got;
    }

    void decodeForCheck(QByteArrayView bytes)
    {
        // Decoded into a scratch buffer that is reused: only the decoder's
        // error state is of interest.
        constexpr qsizetype kPiece = qsizetype(1) << 16;
        for (qsizetype at = 0; at < bytes.size() && !m_check.hasError(); at += kPiece) {
            const QByteArrayView piece = bytes.sliced(at, std::min(kPiece, bytes.size() - at));
            const qsizetype need = m_check.requiredSpace(piece.size());
            if (m_checkBuffer.size() < need)
                m_checkBuffer.resize(need);
            m_check.appendToBuffer(m_checkBuffer.data(), piece);
        }
    }

    QFile* m_file;
    std::unique_ptr<GzipInflater> m_inflater;
    QByteArray m_head; // handed out before the encoding was settled
    bool m_headOpen = true;
    QStringDecoder m_check;
    bool m_checking = false;
    QString m_checkBuffer;
    qint64 m_plainTotal = 0;
    bool m_plainFailed = false;
    bool m_plainEnded = false;
};

// The XML reader's own words for a badly encoded byte, in the language its
// translations give them, as it would have reported it had it met the byte.
QString encodingErrorText()
{
    QXmlStreamReader probe(QByteArrayLiteral("<a>\xff</a>"));
    while (!probe.atEnd())
        probe.readNext();
    return probe.errorString();
}

QString countKey(QStringView prefix, QStringView name)
{
    QString key;
    key.reserve(prefix.size() + name.size());
    key.append(prefix).append(name);
    return key;
}

// The children of "patch" (the first one of the root): the fixtures of its
// first "fixture_list", one subtree at a time, and the number of entries of
// its first "fixture_group_list".
void readPatch(XmlElementStream& xml, MadrixImportState* state, bool* fixtureListFound, qsizetype* fixtureGroups)
{
    bool groupListFound = false;
    xml.enter();
    while (xml.nextChild()) {
        const QStringView name = xml.name();
        if (!knownPatchChildren().contains(QString::fromRawData(name.data(), name.size())))
            ++state->fieldCounts[countKey(u"patch/", name)];
        if (name == u"fixture_list" && !*fixtureListFound) {
            *fixtureListFound = true;
            xml.enter();
            while (xml.nextChild()) {
                if (xml.name() != u"fixture") {
                    ++state->fieldCounts[countKey(u"fixture_list/", xml.name())];
                    xml.skipElement();
                    continue;
                }
                convertMadrixFixture(xml.readElement(), state);
            }
        } else if (name == u"fixture_group_list" && !groupListFound) {
            groupListFound = true;
            xml.enter();
            while (xml.nextChild()) {
                ++*fixtureGroups;
                xml.skipElement();
            }
        } else {
            xml.skipElement();
        }
    }
}

// The children of the root element "madrix_patch", which stands open.
void readFrame(XmlElementStream& xml, MadrixImportState* state, QString* product, bool* patchFound,
               bool* fixtureListFound, qsizetype* fixtureGroups)
{
    bool productFound = false;
    xml.enter();
    while (xml.nextChild()) {
        const QStringView name = xml.name();
        if (!knownRootChildren().contains(QString::fromRawData(name.data(), name.size())))
            ++state->fieldCounts[countKey(u"madrix_patch/", name)];
        if (name == u"product" && !productFound) {
            productFound = true;
            *product = xml.readElement().text.trimmed();
        } else if (name == u"patch" && !*patchFound) {
            *patchFound = true;
            readPatch(xml, state, fixtureListFound, fixtureGroups);
        } else {
            xml.skipElement();
        }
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

    // Fixtures are converted as the document streams past, each from the
    // tree of its own element alone; the frame around them is followed tag
    // by tag. What the reader finds only counts once the source is settled.
    DocumentDevice device(&file, startsWithGzipMagic(file.peek(2)));
    XmlElementStream xml(&device);
    MadrixImportState state;
    bool madrixRoot = false;
    QString version;
    QString product;
    bool patchFound = false;
    bool fixtureListFound = false;
    qsizetype fixtureGroups = 0;
    const bool started = xml.readStart();
    qint64 startLine = 0;
    if (started) {
        device.checkEncoding(xml.documentEncoding());
        startLine = xml.lineNumber();
    } else {
        device.skipEncodingCheck();
    }
    const bool rooted = xml.enterRoot();
    if (rooted) {
        madrixRoot = xml.name() == u"madrix_patch";
        for (const QXmlStreamAttribute& a : xml.attributes()) {
            if (a.qualifiedName() == u"version") {
                version = a.value().toString();
                break;
            }
        }
        if (madrixRoot)
            readFrame(xml, &state, &product, &patchFound, &fixtureListFound, &fixtureGroups);
        else
            xml.skipElement();
    }
    {
        QString reason;
        if (!device.settle(&reason))
            return madrixError(reason);
    }
    file.close();
    if (started && device.badlyEncoded()) {
        return madrixError(QStringLiteral("%1 (line %2)")
                               .arg(encodingErrorText(), QString::number(startLine)));
    }
    if (!rooted || xml.hasError())
        return madrixError(xml.errorText());
    if (!madrixRoot)
        return madrixError(QStringLiteral("the <madrix_patch> root element is missing"));
    if (!fixtureListFound)
        return madrixError(QStringLiteral("the <fixture_list> element is missing"));

    const qsizetype dash = product.indexOf(QLatin1String(" - "));
    QString program = (dash < 0 ? product : product.left(dash)).trimmed();
    if (program.isEmpty())
        program = QStringLiteral("MADRIX");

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
    if (fixtureGroups > 0) {
        appendWarning(&m_result.warnings,
                      hpatchText("%1 MADRIX fixture group(s) were found, but groups are not imported yet; all "
                                 "fixtures were placed in one group.")
                          .arg(int(std::min<qsizetype>(fixtureGroups, INT_MAX))));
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
    GzipInflater inflater(in);
    QByteArray buffer;
    qint64 produced = 0;
    bool room = tryResize(&buffer, madrixInflateStartSize(packedSize));
    while (room && !inflater.finished()) {
        if (produced == buffer.size()) {
            // The inflater holds the ceiling itself; the buffer only grows.
            room = tryResize(&buffer, std::min<qint64>(2 * qint64(buffer.size()), MadrixInflateCeiling));
            if (!room)
                break;
        }
        produced += inflater.read(buffer.data() + produced, buffer.size() - produced);
    }
    if (!room)
        inflater.failOutOfMemory();
    if (!inflater.succeeded()) {
        *reason = inflater.failureReason();
        return false;
    }
    buffer.resize(qsizetype(produced));
    buffer.squeeze();
    *out = std::move(buffer);
    return true;
}

} // namespace HPatch
