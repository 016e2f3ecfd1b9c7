#pragma once

#include "Common/SpeechBlocks/ZNWaveFormAnalyzer.h"

#include <memory>
#include <vector>

namespace zn {

class VoiceActivityDetector;

// Asks a voice-activity detector about every 10 ms frame, joins voiced frames into blocks, drops
// blocks no longer than minimumAudioBlockLength and merges blocks whose gap is at most
// audioBlockMergeThreshold. 8-bit samples are widened to 16 bits for the detector; a last
// frame shorter than frameLength is padded with silence. A frame that does not stand well above
// the quietest background within a few seconds (steady room tone) is no speech, whatever the
// detector answers. Block ends are moved back by the detector's hangover before filtering and
// merging, so they mark where the speech stopped and no block kept is shorter than the minimum.
class ZNWaveFormVADAnalyzer : public ZNWaveFormAnalyzer {
public:
    // With WebRTC's detector at aggressiveness 3.
    ZNWaveFormVADAnalyzer();
    // With the given detector; null stands for one that could not be created.
    explicit ZNWaveFormVADAnalyzer(std::unique_ptr<VoiceActivityDetector> detector);
    ~ZNWaveFormVADAnalyzer() override;

    // Threshold 5 and tolerance 3: blocks over 0.1 s are kept and gaps up to 0.3 s merged.
    static std::unique_ptr<ZNWaveFormVADAnalyzer> analyzerWithWaveForm(ZNAnalyzableWaveForm* waveForm);
    static std::unique_ptr<ZNWaveFormVADAnalyzer> analyzerWithData(QByteArray data);

    Expected<Blocks> analyze() override;
    void optimizeAudioBlocks();

    qint32 frameLength() const override;
    void setThreshold(double threshold) override; // minimum length = threshold x 0.02 s
    void setTolerance(double tolerance) override; // merge gap = tolerance x 0.1 s

    double minimumAudioBlockLength() const { return m_minimumAudioBlockLength; }
    void setMinimumAudioBlockLength(double seconds) { m_minimumAudioBlockLength = seconds; }
    double audioBlockMergeThreshold() const { return m_audioBlockMergeThreshold; }
    void setAudioBlockMergeThreshold(double seconds) { m_audioBlockMergeThreshold = seconds; }

    // The detector for analyzerWithWaveForm / analyzerWithData; tests put a scripted one in.
    void setDetector(std::unique_ptr<VoiceActivityDetector> detector);

private:
    void prepareVAD();
    static double meanSquare(const std::vector<qint16>& frame);
    static std::vector<double> smoothedEnergy(const std::vector<double>& energy);
    // Per frame, the smoothed energy below which a frame is taken for the room tone around it.
    static std::vector<double> roomToneGate(const std::vector<double>& smoothed);

    std::unique_ptr<VoiceActivityDetector> m_detector;
    double m_frameDuration = 0.01;
    double m_minimumAudioBlockLength = 0.1;
    double m_audioBlockMergeThreshold = 0.2;
};

} // namespace zn
