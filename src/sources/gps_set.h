#pragma once

#include "i18n/message.h"
#include "sources/hvx_reader.h"

#include <QColor>
#include <QList>
#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <memory>

struct Patch;
struct PatchRuntime;
struct GroupUniverse;

// GPS devices play their group files on their own and stay together only by
// frame index, so a set is checked as a whole and played as a whole: one
// recording per patch group, all advanced by the same frame.

// Outcome of one report line, ordered by severity (higher is worse).
enum class GpsStatus : int
{
    Pass = 0,
    Warn = 1,
    Fail = 2,
};

// One line of the structure-and-sync report.
struct GpsReportItem
{
    GpsStatus status = GpsStatus::Pass;
    Message title;
    Message detail; // empty on PASS lines
};

// One patch group's place in the set. The measured figures (frameCount to
// hdrUniverseCount) keep the values of the last verification that read the
// file; they mean something only while `loaded` is true, the hdr* ones only
// while `hasGps` is true as well.
struct GpsSlot
{
    int groupIndex = -1; // equal to the slot's own index; -1 only in the empty slot
    QString groupName;
    QColor groupColor;
    QString path;        // the recording chosen for the group; empty when none
    bool loaded = false;
    Message error;       // why reading the file failed; empty otherwise
    qint64 frameCount = 0;
    int recordsPerFrame = 0;
    qint64 frameBytes = 0; // frame 0 on disk: headers, DMX bytes and trailers
    qint64 dataBytes = 0;
    QString formatName;
    QList<quint16> universes; // the file's Port-Addresses, ascending, each once
    bool hasGps = false;
    quint64 hdrFrameByteSize = 0;
    quint32 hdrFrameCount = 0;
    int hdrUniverseCount = 0;
    int expectedUniverses = 0; // universes the patch gives the group
    // Copies of a slot share the one loaded recording.
    std::shared_ptr<HPatch::HvxReader> reader;
};

// The joined list of a report line: the first `max` items separated by ", ",
// then " (+N more)" for the rest. Rendered as an empty text with the parts in
// its tail, so that every item keeps its own translation.
Message joinLimited(const QList<Message>& items, int max);
// The same for plain texts, each taken literally.
Message joinStrings(const QStringList& items, int max);

// What applyFrame feeds a frame into. The colour model lives in a library
// above this one, so the set reaches it through this small interface (or the
// applyFrame template, which wraps any model with these two calls).
class GpsFrameSink
{
public:
    virtual ~GpsFrameSink() = default;
    virtual void applyUniverse(const QList<int>& pixels, const uchar* data, int length) = 0;
    virtual void storeUniverse(quint16 portAddress, const uchar* data, int length) = 0;
};

// A GPS-Sync set for the loaded patch. A plain value; GUI thread only.
struct GpsSet
{
    QList<GpsSlot> slots;                  // one per patch group, in patch order
    const PatchRuntime* runtime = nullptr; // not owned; null without a patch
    bool loaded = false;                   // the last verification found a playable set
    qint64 frameCount = 0;                 // frames of the shortest file; 0 when not loaded
    QList<GpsReportItem> report;
    int worstStatus = int(GpsStatus::Pass); // highest status in `report`
    Message summary;                       // empty before the first verification

    // Unloads the set and makes one empty slot per group. `runtime` may be null.
    void setGroups(const Patch* patch, const PatchRuntime* runtime);
    // Slot `index`, or an empty slot (groupIndex -1) outside the slots.
    // Inline, so that a panel reading the rows needs only this header.
    const GpsSlot& slot(int index) const
    {
        static const GpsSlot empty; // lives until the program ends
        return index >= 0 && index < slots.size() ? slots.at(index) : empty;
    }
    int slotCount() const { return int(slots.size()); }
    // Unloads, then path i goes to slot i for every i below both sizes.
    void setPaths(const QStringList& paths);
    QStringList paths() const;
    // Assigns the "<prefix>_<Group>.hvx" files of a folder (or of the folder
    // holding a file) to their groups, under the prefix that matches the most
    // groups; returns the number of groups given a file (0: nothing changed).
    int autoFill(const QString& folderOrFile);
    // Drops every slot's recording and the results of the last verification.
    void resetLoaded();
    // Reads every group's file and checks the set against the patch and
    // against itself; true when it can be played.
    bool verify();

    // Paints one frame of every group file into the colour model and stores
    // the inspected universe's bytes (-1: none). Nothing while not loaded.
    template <class ColorModel>
    void applyFrame(qint64 frame, ColorModel& model, int inspectedUniverse) const;
    void feedFrame(qint64 frame, GpsFrameSink& sink, int inspectedUniverse) const;

    // Largest minus smallest raw timestamp of the frame's first record over
    // the files; 0 when not loaded or no file has the frame.
    int timestampSpread(qint64 frame) const;
    // Every Port-Address of every file, once each, ascending.
    QList<quint16> allUniverses() const;

    void addReportItem(GpsStatus status, const Message& title, const Message& detail);
    // The group's Port-Addresses as the patch orders them, at most 12 shown;
    // empty without a runtime or for a group it does not have.
    Message groupUniverseText(int groupIndex) const;

private:
    // The runtime's universes of a group, or an empty list.
    const QList<GroupUniverse>& groupUniversesOf(int groupIndex) const;
};

namespace GpsSetDetail {

template <class ColorModel>
class ModelSink final : public GpsFrameSink
{
public:
    explicit ModelSink(ColorModel& m) : model(m) {}
    void applyUniverse(const QList<int>& pixels, const uchar* data, int length) override
    {
        model.applyUniverse(pixels, data, length);
    }
    void storeUniverse(quint16 portAddress, const uchar* data, int length) override
    {
        model.storeUniverse(portAddress, data, length);
    }

private:
    ColorModel& model;
};

} // namespace GpsSetDetail

template <class ColorModel>
void GpsSet::applyFrame(qint64 frame, ColorModel& model, int inspectedUniverse) const
{
    GpsSetDetail::ModelSink<ColorModel> sink(model);
    feedFrame(frame, sink, inspectedUniverse);
}
