/*
 * Keeps one visibility flag per group and per holvport, sized from the pixels of a runtime.
 * reset() builds both lists under the same group index; setGroup() and setHolvport() then change
 * flags only within those sizes and report a real change, so that a caller can skip needless
 * rebuilding.
 */
#include "monitor/group_filter_flags.h"

#include <algorithm>

void GroupFilterFlags::reset(const PatchRuntime& runtime)
{
    // The highest index sets the size: pixels of groups 0 and 3 give four groups. A negative group
    // adds none.
    int groupCount = 0;
    for (const RuntimePixel& p : runtime.pixels)
        groupCount = std::max(groupCount, p.group + 1);
    QList<int> holvportCount(groupCount, 0);
    for (const RuntimePixel& p : runtime.pixels)
        if (p.group >= 0)
            holvportCount[p.group] = std::max(holvportCount[p.group], p.holvport + 1);
    groupFlags = QList<bool>(groupCount, true);
    holvportFlags.clear();
    holvportFlags.reserve(groupCount);
    for (int count : holvportCount)
        holvportFlags.append(QList<bool>(count, true));
}

void GroupFilterFlags::clear()
{
    groupFlags.clear();
    holvportFlags.clear();
}

bool GroupFilterFlags::setGroup(int group, bool visible)
{
    if (group < 0 || group >= groupFlags.size() || groupFlags[group] == visible)
        return false;
    groupFlags[group] = visible;
    return true;
}

bool GroupFilterFlags::setHolvport(int group, int holvport, bool visible)
{
    if (group < 0 || group >= holvportFlags.size())
        return false;
    QList<bool>& flags = holvportFlags[group];
    if (holvport < 0 || holvport >= flags.size() || flags[holvport] == visible)
        return false;
    flags[holvport] = visible;
    return true;
}

void GroupFilterFlags::setAll(bool visible)
{
    groupFlags.fill(visible);
    for (QList<bool>& flags : holvportFlags)
        flags.fill(visible);
}
