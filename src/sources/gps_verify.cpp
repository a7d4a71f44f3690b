/*
 * Loads the recording of each patch group and checks the set in numbered steps, each of which may
 * add lines to the report. The check ends early when there are no groups, when a group has no path
 * or when a file cannot be read; otherwise the later steps work on the slot figures and readers
 * filled in while loading. Their failures and warnings go into the report and the summary but do
 * not block playback. At the end the shortest file sets the frame count, and the set counts as
 * loaded if that is above zero, which is what feedFrame tests before it paints.
 */
#include "sources/gps_set.h"

#include "patch/patch_runtime.h"
#include "platform/file_paths.h"

#include <QHash>
#include <QSet>

#include <algorithm>
#include <cstdlib>
#include <limits>

// The checks of a GPS-Sync set. Every finding is a report line; only a
// missing or unreadable file ends the check, because the later steps need
// every file in memory. Everything else leaves the set playable so that the
// user can see on screen what the report describes.

namespace {

// Entries a report line names before the rest is folded into "(+N more)".
constexpr int kJoinLimit = 6;
constexpr int kMaxGpsUniverses = 64;

// Ends the recursion of the template below once no argument is left.
Message withArgs(Message m) { return m; }

template <class First, class... Rest>
Message withArgs(Message m, const First& first, const Rest&... rest)
{
    // Arguments are added from left to right, so the first one fills %1, the second %2 and so on.
    // The message is taken by value, which leaves the caller's own untouched.
    m.arg(first);
    return withArgs(std::move(m), rest...);
}

// A Message argument keeps its own translation inside the line that holds it.
Message withMessage(Message m, const Message& inner)
{
    // The inner message takes the next free number, so the order of calls decides which
    // placeholder it fills.
    m.args.push_back(inner);
    return m;
}

QString literalNameValue(const QString& pattern, const QString& name, const QString& value)
{
    // Both values go in with one call on purpose: chained arg() calls would search the inserted
    // name again, and a group named "A%2" would then swallow the value.
    return pattern.arg(name, value);
}

} // namespace

