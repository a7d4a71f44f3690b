#include "patch/patch_runtime.h"
