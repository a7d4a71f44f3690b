#include "patch/xml_element.h"

#include <QHash>
#include <QStringList>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <new>
#include <utility>

namespace HPatch {

namespace {

// Foreign patches repeat a handful of element names hundreds of thousands of
// times; sharing one string per name saves an allocation per element.
class NameCache
{
public:
    // A tree held whole is kept compact. A subtree that is let go as soon as
    // its entry is read keeps the reader's own attribute list instead:
    // sharing it costs nothing, rebuilding it more than the reader spent.
    explicit NameCache(bool shareReaderAttributes = false)
        : m_shareReaderAttributes(shareReaderAttributes)
    {
    }

    bool shareReaderAttributes() const { return m_shareReaderAttributes; }

    QString intern(QStringView name)
    {
        const auto it = m_names.constFind(name);
        if (it != m_names.constEnd())
            return it.value();
        const QString owned = name.toString();
        // The key views the value's own buffer, which the shared copy keeps alive.
        m_names.insert(QStringView(owned), owned);
        return owned;
    }

    // Numbers and flags repeat; long texts (names, labels) rarely do.
    QString internValue(QStringView value)
    {
        constexpr qsizetype kShort = 8;
        return value.size() <= kShort ? intern(value) : value.toString();
    }

private:
    QHash<QStringView, QString> m_names;
    bool m_shareReaderAttributes;
};

XmlElement readElement(QXmlStreamReader& reader, int depth, NameCache& names)
{
    XmlElement element;
    element.name = names.intern(reader.name());
    if (names.shareReaderAttributes()) {
        element.attributes = reader.attributes();
    } else {
        const QXmlStreamAttributes& attributes = reader.attributes();
        element.attributes.reserve(attributes.size());
        for (const QXmlStreamAttribute& a : attributes) {
            // Plain attributes are rebuilt from shared names and short values:
            // a large patch repeats the same few of each hundreds of thousands
            // of times, and the reader's own copies weigh several allocations.
            if (a.namespaceUri().isEmpty() && a.prefix().isEmpty())
                element.attributes.append(
                    QXmlStreamAttribute(names.intern(a.qualifiedName()), names.internValue(a.value())));
            else
                element.attributes.append(a);
        }
    }

    if (depth > MaxXmlDepth) {
        reader.raiseError(QStringLiteral("the document is nested too deeply"));
        return element;
    }

    while (!reader.atEnd()) {
        switch (reader.readNext()) {
        case QXmlStreamReader::StartElement:
            element.children.push_back(readElement(reader, depth + 1, names));
            break;
        case QXmlStreamReader::EndElement:
            return element;
        case QXmlStreamReader::Characters:
            if (!reader.isWhitespace())
                element.text.append(reader.text());
            break;
        default:
            break;
        }
    }
    return element;
}

} // namespace

bool readAtMost(QIODevice* in, qint64 maxBytes, QByteArray* out)
{
    // In slices, so that a device that reports no size (a pipe, a special
    // file) cannot make the read unbounded.
    constexpr qint64 kSlice = qint64(1) << 20;
    out->clear();
    const qint64 known = in->isSequential() ? 0 : in->size() - in->pos();
    if (known > maxBytes)
        return false;
    try {
        if (known > 0)
            out->reserve(known + 1);
        for (;;) {
            const qint64 room = std::min(kSlice, maxBytes + 1 - out->size());
            const qsizetype at = out->size();
            out->resize(at + room);
            const qint64 got = in->read(out->data() + at, room);
            if (got < 0) {
                out->clear();
                return false;
            }
            out->resize(at + got);
            if (out->size() > maxBytes) {
                out->clear();
                return false;
            }
            if (got == 0)
                return true;
        }
    } catch (const std::bad_alloc&) {
        out->clear();
        return false;
    }
}

XmlElement readXmlElement(QXmlStreamReader& reader, int depth)
{
    NameCache names;
    return readElement(reader, depth, names);
}

class XmlElementStream::Names : public NameCache
{
public:
    using NameCache::NameCache;
};

XmlElementStream::XmlElementStream(QIODevice* device)
    : m_reader(device), m_names(std::make_unique<Names>(true))
{
}

XmlElementStream::XmlElementStream(const QByteArray& data, bool wholeTree)
    : m_reader(data), m_names(std::make_unique<Names>(!wholeTree))
{
}

XmlElementStream::~XmlElementStream() = default;

bool XmlElementStream::readStart()
{
    return !m_reader.atEnd() && m_reader.readNext() == QXmlStreamReader::StartDocument;
}

QStringView XmlElementStream::documentEncoding() const
{
    return m_reader.documentEncoding();
}

qint64 XmlElementStream::lineNumber() const
{
    return m_reader.lineNumber();
}

bool XmlElementStream::enterRoot()
{
    if (m_reader.tokenType() == QXmlStreamReader::StartElement) {
        m_depth = 1;
        m_open = 0;
        return true;
    }
    while (!m_reader.atEnd()) {
        if (m_reader.readNext() == QXmlStreamReader::StartElement) {
            m_depth = 1;
            m_open = 0;
            return true;
        }
    }
    m_noRoot = !m_reader.hasError();
    return false;
}

QStringView XmlElementStream::name() const
{
    return m_reader.name();
}

QXmlStreamAttributes XmlElementStream::attributes() const
{
    return m_reader.attributes();
}

bool XmlElementStream::nextChild()
{
    while (!m_reader.atEnd()) {
        switch (m_reader.readNext()) {
        case QXmlStreamReader::StartElement:
            m_depth = m_open + 1;
            return true;
        case QXmlStreamReader::EndElement:
            m_depth = --m_open;
            return false;
        default:
            break;
        }
    }
    return false;
}

void XmlElementStream::enter()
{
    m_open = m_depth;
    if (m_depth > MaxXmlDepth)
        m_reader.raiseError(QStringLiteral("the document is nested too deeply"));
}

XmlElement XmlElementStream::readElement()
{
    return HPatch::readElement(m_reader, m_depth, *m_names);
}

void XmlElementStream::skipElement()
{
    // The same limit as a read into the tree, raised at the same tag.
    if (m_depth > MaxXmlDepth) {
        m_reader.raiseError(QStringLiteral("the document is nested too deeply"));
        return;
    }
    int below = 0;
    while (!m_reader.atEnd()) {
        switch (m_reader.readNext()) {
        case QXmlStreamReader::StartElement:
            if (m_depth + ++below > MaxXmlDepth) {
                m_reader.raiseError(QStringLiteral("the document is nested too deeply"));
                return;
            }
            break;
        case QXmlStreamReader::EndElement:
            if (below-- == 0)
                return;
            break;
        default:
            break;
        }
    }
}

bool XmlElementStream::hasError() const
{
    return m_reader.hasError();
}

QString XmlElementStream::errorText() const
{
    if (m_noRoot)
        return QStringLiteral("the document has no root element");
    return QStringLiteral("%1 (line %2)").arg(m_reader.errorString(), QString::number(m_reader.lineNumber()));
}

bool parseXmlDocument(const QByteArray& data, XmlElement* root, QString* error)
{
    XmlElementStream stream(data, true);
    if (stream.enterRoot()) {
        *root = stream.readElement();
        if (!stream.hasError())
            return true;
    }
    if (error)
        *error = stream.errorText();
    return false;
}

const XmlElement* child(const XmlElement& element, QStringView name)
{
    for (const XmlElement& c : element.children) {
        if (c.name == name)
            return &c;
    }
    return nullptr;
}

QString childValue(const XmlElement& element, QStringView name)
{
    const XmlElement* c = child(element, name);
    return c ? attribute(*c, u"value") : QString();
}

int childValueInt(const XmlElement& element, QStringView name, int def)
{
    const XmlElement* c = child(element, name);
    return c ? attributeInt(*c, u"value", def) : def;
}

namespace {

const QXmlStreamAttribute* findAttribute(const XmlElement& element, QStringView name)
{
    for (const QXmlStreamAttribute& a : element.attributes) {
        if (a.qualifiedName() == name)
            return &a;
    }
    return nullptr;
}

} // namespace

QString attribute(const XmlElement& element, QStringView name)
{
    const QXmlStreamAttribute* a = findAttribute(element, name);
    return a ? a->value().toString() : QString();
}

int attributeInt(const XmlElement& element, QStringView name, int def)
{
    const QXmlStreamAttribute* a = findAttribute(element, name);
    if (!a || a->value().isEmpty())
        return def;
    bool ok = false;
    const int v = a->value().toInt(&ok, 10);
    return ok ? v : def;
}

namespace {

// Plain decimal numbers ("-12.5", "3e2") are read with from_chars, which is
// exact, locale-free and far cheaper than Qt's general conversion; anything
// else (blanks, a plus sign, "inf", overflow) is left to Qt's conversion.
bool readPlainDouble(QStringView text, double* value)
{
    char buffer[64];
    if (text.size() >= qsizetype(sizeof buffer))
        return false;
    qsizetype n = 0;
    for (QChar c : text) {
        const char16_t u = c.unicode();
        if (!((u >= u'0' && u <= u'9') || u == u'.' || u == u'-' || u == u'e' || u == u'E'))
            return false;
        buffer[n++] = char(u);
    }
    const auto [end, ec] = std::from_chars(buffer, buffer + n, *value);
    return ec == std::errc() && end == buffer + n;
}

} // namespace

double attributeDouble(const XmlElement& element, QStringView name, double def)
{
    const QXmlStreamAttribute* a = findAttribute(element, name);
    if (!a || a->value().isEmpty())
        return def;
    double fast = 0.0;
    if (readPlainDouble(a->value(), &fast))
        return fast;
    bool ok = false;
    const double v = a->value().toDouble(&ok);
    // "nan" and "inf" parse, but no coordinate or size can be drawn from them.
    return (ok && std::isfinite(v)) ? v : def;
}

void countUnknownChildren(const XmlElement& element, const QSet<QString>& known, QMap<QString, int>* counts)
{
    for (const XmlElement& c : element.children) {
        if (!known.contains(c.name))
            ++(*counts)[element.name + QLatin1Char('/') + c.name];
    }
}

void countUnknownAttributes(const XmlElement& element, const QSet<QString>& known, QMap<QString, int>* counts)
{
    for (const QXmlStreamAttribute& a : element.attributes) {
        const QStringView q = a.qualifiedName();
        if (!known.contains(QString::fromRawData(q.data(), q.size())))
            ++(*counts)[element.name + QLatin1Char('@') + a.name().toString()];
    }
}

QString summarizeCounts(const QMap<QString, int>& counts, int maxItems)
{
    QStringList items;
    for (auto it = counts.constBegin(); it != counts.constEnd(); ++it) {
        if (items.size() >= maxItems) {
            items.append(QStringLiteral("..."));
            break;
        }
        // One pass, so that a key holding "%2" is not filled in again.
        items.append(QStringLiteral("%1 x%2").arg(it.key(), QString::number(it.value())));
    }
    return items.join(QStringLiteral(", "));
}

} // namespace HPatch
