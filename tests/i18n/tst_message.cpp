/*
 * Builds Message values and compares two renderings: toSourceString gives the English template
 * with its arguments filled in, toString first sends the template through the installed
 * translators. Arguments and tail parts are messages themselves, so rendering works its way down
 * through them. Two tests install a local TableTranslator to supply known translations and remove
 * it at their end. The others run without a translator.
 */
#include "i18n/message.h"

#include <QCoreApplication>
#include <QTranslator>
#include <QtTest>

#include <limits>

namespace {

// Translates a fixed set of English texts, whatever the context.
class TableTranslator : public QTranslator
{
public:
    // Keyed by the English template with its markers still unfilled, for example "inner %1".
    QHash<QString, QString> table;
    QString translate(const char*, const char* source, const char*, int) const override
    {
        // A text not in the table gives a null string, which makes Qt fall back to the source
        // text.
        return table.value(QString::fromUtf8(source));
    }
    // The base class judges by loaded .qm data, of which there is none here, so the answer has to
    // come from the table.
    bool isEmpty() const override { return table.isEmpty(); }
};

} // namespace

class TestMessage : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void argumentsFillMarkersByNumber()
    {
        Message m{"HPatch", "%1 of %2 file(s) could not be read."};
        m.arg(3).arg(5);
        // With no translator installed both renderings agree; they part below, once one is in
        // place.
        QCOMPARE(m.toSourceString(), QStringLiteral("3 of 5 file(s) could not be read."));
        QCOMPARE(m.toString(), QStringLiteral("3 of 5 file(s) could not be read."));

        TableTranslator tr;
        tr.table.insert(QStringLiteral("%1 of %2 file(s) could not be read."),
                        QStringLiteral("[%2] / [%1]"));
        QCoreApplication::installTranslator(&tr);
        // The translation swaps the places but not the numbers: 3 still belongs to %1 and 5 to %2,
        // hence "[5] / [3]". The message was filled before the translator was installed, so the
        // lookup happens at rendering.
        QCOMPARE(m.toString(), QStringLiteral("[5] / [3]"));
        QCOMPARE(m.toSourceString(), QStringLiteral("3 of 5 file(s) could not be read."));
        // The translator is a local object and must not stay installed past its scope. If a check
        // above returns early, the QTranslator destructor removes it.
        QCoreApplication::removeTranslator(&tr);
    }

    void extraArgumentsDropAndMissingOnesStay()
    {
        Message more{"HPatch", "only %1"};
        // The second argument finds no marker and is dropped, with no error and no trace in the
        // text.
        more.arg(1).arg(2);
        QCOMPARE(more.toSourceString(), QStringLiteral("only 1"));

        Message fewer{"HPatch", "%1 and %2"};
        // With one argument for two markers, %2 stays visible as written.
        fewer.arg(QStringLiteral("a"));
        QCOMPARE(fewer.toSourceString(), QStringLiteral("a and %2"));

        Message twice{"HPatch", "%1-%1"};
        // One argument serves every occurrence of its marker; the second %1 does not ask for a
        // second argument.
        twice.arg(QStringLiteral("x"));
        QCOMPARE(twice.toSourceString(), QStringLiteral("x-x"));
    }

    void numberOverloads_data()
    {
        // The columns hold finished strings because the rows use different number types: each row
        // picks its overload of arg and renders while the table is being built.
        QTest::addColumn<QString>("rendered");
        QTest::addColumn<QString>("expected");
        QTest::newRow("int -7") << Message{"c", "%1"}.arg(-7).toSourceString() << "-7";
        // The largest unsigned value does not fit a signed 64-bit integer; converted to one on the
        // way it would come out as -1. In the same manner 65535 below would turn into -1 as a
        // signed 16-bit number.
        QTest::newRow("quint64 max")
            << Message{"c", "%1"}.arg(std::numeric_limits<quint64>::max()).toSourceString()
            << "18446744073709551615";
        QTest::newRow("ushort max")
            << Message{"c", "%1"}.arg(ushort(65535)).toSourceString() << "65535";
        QTest::newRow("qint64 min")
            << Message{"c", "%1"}.arg(std::numeric_limits<qint64>::min()).toSourceString()
            << "-9223372036854775808";
    }
    void numberOverloads()
    {
        QFETCH(QString, rendered);
        QFETCH(QString, expected);
        QCOMPARE(rendered, expected);
    }

    void nestedMessagesRenderFullyAndTailsAfterArguments()
    {
        TableTranslator tr;
        tr.table.insert(QStringLiteral("inner %1"), QStringLiteral("INNEN %1"));
        tr.table.insert(QStringLiteral("outer %1 %2"), QStringLiteral("AUSSEN %1 %2"));
        QCoreApplication::installTranslator(&tr);

        Message inner{"HPatch", "inner %1"};
        inner.arg(9);
        Message outer{"HPatch", "outer %1 %2"};
        // Pushed as a message and not as finished text, so the inner part is translated or left in
        // English together with the outer one.
        outer.args.push_back(inner);
        outer.arg(QStringLiteral("%3"));
        Message tailPart{"HPatch", "inner %1"};
        tailPart.arg(4);
        // Tail parts are appended after the template is filled and take no marker: "AUSSEN INNEN 9
        // %3", then ", ", then "INNEN 4".
        outer.tail.push_back(Message::fromLiteral(QStringLiteral(", ")));
        outer.tail.push_back(tailPart);

        QCOMPARE(outer.toString(), QStringLiteral("AUSSEN INNEN 9 %3, INNEN 4"));
        QCOMPARE(outer.toSourceString(), QStringLiteral("outer inner 9 %3, inner 4"));

        // A marker inside an argument's text stays as written: names from
        // files are shown as they are.
        Message chain{"HPatch", "%1 %2"};
        // Three arguments for two markers: the file name goes to %1, "A" to %2, and "B" is
        // dropped. Chained QString::arg calls would search the already inserted name again and
        // give "fileB.hvx A".
        chain.arg(QStringLiteral("file%3.hvx")).arg(QStringLiteral("A")).arg(QStringLiteral("B"));
        QCOMPARE(chain.toSourceString(), QStringLiteral("file%3.hvx A"));
        Message group{"HPatch", "%1: file has %2, patch expects %3"};
        // Replacing one marker after the other would put the 4 into the inserted "X%2" as well,
        // giving "X4: file has 4".
        group.arg(QStringLiteral("X%2")).arg(4).arg(5);
        QCOMPARE(group.toSourceString(), QStringLiteral("X%2: file has 4, patch expects 5"));
        // Gaps in the numbering: arguments go to the markers present, lowest first.
        Message gaps{"HPatch", "%4 then %2 and %2"};
        // The markers present are %2 and %4, so "a" goes to both %2 and "b" to %4.
        gaps.arg(QStringLiteral("a")).arg(QStringLiteral("b"));
        QCOMPARE(gaps.toSourceString(), QStringLiteral("b then a and a"));

        // A literal is never translated, even when it equals a known source text.
        QCOMPARE(Message::fromLiteral(QStringLiteral("inner %1")).toString(), QStringLiteral("inner %1"));
        // A source ignores the literal; a null context still translates.
        Message withLiteral{nullptr, "inner %1"};
        withLiteral.literal = QStringLiteral("ignored");
        QCOMPARE(withLiteral.toString(), QStringLiteral("INNEN %1"));
        QCoreApplication::removeTranslator(&tr);
    }

    void emptyAndCopyAndMove()
    {
        Message empty;
        // A default message has neither source nor literal and renders as a null string.
        QVERIFY(empty.toString().isNull());
        // Without a template there is no marker to take the 1, so it leaves no trace; the tail is
        // still rendered.
        empty.arg(1);
        empty.tail.push_back(Message::fromLiteral(QStringLiteral("t")));
        QCOMPARE(empty.toSourceString(), QStringLiteral("t"));

        Message blank{"HPatch", ""};
        QVERIFY(blank.toString().isEmpty());
        QVERIFY(blank.toSourceString().isEmpty());

        Message a{"HPatch", "%1"};
        a.arg(QStringLiteral("v"));
        Message copy = a;
        // The change must stay in the copy: its argument list is its own and not shared with a.
        copy.args[0].literal = QStringLiteral("w");
        QCOMPARE(a.toSourceString(), QStringLiteral("v"));
        Message moved = std::move(a);
        QCOMPARE(moved.toSourceString(), QStringLiteral("v"));
        // The move takes the arguments out of a but leaves its source in place, so both objects
        // still compare equal there.
        QVERIFY(a.args.empty()); // NOLINT(bugprone-use-after-move)
        QCOMPARE(a.source, moved.source);
    }
};

QTEST_GUILESS_MAIN(TestMessage)
#include "tst_message.moc"
