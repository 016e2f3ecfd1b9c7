/*
 * Shows a number in a circle over the picture during the pre-roll of a spoken line, and beeps
 * along with it. Each tick gives a time to prepareForTime, which picks the line; layout then works
 * out the phase, places and shows the layer, and drives the tone. The order matters, since layout
 * uses whatever line was picked last. While the transport plays and can map its times to the host
 * clock, beeps are scheduled ahead; otherwise the tone is started and stopped with the visible
 * number. Changes to the settings, lines or selection go through the same two steps.
 */
#include "VideoOverlays/Countdown/ZNVideoCountdownController.h"

#include "Common/Tone/CountdownBeeps.h"
#include "Common/Tone/ZNToneGenerator.h"
#include "Document/Document.h"
#include "Models/ZNFilmedLine.h"
#include "Models/ZNProject.h"
#include "Models/ZNProjectSetting.h"
#include "Models/ZNSpokenLine.h"
#include "Platform/AppPaths.h"
#include "Platform/Layers/LayerTransaction.h"
#include "Platform/Layers/TextKit.h"
#include "VideoOverlays/ZNTextOverlayView.h"
#include "VideoOverlays/ZNVideoOverlayController.h"
#include "VideoOverlays/detail/OverlayLineWatch.h"
#include "VideoOverlays/detail/OverlayNotifications.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFontDatabase>
#include <QFormLayout>

#include <algorithm>
#include <cmath>

