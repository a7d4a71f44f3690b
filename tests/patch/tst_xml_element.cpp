/*
 * Checks the small XML tree that parseXmlDocument builds and the helpers that read it. Documents
 * are short literals or come from nested(), and most tests parse them through parsed() and then
 * query the resulting root. Failures are tested by calling the parser directly, since there the
 * error text and its line number are the result of interest. The counting tests carry on from the
 * tree: names missing from a known set are tallied in a map, and summarizeCounts turns such a map
 * into one line of text.
 */
#include "patch/xml_element.h"

#include <QtTest>

using namespace HPatch;

namespace {

// A failed parse only logs a warning here and does not fail the test by itself; the comparisons
// that follow on the returned root have to do that.
XmlElement parsed(const QByteArray& xml)
{
    XmlElement root;
    QString error;
    if (!parseXmlDocument(xml, &root, &error))
        qWarning("parse failed: %s", qPrintable(error));
    return root;
}

QByteArray nested(int depth)
{
    QByteArray xml;
    for (int i = 0; i < depth; ++i)
        xml += "<e>";
    for (int i = 0; i < depth; ++i)
        xml += "</e>";
    return xml;
}

} // namespace

class TestXmlElement : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Qt Test runs a slot ending in _data before its namesake and repeats the test for each row it
    // adds, so the two names must stay in step.
    void malformedDocumentFailsWithReaderTextAndLine_data();
    void malformedDocumentFailsWithReaderTextAndLine();
    void treeKeepsNamesAttributesTextAndOrder();
    void contentAfterRootIsNotExamined();
    void nestingBeyondLimitFailsInsteadOfOverflowingTheStack();
    void lookupsTakeFirstChildAndFallBack();
    void numbersFallBackToDefault_data();
    void numbersFallBackToDefault();
    void unknownNamesAreCountedUnderParentName();
    void summaryListsEightItemsThenEllipsis_data();
    void summaryListsEightItemsThenEllipsis();
};

void TestXmlElement::malformedDocumentFailsWithReaderTextAndLine_data()
{
    QTest::addColumn<QByteArray>("xml");
    QTest::addColumn<QString>("error");

    QTest::newRow("empty") << QByteArray() << QStringLiteral("Premature end of document. (line 1)");
    QTest::newRow("declaration and comment only")
        << QByteArray("<?xml version=\"1.0\"?>\n<!-- nothing -->\n")
        << QStringLiteral("Premature end of document. (line 3)");
    QTest::newRow("cut inside root") << QByteArray("<a>\n<b>\n") << QStringLiteral("Premature end of document. (line 3)");
    QTest::newRow("mismatched tag") << QByteArray("<a>\n</b>") << QStringLiteral("Opening and ending tag mismatch. (line 2)");
    QTest::newRow("bad attribute") << QByteArray("<a x=1/>") << QString();
}

void TestXmlElement::malformedDocumentFailsWithReaderTextAndLine()
{
    QFETCH(QByteArray, xml);
    QFETCH(QString, error);
    XmlElement root;
    QString text;
    QVERIFY2(!parseXmlDocument(xml, &root, &text), xml.constData());
    // An empty expectation means that only the line suffix is checked, leaving the reader's own
    // wording open.
    if (error.isEmpty())
        QVERIFY2(text.endsWith(QLatin1String(" (line 1)")), qPrintable(text));
    else
        QCOMPARE(text, error);
}

void TestXmlElement::treeKeepsNamesAttributesTextAndOrder()
{
    const XmlElement root = parsed("<?xml version=\"1.0\"?>\n"
                                   "<ns:root xmlns:ns=\"urn:x\" k=\"v\" q=\"w\">\n"
                                   "  <p>a<c/> b<!-- c --><?pi x?></p>\n"
                                   "  <p>\n    <c/>\n  </p>\n"
                                   "</ns:root>");
    // The prefix is dropped from the name, and the xmlns declaration is not kept as an attribute,
    // which leaves k and q.
    QCOMPARE(root.name, QStringLiteral("root"));
    QCOMPARE(root.attributes.size(), 2);
    QCOMPARE(root.attributes.at(0).qualifiedName(), QStringLiteral("k"));
    QCOMPARE(attribute(root, u"q"), QStringLiteral("w"));
    QVERIFY(root.text.isEmpty());
    QCOMPARE(root.children.size(), size_t(2));
    // Text on both sides of a child joins; surrounding blanks of a chunk stay.
    QCOMPARE(root.children[0].text, QStringLiteral("a b"));
    QCOMPARE(root.children[0].children.size(), size_t(1));
    // Chunks made up only of blanks are dropped, so indentation between elements does not show up
    // as text.
    QVERIFY(root.children[1].text.isEmpty());
    QCOMPARE(root.children[1].children[0].name, QStringLiteral("c"));
}

