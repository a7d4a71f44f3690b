#pragma once

#include <QByteArray>
#include <QIODevice>
#include <QMap>
#include <QSet>
#include <QString>
#include <QStringView>
#include <QXmlStreamAttributes>
#include <QXmlStreamReader>

#include <memory>
#include <vector>

// The in-memory element tree that the foreign patch readers walk, with
// lookups that fall back to a default instead of failing, and the counting
// of names a reader does not understand.
namespace HPatch {

struct XmlElement
{
    QString name;                    // local name, without a namespace prefix
    QXmlStreamAttributes attributes; // in document order
    QString text;                    // own character data, whitespace-only chunks dropped
    std::vector<XmlElement> children;
};

// Deeper documents are refused: the tree is read by recursion, one level per
// call, and an unbounded depth would overflow the stack.
constexpr int MaxXmlDepth = 1000;

// Reads what is left of in, up to maxBytes. False when there is more (a
// document too large to hold) or the device fails; out then holds no text.
bool readAtMost(QIODevice* in, qint64 maxBytes, QByteArray* out);

// Walks a document from a device one element at a time, so that a reader can
// take a long list entry by entry, holding the subtree of one entry at a
// time instead of the tree of the whole document. The elements it hands out
// are exactly those parseXmlDocument would put into the tree, with the same
// depth limit and the same error texts.
class XmlElementStream
{
public:
    // device must stay open and alive while the stream is used.
    explicit XmlElementStream(QIODevice* device);
    // wholeTree: the caller keeps what readElement returns for as long as
    // the document, which is then stored compactly.
    explicit XmlElementStream(const QByteArray& data, bool wholeTree = false);
    ~XmlElementStream();
    XmlElementStream(const XmlElementStream&) = delete;
    XmlElementStream& operator=(const XmlElementStream&) = delete;

    // Reads the document's first token; true when it is the start of the
    // document, whose declared encoding is then known. Optional: enterRoot
    // reads it when this was not called.
    bool readStart();
    QStringView documentEncoding() const;
    qint64 lineNumber() const;

    // Moves onto the root element's start tag; false when the input holds
    // none (or an error comes first).
    bool enterRoot();

    // The element whose start tag the stream stands on.
    QStringView name() const;
    QXmlStreamAttributes attributes() const;

    // enter() opens the element stood on (the root, or a child found by
    // nextChild), whose children nextChild then walks. nextChild moves onto
    // the open element's next child's start tag; false at the open element's
    // end tag, which closes it (its parent is open again), or when the input
    // stops. Every element stood on is taken with exactly one of enter,
    // readElement (the element with its subtree) or skipElement.
    bool nextChild();
    void enter();
    XmlElement readElement();
    void skipElement();

    // Level of the element the stream stands on; the root is 1.
    int depth() const { return m_depth; }

    bool hasError() const;
    // "%1 (line %2)" of the reader's error, or "the document has no root
    // element" when the input holds no start tag and no error.
    QString errorText() const;

private:
    class Names;

    QXmlStreamReader m_reader;
    std::unique_ptr<Names> m_names;
    int m_depth = 0; // the element stood on
    int m_open = 0;  // the element whose children nextChild walks
    bool m_noRoot = false;
};

// Reads the first element of data with its subtree into root. False with
// "%1 (line %2)" or "the document has no root element" in error; content after
// the root element's end tag is never looked at.
bool parseXmlDocument(const QByteArray& data, XmlElement* root, QString* error);

// The element the reader stands on (a start element) with its subtree; the
// reader is left on its end element, at the end of input or on an error.
// depth is the level of that element (the root is 1); an element below
// MaxXmlDepth levels raises the reader's error.
XmlElement readXmlElement(QXmlStreamReader& reader, int depth = 1);

const XmlElement* child(const XmlElement& element, QStringView name);
QString childValue(const XmlElement& element, QStringView name);
int childValueInt(const XmlElement& element, QStringView name, int def);
QString attribute(const XmlElement& element, QStringView name);
int attributeInt(const XmlElement& element, QStringView name, int def);
double attributeDouble(const XmlElement& element, QStringView name, double def);

// Keys "<parent>/<child>" and "<parent>@<attribute>", one count per occurrence.
void countUnknownChildren(const XmlElement& element, const QSet<QString>& known, QMap<QString, int>* counts);
void countUnknownAttributes(const XmlElement& element, const QSet<QString>& known, QMap<QString, int>* counts);

// "key xN, key xN, ..." in key order; past maxItems entries a final "...".
QString summarizeCounts(const QMap<QString, int>& counts, int maxItems);

} // namespace HPatch
