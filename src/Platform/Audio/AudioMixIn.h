#pragma once

#include "Platform/Audio/AudioOutput.h"

#include <cstdint>

namespace zn {

// Sound an output renders with its own: added to its samples (interleaved, in its format) on its
// render thread, told the host time (HostClock ns) at which the first of them is heard. Must
// neither block nor allocate.
class AudioMixIn {
public:
    virtual ~AudioMixIn() = default;
    virtual void mixInto(float* samples, qsizetype frames, const AudioStreamFormat& format,
                         std::int64_t heardAt) noexcept = 0;
};

} // namespace zn
