/*
 * Exercises GpsSet, which pairs each group of a patch with a GPS-Sync file and feeds the frames to
 * a model, using small files written to temporary folders. The helpers work bottom up: art() makes
 * a record, gpsFile() a file of records, makePatch() and makeRuntime() the groups and the pixels
 * their universes own. Tests that feed frames call setGroups(), setPaths() and verify() in this
 * order, since the groups determine the slots, the slots take the paths, and a set that is not
 * loaded feeds nothing. RecordingModel takes the place of the pixel model and turns what a frame
 * feeds into strings to compare.
 */
#include "patch/patch_model.h"
#include "patch/patch_runtime.h"
#include "sources/gps_set.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <functional>

namespace {

QByteArray le16(quint16 v)
{
    QByteArray b(2, '\0');
    b[0] = char(v & 0xFF);
    b[1] = char(v >> 8);
    return b;
}

// An ArtDmx record whose DMX bytes all hold `fill`, with its timestamp trailer.
QByteArray art(quint16 port, int length, quint16 trailer, char fill)
{
    QByteArray len(2, '\0');
    len[0] = char(length >> 8);
    len[1] = char(length & 0xFF);
    return QByteArray("Art-Net\0", 8) + le16(0x5000) + QByteArray("\x00\x0e\x00\x00", 4) + le16(port) + len
        + QByteArray(length, fill) + le16(trailer);
}

// A GPS-Sync file of `frames` frames of the given Port-Addresses; record r
// of frame f is filled with 10 * f + r and carries the trailer trailer(f).
QByteArray gpsFile(const QList<quint16>& ports, int frames, const std::function<quint16(int)>& trailer = {})
{
    const int length = 3;
    QByteArray block(143, '\0');
    // With length 3 a record takes 18 + 3 + 2 = 23 bytes, so a frame of two ports takes 46. The
    // block stores this number in 8 bytes, lowest first.
    const quint64 frameBytes = quint64(18 + length + 2) * quint64(ports.size());
    for (int i = 0; i < 8; ++i)
        block[i] = char((frameBytes >> (8 * i)) & 0xFF);
    // The frame and port counts are written as one byte each, so the helper serves at most 255
    // frames. The record sizes from offset 13 on fill the 143 bytes at 65 ports.
    block[8] = char(frames);
    block[12] = char(ports.size());
    for (int k = 0; k < ports.size(); ++k)
        block.replace(13 + 2 * k, 2, le16(quint16(18 + length + 2)));
    // Frames follow one another, each with one record per port in the given order. Without a
    // trailer function, an empty std::function that tests as false, the frame number is used.
    // Frame 2, record 1 is filled with 21.
    QByteArray out = block;
    for (int f = 0; f < frames; ++f)
        for (int r = 0; r < ports.size(); ++r)
            out += art(ports.at(r), length, trailer ? trailer(f) : quint16(f), char(10 * f + r));
    return out;
}

bool writeFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

Patch makePatch(const QStringList& names)
{
    Patch p;
    for (const QString& n : names) {
        PatchGroup g;
        g.name = n;
        g.color = QColor(10, 20, 30);
        p.groups.push_back(g);
    }
    return p;
}

// Per group its universes as (device key, Port-Address); universe u of the
// whole patch owns the pixels 10u and 10u + 1.
PatchRuntime makeRuntime(const QList<QList<QPair<quint64, quint16>>>& groups)
{
    PatchRuntime rt;
    // Counts on across groups, so no two universes share a pixel. For {{{1, 1}, {2, 2}}, {{3, 3}}}
    // the universes own pixels 0 and 1, 10 and 11, 20 and 21.
    int u = 0;
    for (const auto& group : groups) {
        QList<GroupUniverse> list;
        for (const auto& entry : group) {
            const QList<int> pixels{10 * u, 10 * u + 1};
            list.append(GroupUniverse{entry.first, entry.second, pixels});
            // Appends rather than assigns, so a Port-Address used in two groups collects the
            // pixels of both.
            rt.pixelsByPortAddress[entry.second].append(pixels);
            rt.pixelsByDevice[entry.first].append(pixels);
            if (!rt.deviceKeys.contains(entry.first))
                rt.deviceKeys.append(entry.first);
            ++u;
        }
        rt.groupUniverses.append(list);
    }
    std::sort(rt.deviceKeys.begin(), rt.deviceKeys.end());
    return rt;
}

// Records what a frame feeds, one line per call: "apply <pixels> <first byte>x<length>"
// or "store <port> <first byte>x<length>".
struct RecordingModel
{
    QStringList calls;
    void applyUniverse(const QList<int>& pixels, const uchar* data, int length)
    {
        QStringList p;
        for (int i : pixels)
            p << QString::number(i);
        // Reads data[0] without a check, so a record needs at least one DMX byte; gpsFile() writes
        // three.
        calls << QStringLiteral("apply %1 %2x%3").arg(p.join(QLatin1Char(','))).arg(int(data[0])).arg(length);
    }
    void storeUniverse(quint16 port, const uchar* data, int length)
    {
        calls << QStringLiteral("store %1 %2x%3").arg(port).arg(int(data[0])).arg(length);
    }
};

} // namespace

