#pragma once

#include "patch/patch_model.h"
#include "patch/xml_element.h"

#include <QMap>
#include <QString>

#include <map>

namespace HPatch {

// What the fixtures of one MADRIX patch leave behind: the holvports they hang
// on and everything that was skipped or is doubtful, for the warnings.
struct MadrixImportState
{
    QMap<QString, int> fieldCounts; // unknown names, unusable rotations
    QMap<QString, int> colorCounts; // colour channels that cannot be shown

    int rotatedMultiPixel = 0;
    int colorSpanOver6 = 0;
    int pastChannel512 = 0;
    int dvi = 0;
    int withoutColorChannel = 0;
    int universeOutOfRange = 0;
    int incomplete = 0;

    // MADRIX universe number (from 1) to its holvport, ascending.
    std::map<int, Holvport> holvports;
};

// Turns one "fixture" element into a PatchFixture on the holvport of its
// universe, or counts why it was left out. Never fails.
void convertMadrixFixture(const XmlElement& fixture, MadrixImportState* state);

} // namespace HPatch