bool GpsSet::verify()
{
    // 1. Nothing of an earlier check survives.
    resetLoaded();
    // setGroups caps the number of slots at the largest int, so the cast keeps the value.
    const int g = int(slots.size());

    // 2. The groups come from the patch.
    if (g == 0) {
        addReportItem(GpsStatus::Fail, Message{"HPatch", "No patch loaded"},
                      Message{"HPatch", "A GPS-Sync set is defined by the patch: one recording per group. Load a "
                                        ".hpatch first."});
        summary = Message{"HPatch", "No patch loaded."};
        return false;
    }

    // 3. Every group needs its own file before any is opened.
    {
        // Group names are collected, not paths, and a path of nothing but spaces counts as
        // missing.
        QStringList missing;
        for (const GpsSlot& s : std::as_const(slots))
            if (s.path.trimmed().isEmpty())
                missing.append(s.groupName);
        if (!missing.isEmpty()) {
            addReportItem(GpsStatus::Fail,
                          withArgs(Message{"HPatch", "%1 of %2 group(s) have no recording"}, qint64(missing.size()), g),
                          withMessage(Message{"HPatch", "A GPS-Sync show is only complete when every group has its own "
                                                        "file. Missing: %1"},
                                      joinStrings(missing, kJoinLimit)));
            // No file has been opened at this point, so the slots hold no readers when the check
            // ends here.
            summary = withArgs(Message{"HPatch", "%1 recording(s) still missing."}, qint64(missing.size()));
            return false;
        }
        // The single argument fills both places marked %1, since there is exactly one recording
        // per group.
        addReportItem(GpsStatus::Pass, withArgs(Message{"HPatch", "%1 group(s), %1 recording(s) supplied"}, g),
                      Message());
    }

    // 4. One file per group. Whether two paths are one file is the file
    // system's question: letter case matters on some systems and not on others.
    {
        QStringList entries;
        // Maps a file's identity to the first slot that uses it. Later slots are paired with that
        // first one: if A, B and C share a file, the entries are "A = B" and "A = C".
        QHash<QString, int> claimedBy;
        for (int i = 0; i < g; ++i) {
            const QString key = Platform::fileIdentityKey(slots.at(i).path);
            const auto it = claimedBy.constFind(key);
            if (it != claimedBy.constEnd())
                entries.append(literalNameValue(QStringLiteral("%1 = %2"), slots.at(*it).groupName,
                                                slots.at(i).groupName));
            else
                claimedBy.insert(key, i);
        }
        // This is a failure in the report only. The check goes on, and each slot loads its own
        // copy of the file.
        if (!entries.isEmpty())
            addReportItem(GpsStatus::Fail, Message{"HPatch", "The same file is assigned to more than one group"},
                          withMessage(Message{"HPatch", "%1. Each group has its own recording; reusing one file makes "
                                                        "two groups play the same animation."},
                                      joinStrings(entries, kJoinLimit)));
    }

    // 5. Reading: every file whole into memory, where playback will find it.
    int failed = 0;
    // The loop does not stop at the first unreadable file, so the report names each one.
    for (int i = 0; i < g; ++i) {
        GpsSlot& s = slots[i];
        // The slot receives the reader only after a successful load, so it never holds a partly
        // read recording.
        auto reader = std::make_shared<HPatch::HvxReader>();
        const RecordingReadResult result = reader->load(s.path, nullptr, true);
        if (!result.ok) {
            s.error = result.error;
            s.reader.reset();
            ++failed;
            addReportItem(GpsStatus::Fail, withArgs(Message{"HPatch", "%1: file cannot be read"}, s.groupName),
                          result.error);
            continue;
        }
        s.reader = reader;
        // This marks the slot alone. The set's own `loaded` stays false until the last step, so
        // nothing is painted if another file fails.
        s.loaded = true;
        s.frameCount = reader->frameCount;
        s.recordsPerFrame = reader->recordsPerFrame;
        s.dataBytes = reader->dataBytes;
        s.formatName = reader->formatName();
        s.universes = reader->universes;
        s.hasGps = reader->hasGps;
        // Without a block the hdr* figures keep whatever an earlier check left in them, which is
        // why the later steps test hasGps before reading them.
        if (s.hasGps) {
            s.hdrFrameByteSize = reader->gps.frameByteSize;
            s.hdrFrameCount = reader->gps.frameCount;
            s.hdrUniverseCount = reader->gps.universeCount;
        }
        // Measured on frame 0 alone and used below as the size of each frame. Two records with the
        // same header and 512 data bytes each give twice the sum of header, 512 and trailer; a
        // file without records gives 0.
        qint64 frameBytes = 0;
        for (const RecordRef& r : reader->frameRecords(0))
            frameBytes += qint64(r.headerSize) + r.length + Hvx::kTrailerSize;
        s.frameBytes = frameBytes;
    }
    // The steps below use s.reader without testing it first, in the record order and block size
    // checks, so they must not be reached with a file missing.
    if (failed > 0) {
        summary = withArgs(Message{"HPatch", "%1 of %2 file(s) could not be read."}, failed, g);
        return false;
    }

    // 6. The GPS-Sync block is what a device seeks by.
    {
        // Files without the block are reported here once; the later checks of the block's contents
        // pass over them.
        QStringList without;
        for (const GpsSlot& s : std::as_const(slots))
            if (!s.hasGps)
                without.append(s.groupName);
        if (!without.isEmpty())
            addReportItem(GpsStatus::Fail,
                          withArgs(Message{"HPatch", "%1 file(s) are not GPS-Sync recordings"}, qint64(without.size())),
                          withMessage(Message{"HPatch", "%1 - these files begin directly with an Art-Net packet, with no "
                                                        "GPS metadata block in front of it. They were recorded with GPS "
                                                        "Sync Compatible Record OFF and belong in the Standard Art-Net "
                                                        "tab."},
                                      joinStrings(without, kJoinLimit)));
        else
            addReportItem(GpsStatus::Pass,
                          withArgs(Message{"HPatch", "All %1 file(s) carry the %2-byte GPS metadata block"}, g,
                                   Hvx::kGpsBlockSize),
                          Message());
    }

    // 7. Universes per frame against the patch's groups.
    {
        // Tells "all groups agree" apart from "there was nothing to compare". It stays false when
        // no group has an expected universe, as is the case without a runtime.
        bool anyTakesPart = false;
        QList<Message> entries;
        for (const GpsSlot& s : std::as_const(slots)) {
            if (s.expectedUniverses <= 0)
                continue;
            anyTakesPart = true;
            // A file with 3 records per frame in a group of 4 universes is listed as "file has 3,
            // patch expects 4".
            if (s.recordsPerFrame != s.expectedUniverses)
                entries.append(withArgs(Message{"HPatch", "%1: file has %2, patch expects %3"}, s.groupName,
                                        s.recordsPerFrame, s.expectedUniverses));
        }
        if (!anyTakesPart)
            addReportItem(GpsStatus::Warn, Message{"HPatch", "Patch has no drawable universes to compare against"},
                          Message{"HPatch", "The recordings will still play, but nothing verifies that their universe "
                                            "layout matches this patch."});
        else if (!entries.isEmpty())
            addReportItem(GpsStatus::Fail, Message{"HPatch", "Universe count per frame does not match the patch"},
                          withMessage(Message{"HPatch", "%1. The recording was made from a different patch, or a file is "
                                                        "assigned to the wrong group."},
                                      joinLimited(entries, kJoinLimit)));
        else
            addReportItem(GpsStatus::Pass,
                          Message{"HPatch", "Universe count per frame matches the patch in every group"}, Message());
    }

    // 8. Record order inside frame 0 against the group's device order.
    if (runtime) {
        bool anyTakesPart = false;
        QList<Message> entries;
        for (const GpsSlot& s : std::as_const(slots)) {
            const QList<GroupUniverse>& universes = groupUniversesOf(s.groupIndex);
            // Order matters only where the counts agree, because feedFrame then pairs records and
            // universes by position; with differing counts it goes by address. A differing count
            // has also been reported in the step before.
            if (universes.isEmpty() || universes.size() != s.recordsPerFrame)
                continue;
            anyTakesPart = true;
            const QList<RecordRef> records = s.reader->frameRecords(0);
            // Frame 0 may return fewer records than recordsPerFrame says, so the shorter list sets
            // the limit for both.
            const qsizetype n = std::min(records.size(), universes.size());
            for (qsizetype i = 0; i < n; ++i) {
                const quint16 expected = universes.at(i).portAddress;
                if (records.at(i).portAddress == expected)
                    continue;
                // Only the first difference of a group is listed, since one swap already shifts
                // two records. For patch order 4, 5, 6 and file order 4, 6, 5 the entry names
                // record 1, universe 6, expected 5; records are counted from 0.
                Message entry = withArgs(Message{"HPatch", "%1 (record %2 is universe %3, patch expects %4; expected "
                                                           "order %5)"},
                                         s.groupName, qint64(i), int(records.at(i).portAddress), int(expected));
                // Has to follow the four arguments above, so that the list of ports becomes %5.
                entry.args.push_back(groupUniverseText(s.groupIndex));
                entries.append(entry);
                break;
            }
        }
        // If no group could be compared, neither line is added, because a pass would claim a
        // comparison that did not take place.
        if (!entries.isEmpty())
            addReportItem(GpsStatus::Fail, Message{"HPatch", "Record order inside a frame does not match the patch"},
                          withMessage(Message{"HPatch", "%1. Every pixel still lights up, but on the wrong holvport - "
                                                        "this is the failure that looks correct at a glance. Note: QOR "
                                                        "writes the universe field of a GPS record as "
                                                        "(subNet<<8)|universe, while the wire uses the 15-bit "
                                                        "PortAddress; the two only differ when a universe number is "
                                                        "above 15."},
                                      joinLimited(entries, kJoinLimit)));
        else if (anyTakesPart)
            addReportItem(GpsStatus::Pass,
                          Message{"HPatch", "Record order inside a frame matches the patch in every group"}, Message());
    }

    // 9. Frame byte size in the block: devices seek by it.
    {
        QList<Message> entries;
        for (const GpsSlot& s : std::as_const(slots)) {
            if (!s.hasGps)
                continue;
            const GpsMetadataBlock& block = s.reader->gps;
            // The count is read from the file and drives the index into universeByteLength, so it
            // is capped before the loop.
            const int summed = std::min<int>(block.universeCount, kMaxGpsUniverses);
            // Summed in 64 bits, so that adding up the lengths cannot wrap round and match
            // frameByteSize by chance.
            quint64 sum = 0;
            for (int k = 0; k < summed; ++k)
                sum += block.universeByteLength[k];
            // The block is compared with itself first and with the packets second, and a file gets
            // at most one entry. Lengths of 530 and 530 with frameByteSize 1060 agree; if frame 0
            // then measures 1064 bytes, the second entry is made.
            if (sum != block.frameByteSize)
                entries.append(withArgs(Message{"HPatch", "%1: universeByteLength sums to %2 but frameByteSize says %3"},
                                        s.groupName, sum, quint64(block.frameByteSize)));
            else if (sum != quint64(s.frameBytes))
                entries.append(withArgs(Message{"HPatch", "%1: header says %2 bytes per frame, the file measures %3"},
                                        s.groupName, quint64(block.frameByteSize), s.frameBytes));
        }
        if (!entries.isEmpty())
            addReportItem(GpsStatus::Fail, Message{"HPatch", "Frame byte size in the header is wrong"},
                          withMessage(Message{"HPatch", "%1. A GPS device seeks by frameByteSize; a wrong value makes it "
                                                        "land in the middle of a packet."},
                                      joinLimited(entries, kJoinLimit)));
        else
            addReportItem(GpsStatus::Pass, Message{"HPatch", "Frame byte size in the header matches the packets on disk"},
                          Message());
    }

    // 10. Whole frames. frameBytes is at most records-per-frame full records
    // and frameCount at most records / records-per-frame, so the product
    // stays below 3300 times the file size: no overflow in 64 bits.
    {
        QList<Message> entries;
        for (const GpsSlot& s : std::as_const(slots)) {
            // With 1000 bytes per frame and 10 frames, 10000 bytes are expected; 10400 usable
            // bytes mean that 400 are left over.
            const qint64 expected = s.frameBytes * s.frameCount;
            // A frame size of 0 means that frame 0 had no records to measure, so there is nothing
            // to compare.
            if (s.frameBytes > 0 && s.dataBytes != expected)
                entries.append(withArgs(Message{"HPatch", "%1: %2 usable byte(s), %3 expected for %4 frame(s)"},
                                        s.groupName, s.dataBytes, expected, s.frameCount));
        }
        if (!entries.isEmpty())
            addReportItem(GpsStatus::Warn, Message{"HPatch", "Some files carry bytes that do not form a whole frame"},
                          withMessage(Message{"HPatch", "%1. The recording was cut short, or the universe lengths changed "
                                                        "while it was running."},
                                      joinLimited(entries, kJoinLimit)));
        else
            addReportItem(GpsStatus::Pass, Message{"HPatch", "Every frame occupies exactly the same number of bytes"},
                          Message());
    }

    // 11. Lengths: devices locked by frame index part at the shortest end.
    qint64 fmin = std::numeric_limits<qint64>::max();
    // Starting from opposite extremes lets the first file set both values. At least one slot
    // exists here, so fmin cannot keep its starting value.
    qint64 fmax = 0;
    {
        QStringList entries;
        for (const GpsSlot& s : std::as_const(slots)) {
            fmin = std::min(fmin, s.frameCount);
            fmax = std::max(fmax, s.frameCount);
            entries.append(literalNameValue(QStringLiteral("%1: %2"), s.groupName, QString::number(s.frameCount)));
        }
        // Lengths of 1000, 1000 and 950 are reported as differing by 50 frames, with playback
        // stopping at 950.
        if (fmin != fmax) {
            Message detail = withMessage(Message{"HPatch", "%1. GPS devices stay locked by frame index, so the show "
                                                           "falls apart as soon as the shortest file ends. Playback here "
                                                           "stops at frame %2."},
                                         joinStrings(entries, kJoinLimit));
            // Added after the list of lengths, which has taken %1, so that the shortest length
            // fills %2.
            detail.arg(fmin);
            addReportItem(GpsStatus::Fail,
                          withArgs(Message{"HPatch", "Recordings differ in length by %1 frame(s)"}, fmax - fmin), detail);
        } else {
            addReportItem(GpsStatus::Pass,
                          withArgs(Message{"HPatch", "All %1 recording(s) are exactly %2 frame(s) long"}, g, fmax),
                          Message());
        }
    }

    // 12. Frame count in the block, written when the recording stopped.
    {
        // Playback takes its length from s.frameCount and not from the block, so a stale count
        // here is a warning and not a failure.
        QList<Message> entries;
        for (const GpsSlot& s : std::as_const(slots))
            if (s.hasGps && qint64(s.hdrFrameCount) != s.frameCount)
                entries.append(withArgs(Message{"HPatch", "%1: header says %2, file holds %3"}, s.groupName,
                                        qint64(s.hdrFrameCount), s.frameCount));
        if (!entries.isEmpty())
            addReportItem(GpsStatus::Warn, Message{"HPatch", "Frame count in the header is out of date"},
                          withMessage(Message{"HPatch", "%1. QOR writes this number when the recording is stopped; a "
                                                        "zero or stale value means the recording was never closed "
                                                        "properly."},
                                      joinLimited(entries, kJoinLimit)));
        else
            addReportItem(GpsStatus::Pass, Message{"HPatch", "Frame count in the header matches the packets on disk"},
                          Message());
    }

    // 13. Timestamps: QOR stamps every group with one value per frame.
    if (fmin >= 1) {
        // Reached only if each file has at least one frame. With an empty file there is no common
        // frame to compare, and the last step turns the set down anyway.
        int insideMax = 0;
        QString insideGroup;
        int betweenMax = 0;
        qint64 betweenFrame = 0;
        // The trailers are read straight from each file: two per file and frame.
        struct Track
        {
            // Plain pointers into the slots and their readers. They hold because `slots` is not
            // changed while the tracks exist.
            const HPatch::HvxReader* reader;
            const QString* name;
            int last;
        };
        // Collected once, so that the loop over the frames does not repeat the test for usable
        // slots. `last` is the index of a frame's final record: 3 for four records, 0 for a single
        // one.
        QList<Track> tracks;
        for (const GpsSlot& s : std::as_const(slots))
            if (s.recordsPerFrame >= 1 && s.reader)
                tracks.append(Track{s.reader.get(), &s.groupName, s.recordsPerFrame - 1});
        // Only frames that all files have are compared, so a longer file's extra frames do not
        // count as drift.
        for (qint64 f = 0; f < fmin; ++f) {
            bool any = false;
            int lo = 0;
            int hi = 0;
            for (const Track& t : std::as_const(tracks)) {
                // Without its first record a file takes no part in this frame at all; if only the
                // last one is missing, just the comparison inside the file is left out.
                const RecordRef first = t.reader->recordAt(f, 0);
                if (first.isNull())
                    continue;
                const int a = t.reader->timestampOf(first);
                const RecordRef last = t.reader->recordAt(f, t.last);
                if (!last.isNull()) {
                    // The sign is dropped, so a timestamp that runs backwards inside a frame
                    // counts as well. With one record per frame, first and last are the same and
                    // the result is 0.
                    const int inside = std::abs(t.reader->timestampOf(last) - a);
                    if (inside > insideMax) {
                        insideMax = inside;
                        insideGroup = *t.name;
                    }
                }
                if (!any) {
                    lo = hi = a;
                    any = true;
                } else {
                    lo = std::min(lo, a);
                    hi = std::max(hi, a);
                }
            }
            // Only a larger spread replaces the stored one, so the earliest frame with the largest
            // spread is kept: 1 at frame 10 and 2 at frames 40 and 70 gives frame 40.
            if (any && hi - lo > betweenMax) {
                betweenMax = hi - lo;
                betweenFrame = f;
            }
        }
        // Drift between files outranks variation inside a frame. When both occur, only the first
        // is reported.
        if (betweenMax > 0)
            addReportItem(GpsStatus::Fail,
                          withArgs(Message{"HPatch", "Timestamps drift by up to %1 s between files"}, betweenMax),
                          withArgs(Message{"HPatch", "First seen at frame %1. QOR stamps every group with the same value "
                                                     "in a given frame, so a difference means these files are not from "
                                                     "one recording session."},
                                   betweenFrame));
        else if (insideMax > 0)
            addReportItem(GpsStatus::Warn,
                          withArgs(Message{"HPatch", "Timestamps vary by up to %1 s inside a single frame"}, insideMax),
                          withArgs(Message{"HPatch", "Worst in group %1. All records of one frame are written in the "
                                                     "same pass and should carry one value."},
                                   insideGroup));
        else
            addReportItem(GpsStatus::Pass,
                          withArgs(Message{"HPatch", "Timestamps are in lockstep across all %1 file(s), over all %2 "
                                                     "frame(s)"},
                                   g, fmin),
                          Message());
    }

    // 14 and 15. Coverage of the patch's devices, and devices fed twice.
    if (runtime && !runtime->deviceKeys.isEmpty()) {
        // Adds up records per frame over the files, without looking at their addresses. Two files
        // with 4 records each carry 8, so a patch with 9 devices gets the warning.
        qint64 carried = 0;
        for (const GpsSlot& s : std::as_const(slots))
            carried += s.recordsPerFrame;
        const qint64 devices = runtime->deviceKeys.size();
        if (carried != devices)
            addReportItem(GpsStatus::Warn,
                          withArgs(Message{"HPatch", "The set carries %1 universe(s); the patch has %2"}, carried, devices),
                          Message{"HPatch", "Pixels with no record behind them stay dark for the whole run."});
        else
            addReportItem(GpsStatus::Pass,
                          withArgs(Message{"HPatch", "The set covers all %1 holvport(s) in the patch"}, carried),
                          Message());

        QStringList shared;
        // Remembers the first group that holds each device; later groups are compared with that
        // one.
        QHash<quint64, int> owner;
        for (qsizetype gi = 0; gi < runtime->groupUniverses.size(); ++gi) {
            // Made anew for each group, so a device is listed once per further group. If groups 0,
            // 1 and 2 share a device, group 0 owns it and it is listed for 1 and again for 2.
            QSet<quint64> reported;
            for (const GroupUniverse& u : runtime->groupUniverses.at(gi)) {
                const auto it = owner.constFind(u.deviceKey);
                if (it == owner.constEnd()) {
                    // A device that turns up again inside its owning group is not shared and falls
                    // through both branches.
                    owner.insert(u.deviceKey, int(gi));
                } else if (*it != int(gi) && !reported.contains(u.deviceKey)) {
                    reported.insert(u.deviceKey);
                    shared.append(QString::number(u.portAddress));
                }
            }
        }
        if (!shared.isEmpty())
            addReportItem(GpsStatus::Warn, Message{"HPatch", "Two or more groups share a universe"},
                          withMessage(Message{"HPatch", "Universe(s) %1. Two files write the same pixels and the last "
                                                        "one drawn wins."},
                                      joinStrings(shared, kJoinLimit)));
    }

    // 16. Playable as soon as the shortest file holds a frame.
    frameCount = fmin;
    // Failures reported above play no part here. A single file without a whole frame makes fmin 0
    // and keeps the set unloaded.
    loaded = fmin > 0;
    if (!loaded) {
        summary = Message{"HPatch", "The set holds no complete frame."};
        return false;
    }
    // Counted from the report itself, since worstStatus holds only the highest status and not how
    // often each one occurred.
    int failures = 0;
    int warnings = 0;
    for (const GpsReportItem& item : std::as_const(report)) {
        if (item.status == GpsStatus::Fail)
            ++failures;
        else if (item.status == GpsStatus::Warn)
            ++warnings;
    }
    // Warnings alone are enough to lose the "verified" wording, which is kept for a report made of
    // pass lines only.
    if (failures > 0 || warnings > 0)
        summary = withArgs(Message{"HPatch", "%1 group(s) - %2 frames - %3 failure(s), %4 warning(s); playback is "
                                             "enabled so you can see them"},
                           g, frameCount, failures, warnings);
    else
        summary = withArgs(Message{"HPatch", "%1 group(s) - %2 frames - structure and sync verified"}, g, frameCount);
    // True means that the set can be played, not that it passed. A caller that needs the verdict
    // has to look at worstStatus or the report.
    return true;
}
