#include "monitor/pixel_color_model.h"
