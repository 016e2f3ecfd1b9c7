#pragma once

#include "Platform/NotificationCenter.h"
#include "VideoOverlays/detail/OverlayLineWatch.h"
#include "VideoOverlays/ZNVideoOverlayBaseLayer.h"
#include "VideoOverlays/ZNVideoOverlayElement.h"
#include "VideoOverlays/ZNVideoOverlaySettingViewController.h"

#include <QHash>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QComboBox;

namespace zn {

class ZNOverlayTransport;
class ZNSpokenLine;
class ZNToneGenerator;

namespace Countdown {

// Where a time stands in the pre-roll of a line starting at S: shown (one of the three steps,
// for the visible part D of each) or not, and the step 1, 2 or 3.
struct Phase {
    bool visible = false;
    int step = 0;
};
Phase phaseAt(double time, double lineStart, float preroll, float duration);
// The number shown for a step: counting down (display 1) or up (any other display but 0).
int displayedNumber(int step, qint64 display);

} // namespace Countdown

// The white disc with the number; the font is fitted once per size.
class ZNCountdownLayer final : public ZNVideoOverlayBaseLayer {
public:
    ZNCountdownLayer();
    static std::shared_ptr<ZNCountdownLayer> create() { return std::make_shared<ZNCountdownLayer>(); }

    QString text() const { return m_text; }
    void setText(const QString& text);
    const std::shared_ptr<ZNVideoOverlayBaseTextLayer>& textLayer() const { return m_textLayer; }
    const std::shared_ptr<ZNVideoOverlayBaseLayer>& circleLayer() const { return m_circleLayer; }
    // How many times a font size was measured out (not taken from the cache).
    int fontFitCount() const { return m_fitCount; }

protected:
    void layoutSublayers() override;

private:
    void adjustTextLayerFontSizeToFit();

    QString m_text;
    std::shared_ptr<ZNVideoOverlayBaseLayer> m_circleLayer;
    std::shared_ptr<ZNVideoOverlayBaseTextLayer> m_textLayer;
    QHash<QString, double> m_cachedFontSizes;
    int m_fitCount = 0;
};

// Counts the pre-roll of the next line down with a number over the picture and a beep for
// each step while the picture plays. Main thread.
class ZNVideoCountdownController final : public ZNVideoOverlayElement {
public:
    using ToneFactory = std::function<std::unique_ptr<ZNToneGenerator>()>;
    // toneFactory: generators on the selected audio output when empty.
    explicit ZNVideoCountdownController(ToneFactory toneFactory = {});
    ~ZNVideoCountdownController() override;

    static void registerMaker();

    void setOverlayController(ZNVideoOverlayController* controller) override;
    std::vector<LayerPtr> layers() const override { return {m_countdownLayer}; }
    void layout() override;
    void prepareForTime(std::optional<double> startTime, std::optional<double> endTime,
                        std::optional<double> currentTime) override;
    void reload() override;
    void didUpdateData() override { reloadSpokenLines(); }
    void setSelectedFilmLines(const std::vector<ZNFilmedLine*>& lines) override { m_selected = lines; }
    void selectFilmLines(const std::vector<ZNFilmedLine*>& lines) override;
    bool containsPoint(const QPointF& point) const override;
    QRectF popoverRect(const QPointF&) const override { return countdownRect(); }
    QWidget* makeSettingsView(ZNProjectSetting* setting) override;
    void pause() override;

    QRectF countdownRect() const;
    ZNSpokenLine* spokenLine() const { return m_spokenLine; }
    const std::shared_ptr<ZNCountdownLayer>& countdownLayer() const { return m_countdownLayer; }
    ZNToneGenerator* toneGenerator() const { return m_tone.get(); }

private:
    ZNProjectSetting* setting() const;
    void reloadSpokenLines();
    void prepareLine();
    // Each line the line mode, the characters shown and the done setting let count in.
    void forEachCandidate(const std::function<void(ZNSpokenLine*)>& visit) const;
    // The line that counts at the time: the upcoming one over one already running.
    ZNSpokenLine* lineAt(double time) const;
    // Hands the tone the beeps of every line whose count-in reaches into the next moments, placed
    // on the host time at which the transport plays them; false when the transport cannot tell it.
    bool scheduleBeeps(ZNOverlayTransport& transport);
    void syncBeepSound();
    void prepareBeepSound();
    bool shouldShowDoneLines() const;
    bool isCandidate(const ZNSpokenLine* line, bool showDone) const;
    Countdown::Phase phase() const;

    ToneFactory m_toneFactory;
    std::unique_ptr<ZNToneGenerator> m_tone;
    ZNVideoOverlayController* m_overlay = nullptr;
    std::shared_ptr<ZNCountdownLayer> m_countdownLayer;
    detail::OverlayLineWatch m_lines;
    std::vector<ZNFilmedLine*> m_selected;
    ZNSpokenLine* m_spokenLine = nullptr;
    std::optional<double> m_startTime, m_endTime, m_currentTime;
    std::optional<double> m_playsFrom; // the time the transport's play began at, while it plays
    std::vector<ScopedObserver> m_observers;
};

// The countdown's popover: when it counts, how its numbers run, and its beep.
class ZNVideoOverlayCountDownSettingController : public ZNVideoOverlaySettingViewController {
    Q_OBJECT
public:
    explicit ZNVideoOverlayCountDownSettingController(ZNProjectSetting* setting, QWidget* parent = nullptr);
    // Index = the stored line mode.
    static QStringList lineModeOptions();
    QComboBox* lineModeBox() const { return m_lineMode; }

private:
    QComboBox* m_lineMode = nullptr;
};

} // namespace zn
