#pragma once

#include "Common/SpeechBlocks/ZNWaveFormAudioBlockDescription.h"
#include "ProjectSettingsWindow/ZNWaveformPreviewView.h"

#include <optional>
#include <vector>

namespace zn {

class ZNWaveFormData;

// A track's peak data with its speech blocks drawn over it (green, the chosen one blue) on
// white, a grid line every ten seconds; a click inside a block chooses it, a click elsewhere
// (or exactly on a block's edge) chooses none.
class ZNWaveformHighlightPreviewView : public ZNWaveformPreviewView {
    Q_OBJECT
public:
    explicit ZNWaveformHighlightPreviewView(QWidget* parent = nullptr);

    // A different track starts over: scale 10, its blocks, nothing chosen.
    void setWaveformData(ZNWaveFormData* track) override;
    const std::vector<ZNWaveFormAudioBlockDescription>& audioBlockDescriptions() const { return m_blocks; }
    void setAudioBlockDescriptions(std::vector<ZNWaveFormAudioBlockDescription> blocks);
    const std::optional<ZNWaveFormAudioBlockDescription>& selectedAudioBlockDescription() const { return m_selected; }
    int oneSecondInPoints() const { return m_pointsPerSecond; }
    void setOneSecondInPoints(int points);
    // The block strictly around x (in the view), if any.
    void selectBlockAt(double x);

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
    QColor backgroundColour() const override { return Qt::white; }
    double gridStep() const override { return m_pointsPerSecond * 10.0; } // every ten seconds
    void drawOverTrack(QPainter& painter, const QRectF& dirty) override;

private:
    std::vector<ZNWaveFormAudioBlockDescription> m_blocks;
    std::optional<ZNWaveFormAudioBlockDescription> m_selected;
    int m_pointsPerSecond = 10;
};

} // namespace zn