void TestXmlElement::contentAfterRootIsNotExamined()
{
    XmlElement root;
    QString error;
    // Reading stops at the root's end tag, so the broken markup behind it cannot raise an error.
    QVERIFY(parseXmlDocument("<a><b/></a><<junk & more", &root, &error));
    QCOMPARE(root.children.size(), size_t(1));
}

void TestXmlElement::nestingBeyondLimitFailsInsteadOfOverflowingTheStack()
{
    XmlElement root;
    QString error;
    QVERIFY(parseXmlDocument(nested(MaxXmlDepth), &root, &error));
    int depth = 1;
    // Starts at 1 because the root itself counts as a level; the limit is inclusive.
    for (const XmlElement* e = &root; !e->children.empty(); e = &e->children[0])
        ++depth;
    QCOMPARE(depth, MaxXmlDepth);

    QVERIFY(!parseXmlDocument(nested(MaxXmlDepth + 1), &root, &error));
    QCOMPARE(error, QStringLiteral("the document is nested too deeply (line 1)"));

    // Far beyond the limit: refused at the limit, never a stack overflow.
    QVERIFY(!parseXmlDocument(nested(200000), &root, &error));
    QVERIFY2(error.startsWith(QLatin1String("the document is nested too deeply")), qPrintable(error));
}

void TestXmlElement::lookupsTakeFirstChildAndFallBack()
{
    const XmlElement root = parsed("<r><n value=\"first\"/><n value=\"second\"/>"
                                   "<i/><i value=\"7\"/><j value=\"12\"/></r>");
    // Comparing addresses shows that child() returns the element inside the tree and not a copy,
    // so the pointer is valid only as long as root is.
    QCOMPARE(child(root, u"n"), &root.children[0]);
    QCOMPARE(child(root, u"missing"), nullptr);
    QCOMPARE(childValue(root, u"n"), QStringLiteral("first"));
    QVERIFY(childValue(root, u"missing").isEmpty());
    // The first match decides even when it has no value attribute.
    QCOMPARE(childValueInt(root, u"i", -3), -3); // the later child's value is not read
    QCOMPARE(childValueInt(root, u"j", -3), 12);
    QCOMPARE(childValueInt(root, u"missing", 4), 4);
    QVERIFY(attribute(root, u"absent").isEmpty());
    QCOMPARE(child(root, u"N"), nullptr); // exact, case-sensitive names
}

void TestXmlElement::numbersFallBackToDefault_data()
{
    QTest::addColumn<QString>("value");
    QTest::addColumn<int>("asInt");
    QTest::addColumn<double>("asDouble");

    QTest::newRow("negative") << "-5" << -5 << -5.0;
    QTest::newRow("digits then letters") << "12ab" << 99 << 99.5;
    QTest::newRow("empty") << "" << 99 << 99.5;
    // 4294967296 is 2^32 and would become 0 if cut to 32 bits; the integer reader falls back to
    // its default, while the double reader accepts the number.
    QTest::newRow("above 32 bits") << "4294967296" << 99 << 4294967296.0;
    QTest::newRow("int max") << "2147483647" << 2147483647 << 2147483647.0;
    QTest::newRow("below int min") << "-2147483649" << 99 << -2147483649.0;
    QTest::newRow("decimal point") << "1.5" << 99 << 1.5;
    QTest::newRow("decimal comma") << "1,5" << 99 << 99.5;
    QTest::newRow("not a number") << "nan" << 99 << 99.5;
    QTest::newRow("infinite") << "inf" << 99 << 99.5;
    QTest::newRow("overflowing double") << "1e999" << 99 << 99.5;
}

