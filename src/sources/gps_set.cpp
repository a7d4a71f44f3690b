/*
 * Keeps one recording slot per patch group and plays all the slots by one shared frame index. The
 * groups are set first, then paths are given directly or matched from a folder, and verify() loads
 * the files; changing groups or paths unloads the set, so playback does nothing until it has been
 * verified again. While playing, the records of a frame are handed to a sink together with the
 * pixels the patch runtime assigns to them. The runtime is only pointed to, so it must outlive its
 * use by the set.
 */
#include "sources/gps_set.h"

#include "patch/patch_model.h"
#include "patch/patch_runtime.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QMap>

#include <algorithm>
#include <climits>

namespace {

// Lives until the program ends, so references to it never dangle.
const QList<GroupUniverse>& noUniverses()
{
    static const QList<GroupUniverse> none;
    return none;
}

} // namespace

Message joinLimited(const QList<Message>& items, int max)
{
    Message joined;
    const qsizetype n = items.size();
    // A negative limit counts as 0. Eight items with a limit of 6 give six items and then "(+2
    // more)"; an empty list gives an empty message.
    const qsizetype shown = std::min<qsizetype>(n, std::max(max, 0));
    // Room for each item with a separator, plus the space and the count: six shown items reserve
    // 14 places and use at most 13.
    joined.tail.reserve(size_t(shown * 2 + 2));
    for (qsizetype i = 0; i < shown; ++i) {
        if (i > 0)
            joined.tail.push_back(Message::fromLiteral(QStringLiteral(", ")));
        joined.tail.push_back(items.at(i));
    }
    if (n > shown) {
        joined.tail.push_back(Message::fromLiteral(QStringLiteral(" ")));
        Message more{"HPatch", "(+%1 more)"};
        more.arg(qint64(n - shown));
        joined.tail.push_back(more);
    }
    return joined;
}

Message joinStrings(const QStringList& items, int max)
{
    QList<Message> messages;
    messages.reserve(items.size());
    for (const QString& s : items)
        messages.append(Message::fromLiteral(s));
    return joinLimited(messages, max);
}

const QList<GroupUniverse>& GpsSet::groupUniversesOf(int groupIndex) const
{
    // The runtime may hold fewer groups than the set has slots, so the index is checked against
    // the runtime's own list. The returned reference points into the runtime and is valid only as
    // long as that list is.
    if (!runtime || groupIndex < 0 || groupIndex >= runtime->groupUniverses.size())
        return noUniverses();
    return runtime->groupUniverses.at(groupIndex);
}

void GpsSet::setGroups(const Patch* patch, const PatchRuntime* newRuntime)
{
    resetLoaded();
    slots.clear();
    // Must be set before the loop, since groupUniversesOf reads it to fill expectedUniverses. With
    // a null runtime each slot expects 0 universes.
    runtime = newRuntime;
    if (!patch)
        return;
    // Group indexes are stored as int, so the count is capped at what an int can hold.
    const size_t groups = std::min<size_t>(patch->groups.size(), size_t(INT_MAX));
    slots.reserve(qsizetype(groups));
    for (size_t i = 0; i < groups; ++i) {
        const PatchGroup& group = patch->groups[i];
        GpsSlot s;
        s.groupIndex = int(i);
        s.groupName = group.name;
        s.groupColor = group.color;
        s.expectedUniverses = int(groupUniversesOf(int(i)).size());
        slots.append(s);
    }
}

void GpsSet::setPaths(const QStringList& newPaths)
{
    resetLoaded();
    // With five slots and three paths, slots 3 and 4 keep the path they had; paths beyond the last
    // slot are ignored.
    const qsizetype n = std::min(newPaths.size(), slots.size());
    for (qsizetype i = 0; i < n; ++i)
        slots[i].path = newPaths.at(i);
}

QStringList GpsSet::paths() const
{
    QStringList out;
    out.reserve(slots.size());
    for (const GpsSlot& s : slots)
        out.append(s.path);
    return out;
}