namespace zn {

namespace Countdown {

// Splits the pre-roll into three equal steps and shows the number for the first `duration` seconds
// of each. For a line at 10 s with a pre-roll of 3 and a duration of 0.5, time 8.25 is 1.25 s in:
// step 2, visible as 0.25 is below 0.5. At 9.75 it is step 3 and no longer visible.
Phase phaseAt(double time, double lineStart, float preroll, float duration)
{
    Phase p;
    const float step = preroll / 3;
    // The negated tests also turn away NaN. A pre-roll of zero or less has no steps, and from the
    // line's start on there is nothing left to count.
    if (!(step > 0) || !(time < lineStart))
        return p;
    // The offset into the pre-roll is taken in double: a line hours into the project would
    // otherwise lose the fraction that tells the steps apart.
    const auto into = float(time - (lineStart - double(preroll)));
    if (into < 0)
        return p;
    p.visible = std::fmod(into, step) < duration;
    // Just before the start, rounding to float can bring the quotient to a full 3, which would
    // give step 4; the clamp keeps it at 3.
    p.step = std::clamp(int(std::floor(into / step)) + 1, 1, 3);
    return p;
}

// Option 1 counts down, so steps 1, 2, 3 become 3, 2, 1; other options count up. Option 0, no
// numbers, is handled by layout, which hides the layer.
int displayedNumber(int step, qint64 display)
{
    return display == 1 ? 4 - step : step;
}

} // namespace Countdown

namespace {

constexpr double kTextInset = 10;
// How far ahead of the ticks the beeps are placed: more than the output renders ahead.
constexpr double kBeepsAheadSeconds = 1.0;

void redrawHost(ZNVideoOverlayController* overlay)
{
    if (ZNTextOverlayView* view = overlay ? overlay->textOverlayView() : nullptr)
        view->update();
}

} // namespace

// ------------------------------------------------------------------------------- layer

ZNCountdownLayer::ZNCountdownLayer()
{
    setAnchorPoint({0, 0});
    m_circleLayer = ZNVideoOverlayBaseLayer::create();
    m_circleLayer->setAnchorPoint({0, 0});
    m_circleLayer->setBackgroundColor(Qt::white);
    m_circleLayer->setMasksToBounds(true);
    m_textLayer = ZNVideoOverlayBaseTextLayer::create();
    m_textLayer->setAnchorPoint({0, 0});
    m_textLayer->setForegroundColor(Qt::black);
    m_textLayer->setAlignmentMode(TextLayer::Alignment::Center);
    addSublayer(m_circleLayer);
    addSublayer(m_textLayer);
    setNeedsLayout();
}

void ZNCountdownLayer::setText(const QString& text)
{
    // The ticks set the same number again and again; leaving here spares them the text update and
    // the fit.
    if (text == m_text)
        return;
    m_text = text;
    m_textLayer->setText(text);
    adjustTextLayerFontSizeToFit();
}

void ZNCountdownLayer::layoutSublayers()
{
    const QRectF b = bounds();
    m_circleLayer->setFrame(b);
    m_textLayer->setFrame(b.adjusted(kTextInset, kTextInset, -kTextInset, -kTextInset));
    // Half the width makes a full circle only because the controller gives the layer a square
    // frame.
    m_circleLayer->setCornerRadius(b.width() / 2);
    adjustTextLayerFontSizeToFit();
}

// Finds a font size at which the text fills the bounds less the inset, by measuring ever larger
// sizes. The search is slow, so its result is kept for each size of the layer.
void ZNCountdownLayer::adjustTextLayerFontSizeToFit()
{
    const QRectF b = bounds();
    // The key holds the bounds alone, so texts shown at the same size share the font size found
    // for the first of them.
    const QString key = QStringLiteral("%1x%2").arg(b.width()).arg(b.height());
    if (auto cached = m_cachedFontSizes.constFind(key); cached != m_cachedFontSizes.constEnd()) {
        m_textLayer->setFontSize(*cached);
        return;
    }
    // Counts the real searches, not the answers from the cache.
    ++m_fitCount;
    const QRectF r = b.adjusted(kTextInset, kTextInset, -kTextInset, -kTextInset);
    StyledText probe;
    probe.text = m_text;
    probe.font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    probe.font.setPointSizeF(10);
    TextKit::LineMetrics m = TextKit::measureLine(probe);
    double f = 10;
    // Text already too wide at 10 points stays at 10. So does a layer without a size yet, whose
    // inset rectangle has a negative width.
    if (r.width() >= m.width) {
        // Grows by half a point until the text outgrows the rectangle in height or width; 1080
        // bounds the loop.
        while (f < 1080 && r.height() >= m.height()) {
            f += 0.5;
            probe.font = TextKit::boldSystemFont(f);
            m = TextKit::measureLine(probe);
            if (r.width() < m.width)
                break;
        }
    }
    m_textLayer->setFontSize(f);
    m_cachedFontSizes.insert(key, f);
}

// ------------------------------------------------------------------------------- controller

ZNVideoCountdownController::ZNVideoCountdownController(ToneFactory toneFactory)
    : m_toneFactory(toneFactory ? std::move(toneFactory) : [] { return std::make_unique<ZNToneGenerator>(); })
{
    m_countdownLayer = ZNCountdownLayer::create();
    m_countdownLayer->setOpacity(0);
    // The observers are set up before there is an overlay, so no sender can be named here. The
    // callback compares the sender with the setting in use at that moment, which also leaves out
    // notifications from other projects' settings.
    auto observe = [this](quint32 group, std::function<void()> reaction) {
        m_observers.emplace_back(NotificationCenter::defaultCenter().addObserver(
            detail::settingGroupNotification(group), nullptr, [this, reaction](const Notification& n) {
                const ZNProjectSetting* s = setting();
                if (!s || n.sender != s)
                    return;
                reaction();
                redrawHost(m_overlay);
            }));
    };
    // The tone is replaced before layout, so that layout can start or schedule the new one if the
    // film is playing.
    observe(ZNSettingGroup::Countdown, [this] {
        prepareLine();
        syncBeepSound();
        layout();
    });
    // This group only changes which lines qualify, so the tone is left alone.
    observe(ZNSettingGroup::DoneLines, [this] {
        prepareLine();
        layout();
    });
}

ZNVideoCountdownController::~ZNVideoCountdownController()
{
    if (m_tone)
        m_tone->stop();
    m_lines.stop();
}

void ZNVideoCountdownController::registerMaker()
{
    ZNVideoOverlayElements::registerMaker(ZNOverlayElementKind::Countdown,
                                          [] { return std::make_unique<ZNVideoCountdownController>(); });
}

ZNProjectSetting* ZNVideoCountdownController::setting() const
{
    return m_overlay ? m_overlay->projectSetting() : nullptr;
}

// With a null controller there is no setting either, and the tone is made with the default pitch
// and volume.
void ZNVideoCountdownController::setOverlayController(ZNVideoOverlayController* controller)
{
    m_overlay = controller;
    reloadSpokenLines();
    syncBeepSound();
}

void ZNVideoCountdownController::reloadSpokenLines()
{
    // When the lines change, the current one has to be chosen again before layout draws from it.
    m_lines.reload(m_overlay, [this] {
        prepareLine();
        layout();
    });
}

bool ZNVideoCountdownController::shouldShowDoneLines() const
{
    const ZNProjectSetting* s = setting();
    return s ? s->videoShowDoneLines().value_or(true) : true;
}

// A line with no filmed line counts as not done, so it qualifies even when done lines are hidden.
bool ZNVideoCountdownController::isCandidate(const ZNSpokenLine* line, bool showDone) const
{
    if (!line || line->isDeleted() || !line->shouldShowInOverlay())
        return false;
    const ZNFilmedLine* filmed = line->filmedLine();
    return showDone || !filmed || !filmed->isDone();
}

// Only stores the times and picks the line; nothing is drawn or sounded until layout. Without a
// current time there is no line.
void ZNVideoCountdownController::prepareForTime(std::optional<double> startTime, std::optional<double> endTime,
                                                std::optional<double> currentTime)
{
    m_startTime = startTime;
    m_endTime = endTime;
    m_currentTime = currentTime;
    prepareLine();
}

void ZNVideoCountdownController::prepareLine()
{
    m_spokenLine = m_currentTime ? lineAt(*m_currentTime) : nullptr;
}

// The one place that decides which lines count, shared by the number and the beeps so that both
// follow the same lines.
void ZNVideoCountdownController::forEachCandidate(const std::function<void(ZNSpokenLine*)>& visit) const
{
    const ZNProjectSetting* s = setting();
    if (!s)
        return;
    const bool showDone = shouldShowDoneLines();
    auto consider = [&](ZNSpokenLine* line) {
        if (isCandidate(line, showDone))
            visit(line);
    };
    // Mode 1 looks at the first selected filmed line alone, in the overlay's language. The overlay
    // can be used unchecked because a setting is only found through it. A missing translation
    // comes as null and is dropped by isCandidate.
    if (s->videoCountdownMode().value_or(0) == 1) {
        if (!m_selected.empty() && m_selected.front())
            consider(m_selected.front()->spokenLineInLanguage(m_overlay->language()));
    } else {
        for (ZNSpokenLine* line : m_lines.lines())
            consider(line);
    }
}

ZNSpokenLine* ZNVideoCountdownController::lineAt(double t) const
{
    const ZNProjectSetting* s = setting();
    if (!s)
        return nullptr;
    // Passed through float as in phase, so that both work with the same pre-roll.
    const double preroll = double(float(s->videoCountdownTime().value_or(3)));
    ZNSpokenLine* chosen = nullptr;
    forEachCandidate([&](ZNSpokenLine* line) {
        const double start = line->startTime();
        // A line qualifies from its pre-roll until its end: with a pre-roll of 3, one running from
        // 10 to 12 does so after 7 and up to 12. A line without an end stops qualifying after its
        // start.
        if (!(start < t + preroll) || !(line->end().value_or(start) >= t))
            return;
        // The upcoming line wins over one already running.
        if (!chosen || start > chosen->startTime())
            chosen = line;
    });
    return chosen;
}

// Hands the tone its beeps as time windows on the host clock. Returns false when there is no
// setting, no current time or no host time for it, and layout then falls back to the ticks. Needs
// m_tone, which layout checks beforehand.
bool ZNVideoCountdownController::scheduleBeeps(ZNOverlayTransport& transport)
{
    const ZNProjectSetting* s = setting();
    if (!s || !m_currentTime || !transport.hostTimeOfTime(*m_currentTime))
        return false;
    CountdownBeeps beeps;
    beeps.preroll = double(float(s->videoCountdownTime().value_or(3)));
    // Every line with a beep still to come in the time ahead, the one whose pre-roll begins right
    // here too; where two lines' pre-rolls overlap, the later line's beeps take over.
    const double now = *m_currentTime;
    std::vector<double> starts;
    forEachCandidate([&](const ZNSpokenLine* line) {
        const double start = line->startTime();
        // At 20 s with a pre-roll of 3, this takes lines starting after 20 and up to 24. The
        // window moves along with each layout, so later lines are picked up in time.
        if (start > now && start - beeps.preroll <= now + kBeepsAheadSeconds)
            starts.push_back(start);
    });
    beeps.duration = double(float(s->videoCountdownDuration().value_or(0.5)));
    beeps.latestLineWins = true;
    // The transport plays nothing before where this play began (a take's waits there for its
    // start); a loop back begins anew.
    if (!m_playsFrom || now < *m_playsFrom)
        m_playsFrom = now;
    const std::vector<ToneWindow> windows = beeps.windows(
        starts, [&](double t) { return transport.hostTimeOfTime(t).value_or(0); }, *m_playsFrom,
        HostClock::nowNanoseconds());
    // Pitch, volume and target are set only while the tone is idle, before it begins. The target
    // keeps a plain pointer to the transport, which must therefore outlive the tone's use of it.
    if (!m_tone->isPlaying()) {
        prepareBeepSound();
        ZNOverlayTransport* film = &transport;
        m_tone->setMixTarget(
            [film](std::shared_ptr<AudioMixIn> mixIn) { return film->mixIntoFilmSound(std::move(mixIn)); });
    }
    m_tone->playWithinWindows(windows);
    return true;
}

Countdown::Phase ZNVideoCountdownController::phase() const
{
    const ZNProjectSetting* s = setting();
    if (!m_spokenLine || !s || !m_currentTime)
        return {};
    return Countdown::phaseAt(*m_currentTime, m_spokenLine->startTime(), float(s->videoCountdownTime().value_or(3)),
                              float(s->videoCountdownDuration().value_or(0.5)));
}

// Brings the layer and the tone into line with the current phase. The drawing comes first and does
// not depend on a tone being there.
void ZNVideoCountdownController::layout()
{
    if (!m_overlay)
        return;
    const ZNProjectSetting* s = setting();
    const qint64 display = s ? s->videoCountdownOption().value_or(1) : 1;
    const Countdown::Phase now = phase();
    {
        auto tx = m_overlay->layoutTransaction(this);
        // Option 0 hides the number only; the beeps further down do not look at the option.
        if (display != 0 && now.visible) {
            const QRectF b = m_overlay->mainLayer() ? m_overlay->mainLayer()->bounds() : QRectF();
            const double side = std::min(b.width(), b.height()) * 0.5;
            // A centred square of half the shorter side: in 1920 by 1080 it is 540 wide, at 690,
            // 270. It is set before the text because the font is fitted to the layer's bounds.
            m_countdownLayer->setFrame(QRectF((b.width() - side) / 2, (b.height() - side) / 2, side, side));
            // Made once: a tick allocates nothing.
            static const QString numbers[] = {QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3")};
            // The clamp keeps the index inside the three strings.
            m_countdownLayer->setText(numbers[std::clamp(Countdown::displayedNumber(now.step, display), 1, 3) - 1]);
            m_countdownLayer->setOpacity(1);
        } else {
            m_countdownLayer->setOpacity(0);
        }
    }
    ZNOverlayTransport* transport = m_overlay->timelinePlayController();
    if (!m_tone)
        return;
    // Placed ahead on the host's clock, a beep sounds on its time whenever the ticks come; a
    // tone started and stopped by the ticks came up to a few frames late.
    if (transport && transport->isPlaying() && scheduleBeeps(*transport))
        return;
    // Nothing is scheduled any more, so the next scheduled play has to note its own beginning.
    m_playsFrom.reset();
    const bool beep = transport && transport->isPlaying() && now.visible;
    // Acts only when the state changes, so a tone already sounding is not started again on the
    // next tick.
    if (beep && !m_tone->isPlaying()) {
        prepareBeepSound();
        m_tone->start();
    } else if (!beep && m_tone->isPlaying()) {
        m_tone->stop();
    }
}

// The lines come first and layout last, so that it sees the new line and the new tone.
void ZNVideoCountdownController::reload()
{
    reloadSpokenLines();
    prepareLine();
    syncBeepSound();
    layout();
}

// The selection matters in mode 1 only, where just its first entry is used.
void ZNVideoCountdownController::selectFilmLines(const std::vector<ZNFilmedLine*>& lines)
{
    m_selected = lines;
    prepareLine();
    layout();
}

// Beeps are placed ahead of the ticks, so the tone has to be stopped here rather than left to run
// out. Forgetting the beginning lets the next play start afresh.
void ZNVideoCountdownController::pause()
{
    m_playsFrom.reset();
    if (m_tone && m_tone->isPlaying())
        m_tone->stop();
}

// Replaces the tone with a fresh one from the factory, stopping the old one first if it is
// sounding. The new one is idle, so the next scheduleBeeps gives it its mix target.
void ZNVideoCountdownController::syncBeepSound()
{
    if (m_tone && m_tone->isPlaying())
        m_tone->stop();
    m_tone = m_toneFactory();
    prepareBeepSound();
}

void ZNVideoCountdownController::prepareBeepSound()
{
    const ZNProjectSetting* s = setting();
    if (!m_tone)
        return;
    m_tone->setFrequency(double(float(s ? s->videoCountdownFrequency().value_or(1000) : 1000)));
    // The default volume of 5 gives an amplitude of 0.25, the settings view's maximum of 10 gives
    // 0.5, and 0 is silent.
    m_tone->setAmplitude(double(float(s ? s->videoCountdownVolume().value_or(5) : 5)) / 5 * 0.25);
}

QRectF ZNVideoCountdownController::countdownRect() const
{
    return m_countdownLayer ? m_countdownLayer->frame() : QRectF();
}

// The right and bottom edges lie outside, unlike in QRectF::contains. A hidden countdown keeps its
// last frame, so the test does not tell whether the number is showing.
bool ZNVideoCountdownController::containsPoint(const QPointF& point) const
{
    const QRectF r = countdownRect();
    return point.x() >= r.left() && point.x() < r.right() && point.y() >= r.top() && point.y() < r.bottom();
}

QWidget* ZNVideoCountdownController::makeSettingsView(ZNProjectSetting* setting)
{
    return new ZNVideoOverlayCountDownSettingController(setting);
}

// ------------------------------------------------------------------------------- popover

QStringList ZNVideoOverlayCountDownSettingController::lineModeOptions()
{
    return {tr("Off"), tr("Current line"), tr("All lines")};
}

ZNVideoOverlayCountDownSettingController::ZNVideoOverlayCountDownSettingController(ZNProjectSetting* setting,
                                                                                   QWidget* parent)
    : ZNVideoOverlaySettingViewController(setting, parent)
{
    setObjectName(QStringLiteral("ZNVideoOverlayCountDownSettingController"));
    auto* form = new QFormLayout(this);
    m_lineMode = new QComboBox(this);
    m_lineMode->addItems(lineModeOptions());
    auto* numbers = new QComboBox(this);
    // The row is stored as the option, so the order must stay as layout and displayedNumber read
    // it: 0 hides, 1 counts down, 2 counts up.
    numbers->addItems({tr("No numbers"), tr("3, 2, 1"), tr("1, 2, 3")});
    auto spin = [this](double min, double max, double step, int decimals) {
        auto* box = new QDoubleSpinBox(this);
        box->setRange(min, max);
        box->setSingleStep(step);
        box->setDecimals(decimals);
        return box;
    };
    // The minimum of 0.5 s keeps the step that phaseAt divides by above zero.
    QDoubleSpinBox* preroll = spin(0.5, 10, 0.5, 1);
    QDoubleSpinBox* duration = spin(0.1, 5, 0.1, 1);
    QDoubleSpinBox* frequency = spin(100, 4000, 50, 0);
    QDoubleSpinBox* volume = spin(0, 10, 1, 0);
    auto* doneLines = new QCheckBox(tr("Show done lines"), this);
    form->addRow(tr("Lines:"), m_lineMode);
    form->addRow(tr("Numbers:"), numbers);
    form->addRow(tr("Pre-roll (s):"), preroll);
    form->addRow(tr("Shown for (s):"), duration);
    form->addRow(tr("Beep (Hz):"), frequency);
    form->addRow(tr("Volume:"), volume);
    form->addRow(QString(), doneLines);
    // Without a setting the form still appears, but its controls show their initial values and
    // change nothing.
    if (!setting)
        return;
    // The values are filled in before the signals are connected. The other way round, a value
    // clamped or rounded by its box would be written back to the setting just by opening the view.
    m_lineMode->setCurrentIndex(int(setting->videoCountdownMode().value_or(0)));
    numbers->setCurrentIndex(int(std::clamp<qint64>(setting->videoCountdownOption().value_or(1), 0, 2)));
    preroll->setValue(setting->videoCountdownTime().value_or(3));
    duration->setValue(setting->videoCountdownDuration().value_or(0.5));
    frequency->setValue(setting->videoCountdownFrequency().value_or(1000));
    volume->setValue(setting->videoCountdownVolume().value_or(5));
    doneLines->setChecked(setting->videoShowDoneLines().value_or(true));
    // From here on each edit goes straight to the setting. The lambdas hold it by plain pointer,
    // so it has to live as long as the controls can send signals.
    connect(m_lineMode, &QComboBox::currentIndexChanged, this, [setting](int i) { setting->setVideoCountdownMode(i); });
    connect(numbers, &QComboBox::currentIndexChanged, this, [setting](int i) { setting->setVideoCountdownOption(i); });
    connect(preroll, &QDoubleSpinBox::valueChanged, this, [setting](double v) { setting->setVideoCountdownTime(v); });
    connect(duration, &QDoubleSpinBox::valueChanged, this,
            [setting](double v) { setting->setVideoCountdownDuration(v); });
    connect(frequency, &QDoubleSpinBox::valueChanged, this,
            [setting](double v) { setting->setVideoCountdownFrequency(v); });
    connect(volume, &QDoubleSpinBox::valueChanged, this, [setting](double v) { setting->setVideoCountdownVolume(v); });
    connect(doneLines, &QCheckBox::toggled, this, [setting](bool on) { setting->setVideoShowDoneLines(on); });
}

} // namespace zn