void TestXmlElement::numbersFallBackToDefault()
{
    QFETCH(QString, value);
    QFETCH(int, asInt);
    QFETCH(double, asDouble);
    // The value goes into the markup unescaped, so a new row must not contain quotes, & or <.
    const QByteArray xml = "<r a=\"" + value.toUtf8() + "\"><c value=\"" + value.toUtf8() + "\"/></r>";
    const XmlElement root = parsed(xml);
    QCOMPARE(attributeInt(root, u"a", 99), asInt);
    QCOMPARE(childValueInt(root, u"c", 99), asInt);
    QCOMPARE(attributeDouble(root, u"a", 99.5), asDouble);
    QCOMPARE(attributeInt(root, u"absent", 99), 99);
    QCOMPARE(attributeDouble(root, u"absent", 99.5), 99.5);
}

void TestXmlElement::unknownNamesAreCountedUnderParentName()
{
    const XmlElement root = parsed("<r>"
                                   "<p a=\"1\" odd=\"2\"><k/><x/><x/></p>"
                                   "<q><p><x/></p></q>"
                                   "<p odd=\"3\"><y/></p>"
                                   "</r>");
    const QSet<QString> known {QStringLiteral("k"), QStringLiteral("a")};
    QMap<QString, int> counts;
    // The calls add to one map. Two x in the first p and one in the p inside q give p/x = 3.
    countUnknownChildren(root.children[0], known, &counts);
    countUnknownChildren(root.children[1].children[0], known, &counts);
    countUnknownChildren(root.children[2], known, &counts);
    countUnknownAttributes(root.children[0], known, &counts);
    countUnknownAttributes(root.children[2], known, &counts);
    QMap<QString, int> expected;
    expected[QStringLiteral("p/x")] = 3; // same parent name, two places: one key
    expected[QStringLiteral("p/y")] = 1;
    expected[QStringLiteral("p@odd")] = 2;
    QCOMPARE(counts, expected);

    QMap<QString, int> all;
    // With an empty known set every child counts, but only direct ones: the p inside q is not
    // added to r/p.
    countUnknownChildren(root, {}, &all);
    QCOMPARE(all.value(QStringLiteral("r/p")), 2);
    QCOMPARE(all.value(QStringLiteral("r/q")), 1);
}

void TestXmlElement::summaryListsEightItemsThenEllipsis_data()
{
    QTest::addColumn<int>("keys");
    QTest::addColumn<QString>("summary");
    QTest::newRow("none") << 0 << QString();
    QTest::newRow("one") << 1 << "k0 x1";
    QTest::newRow("eight") << 8 << "k0 x1, k1 x2, k2 x3, k3 x4, k4 x5, k5 x6, k6 x7, k7 x8";
    QTest::newRow("nine") << 9 << "k0 x1, k1 x2, k2 x3, k3 x4, k4 x5, k5 x6, k6 x7, k7 x8, ...";
    QTest::newRow("twenty") << 20 << "k0 x1, k1 x2, k2 x3, k3 x4, k4 x5, k5 x6, k6 x7, k7 x8, ...";
}

void TestXmlElement::summaryListsEightItemsThenEllipsis()
{
    QFETCH(int, keys);
    QFETCH(QString, summary);
    QMap<QString, int> counts;
    // Keys use consecutive characters from '0' on instead of numbers because QMap sorts its keys
    // as text, where "k10" would come before "k2".
    for (int i = 0; i < keys; ++i)
        counts[QStringLiteral("k%1").arg(QChar(u'0' + i))] = i + 1;
    QCOMPARE(summarizeCounts(counts, 8), summary);

    // A key holding a marker is shown as written.
    QMap<QString, int> marked;
    marked[QStringLiteral("a%2b")] = 5;
    // Filling a pattern such as "%1 x%2" with chained arg() calls would replace the %2 inside the
    // key too and give "a5b x5".
    QCOMPARE(summarizeCounts(marked, 8), QStringLiteral("a%2b x5"));
}

QTEST_GUILESS_MAIN(TestXmlElement)
#include "tst_xml_element.moc"