int GpsSet::autoFill(const QString& folderOrFile)
{
    if (slots.isEmpty() || folderOrFile.trimmed().isEmpty())
        return 0;
    const QFileInfo given(folderOrFile);
    // A file only points to its folder; it gets no preference over the other files there.
    const QString folder = given.isDir() ? given.absoluteFilePath() : given.absolutePath();
    const QDir dir(folder);
    if (!dir.exists())
        return 0;

    // QDir::Files without Hidden and System leaves those out, as a user's
    // file dialog would.
    QFileInfoList candidates;
    const QFileInfoList entries = dir.entryInfoList(QDir::Files | QDir::NoDotAndDotDot, QDir::NoSort);
    for (const QFileInfo& e : entries)
        if (e.fileName().endsWith(QLatin1String(".hvx"), Qt::CaseInsensitive))
            candidates.append(e);
    if (candidates.isEmpty())
        return 0;
    // The listing comes unsorted, so this order decides both which prefix is seen first and which
    // file is entered last for a group.
    std::stable_sort(candidates.begin(), candidates.end(), [](const QFileInfo& a, const QFileInfo& b) {
        return a.fileName().compare(b.fileName(), Qt::CaseInsensitive) < 0;
    });

    // Prefixes in the order first seen, so that a tie goes to the earliest
    // name: the same set of files always gives the same winner.
    QStringList prefixOrder;
    QHash<QString, QMap<int, QString>> byPrefix;
    for (const QFileInfo& c : std::as_const(candidates)) {
        // Only the last extension is removed: "show.v2_Left.hvx" becomes "show.v2_Left".
        const QString base = c.completeBaseName();
        // The loop goes on after a match, because one name can end in several group names.
        // "show_A_B" matches group "B" with prefix "show_A" and group "A_B" with prefix "show";
        // the count of matches per prefix settles which reading is used.
        for (const GpsSlot& s : std::as_const(slots)) {
            if (s.groupName.isEmpty())
                continue;
            const QString suffix = QLatin1Char('_') + s.groupName;
            if (!base.endsWith(suffix, Qt::CaseInsensitive))
                continue;
            // The group part is compared without regard to case, but the prefix is a
            // case-sensitive key: "Show_Left" and "show_Right" land under two prefixes.
            const QString prefix = base.left(base.size() - suffix.size());
            auto it = byPrefix.find(prefix);
            if (it == byPrefix.end()) {
                prefixOrder.append(prefix);
                it = byPrefix.insert(prefix, {});
            }
            // A second file for the same prefix and group replaces the first, for example when two
            // names differ only in the case of the group part.
            it->insert(s.groupIndex, c.absoluteFilePath());
        }
    }
    if (prefixOrder.isEmpty())
        return 0;

    // Only a strictly larger count replaces the winner. If prefixes a, b and c match 2, 3 and 3
    // groups, b wins.
    QString winner = prefixOrder.first();
    for (const QString& p : std::as_const(prefixOrder))
        if (byPrefix.value(p).size() > byPrefix.value(winner).size())
            winner = p;

    // Unloading waits until a winner is known, so the early returns above leave a loaded set as it
    // was. Groups the winner has no file for keep their earlier path.
    resetLoaded();
    const QMap<int, QString>& matched = byPrefix[winner];
    for (auto it = matched.cbegin(); it != matched.cend(); ++it)
        if (it.key() >= 0 && it.key() < slots.size())
            slots[it.key()].path = it.value();
    return int(matched.size());
}

void GpsSet::resetLoaded()
{
    // Paths, group data and the measured figures stay. Resetting the pointer gives up only this
    // slot's share, so a recording lives on while a copy of the slot holds it.
    for (GpsSlot& s : slots) {
        s.reader.reset();
        s.loaded = false;
        s.error = Message();
    }
    loaded = false;
    frameCount = 0;
    report.clear();
    worstStatus = int(GpsStatus::Pass);
    summary = Message();
}

