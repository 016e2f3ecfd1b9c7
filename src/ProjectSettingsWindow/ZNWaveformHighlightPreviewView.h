#pragma once

#include "Common/SpeechBlocks/ZNWaveFormAudioBlockDescription.h"

#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

namespace zn {

class ZNWaveFormData;

// A track's peak data with its speech blocks drawn over it (green, the chosen one blue), a grid
// line every ten seconds and a middle line; a click inside a block chooses it, a click elsewhere
// (or exactly on a block's edge) chooses none.
class ZNWaveformHighlightPreviewView : public QWidget {
    Q_OBJECT
public:
    explicit ZNWaveformHighlightPreviewView(QWidget* parent = nullptr);

    ZNWaveFormData* waveformData() const { return m_track; }
    // A different track starts over: scale 10, its blocks, nothing chosen.
    void setWaveformData(ZNWaveFormData* track);
    const std::vector<ZNWaveFormAudioBlockDescription>& audioBlockDescriptions() const { return m_blocks; }
    void setAudioBlockDescriptions(std::vector<ZNWaveFormAudioBlockDescription> blocks);
    const std::optional<ZNWaveFormAudioBlockDescription>& selectedAudioBlockDescription() const { return m_selected; }
    int oneSecondInPoints() const { return m_pointsPerSecond; }
    void setOneSecondInPoints(int points);
    void setFileExistsCheck(std::function<bool(const ZNWaveFormData&)> check) { m_fileExists = std::move(check); }
    // The block strictly around x (in the view), if any.
    void selectBlockAt(double x);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    ZNWaveFormData* m_track = nullptr;
    std::vector<ZNWaveFormAudioBlockDescription> m_blocks;
    std::optional<ZNWaveFormAudioBlockDescription> m_selected;
    int m_pointsPerSecond = 10;
    std::function<bool(const ZNWaveFormData&)> m_fileExists;
};

} // namespace zn
