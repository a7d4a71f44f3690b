#pragma once

// Chief header of the look-and-language texts: deferred-translation messages
// and the translation system.
#include "i18n/message.h"
