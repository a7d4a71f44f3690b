#pragma once

#include "patch/patch_model.h"

#include <QString>

namespace HPatch {

// Reads a patch file of any supported format: MADRIX when its recogniser
// takes the file, else ELM when that one does, else the native reader. The
// chosen reader's result comes back unchanged.
ImportResult importPatch(const QString& path);

} // namespace HPatch
