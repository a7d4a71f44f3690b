#include "patch/patch_import.h"

#include "patch/elm_reader.h"
#include "patch/hpatch_reader.h"
#include "patch/madrix_reader.h"

namespace HPatch {

ImportResult importPatch(const QString& path)
{
    // MADRIX is asked first, so a gzip stream goes there whatever its name.
    if (isMadrixPatch(path))
        return importMadrix(path);
    if (isElmProject(path))
        return importElm(path);
    return importHpatch(path);
}

} // namespace HPatch