void GpsSet::feedFrame(qint64 frame, GpsFrameSink& sink, int inspectedUniverse) const
{
    if (!loaded)
        return;
    for (const GpsSlot& s : slots) {
        if (!s.loaded || !s.reader)
            continue;
        const HPatch::HvxReader& reader = *s.reader;
        // A file that yields no records for this frame is skipped, and the other groups are still
        // painted.
        const QList<RecordRef> records = reader.frameRecords(frame);
        if (records.isEmpty())
            continue;
        const QList<GroupUniverse>& universes = groupUniversesOf(s.groupIndex);
        // When the counts agree, record i belongs to the group's universe i, whatever address the
        // record carries. Otherwise, as with three records for four universes, position says
        // nothing and each record is looked up by its Port-Address.
        const bool byPlace = records.size() == universes.size();
        const auto* bytes = reinterpret_cast<const uchar*>(reader.data.constData());
        const qint64 size = reader.data.size();
        for (qsizetype i = 0; i < records.size(); ++i) {
            const RecordRef& r = records.at(i);
            // A missing record is a gap in the file, not bytes to read.
            if (r.isNull() || r.dataOffset < 0 || r.dataOffset + r.length > size)
                continue;
            // This points into the loaded recording, so a sink that keeps the bytes beyond the
            // recording's life has to copy them.
            const uchar* data = bytes + r.dataOffset;
            if (byPlace) {
                sink.applyUniverse(universes.at(i).pixels, data, r.length);
            } else if (runtime) {
                const auto it = runtime->pixelsByPortAddress.constFind(r.portAddress);
                if (it != runtime->pixelsByPortAddress.constEnd())
                    sink.applyUniverse(*it, data, r.length);
            }
            // The inspected universe is compared with the address in the record itself, even when
            // the pixels were chosen by position.
            if (inspectedUniverse >= 0 && int(r.portAddress) == inspectedUniverse)
                sink.storeUniverse(r.portAddress, data, r.length);
        }
    }
}

int GpsSet::timestampSpread(qint64 frame) const
{
    if (!loaded)
        return 0;
    bool any = false;
    int lo = 0;
    int hi = 0;
    for (const GpsSlot& s : slots) {
        if (!s.reader || s.recordsPerFrame < 1)
            continue;
        const RecordRef first = s.reader->recordAt(frame, 0);
        if (first.isNull())
            continue;
        const int t = s.reader->timestampOf(first);
        // The first file found sets both ends; starting from 0 would count as a timestamp of its
        // own. Values 12, 12 and 13 give a spread of 1.
        if (!any) {
            lo = hi = t;
            any = true;
        } else {
            lo = std::min(lo, t);
            hi = std::max(hi, t);
        }
    }
    return any ? hi - lo : 0;
}

QList<quint16> GpsSet::allUniverses() const
{
    QList<quint16> all;
    for (const GpsSlot& s : slots)
        all.append(s.universes);
    // std::unique drops only neighbouring duplicates, so the list has to be sorted first: 3, 1, 1,
    // 2 becomes 1, 1, 2, 3 and then 1, 2, 3.
    std::sort(all.begin(), all.end());
    all.erase(std::unique(all.begin(), all.end()), all.end());
    return all;
}

void GpsSet::addReportItem(GpsStatus status, const Message& title, const Message& detail)
{
    report.append(GpsReportItem{status, title, detail});
    // The value only rises here, relying on the enum being ordered by severity; resetLoaded brings
    // it back to Pass.
    if (int(status) > worstStatus)
        worstStatus = int(status);
}

Message GpsSet::groupUniverseText(int groupIndex) const
{
    if (!runtime || groupIndex < 0 || groupIndex >= runtime->groupUniverses.size())
        return Message();
    QStringList ports;
    const QList<GroupUniverse>& universes = runtime->groupUniverses.at(groupIndex);
    ports.reserve(universes.size());
    // Not sorted, because the order is itself what the record order check reports.
    for (const GroupUniverse& u : universes)
        ports.append(QString::number(u.portAddress));
    return joinStrings(ports, 12);
}
