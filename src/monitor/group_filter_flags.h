#pragma once

#include "patch/patch_runtime.h"

#include <QList>

// Which groups, and which holvports of each group, a monitor shows. Both
// monitors filter their pixels by the same flags; every flag is open after a
// new patch. A pixel of a group the flags do not know is hidden; one of a
// holvport they do not know follows its group.
class GroupFilterFlags
{
public:
    // One open flag per group and holvport that the runtime's pixels name.
    void reset(const PatchRuntime& runtime);
    void clear();

    // Each returns true when a flag changed.
    bool setGroup(int group, bool visible);
    bool setHolvport(int group, int holvport, bool visible);
    void setAll(bool visible);

    bool shows(int group, int holvport) const
    {
        if (group < 0 || group >= groupFlags.size() || !groupFlags[group])
            return false;
        const QList<bool>& flags = holvportFlags[group];
        return holvport < 0 || holvport >= flags.size() || flags[holvport];
    }

    const QList<bool>& groups() const { return groupFlags; }
    const QList<QList<bool>>& holvports() const { return holvportFlags; }

private:
    QList<bool> groupFlags;
    QList<QList<bool>> holvportFlags;
};
