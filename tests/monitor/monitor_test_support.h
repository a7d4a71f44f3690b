#pragma once

// Helpers the monitor tests share.

#include "patch/patch_runtime.h"

#include <array>
#include <cstddef>

namespace MonitorTest {

// A colour pixel at `address` whose six channel roles are `roles`.
inline RuntimePixel colourPixel(quint16 address, std::array<quint8, 6> roles)
{
    RuntimePixel p;
    p.address = address;
    for (int i = 0; i < 6; ++i)
        p.channelRoles[i] = roles[size_t(i)];
    return p;
}

} // namespace MonitorTest
