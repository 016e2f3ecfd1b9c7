#pragma once

#include "Models/ZNUndoFreeManagedObject.h"
#include "Platform/ObjectGraph/ObjectContext.h"

#include <QString>

#include <optional>

namespace zn {

class ZNWaveFormData;

// One detected speech block of a waveform; times count from the start of the waveform's buffer.
// Detection results are not edits of the user's, so no change of its values becomes an undo step.
class ZNWaveFormAudioBlock : public ZNUndoFreeManagedObject {
public:
    static inline const Attribute<double> Start{"start"};
    static inline const Attribute<double> End{"end"};
    static inline const Attribute<double> Peak{"peak"};
    static inline const Attribute<QString> RecognizedText{"recognizedText"};
    static inline const Attribute<double> RecognizedScore{"recognizedScore"};
    static inline const ToOne<ZNWaveFormData> WaveFormData{"waveFormData"};

    std::optional<double> start() const { return get(Start); }
    void setStart(std::optional<double> v) { set(Start, v); }
    std::optional<double> end() const { return get(End); }
    void setEnd(std::optional<double> v) { set(End, v); }
    std::optional<double> peak() const { return get(Peak); }
    void setPeak(std::optional<double> v) { set(Peak, v); }
    std::optional<QString> recognizedText() const { return get(RecognizedText); }
    void setRecognizedText(std::optional<QString> v) { set(RecognizedText, v); }
    std::optional<double> recognizedScore() const { return get(RecognizedScore); }
    void setRecognizedScore(std::optional<double> v) { set(RecognizedScore, v); }

    ZNWaveFormData* waveFormData() const;
    void setWaveFormData(ZNWaveFormData* data);
};

} // namespace zn
