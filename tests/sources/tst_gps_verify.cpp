/*
 * Builds small recordings byte by byte, gives them to a GpsSet and compares the verdict it leaves
 * behind word for word. The helpers turn a short description of each group's file into bytes, a
 * matching Patch and a PatchRuntime. One table pairs such descriptions with the expected report,
 * summary and return value, and a single test body runs each row through setGroups, setPaths and
 * verify, in that order. Three further tests look at an empty patch, at a set with one unreadable
 * file and at a header count beyond the length table. The expected texts are part of the contract
 * here, so a reworded message in the set has to be changed in the table too.
 */
#include "patch/patch_model.h"
#include "patch/patch_runtime.h"
#include "sources/gps_set.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <functional>
#include <limits>

namespace {

// Puts the low byte first by shifting, so the result does not depend on the byte order of the
// machine. 0x5000 becomes the bytes 00 50.
QByteArray le16(quint16 v)
{
    // Both bytes must exist before they are assigned by index, hence the sized constructor.
    QByteArray b(2, '\0');
    b[0] = char(v & 0xFF);
    b[1] = char(v >> 8);
    return b;
}

// An ArtDmx record: ID, OpCode 0x5000, ProtVer 0/14, Sequence, Physical,
// Port-Address low byte first, Length big-endian, data, timestamp trailer.
QByteArray art(quint16 port, int length, quint16 trailer)
{
    // The length is the one field here with its high byte first, so le16 cannot be used for it. A
    // length of 4 becomes 00 04.
    QByteArray len(2, '\0');
    len[0] = char(length >> 8);
    len[1] = char(length & 0xFF);
    // The sizes 8 and 4 are needed because the literals contain zero bytes: without a size the
    // constructor stops at the first zero, which would shorten the ID to seven bytes and leave the
    // second literal empty. The header adds up to 8 + 2 + 4 + 2 + 2 = 18 bytes, so four data bytes
    // and the trailer give a record of 24.
    return QByteArray("Art-Net\0", 8) + le16(0x5000) + QByteArray("\x00\x0e\x00\x00", 4) + le16(port) + len
        + QByteArray(length, char(port)) + le16(trailer);
}

// One group's file as the test wants it: by default a well-formed GPS-Sync
// recording whose block agrees with its records and whose frame f carries
// the trailer f in every record.
struct GroupFile
{
    // Port-Addresses of one frame in the order they are written; their number is also the number
    // of records per frame.
    QList<quint16> ports;
    int frames = 4;
    // Data bytes per record. The default gives 24-byte records, which is where the 48 bytes per
    // frame of A and the 24 of B in the expected texts come from.
    int length = 4;
    // False leaves the 143-byte block out, so that the file begins directly with its first record.
    bool gps = true;
    // A negative value stands for "use the true one" because zero has to remain a figure that a
    // case can write into the block.
    qint64 hdrFrameBytes = -1;   // -1: the true value
    qint64 hdrFrameCount = -1;
    QList<int> hdrLengths;       // empty: the true record sizes
    // Called for every record with its frame and its position in that frame. When left empty,
    // buildFile stamps the frame number.
    std::function<quint16(int frame, int record)> trailer;
    QByteArray tail;             // appended after the frames
    QByteArray raw;              // not empty: the whole file instead
};

// Turns a description into the bytes of a file. The block is derived from the same ports, length
// and frame count as the records, so header and content agree unless a case overrides one of the
// hdr fields.
QByteArray buildFile(const GroupFile& g)
{
    // Raw bytes win over all other fields, so a case that sets them need not clear the rest.
    if (!g.raw.isEmpty())
        return g.raw;
    const int recordSize = 18 + g.length + 2;
    QByteArray out;
    if (g.gps) {
        // The 143 bytes are 8 for the frame size, 4 for the frame count, 1 for the universe count,
        // 64 lengths of 2 bytes each and 2 that stay zero: 8 + 4 + 1 + 128 + 2.
        QByteArray b(143, '\0');
        // For A the true figure is 24 * 2 = 48. The test is for zero or more, not for non-zero, so
        // that an explicit 0 reaches the file.
        const quint64 frameBytes = g.hdrFrameBytes >= 0 ? quint64(g.hdrFrameBytes) : quint64(recordSize) * g.ports.size();
        const quint32 frameCount = g.hdrFrameCount >= 0 ? quint32(g.hdrFrameCount) : quint32(g.frames);
        // Writes the low byte first. A frame size of 48 becomes 30 followed by seven zero bytes.
        for (int i = 0; i < 8; ++i)
            b[i] = char((frameBytes >> (8 * i)) & 0xFF);
        for (int i = 0; i < 4; ++i)
            b[8 + i] = char((frameCount >> (8 * i)) & 0xFF);
        b[12] = char(g.ports.size());
        // The table has room for 64 lengths. Entry 63 ends at byte 140; one more would land on the
        // last two bytes of the block.
        for (int k = 0; k < g.ports.size() && k < 64; ++k) {
            // A list shorter than the ports overrides just its first entries, and the remaining
            // ones keep the true record size.
            const int len = k < g.hdrLengths.size() ? g.hdrLengths.at(k) : recordSize;
            // Replaces two bytes by two bytes, so the block keeps its 143 bytes and the records
            // still begin where they should.
            b.replace(13 + 2 * k, 2, le16(quint16(len)));
        }
        out += b;
    }
    // Frames are the outer loop, so the records of one frame lie side by side: ports 1 and 2 give
    // 1, 2, 1, 2 and so on. An empty std::function tests false, and the frame number is then used
    // as the timestamp.
    for (int f = 0; f < g.frames; ++f)
        for (int r = 0; r < g.ports.size(); ++r)
            out += art(g.ports.at(r), g.length, g.trailer ? g.trailer(f, r) : quint16(f));
    return out + g.tail;
}

// A runtime reduced to what the set reads: per group its universes as
// (device key, Port-Address), one pixel per universe.
PatchRuntime makeRuntime(const QList<QList<QPair<quint64, quint16>>>& groups)
{
    // Four views of the same data are filled together: the universes per group, the pixels per
    // Port-Address, the pixels per device and the list of device keys. They have to agree, because
    // the checks against the patch draw on this one object.
    PatchRuntime rt;
    // Counts on across all groups, so a universe named by two groups gets two pixels. In the case
    // with shared universes, Port-Address 2 ends up with pixels 1 and 2, and Port-Address 1 with
    // pixels 0 and 3.
    int pixel = 0;
    for (const auto& group : groups) {
        QList<GroupUniverse> list;
        for (const auto& u : group) {
            list.append(GroupUniverse{u.first, u.second, {pixel}});
            rt.pixelsByPortAddress[u.second].append(pixel);
            rt.pixelsByDevice[u.first].append(pixel);
            // A device named by several groups is entered once; its pixels still gather under the
            // one key.
            if (!rt.deviceKeys.contains(u.first))
                rt.deviceKeys.append(u.first);
            ++pixel;
        }
        rt.groupUniverses.append(list);
    }
    // Brings the keys into ascending order, whatever order the groups name them in.
    std::sort(rt.deviceKeys.begin(), rt.deviceKeys.end());
    // The pixels keep their default contents. What matters is that there are enough of them for
    // each index handed out above.
    rt.pixels.resize(pixel);
    return rt;
}

// A group here is nothing but a name. Which universes it feeds is told by the runtime, matched to
// the groups by position, so both lists of a case must be in the same order.
Patch makePatch(const QStringList& names)
{
    Patch p;
    for (const QString& n : names) {
        PatchGroup g;
        g.name = n;
        p.groups.push_back(g);
    }
    return p;
}

// The switch has no default, so a compiler that warns about unhandled enumerators can point here
// when GpsStatus gains a value. A value outside the three shows up in the report text as "?".
const char* statusName(GpsStatus s)
{
    switch (s) {
    case GpsStatus::Pass: return "PASS";
    case GpsStatus::Warn: return "WARN";
    case GpsStatus::Fail: return "FAIL";
    }
    return "?";
}

// Flattens the report to one line per item, in the form "PASS | title" or "FAIL | title | detail".
// This makes the order, number and wording of the items comparable with a single string.
QString reportText(const GpsSet& set)
{
    QStringList lines;
    for (const GpsReportItem& item : set.report) {
        QString line = QString::fromLatin1(statusName(item.status)) + QStringLiteral(" | ") + item.title.toSourceString();
        // The second separator is written just when there is a detail, so expected lines without
        // one must end right after the title.
        if (!item.detail.isEmpty())
            line += QStringLiteral(" | ") + item.detail.toSourceString();
        lines << line;
    }
    // Lines are joined, not terminated: an expected report must not end in a line break, or the
    // comparison fails.
    return lines.join(QLatin1Char('\n'));
}

// The standard patch of the table: A feeds Port-Addresses 1 and 2, B feeds 3.
const QList<QList<QPair<quint64, quint16>>> kAB = {{{1, 1}, {2, 2}}, {{3, 3}}};

// One row of the table: the first five members describe the set to be built, the last three what
// verify must leave behind. There must not be more files than group names, because the test body
// names file i after group i.
struct Case
{
    // Becomes the name of the test row and has to be unique enough to find a failing case by it.
    const char* name;
    QList<QList<QPair<quint64, quint16>>> runtime; // empty: no runtime
    // Group names, which also serve as file names: group B is written to B.hvx, and the messages
    // about unreadable files quote that name.
    QStringList groups;
    QList<GroupFile> files;
    // Adjusts the paths after the files are written (dir, paths).
    std::function<void(const QString&, QStringList&)> paths;
    // Expected from both verify and the loaded flag. It tells whether the set can be played, so it
    // is true even for rows whose report contains FAIL lines.
    bool ok;
    QString report;
    QString summary;
};

// Two files that fit kAB exactly: A with universes 1 and 2, so 48 bytes per frame, and B with
// universe 3, so 24. The cases take a copy and change what they are about, which keeps the other
// report lines at PASS.
QList<GroupFile> goodAB()
{
    GroupFile a;
    a.ports = {1, 2};
    GroupFile b;
    b.ports = {3};
    return {a, b};
}

// Builds the whole table anew at each call. The data function and the test body both call it and
// meet through the row number, so it must give the same rows in the same order each time.
QList<Case> cases()
{
    QList<Case> out;
    // The five lines after the first that a set of two files with sound structure gets. It ends in
    // a line break because further lines are appended, and it names 2 files, so it does not fit a
    // set of three.
    const QString allPassTail = QStringLiteral(
        "PASS | All 2 file(s) carry the 143-byte GPS metadata block\n"
        "PASS | Universe count per frame matches the patch in every group\n"
        "PASS | Record order inside a frame matches the patch in every group\n"
        "PASS | Frame byte size in the header matches the packets on disk\n"
        "PASS | Every frame occupies exactly the same number of bytes\n");

    out.append({"passing set", kAB, {"A", "B"}, goodAB(), {}, true,
                QStringLiteral("PASS | 2 group(s), 2 recording(s) supplied\n") + allPassTail
                    + "PASS | All 2 recording(s) are exactly 4 frame(s) long\n"
                      "PASS | Frame count in the header matches the packets on disk\n"
                      "PASS | Timestamps are in lockstep across all 2 file(s), over all 4 frame(s)\n"
                      "PASS | The set covers all 3 holvport(s) in the patch",
                "2 group(s) - 4 frames - structure and sync verified"});

    {
        auto files = goodAB();
        // B stamps 7 where A stamps 2 in frame 2, which gives the drift of 5 s first seen at frame
        // 2.
        files[1].trailer = [](int f, int) { return quint16(f == 2 ? 7 : f); };
        // The second record of A's frame 1 carries 9 beside a 1, a spread of 8 s inside one frame.
        // The expected text still says 5 s and frame 2, and has no line for the spread: the drift
        // between files takes its place.
        files[0].trailer = [](int f, int r) { return quint16(f == 1 && r == 1 ? 9 : f); };
        out.append({"timestamp drift between files wins over a spread inside a frame", kAB, {"A", "B"}, files, {},
                    true,
                    QStringLiteral("PASS | 2 group(s), 2 recording(s) supplied\n") + allPassTail
                        + "PASS | All 2 recording(s) are exactly 4 frame(s) long\n"
                          "PASS | Frame count in the header matches the packets on disk\n"
                          "FAIL | Timestamps drift by up to 5 s between files | First seen at frame 2. QOR stamps every "
                          "group with the same value in a given frame, so a difference means these files are not from "
                          "one recording session.\n"
                          "PASS | The set covers all 3 holvport(s) in the patch",
                    "2 group(s) - 4 frames - 1 failure(s), 0 warning(s); playback is enabled so you can see them"});
    }
    {
        auto files = goodAB();
        // In A's frame 3 the first record carries 3 and the second 1, hence the 2 s. The first
        // records of both files still agree, so this is a WARN about one group and not a drift
        // between files.
        files[0].trailer = [](int f, int r) { return quint16(f == 3 && r == 1 ? 1 : f); };
        out.append({"timestamps apart inside one frame", kAB, {"A", "B"}, files, {}, true,
                    QStringLiteral("PASS | 2 group(s), 2 recording(s) supplied\n") + allPassTail
                        + "PASS | All 2 recording(s) are exactly 4 frame(s) long\n"
                          "PASS | Frame count in the header matches the packets on disk\n"
                          "WARN | Timestamps vary by up to 2 s inside a single frame | Worst in group A. All records of "
                          "one frame are written in the same pass and should carry one value.\n"
                          "PASS | The set covers all 3 holvport(s) in the patch",
                    "2 group(s) - 4 frames - 0 failure(s), 1 warning(s); playback is enabled so you can see them"});
    }
    // B's path is made of blanks and C's is empty; both count as not assigned. The one expected
    // line shows that verification ends there, without a word about A, whose file is good.
    out.append({"a path of blanks is missing and no file is opened", kAB, {"A", "B", "C"}, goodAB() << GroupFile{},
                [](const QString&, QStringList& p) { p[1] = QStringLiteral("   "); p[2].clear(); }, false,
                "FAIL | 2 of 3 group(s) have no recording | A GPS-Sync show is only complete when every group has "
                "its own file. Missing: B, C",
                "2 recording(s) still missing."});
    {
        auto files = goodAB();
        // 200 bytes are enough for a 143-byte block and a small record behind it, so the file is
        // refused for its content and not for its size.
        files[1].raw = QByteArray(200, 'x');
        // C points to a file that was never written. Each unreadable file gets a line of its own
        // in group order, so the failure of B must not end the reading before C has been tried.
        out.append({"missing and hostile files each give their line", kAB, {"A", "B", "C"}, files << GroupFile{},
                    [](const QString& dir, QStringList& p) { p[2] = dir + QStringLiteral("/absent.hvx"); }, false,
                    "PASS | 3 group(s), 3 recording(s) supplied\n"
                    "FAIL | B: file cannot be read | \"B.hvx\" does not start with an Art-Net or KYT DMX record. It is "
                    "not a Holvane recording, or it is damaged.\n"
                    "FAIL | C: file cannot be read | Could not open \"absent.hvx\": No such file or directory",
                    "2 of 3 file(s) could not be read."});
    }
    {
        auto files = goodAB();
        // A has four frames and B three. The difference of 1 is a FAIL, but the set still plays:
        // the timestamp check and the summary go by the shorter figure, 3. The frame counts in the
        // blocks pass because buildFile takes them from each file's own frames.
        files[1].frames = 3;
        out.append({"files of different lengths play to the shortest", kAB, {"A", "B"}, files, {}, true,
                    QStringLiteral("PASS | 2 group(s), 2 recording(s) supplied\n") + allPassTail
                        + "FAIL | Recordings differ in length by 1 frame(s) | A: 4, B: 3. GPS devices stay locked by "
                          "frame index, so the show falls apart as soon as the shortest file ends. Playback here stops "
                          "at frame 3.\n"
                          "PASS | Frame count in the header matches the packets on disk\n"
                          "PASS | Timestamps are in lockstep across all 2 file(s), over all 3 frame(s)\n"
                          "PASS | The set covers all 3 holvport(s) in the patch",
                    "2 group(s) - 3 frames - 1 failure(s), 0 warning(s); playback is enabled so you can see them"});
    }
    {
        auto files = goodAB();
        // The same two universes the other way round. The count per frame and the coverage of the
        // patch therefore still pass, and nothing but the order check can notice the swap.
        files[0].ports = {2, 1};
        out.append({"wrong record order names the first differing record", kAB, {"A", "B"}, files, {}, true,
                    "PASS | 2 group(s), 2 recording(s) supplied\n"
                    "PASS | All 2 file(s) carry the 143-byte GPS metadata block\n"
                    "PASS | Universe count per frame matches the patch in every group\n"
                    "FAIL | Record order inside a frame does not match the patch | A (record 0 is universe 2, patch "
                    "expects 1; expected order 1, 2). Every pixel still lights up, but on the wrong holvport - this is "
                    "the failure that looks correct at a glance. Note: QOR writes the universe field of a GPS record as "
                    "(subNet<<8)|universe, while the wire uses the 15-bit PortAddress; the two only differ when a "
                    "universe number is above 15.\n"
                    "PASS | Frame byte size in the header matches the packets on disk\n"
                    "PASS | Every frame occupies exactly the same number of bytes\n"
                    "PASS | All 2 recording(s) are exactly 4 frame(s) long\n"
                    "PASS | Frame count in the header matches the packets on disk\n"
                    "PASS | Timestamps are in lockstep across all 2 file(s), over all 4 frame(s)\n"
                    "PASS | The set covers all 3 holvport(s) in the patch",
                    "2 group(s) - 4 frames - 1 failure(s), 0 warning(s); playback is enabled so you can see them"});
    }
    {
        auto files = goodAB();
        // With no block there are no header figures to contradict the records, and both header
        // lines are expected to pass. The frame size must then come from the repeating universes:
        // 1, 2, 1, 2 gives two records per frame for A, and the constant 3 gives one for B.
        files[0].gps = false;
        files[1].gps = false;
        out.append({"files without the GPS-Sync block", kAB, {"A", "B"}, files, {}, true,
                    "PASS | 2 group(s), 2 recording(s) supplied\n"
                    "FAIL | 2 file(s) are not GPS-Sync recordings | A, B - these files begin directly with an Art-Net "
                    "packet, with no GPS metadata block in front of it. They were recorded with GPS Sync Compatible "
                    "Record OFF and belong in the Standard Art-Net tab.\n"
                    "PASS | Universe count per frame matches the patch in every group\n"
                    "PASS | Record order inside a frame matches the patch in every group\n"
                    "PASS | Frame byte size in the header matches the packets on disk\n"
                    "PASS | Every frame occupies exactly the same number of bytes\n"
                    "PASS | All 2 recording(s) are exactly 4 frame(s) long\n"
                    "PASS | Frame count in the header matches the packets on disk\n"
                    "PASS | Timestamps are in lockstep across all 2 file(s), over all 4 frame(s)\n"
                    "PASS | The set covers all 3 holvport(s) in the patch",
                    "2 group(s) - 4 frames - 1 failure(s), 0 warning(s); playback is enabled so you can see them"});
    }
    {
        auto files = goodAB();
        // B now brings two records per frame where the patch expects one. The order line still
        // reads PASS because a group with the wrong count is not compared record by record. The
        // carried universes add up to 2 + 2 = 4 against 3 in the patch.
        files[1].ports = {3, 4};
        out.append({"wrong universe count leaves the group out of the order check", kAB, {"A", "B"}, files, {}, true,
                    "PASS | 2 group(s), 2 recording(s) supplied\n"
                    "PASS | All 2 file(s) carry the 143-byte GPS metadata block\n"
                    "FAIL | Universe count per frame does not match the patch | B: file has 2, patch expects 1. The "
                    "recording was made from a different patch, or a file is assigned to the wrong group.\n"
                    "PASS | Record order inside a frame matches the patch in every group\n"
                    "PASS | Frame byte size in the header matches the packets on disk\n"
                    "PASS | Every frame occupies exactly the same number of bytes\n"
                    "PASS | All 2 recording(s) are exactly 4 frame(s) long\n"
                    "PASS | Frame count in the header matches the packets on disk\n"
                    "PASS | Timestamps are in lockstep across all 2 file(s), over all 4 frame(s)\n"
                    "WARN | The set carries 4 universe(s); the patch has 3 | Pixels with no record behind them stay "
                    "dark for the whole run.",
                    "2 group(s) - 4 frames - 1 failure(s), 1 warning(s); playback is enabled so you can see them"});
    }
    {
        // A: the block's lengths disagree with its own frame size. B: the
        // block agrees with itself but not with the records. Both: a stale count.
        auto files = goodAB();
        // Two lengths of 24 add up to 48, so 50 contradicts the block itself. That is the reason
        // reported for A, although 50 also differs from the measured size.
        files[0].hdrFrameBytes = 50;
        // Zero is written as it stands, since buildFile falls back to the true count for negative
        // values alone.
        files[0].hdrFrameCount = 0;
        files[1].hdrFrameBytes = 30;
        // With one length of 30 the sum equals the frame size of 30, so the block is consistent
        // and the 24 bytes measured in the file are what gives it away.
        files[1].hdrLengths = {30};
        files[1].hdrFrameCount = 9;
        out.append({"header values that disagree with the file", kAB, {"A", "B"}, files, {}, true,
                    "PASS | 2 group(s), 2 recording(s) supplied\n"
                    "PASS | All 2 file(s) carry the 143-byte GPS metadata block\n"
                    "PASS | Universe count per frame matches the patch in every group\n"
                    "PASS | Record order inside a frame matches the patch in every group\n"
                    "FAIL | Frame byte size in the header is wrong | A: universeByteLength sums to 48 but frameByteSize "
                    "says 50, B: header says 30 bytes per frame, the file measures 24. A GPS device seeks by "
                    "frameByteSize; a wrong value makes it land in the middle of a packet.\n"
                    "PASS | Every frame occupies exactly the same number of bytes\n"
                    "PASS | All 2 recording(s) are exactly 4 frame(s) long\n"
                    "WARN | Frame count in the header is out of date | A: header says 0, file holds 4, B: header says "
                    "9, file holds 4. QOR writes this number when the recording is stopped; a zero or stale value "
                    "means the recording was never closed properly.\n"
                    "PASS | Timestamps are in lockstep across all 2 file(s), over all 4 frame(s)\n"
                    "PASS | The set covers all 3 holvport(s) in the patch",
                    "2 group(s) - 4 frames - 1 failure(s), 1 warning(s); playback is enabled so you can see them"});
    }
    {
        auto files = goodAB();
        // A complete ninth record, as if a fifth frame had been begun. It brings the record bytes
        // from 4 * 48 = 192 to 216, while the frame count stays at 4 and the header count of 4
        // remains correct.
        files[0].tail = art(1, 4, 4);
        out.append({"bytes beyond the last whole frame", kAB, {"A", "B"}, files, {}, true,
                    "PASS | 2 group(s), 2 recording(s) supplied\n"
                    "PASS | All 2 file(s) carry the 143-byte GPS metadata block\n"
                    "PASS | Universe count per frame matches the patch in every group\n"
                    "PASS | Record order inside a frame matches the patch in every group\n"
                    "PASS | Frame byte size in the header matches the packets on disk\n"
                    "WARN | Some files carry bytes that do not form a whole frame | A: 216 usable byte(s), 192 expected "
                    "for 4 frame(s). The recording was cut short, or the universe lengths changed while it was "
                    "running.\n"
                    "PASS | All 2 recording(s) are exactly 4 frame(s) long\n"
                    "PASS | Frame count in the header matches the packets on disk\n"
                    "PASS | Timestamps are in lockstep across all 2 file(s), over all 4 frame(s)\n"
                    "PASS | The set covers all 3 holvport(s) in the patch",
                    "2 group(s) - 4 frames - 0 failure(s), 1 warning(s); playback is enabled so you can see them"});
    }
    {
        // B is given A's file through a path with "..": one file, two groups.
        out.append({"one file reached by two paths is assigned twice", kAB, {"A", "B"}, goodAB(),
                    [](const QString& dir, QStringList& p) {
                        // The directory has to exist, because some systems resolve a path step by
                        // step and could not pass through a missing "sub" to reach "..".
                        QDir(dir).mkdir(QStringLiteral("sub"));
                        // As text the two paths differ, so a plain comparison of strings would not
                        // find the duplicate. B.hvx has been written too but is no longer used;
                        // group B now reads A's two universes, which explains the wrong count and
                        // the total of 4.
                        p[1] = dir + QStringLiteral("/sub/../A.hvx");
                    },
                    true,
                    "PASS | 2 group(s), 2 recording(s) supplied\n"
                    "FAIL | The same file is assigned to more than one group | A = B. Each group has its own recording; "
                    "reusing one file makes two groups play the same animation.\n"
                    "PASS | All 2 file(s) carry the 143-byte GPS metadata block\n"
                    "FAIL | Universe count per frame does not match the patch | B: file has 2, patch expects 1. The "
                    "recording was made from a different patch, or a file is assigned to the wrong group.\n"
                    "PASS | Record order inside a frame matches the patch in every group\n"
                    "PASS | Frame byte size in the header matches the packets on disk\n"
                    "PASS | Every frame occupies exactly the same number of bytes\n"
                    "PASS | All 2 recording(s) are exactly 4 frame(s) long\n"
                    "PASS | Frame count in the header matches the packets on disk\n"
                    "PASS | Timestamps are in lockstep across all 2 file(s), over all 4 frame(s)\n"
                    "WARN | The set carries 4 universe(s); the patch has 3 | Pixels with no record behind them stay "
                    "dark for the whole run.",
                    "2 group(s) - 4 frames - 2 failure(s), 1 warning(s); playback is enabled so you can see them"});
    }
    {
        // Device key 2 belongs to A and to B; A and C share key 1 too.
        auto files = goodAB();
        // B and C each repeat one universe of A. The set then carries 2 + 1 + 1 = 4 universes,
        // while the patch has just two different Port-Addresses, so the coverage line and the
        // sharing line both warn.
        files[1].ports = {2};
        GroupFile c;
        c.ports = {1};
        files << c;
        // The universes are expected as "2, 1": B repeats universe 2 before C repeats universe 1,
        // so the list follows the groups and is not sorted by number.
        out.append({"groups sharing a universe", {{{1, 1}, {2, 2}}, {{2, 2}}, {{1, 1}}}, {"A", "B", "C"}, files, {},
                    true,
                    "PASS | 3 group(s), 3 recording(s) supplied\n"
                    "PASS | All 3 file(s) carry the 143-byte GPS metadata block\n"
                    "PASS | Universe count per frame matches the patch in every group\n"
                    "PASS | Record order inside a frame matches the patch in every group\n"
                    "PASS | Frame byte size in the header matches the packets on disk\n"
                    "PASS | Every frame occupies exactly the same number of bytes\n"
                    "PASS | All 3 recording(s) are exactly 4 frame(s) long\n"
                    "PASS | Frame count in the header matches the packets on disk\n"
                    "PASS | Timestamps are in lockstep across all 3 file(s), over all 4 frame(s)\n"
                    "WARN | The set carries 4 universe(s); the patch has 2 | Pixels with no record behind them stay "
                    "dark for the whole run.\n"
                    "WARN | Two or more groups share a universe | Universe(s) 2, 1. Two files write the same pixels "
                    "and the last one drawn wins.",
                    "3 group(s) - 4 frames - 0 failure(s), 2 warning(s); playback is enabled so you can see them"});
    }
    {
        // A record cut off mid-way: the file still reads, the records before it count.
        auto files = goodAB();
        // 13 bytes do not even complete the 18-byte header. Unlike the whole extra record of the
        // earlier case, this remainder forms no record, and the report is the same as for the
        // passing set.
        files[0].tail = art(1, 4, 4).left(13);
        out.append({"a damaged tail counts as read", kAB, {"A", "B"}, files, {}, true,
                    QStringLiteral("PASS | 2 group(s), 2 recording(s) supplied\n") + allPassTail
                        + "PASS | All 2 recording(s) are exactly 4 frame(s) long\n"
                          "PASS | Frame count in the header matches the packets on disk\n"
                          "PASS | Timestamps are in lockstep across all 2 file(s), over all 4 frame(s)\n"
                          "PASS | The set covers all 3 holvport(s) in the patch",
                    "2 group(s) - 4 frames - structure and sync verified"});
    }
    {
        auto files = goodAB();
        // The largest value the test's signed field can carry. It must come out in the text digit
        // for digit, while the frame size and frame count used for playback are still those
        // measured from the records.
        files[0].hdrFrameBytes = std::numeric_limits<qint64>::max();
        // The highest count that the four bytes of the block can hold; a reader that kept it in a
        // signed 32-bit number would print a negative figure here.
        files[0].hdrFrameCount = 0xFFFFFFFFLL;
        out.append({"extreme header figures are reported, not trusted", kAB, {"A", "B"}, files, {}, true,
                    "PASS | 2 group(s), 2 recording(s) supplied\n"
                    "PASS | All 2 file(s) carry the 143-byte GPS metadata block\n"
                    "PASS | Universe count per frame matches the patch in every group\n"
                    "PASS | Record order inside a frame matches the patch in every group\n"
                    "FAIL | Frame byte size in the header is wrong | A: universeByteLength sums to 48 but frameByteSize "
                    "says 9223372036854775807. A GPS device seeks by frameByteSize; a wrong value makes it land in the "
                    "middle of a packet.\n"
                    "PASS | Every frame occupies exactly the same number of bytes\n"
                    "PASS | All 2 recording(s) are exactly 4 frame(s) long\n"
                    "WARN | Frame count in the header is out of date | A: header says 4294967295, file holds 4. QOR "
                    "writes this number when the recording is stopped; a zero or stale value means the recording was "
                    "never closed properly.\n"
                    "PASS | Timestamps are in lockstep across all 2 file(s), over all 4 frame(s)\n"
                    "PASS | The set covers all 3 holvport(s) in the patch",
                    "2 group(s) - 4 frames - 1 failure(s), 1 warning(s); playback is enabled so you can see them"});
    }
    // An empty runtime list makes the test body pass a null pointer. One WARN then stands where
    // the lines on universe count and record order would be, and the coverage line at the end is
    // absent. The checks of the files against themselves and each other remain.
    out.append({"without a runtime nothing is compared with the patch", {}, {"A", "B"}, goodAB(), {}, true,
                "PASS | 2 group(s), 2 recording(s) supplied\n"
                "PASS | All 2 file(s) carry the 143-byte GPS metadata block\n"
                "WARN | Patch has no drawable universes to compare against | The recordings will still play, but "
                "nothing verifies that their universe layout matches this patch.\n"
                "PASS | Frame byte size in the header matches the packets on disk\n"
                "PASS | Every frame occupies exactly the same number of bytes\n"
                "PASS | All 2 recording(s) are exactly 4 frame(s) long\n"
                "PASS | Frame count in the header matches the packets on disk\n"
                "PASS | Timestamps are in lockstep across all 2 file(s), over all 4 frame(s)",
                "2 group(s) - 4 frames - 0 failure(s), 1 warning(s); playback is enabled so you can see them"});
    return out;
}

} // namespace

