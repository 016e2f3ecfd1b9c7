#pragma once

#include "Common/SpeechBlocks/ZNWaveFormAnalyzer.h"

#include <memory>

namespace zn {

// A peak-threshold detector over an entity's 8-bit buffer, in windows of 400 samples: a block
// opens at the first of `tolerance` loud windows in a row (maximum above `threshold`) and closes
// at the first of `tolerance` quiet windows in a row.
class ZNWaveFormSimpleAnalyzer : public ZNWaveFormAnalyzer {
public:
    static constexpr int kWindowLength = 400;

    static std::unique_ptr<ZNWaveFormSimpleAnalyzer> analyzerWithWaveForm(ZNAnalyzableWaveForm* waveForm);
    static std::unique_ptr<ZNWaveFormSimpleAnalyzer> analyzerWithData(QByteArray data);

    // Works only on the entity's buffer: raw data alone is no input here.
    Expected<Blocks> analyze() override;
};

} // namespace zn
