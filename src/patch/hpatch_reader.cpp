#include "patch/hpatch_reader.h"