// The slots share no state: each builds its own GpsSet and, where it needs files, its own
// QTemporaryDir, so they can run singly or in any order.
class TestGpsSet : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void autoFillPicksThePrefixOfMostGroups_data()
    {
        QTest::addColumn<QStringList>("groups");
        QTest::addColumn<QStringList>("files");   // a trailing "/" makes a folder
        QTest::addColumn<QString>("argument");    // relative to the folder; "." the folder itself
        QTest::addColumn<int>("matched");
        QTest::addColumn<QStringList>("paths");   // file names, or the typed text that stayed

        // "typedN" is the text put into slot N beforehand. Where it shows up in the paths column,
        // autoFill() must have left that slot alone.
        const QStringList typed{"typed0", "typed1", "typed2"};
        // A file name is read as prefix, underscore, group name. "Show" covers both groups and
        // "Old" only one, so Old_Front.hvx is passed over although it fits Front.
        QTest::newRow("prefix of two groups beats one of one")
            << QStringList{"Front", "Back"} << QStringList{"Show_Front.hvx", "Show_Back.hvx", "Old_Front.hvx"}
            << "." << 2 << QStringList{"Show_Front.hvx", "Show_Back.hvx"};
        QTest::newRow("names and extension ignore case")
            << QStringList{"Front"} << QStringList{"SHOW_front.HVX"} << "." << 1 << QStringList{"SHOW_front.HVX"};
        // Case counts in the prefix: "Show" and "show" cover one group each, which gives 1 instead
        // of 2, and the row expects "show" to win the tie.
        QTest::newRow("prefixes differing in case are two prefixes")
            << QStringList{"Front", "Back"} << QStringList{"Show_Front.hvx", "show_Back.hvx"} << "." << 1
            << QStringList{"typed0", "show_Back.hvx"};
        QTest::newRow("empty prefix matches, no underscore does not")
            << QStringList{"Front"} << QStringList{"Front.hvx", "_Front.hvx"} << "." << 1 << QStringList{"_Front.hvx"};
        // show_B_A can be read as "show_B" with group A or as "show" with group B_A. Either prefix
        // covers one group, so only one slot gets the file, here that of A.
        QTest::newRow("one file can match two groups under two prefixes")
            << QStringList{"A", "B_A"} << QStringList{"show_B_A.hvx", "show_X.hvx"} << "." << 1
            << QStringList{"show_B_A.hvx", "typed1"};
        // x_.hvx would fit an empty group name under the prefix "x". Neither file fits Front, so
        // the count must be 0.
        QTest::newRow("group without a name is never matched")
            << QStringList{"", "Front"} << QStringList{"x_.hvx", "_.hvx"} << "." << 0 << typed.mid(0, 2);
        QTest::newRow("a file argument searches its folder")
            << QStringList{"Front", "Back"} << QStringList{"Show_Front.hvx", "Show_Back.hvx"} << "Show_Back.hvx" << 2
            << QStringList{"Show_Front.hvx", "Show_Back.hvx"};
        QTest::newRow("a group the winner lacks keeps its path")
            << QStringList{"Front", "Back", "Side"} << QStringList{"Show_Front.hvx", "Show_Back.hvx", "Show_Top.hvx"}
            << "." << 2 << QStringList{"Show_Front.hvx", "Show_Back.hvx", "typed2"};
        QTest::newRow("hidden files and folders are left out")
            << QStringList{"Front"} << QStringList{".x_Front.hvx", "Show_Front.hvx/", "notes_Front.txt"} << "." << 0
            << typed.mid(0, 1);
        QTest::newRow("a missing folder matches nothing")
            << QStringList{"Front"} << QStringList{"Show_Front.hvx"} << "nowhere/else/x.hvx" << 0 << typed.mid(0, 1);
        QTest::newRow("a blank argument matches nothing")
            << QStringList{"Front"} << QStringList{"Show_Front.hvx"} << "  " << 0 << typed.mid(0, 1);
    }

    void autoFillPicksThePrefixOfMostGroups()
    {
        QFETCH(QStringList, groups);
        QFETCH(QStringList, files);
        QFETCH(QString, argument);
        QFETCH(int, matched);
        QFETCH(QStringList, paths);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        for (const QString& f : files) {
            if (f.endsWith(QLatin1Char('/')))
                QVERIFY(QDir(dir.path()).mkdir(f.chopped(1)));
            else
                QVERIFY(writeFile(dir.filePath(f), QByteArray("x")));
        }
        const Patch patch = makePatch(groups);
        GpsSet set;
        set.setGroups(&patch, nullptr);
        QStringList typed;
        for (int i = 0; i < groups.size(); ++i)
            typed << QStringLiteral("typed%1").arg(i);
        set.setPaths(typed);

        // A blank argument goes in unchanged. Joined to the folder it would name an entry inside
        // it, and autoFill() searches the folder of such a path.
        const QString arg = argument.trimmed().isEmpty() ? argument
            : argument == QLatin1String(".")             ? dir.path()
                                                         : dir.filePath(argument);
        QCOMPARE(set.autoFill(arg), matched);
        QStringList expected;
        for (const QString& p : paths)
            expected << (p.startsWith(QLatin1String("typed")) ? p : QDir(dir.path()).absoluteFilePath(p));
        QCOMPARE(set.paths(), expected);
    }

    void autoFillUnloadsOnlyWhenItAssigns()
    {
        QTemporaryDir dir;
        QVERIFY(writeFile(dir.filePath("Set_A.hvx"), gpsFile({1}, 3)));
        const Patch patch = makePatch({"A"});
        GpsSet set;
        set.setGroups(&patch, nullptr);
        set.setPaths({dir.filePath("Set_A.hvx")});
        QVERIFY(set.verify());

        QTemporaryDir empty;
        // Nothing matches in the empty folder, so the recording loaded before has to survive the
        // search.
        QCOMPARE(set.autoFill(empty.path()), 0);
        QVERIFY(set.loaded);
        QVERIFY(set.slot(0).reader);

        // The match is the very file that is already set, yet assigning it still unloads the set,
        // so verify() has to run again before frames can be fed.
        QCOMPARE(set.autoFill(dir.path()), 1);
        QVERIFY(!set.loaded);
        QVERIFY(!set.slot(0).reader);
        QVERIFY(set.report.isEmpty());
    }

    void setPathsFillsOnlyTheSlotsItReaches()
    {
        const Patch patch = makePatch({"a", "b", "c", "d", "e"});
        GpsSet set;
        set.setGroups(&patch, nullptr);
        set.setPaths({"1", "2", "3", "4", "5"});
        // Three entries for five slots leave the last two at "4" and "5", and the spaces in " z "
        // are not trimmed.
        set.setPaths({"x", "y", " z "});
        QCOMPARE(set.paths(), (QStringList{"x", "y", " z ", "4", "5"}));
        set.setPaths({"p", "q", "r", "s", "t", "extra"});
        QCOMPARE(set.paths(), (QStringList{"p", "q", "r", "s", "t"}));
    }

    void setGroupsTakesNamesColoursAndUniverseCounts()
    {
        const Patch patch = makePatch({"A", "B", "C"});
        // The runtime lists two groups for a patch of three, the second without universes, so an
        // empty entry and an absent one both have to give 0.
        const PatchRuntime rt = makeRuntime({{{1, 1}, {2, 2}}, {}});
        GpsSet set;
        set.setGroups(&patch, &rt);
        QCOMPARE(set.slotCount(), 3);
        QCOMPARE(set.slot(0).groupName, QStringLiteral("A"));
        QCOMPARE(set.slot(0).groupColor, QColor(10, 20, 30));
        QCOMPARE(set.slot(2).groupIndex, 2);
        QCOMPARE(set.slot(0).expectedUniverses, 2);
        QCOMPARE(set.slot(1).expectedUniverses, 0);
        QCOMPARE(set.slot(2).expectedUniverses, 0); // the runtime has no entry for it
        set.setGroups(&patch, nullptr);
        QCOMPARE(set.slot(0).expectedUniverses, 0);
        const Patch none;
        set.setGroups(&none, nullptr);
        QCOMPARE(set.slotCount(), 0);
    }

    void slotOutsideTheRangeIsTheEmptySlot()
    {
        const Patch patch = makePatch({"A"});
        GpsSet set;
        set.setGroups(&patch, nullptr);
        // One index below the range, one just past the only slot and one far outside. A groupIndex
        // of -1 tells the empty slot from real ones, which count from 0.
        for (int index : {-1, 1, 1000}) {
            const GpsSlot& s = set.slot(index);
            QCOMPARE(s.groupIndex, -1);
            QVERIFY(!s.groupColor.isValid());
            QVERIFY(s.groupName.isEmpty() && !s.loaded && !s.reader);
        }
    }

    void joinedListsShowAtMostTheLimit_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("max");
        QTest::addColumn<QString>("expected");
        QTest::newRow("none") << 0 << 6 << "";
        QTest::newRow("five of three") << 5 << 3 << "A, B, C (+2 more)";
        QTest::newRow("six of six") << 6 << 6 << "A, B, C, D, E, F";
        QTest::newRow("seven of six") << 7 << 6 << "A, B, C, D, E, F (+1 more)";
    }

    void joinedListsShowAtMostTheLimit()
    {
        QFETCH(int, count);
        QFETCH(int, max);
        QFETCH(QString, expected);
        QStringList items;
        for (int i = 0; i < count; ++i)
            items << QString(QChar('A' + i));
        const Message joined = joinStrings(items, max);
        QCOMPARE(joined.toSourceString(), expected);
        // The count part is translated on its own; the names never are.
        if (count > max) {
            // The last part of the tail is the count. Its source still holds the %1 placeholder,
            // so a translation can place the number where its grammar needs it.
            QCOMPARE(QByteArray(joined.tail.back().context), QByteArray("HPatch"));
            QCOMPARE(QByteArray(joined.tail.back().source), QByteArray("(+%1 more)"));
        }
    }

    void groupUniverseTextListsTwelvePortAddresses()
    {
        // Port-Addresses 100 to 112: twelve are listed and 13 - 12 = 1 is left for the count.
        QList<QPair<quint64, quint16>> thirteen;
        for (int i = 0; i < 13; ++i)
            thirteen.append({quint64(i), quint16(100 + i)});
        const PatchRuntime rt = makeRuntime({thirteen});
        const Patch patch = makePatch({"A"});
        GpsSet set;
        set.setGroups(&patch, &rt);
        QCOMPARE(set.groupUniverseText(0).toSourceString(),
                 QStringLiteral("100, 101, 102, 103, 104, 105, 106, 107, 108, 109, 110, 111 (+1 more)"));
        QVERIFY(set.groupUniverseText(1).isEmpty());
        QVERIFY(set.groupUniverseText(-1).isEmpty());
        set.setGroups(&patch, nullptr);
        QVERIFY(set.groupUniverseText(0).isEmpty());
    }

    // Group A's file holds as many records as A has universes, so record i
    // feeds A's universe i whatever its own Port-Address; B's file holds two
    // records for one universe, so each feeds every pixel of its Port-Address.
    void applyFrameFeedsByPlaceOrByPortAddress()
    {
        QTemporaryDir dir;
        // Port-Addresses 7 and 8 occur nowhere in the runtime, so these records can reach pixels
        // only by their place.
        QVERIFY(writeFile(dir.filePath("A.hvx"), gpsFile({7, 8}, 3)));
        QVERIFY(writeFile(dir.filePath("B.hvx"), gpsFile({3, 1}, 3)));
        const Patch patch = makePatch({"A", "B"});
        const PatchRuntime rt = makeRuntime({{{1, 1}, {2, 2}}, {{3, 3}}});
        GpsSet set;
        set.setGroups(&patch, &rt);
        set.setPaths({dir.filePath("A.hvx"), dir.filePath("B.hvx")});
        QVERIFY(set.verify());

        RecordingModel model;
        // Frame 2 has the fill bytes 20 and 21. A's records go by place to pixels 0, 1 and 10, 11.
        // B's go by Port-Address: 3 leads to 20, 21, and 1 leads to 0, 1, which belong to A's
        // universe and are fed a second time. Only B's second record carries the inspected
        // Port-Address 1, hence the single store.
        set.applyFrame(2, model, 1);
        QCOMPARE(model.calls, (QStringList{"apply 0,1 20x3", "apply 10,11 21x3", "apply 20,21 20x3",
                                            "apply 0,1 21x3", "store 1 21x3"}));

        RecordingModel quiet;
        set.applyFrame(0, quiet, -1);
        QCOMPARE(quiet.calls.filter(QStringLiteral("store")), QStringList());
        RecordingModel beyond;
        // Three frames are numbered 0 to 2, so 3 is the first one past the end.
        set.applyFrame(3, beyond, 1);
        QVERIFY(beyond.calls.isEmpty());

        // Without a runtime only the inspected universe is kept.
        GpsSet bare;
        bare.setGroups(&patch, nullptr);
        bare.setPaths(set.paths());
        QVERIFY(bare.verify());
        RecordingModel stored;
        // The inspected Port-Address 8 is that of A's second record, filled with 10 * 1 + 1 = 11
        // in frame 1.
        bare.applyFrame(1, stored, 8);
        QCOMPARE(stored.calls, QStringList{"store 8 11x3"});
    }

    void notLoadedSetFeedsNothingAndHasNoSpread()
    {
        QTemporaryDir dir;
        QVERIFY(writeFile(dir.filePath("A.hvx"), gpsFile({1}, 3, [](int f) { return quint16(f * 5); })));
        QVERIFY(writeFile(dir.filePath("B.hvx"), gpsFile({2}, 3)));
        const Patch patch = makePatch({"A", "B"});
        const PatchRuntime rt = makeRuntime({{{1, 1}}, {{2, 2}}});
        GpsSet set;
        set.setGroups(&patch, &rt);
        set.setPaths({dir.filePath("A.hvx"), dir.filePath("B.hvx")});
        QVERIFY(set.verify());
        // A's trailers are 5 * f and B's are f, so frame 2 compares 10 with 2. This nonzero value
        // is what makes the 0 after resetLoaded() meaningful.
        QCOMPARE(set.timestampSpread(2), 8);
        set.resetLoaded();
        RecordingModel model;
        set.applyFrame(0, model, 1);
        QVERIFY(model.calls.isEmpty());
        QCOMPARE(set.timestampSpread(2), 0);
    }

    void timestampSpreadComparesTheFirstRecordsOfAFrame()
    {
        QTemporaryDir dir;
        QVERIFY(writeFile(dir.filePath("A.hvx"), gpsFile({1, 2}, 4, [](int f) { return quint16(100 + f); })));
        // B's trailers are 100, 103, 102 against A's 100, 101, 102, 103. Of the frames both files
        // have, only frame 1 differs, by 103 - 101 = 2.
        QVERIFY(writeFile(dir.filePath("B.hvx"), gpsFile({3}, 3, [](int f) { return quint16(f == 1 ? 103 : 100 + f); })));
        const Patch patch = makePatch({"A", "B"});
        GpsSet set;
        set.setGroups(&patch, nullptr);
        set.setPaths({dir.filePath("A.hvx"), dir.filePath("B.hvx")});
        QVERIFY(set.verify());
        // The set is as long as its shortest file: A has 4 frames and B has 3.
        QCOMPARE(set.frameCount, qint64(3));
        QCOMPARE(set.timestampSpread(0), 0);
        QCOMPARE(set.timestampSpread(1), 2);
        // B has no frame 3: it is left out rather than read as a zero trailer.
        QCOMPARE(set.timestampSpread(3), 0);
        QCOMPARE(set.timestampSpread(-1), 0);
    }

    void allUniversesListsEachPortAddressOnce()
    {
        QTemporaryDir dir;
        QVERIFY(writeFile(dir.filePath("A.hvx"), gpsFile({9, 2}, 2)));
        QVERIFY(writeFile(dir.filePath("B.hvx"), gpsFile({2, 5}, 2)));
        const Patch patch = makePatch({"A", "B"});
        GpsSet set;
        set.setGroups(&patch, nullptr);
        set.setPaths({dir.filePath("A.hvx"), dir.filePath("B.hvx")});
        QVERIFY(set.verify());
        // Port-Address 2 is in both files but listed once, and the result is in ascending order,
        // not in the order of the files.
        QCOMPARE(set.allUniverses(), (QList<quint16>{2, 5, 9}));
    }

    // A copy of a slot, as the panel may hold, keeps the recording alive after
    // the set lets it go; the set's own figures stay for the panel's rows.
    void resetLoadedDropsReadersButKeepsFigures()
    {
        QTemporaryDir dir;
        QVERIFY(writeFile(dir.filePath("A.hvx"), gpsFile({1, 2}, 4)));
        const Patch patch = makePatch({"A"});
        GpsSet set;
        set.setGroups(&patch, nullptr);
        set.setPaths({dir.filePath("A.hvx")});
        QVERIFY(set.verify());
        // Copying a slot shares its reader, so this copy still owns the recording once the set has
        // let go.
        const GpsSlot copy = set.slot(0);
        // Watches the reader without owning it, so expired() tells whether an owner is left. After
        // resetLoaded() that owner is the copy.
        std::weak_ptr<HPatch::HvxReader> weak = set.slot(0).reader;
        set.resetLoaded();
        QVERIFY(!set.slot(0).reader && !set.slot(0).loaded);
        QCOMPARE(set.slot(0).frameCount, qint64(4));
        QCOMPARE(set.slot(0).recordsPerFrame, 2);
        QVERIFY(set.summary.isEmpty() && set.report.isEmpty());
        QCOMPARE(set.worstStatus, int(GpsStatus::Pass));
        QVERIFY(!weak.expired());
        QCOMPARE(copy.reader->frameCount, qint64(4));
    }
};

// Starts the tests under a QCoreApplication, which is enough here because QColor values need no
// display.
QTEST_GUILESS_MAIN(TestGpsSet)
#include "tst_gps_set.moc"
