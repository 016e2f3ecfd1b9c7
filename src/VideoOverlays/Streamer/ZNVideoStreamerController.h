#pragma once

#include "Platform/NotificationCenter.h"
#include "VideoOverlays/detail/OverlayLineWatch.h"
#include "VideoOverlays/ZNVideoOverlayBaseLayer.h"
#include "VideoOverlays/ZNVideoOverlayElement.h"
#include "VideoOverlays/ZNVideoOverlaySettingViewController.h"

#include <QObject>
#include <QStringList>

#include <memory>
#include <optional>
#include <vector>

class QComboBox;

namespace zn {

class UserDefaults;
class ZNSpokenLine;

namespace Streamer {

// x of a bar at progress p in a streamer layer W wide with bars w wide. Plain: 0 … 1 towards
// the finish line at 0.8 W (mirrored right to left); crossing: −1 … 1 around the centre.
double barX(double progress, double width, double barWidth, bool leftToRight, bool crossing);
double finishBarX(double width, double barWidth, bool leftToRight);

} // namespace Streamer

class ZNStreamerBarLayer final : public ZNVideoOverlayBaseLayer {
public:
    static std::shared_ptr<ZNStreamerBarLayer> create() { return std::make_shared<ZNStreamerBarLayer>(); }
    QString identifier;
    double progress = 0;
};

// The bars of the streamers and the finish line; bars are kept by identifier and pooled.
class ZNStreamerLayer final : public ZNVideoOverlayBaseLayer {
public:
    ZNStreamerLayer();
    static std::shared_ptr<ZNStreamerLayer> create() { return std::make_shared<ZNStreamerLayer>(); }

    void syncDefaults(const UserDefaults& defaults);
    void setBarWidth(qint64 width);
    void setLeftToRight(bool leftToRight);
    bool useCrossingStyle() const { return m_crossing; }
    void setOffsetForBar(const QString& identifier, double offset, const QColor& colour);
    // Bars of other identifiers go to the pool.
    void setVisibleBarIdentifiers(const QStringList& identifiers);

    const std::shared_ptr<ZNStreamerBarLayer>& finishBar() const { return m_finishBar; }
    const std::vector<std::shared_ptr<ZNStreamerBarLayer>>& visibleBars() const { return m_visibleBars; }
    const std::vector<std::shared_ptr<ZNStreamerBarLayer>>& recycledBars() const { return m_recycledBars; }

protected:
    void layoutSublayers() override;

private:
    std::shared_ptr<ZNStreamerBarLayer> dequeueBar(const QString& identifier, bool& isNew);

    std::shared_ptr<ZNStreamerBarLayer> m_finishBar;
    std::vector<std::shared_ptr<ZNStreamerBarLayer>> m_visibleBars;
    std::vector<std::shared_ptr<ZNStreamerBarLayer>> m_recycledBars;
    qint64 m_barWidth = 16;
    bool m_leftToRight = true;
    bool m_crossing = false;
};

// Bars that sweep across the picture to a finish line at the moment a line starts, or when
// the host's MIDI command asks for one. Main thread.
class ZNVideoStreamerController final : public ZNVideoOverlayElement {
public:
    ZNVideoStreamerController();
    ~ZNVideoStreamerController() override;

    static void registerMaker();

    void setOverlayController(ZNVideoOverlayController* controller) override;
    std::vector<LayerPtr> layers() const override { return {m_streamerLayer}; }
    void layout() override;
    void prepareForTime(std::optional<double> startTime, std::optional<double> endTime,
                        std::optional<double> currentTime) override;
    void reload() override;
    void didUpdateData() override { reloadSpokenLines(); }
    void setSelectedFilmLines(const std::vector<ZNFilmedLine*>& lines) override { m_selected = lines; }
    void selectFilmLines(const std::vector<ZNFilmedLine*>& lines) override;
    bool animatesWhilePlaying() const override { return true; }
    bool containsPoint(const QPointF& point) const override { return layerAtPoint(point) != nullptr; }
    QRectF popoverRect(const QPointF& point) const override;
    LayerPtr layerAtPoint(const QPointF& point) const override;
    QRectF rectOfPart(const Layer& part) const override;
    QWidget* makeSettingsView(ZNProjectSetting* setting) override;
    // A streamer that reaches the finish line one sweep after the given time (the host's MIDI
    // command, at the transport's time); a second one finishing at the same instant is ignored.
    void addMIDITriggerAtTime(double seconds) override;
    void resetAllMIDITriggers() override;

    const std::shared_ptr<ZNStreamerLayer>& streamerLayer() const { return m_streamerLayer; }
    const std::vector<ZNSpokenLine*>& visibleSpokenLines() const { return m_visibleSpokenLines; }
    const std::vector<double>& midiTriggers() const { return m_midiTriggers; }
    QRectF streamerRect() const { return m_streamerLayer->frame(); }

private:
    ZNProjectSetting* setting() const;
    void reloadSpokenLines();
    void prepareLine();
    double duration() const;
    QColor customColor() const;
    QColor colorForSpokenLine(const ZNSpokenLine* line) const;

    ZNVideoOverlayController* m_overlay = nullptr;
    std::shared_ptr<ZNStreamerLayer> m_streamerLayer;
    detail::OverlayLineWatch m_lines;
    std::vector<ZNFilmedLine*> m_selected;
    std::vector<ZNSpokenLine*> m_visibleSpokenLines;
    std::vector<double> m_midiTriggers;
    struct MidiLine {
        double offset;
        QString identifier;
    };
    std::vector<MidiLine> m_midiLines;
    std::optional<double> m_startTime, m_endTime, m_currentTime;
    QStringList m_identifiers;
    std::vector<ScopedObserver> m_observers;
    QObject m_defaultsContext;
};

// The streamers' popover.
class ZNVideoOverlayStreamerSettingController : public ZNVideoOverlaySettingViewController {
    Q_OBJECT
public:
    explicit ZNVideoOverlayStreamerSettingController(ZNProjectSetting* setting, QWidget* parent = nullptr);
    // Index = the stored line mode.
    static QStringList streamerLineModeOptions();
    QComboBox* lineModeBox() const { return m_lineMode; }

private:
    QComboBox* m_lineMode = nullptr;
};

} // namespace zn