// Qt Test runs each private slot as a test, and a slot ending in _data supplies the rows for the
// slot of the same name.
class TestGpsVerify : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void wholeReportForEachSet_data()
    {
        // Just the row number goes through the data table. The test body fetches the Case by it,
        // so Case itself need not be handled as test data.
        QTest::addColumn<int>("index");
        const QList<Case> all = cases();
        for (int i = 0; i < all.size(); ++i)
            QTest::newRow(all.at(i).name) << i;
    }

    // Writes the files of one row, lets the set verify them and checks the report first, since its
    // text explains a failure better than the flags that follow.
    void wholeReportForEachSet()
    {
        QFETCH(int, index);
        // Must be a copy: the list returned by cases() is gone at the end of this statement, and a
        // reference into it would dangle.
        const Case c = cases().at(index);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        QStringList paths;
        for (int i = 0; i < c.files.size(); ++i) {
            const QString path = dir.filePath(c.groups.at(i) + QStringLiteral(".hvx"));
            QFile f(path);
            // The file object lives for one round of the loop, and its destructor flushes and
            // closes it. All bytes are therefore on disk before verify opens the files.
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(buildFile(c.files.at(i)));
            paths << path;
        }
        // Runs after the files have been written, so it can point a group to another group's file,
        // to none, or to one that does not exist.
        if (c.paths)
            c.paths(dir.path(), paths);

        // The set receives the addresses of the patch and the runtime. Both are declared before it
        // and so outlive it.
        const Patch patch = makePatch(c.groups);
        const PatchRuntime runtime = makeRuntime(c.runtime);
        GpsSet set;
        // A row without universes tests the null pointer, not a runtime that happens to be empty.
        set.setGroups(&patch, c.runtime.isEmpty() ? nullptr : &runtime);
        // Paths belong to groups by position, so an unassigned group needs an empty entry and not
        // a shorter list.
        set.setPaths(paths);
        const bool ok = set.verify();

        const QString got = reportText(set);
        // The two-argument form of arg fills both places in one pass, so a percent sign with a
        // digit inside the report could not be taken for a place to fill.
        QVERIFY2(got == c.report, qPrintable(QStringLiteral("report was:\n%1\n\nexpected:\n%2").arg(got, c.report)));
        QCOMPARE(set.summary.toSourceString(), c.summary);
        QCOMPARE(ok, c.ok);
        QCOMPARE(set.loaded, c.ok);
        // Recomputes the worst status from the items. This relies on a worse status having a
        // greater enum value, with 0 as the start for a report that only passes.
        int worst = 0;
        for (const GpsReportItem& item : set.report)
            worst = std::max(worst, int(item.status));
        QCOMPARE(set.worstStatus, worst);
        // After success there must be at least one frame to play and an open reader in each slot.
        // After a failure slots may lack a reader, as a later test shows.
        if (ok) {
            QVERIFY(set.frameCount >= 1);
            for (const GpsSlot& s : set.slots)
                QVERIFY(s.loaded && s.reader);
        }
    }

    void noPatchIsTheOnlyLine()
    {
        GpsSet set;
        // A patch without groups counts as no patch, even though the pointer handed over is valid.
        const Patch empty;
        set.setGroups(&empty, nullptr);
        // Verification ends with this single line; no paths have been set, and they must not be
        // asked for first.
        QVERIFY(!set.verify());
        QCOMPARE(reportText(set), QStringLiteral("FAIL | No patch loaded | A GPS-Sync set is defined by the patch: one "
                                                 "recording per group. Load a .hpatch first."));
        QCOMPARE(set.summary.toSourceString(), QStringLiteral("No patch loaded."));
        QCOMPARE(set.worstStatus, int(GpsStatus::Fail));
    }

    // The panel shows read and unread files side by side after a failed load.
    void failedReadKeepsTheReadSlotsAndTheirFigures()
    {
        QTemporaryDir dir;
        const QString a = dir.filePath(QStringLiteral("A.hvx"));
        QFile f(a);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(buildFile(goodAB().at(0)));
        // The file object lives until the end of the test, so it has to be closed by hand.
        // Otherwise its buffered bytes might not be on disk when verify reads the file.
        f.close();
        const Patch patch = makePatch({"A", "B"});
        GpsSet set;
        set.setGroups(&patch, nullptr);
        // The second file is never created, so one slot reads well and the other does not.
        set.setPaths({a, dir.filePath(QStringLiteral("none.hvx"))});
        QVERIFY(!set.verify());
        QVERIFY(!set.loaded);
        // The set as a whole offers no frames to play, while the slot that was read keeps its own
        // four.
        QCOMPARE(set.frameCount, qint64(0));
        const GpsSlot& ok = set.slot(0);
        QVERIFY(ok.loaded && ok.reader);
        QCOMPARE(ok.frameCount, qint64(4));
        QCOMPARE(ok.recordsPerFrame, 2);
        // Two records of 24 bytes per frame, and four such frames make the 192 data bytes; the 143
        // bytes of the block are not counted in.
        QCOMPARE(ok.frameBytes, qint64(48));
        QCOMPARE(ok.dataBytes, qint64(192));
        QCOMPARE(ok.formatName, QStringLiteral("Art-Net GPS-Sync"));
        // The extra parentheses keep the macro from taking the comma inside the braces as the end
        // of its argument.
        QCOMPARE(ok.universes, (QList<quint16>{1, 2}));
        QVERIFY(ok.hasGps);
        QCOMPARE(ok.hdrFrameByteSize, quint64(48));
        QCOMPARE(ok.hdrFrameCount, quint32(4));
        QCOMPARE(ok.hdrUniverseCount, 2);
        const GpsSlot& bad = set.slot(1);
        QVERIFY(!bad.loaded && !bad.reader);
        QVERIFY(!bad.error.isEmpty());
    }

    // A block with 100 universes still sums only the 64 entries it has.
    void universeCountAbove64SumsTheFirst64Entries()
    {
        GroupFile g;
        g.ports = {1};
        g.frames = 2;
        // Equals the sum of 64 lengths of 24, that is 1536, so that the block agrees with itself
        // as long as exactly 64 entries are added.
        g.hdrFrameBytes = 64 * 24;
        QByteArray bytes = buildFile(g);
        // Set in the finished bytes because buildFile writes the true number of ports, which is 1
        // here.
        bytes[12] = char(100);
        // Fills the whole table, not just the entry for the one port. Adding 100 entries would run
        // on into the records behind the block and give another sum, and the message would then be
        // about the sum and not about the measured size.
        for (int k = 0; k < 64; ++k)
            bytes.replace(13 + 2 * k, 2, le16(24));
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("A.hvx"));
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        f.close();
        const Patch patch = makePatch({"A"});
        GpsSet set;
        set.setGroups(&patch, nullptr);
        set.setPaths({path});
        QVERIFY(set.verify());
        // Stays empty when no such line is in the report, and the check below then fails as it
        // should.
        QString line;
        for (const GpsReportItem& item : set.report)
            if (item.title.toSourceString().startsWith(QLatin1String("Frame byte size")))
                line = item.detail.toSourceString();
        QVERIFY2(line.startsWith(QLatin1String("A: header says 1536 bytes per frame, the file measures 24.")),
                 qPrintable(line));
    }
};

// Runs with a core application and no GUI, so it needs no display. The include after it is
// required because the class with Q_OBJECT is defined in a source file and not in a header.
QTEST_GUILESS_MAIN(TestGpsVerify)
#include "tst_gps_verify.moc"
