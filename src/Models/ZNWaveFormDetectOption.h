#pragma once

#include "Models/ZNUndoFreeManagedObject.h"
#include "Platform/ObjectGraph/ObjectContext.h"

#include <optional>

namespace zn {

class ZNWaveFormData;

// The speech-detection parameters of one waveform. Like the blocks they produce, they change
// outside undo: undoing a parameter would leave the blocks of the new one in place.
class ZNWaveFormDetectOption : public ZNUndoFreeManagedObject {
public:
    static inline const Attribute<double> Peak{"peak"};
    static inline const Attribute<double> Tolerance{"tolerance"};
    static inline const ToOne<ZNWaveFormData> WaveFormData{"waveFormData"};

    std::optional<double> peak() const { return get(Peak); }
    void setPeak(std::optional<double> v) { set(Peak, v); }
    std::optional<double> tolerance() const { return get(Tolerance); }
    void setTolerance(std::optional<double> v) { set(Tolerance, v); }

    ZNWaveFormData* waveFormData() const;
    void setWaveFormData(ZNWaveFormData* data);
};

} // namespace zn
