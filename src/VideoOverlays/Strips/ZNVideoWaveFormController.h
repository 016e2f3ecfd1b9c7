#pragma once

#include "VideoOverlays/Strips/ZNVideoStripController.h"

#include <QByteArray>

namespace zn {

// The sound of the media in use, for the strip.
struct ZNStripWaveform {
    QByteArray samples; // signed 8-bit, 8000 a second
    double startTime = 0;
    double duration = 0;
};

// The trigger line's frame in a strip of that width: its right edge on the trigger, or its
// left edge on the mirrored trigger.
QRectF waveFormTriggerFrame(double width, double stripHeight, double triggerPosition, double lineWidth, bool mirrored);

// The sound under and ahead of the trigger, scrolling with the band.
class ZNVideoWaveFormController final : public ZNVideoStripController {
public:
    ZNVideoWaveFormController();

    void reload() override;
    bool animatesWhilePlaying() const override { return true; }
    QWidget* makeSettingsView(ZNProjectSetting* setting) override;

    // The waveform drawn; the media in use's when none was given.
    void setWaveform(std::optional<ZNStripWaveform> waveform);
    const LayerPtr& triggerLayer() const { return m_trigger; }

protected:
    void didAttach() override;
    Look look() const override;
    void drawBuffer(QPainter& painter, const QSizeF& size, double start, double end, bool mirrored) override;
    void didLayoutStrip() override;

private:
    void loadWaveform();
    void syncTrigger();
    void syncLook();

    std::optional<ZNStripWaveform> m_waveform;
    bool m_ownWaveform = false;
    LayerPtr m_trigger;
    float m_gain = 1;
    bool m_observingDefaults = false;
};

} // namespace zn
