/*
 * Sweeps coloured bars across the picture so that each arrives when a spoken line starts, or one
 * sweep after a MIDI trigger. The controller works in two steps: prepareLine() picks the lines or
 * triggers for the current time, then layout() turns each into an offset from 0 to 1 and passes it
 * to the layer under a stable identifier. The layer finds or makes a bar for that identifier and
 * computes its frame from the offset. The order matters, because layout() draws whatever was
 * picked last. The popover at the end writes to the project setting, whose notifications make the
 * controller run both steps again.
 */
#include "VideoOverlays/Streamer/ZNVideoStreamerController.h"

#include "Document/Document.h"
#include "Models/ZNCharacter.h"
#include "Models/ZNFilmedLine.h"
#include "Models/ZNProject.h"
#include "Models/ZNProjectSetting.h"
#include "Models/ZNSpokenLine.h"
#include "Platform/Layers/LayerTransaction.h"
#include "Platform/UserDefaults.h"
#include "VideoOverlays/VideoOverlaysLog.h"
#include "VideoOverlays/ZNTextOverlayView.h"
#include "VideoOverlays/ZNVideoOverlayController.h"
#include "VideoOverlays/detail/OverlayLineWatch.h"
#include "VideoOverlays/detail/OverlayNotifications.h"

#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QPushButton>

#include <algorithm>

namespace zn {

namespace Streamer {

// Returns the left edge of the bar. With a width of 1000 and bars of 20, left to right runs from 0
// to 780, so the right edge touches the finish bar at 800; right to left runs from 1000 to 200,
// where the left edge touches it. Crossing ignores the direction: progress -1, 0 and 1 give 90,
// 490 and 890, which centres the bar on 100, 500 and 900.
double barX(double p, double width, double barWidth, bool leftToRight, bool crossing)
{
    if (crossing)
        return width / 2 + p * 0.4 * width - barWidth / 2;
    return leftToRight ? p * (0.8 * width - barWidth) : width - 0.8 * width * p;
}

// With a width of 1000 and bars of 20 this gives 800, or 180 from right to left. The finish bar
// thus lies just beyond the place where a moving bar stops, and the two touch without overlapping.
double finishBarX(double width, double barWidth, bool leftToRight)
{
    return leftToRight ? 0.8 * width : (1 - 0.8) * width - barWidth;
}

} // namespace Streamer

namespace {

const QString kCrossingKey = QStringLiteral("zn_use_crossing_streamer");

// Accepts a null overlay and an overlay without a view. update() only schedules a paint, so
// repeated calls in one turn of the event loop are merged.
void redrawStreamerHost(ZNVideoOverlayController* overlay)
{
    if (ZNTextOverlayView* view = overlay ? overlay->textOverlayView() : nullptr)
        view->update();
}

// Leaves out the right and bottom edges, which QRectF::contains() would include. Where one bar
// ends at 800 and the next begins there, x = 800 hits only the second, and an empty rectangle is
// never hit.
bool containsHalfOpen(const QRectF& r, const QPointF& p)
{
    return p.x() >= r.left() && p.x() < r.right() && p.y() >= r.top() && p.y() < r.bottom();
}

} // namespace

// ------------------------------------------------------------------------------- layer

ZNStreamerLayer::ZNStreamerLayer()
{
    setAnchorPoint({0, 0});
    m_finishBar = ZNStreamerBarLayer::create();
    m_finishBar->setAnchorPoint({0, 0});
    m_finishBar->setBackgroundColor(Qt::white);
    addSublayer(m_finishBar);
}

void ZNStreamerLayer::syncDefaults(const UserDefaults& defaults)
{
    // Bars already showing hold a progress in the terms of the former style, so a change needs the
    // controller's layout() afterwards to give them new values.
    m_crossing = defaults.boolForKey(kCrossingKey);
    m_finishBar->setHidden(m_crossing);
    setNeedsLayout();
}

void ZNStreamerLayer::setBarWidth(qint64 width)
{
    m_barWidth = width;
    setNeedsLayout();
}

void ZNStreamerLayer::setLeftToRight(bool leftToRight)
{
    m_leftToRight = leftToRight;
    setNeedsLayout();
}

// Looks among the visible bars first, then in the pool, and makes a bar last. isNew is true for a
// pooled bar too: it means the bar was not showing until now and still has the frame of its former
// use.
std::shared_ptr<ZNStreamerBarLayer> ZNStreamerLayer::dequeueBar(const QString& identifier, bool& isNew)
{
    for (const auto& bar : m_visibleBars)
        if (bar->identifier == identifier) {
            isNew = false;
            return bar;
        }
    std::shared_ptr<ZNStreamerBarLayer> bar;
    if (!m_recycledBars.empty()) {
        bar = std::move(m_recycledBars.back());
        m_recycledBars.pop_back();
    } else {
        bar = ZNStreamerBarLayer::create();
        bar->setAnchorPoint({0, 0});
    }
    bar->identifier = identifier;
    addSublayer(bar);
    m_visibleBars.push_back(bar);
    isNew = true;
    return bar;
}

// In crossing style one identifier drives two bars that mirror each other. Offset 0.25 gives
// progress 0.75 and -0.75, which for a width of 1000 centres them on 800 and 200; at offset 1 both
// are in the middle.
void ZNStreamerLayer::setOffsetForBar(const QString& identifier, double offset, const QColor& colour)
{
    bool anyNew = false;
    bool isNew = false;
    const auto bar = dequeueBar(identifier, isNew);
    // Collected separately because the second dequeueBar() overwrites isNew.
    anyNew |= isNew;
    bar->setBackgroundColor(colour);
    if (m_crossing) {
        bar->progress = 1 - offset;
        const auto other = dequeueBar(identifier + QStringLiteral("_s"), isNew);
        anyNew |= isNew;
        other->progress = -(1 - offset);
        other->setBackgroundColor(colour);
    } else {
        bar->progress = offset;
    }
    setNeedsLayout();
    if (anyNew) {
        // A new bar shows at its place at once instead of sliding in.
        auto tx = LayerTransaction::disabled();
        // Has to run while tx is alive: a layout left for later would fall outside the disabled
        // transaction.
        layoutIfNeeded();
    }
}

void ZNStreamerLayer::setVisibleBarIdentifiers(const QStringList& identifiers)
{
    for (auto it = m_visibleBars.begin(); it != m_visibleBars.end();) {
        const QString& id = (*it)->identifier;
        // The caller lists only base identifiers, so a mirrored bar "a_s" stays as long as "a" is
        // listed. Once crossing is off this no longer holds, and the mirrored bars go to the pool.
        const bool kept = identifiers.contains(id) ||
                          (m_crossing && id.endsWith(QLatin1String("_s")) && identifiers.contains(id.chopped(2)));
        if (kept) {
            ++it;
            continue;
        }
        (*it)->removeFromSuperlayer();
        // The move empties the slot, so the bar is taken out of the layer tree before it and the
        // slot is erased after it.
        m_recycledBars.push_back(std::move(*it));
        it = m_visibleBars.erase(it);
    }
    setNeedsLayout();
}

void ZNStreamerLayer::layoutSublayers()
{
    const QRectF b = bounds();
    const double w = double(m_barWidth);
    if (!m_crossing)
        m_finishBar->setFrame(QRectF(Streamer::finishBarX(b.width(), w, m_leftToRight), 0, w, b.height()));
    for (const auto& bar : m_visibleBars)
        bar->setFrame(QRectF(Streamer::barX(bar->progress, b.width(), w, m_leftToRight, m_crossing), 0, w, b.height()));
}

// ------------------------------------------------------------------------------- controller

ZNVideoStreamerController::ZNVideoStreamerController()
{
    m_streamerLayer = ZNStreamerLayer::create();
    // Registered without a sender, since no overlay and thus no setting is known yet. The callback
    // compares the sender with the current setting instead, so notifications of other projects are
    // ignored.
    for (quint32 group : {ZNSettingGroup::Streamer, ZNSettingGroup::Direction, ZNSettingGroup::DoneLines})
        m_observers.emplace_back(NotificationCenter::defaultCenter().addObserver(
            detail::settingGroupNotification(group), nullptr, [this](const Notification& n) {
                const ZNProjectSetting* s = setting();
                if (!s || n.sender != s)
                    return;
                prepareLine();
                layout();
                redrawStreamerHost(m_overlay);
            }));
}

ZNVideoStreamerController::~ZNVideoStreamerController()
{
    // The watch's callback uses this object, and members declared after m_lines are destroyed
    // before it. Stopping here ends the watch while all of them still exist.
    m_lines.stop();
}

void ZNVideoStreamerController::registerMaker()
{
    ZNVideoOverlayElements::registerMaker(ZNOverlayElementKind::Streamer,
                                          [] { return std::make_unique<ZNVideoStreamerController>(); });
}

// Looked up at each use, so a change of the overlay's setting needs no update here. Null without
// an overlay; callers then use their own defaults, such as a sweep of 3 s.
ZNProjectSetting* ZNVideoStreamerController::setting() const
{
    return m_overlay ? m_overlay->projectSetting() : nullptr;
}

void ZNVideoStreamerController::setOverlayController(ZNVideoOverlayController* controller)
{
    m_overlay = controller;
    if (m_overlay) {
        // Read once by hand, as the signal below reports only later changes.
        m_streamerLayer->syncDefaults(m_overlay->userDefaults());
        QObject::connect(&m_overlay->userDefaults(), &UserDefaults::valueChanged, &m_defaultsContext, [this] {
            m_streamerLayer->syncDefaults(m_overlay->userDefaults());
            layout();
            redrawStreamerHost(m_overlay);
        });
    }
    reloadSpokenLines();
}

void ZNVideoStreamerController::reloadSpokenLines()
{
    m_lines.reload(m_overlay, [this] {
        prepareLine();
        layout();
    });
}

// Passing through float rounds the stored value to single precision; 3 stays 3, while 0.1 shifts
// slightly. Both the triggers' targets and the offsets use this rounded value, so they agree.
double ZNVideoStreamerController::duration() const
{
    const ZNProjectSetting* s = setting();
    return double(float(s ? s->videoStreamerDuration().value_or(3) : 3));
}

QColor ZNVideoStreamerController::customColor() const
{
    const ZNProjectSetting* s = setting();
    return s ? s->videoStreamerColorAsSystemColor() : QColor(0, 0, 255);
}

QColor ZNVideoStreamerController::colorForSpokenLine(const ZNSpokenLine* line) const
{
    // Mode 1 gives every line the custom colour. Otherwise the character's colour counts, and the
    // custom one steps in for a line without a character or a character without a colour.
    const ZNProjectSetting* s = setting();
    if (s && s->videoStreamerColorMode().value_or(0) == 1)
        return customColor();
    const ZNCharacter* who = line->character();
    if (!who || who->colorHex().value_or(QString()).isEmpty())
        return customColor();
    return who->color();
}

void ZNVideoStreamerController::prepareForTime(std::optional<double> startTime, std::optional<double> endTime,
                                               std::optional<double> currentTime)
{
    m_startTime = startTime;
    m_endTime = endTime;
    m_currentTime = currentTime;
    // Only picks; the result becomes visible with the next layout().
    prepareLine();
}

void ZNVideoStreamerController::prepareLine()
{
    const ZNProjectSetting* s = setting();
    const qint64 mode = s ? s->videoStreamerLineMode().value_or(0) : 0;
    const double t = m_currentTime.value_or(0);
    const double d = duration();
    if (mode == 3) {
        // Passed triggers are dropped for good, so moving back in time does not bring them back.
        // One that is due exactly now stays and is drawn at offset 1.
        m_midiTriggers.erase(
            std::remove_if(m_midiTriggers.begin(), m_midiTriggers.end(), [t](double T) { return T < t; }),
            m_midiTriggers.end());
        m_midiLines.clear();
        // Without a sweep time there is no place to draw them at.
        if (d > 0)
            for (double T : m_midiTriggers)
                m_midiLines.push_back({1 - (T - t) / d, QString::asprintf("%f", T)});
        // The picked spoken lines keep their old content, which does no harm because layout()
        // reads only m_midiLines in this mode.
        return;
    }
    const bool showDone = s ? s->videoShowDoneLines().value_or(true) : true;
    m_visibleSpokenLines.clear();
    auto consider = [&](ZNSpokenLine* line) {
        if (!line || line->isDeleted() || !line->shouldShowInOverlay())
            return;
        const ZNFilmedLine* filmed = line->filmedLine();
        if (!showDone && filmed && filmed->isDone())
            return;
        const double start = line->startTime();
        // Both ends are excluded: at 10 s with a sweep of 3 s, a line at 11.5 s is taken, but
        // lines at 10 s or 13 s are not. A sweep of zero or less lets no line through, which also
        // spares layout() a division by zero.
        if (t < start && start < t + d)
            m_visibleSpokenLines.push_back(line);
    };
    if (mode == 1) {
        for (ZNFilmedLine* filmed : m_selected)
            if (filmed)
                consider(filmed->spokenLineInLanguage(m_overlay ? m_overlay->language() : nullptr));
    } else {
        for (ZNSpokenLine* line : m_lines.lines())
            consider(line);
    }
}

void ZNVideoStreamerController::layout()
{
    if (!m_overlay)
        return;
    const ZNProjectSetting* s = setting();
    auto tx = m_overlay->layoutTransaction(this);
    const QRectF b = m_overlay->mainLayer() ? m_overlay->mainLayer()->bounds() : QRectF();
    const double altitude = double(float(s ? s->videoStreamerAltitude().value_or(0) : 0));
    const double size = double(float(s ? s->videoStreamerSize().value_or(1) : 1));
    // Altitude and size are shares of the main layer's height: with 800, values of 0.25 and 0.5
    // give y = 200 and a height of 400.
    m_streamerLayer->setFrame(QRectF(b.x(), altitude * b.height(), b.width(), size * b.height()));
    const ZNVideoOverlayDataController* data = m_overlay->dataController();
    m_streamerLayer->setLeftToRight(!data || data->scrollDirection() != 1);
    const bool midi = s && s->videoStreamerLineMode().value_or(0) == 3;
    // Hides the finish bar along with the rest. The bars stay in the layer's visible list until a
    // later pass with something to show sorts them out.
    if (midi ? m_midiLines.empty() : m_visibleSpokenLines.empty()) {
        m_streamerLayer->setHidden(true);
        return;
    }
    m_streamerLayer->setHidden(false);
    // Set before the offsets, like the frame and direction, because a new bar makes
    // setOffsetForBar() lay out at once with these values.
    m_streamerLayer->setBarWidth(qint64(s ? s->videoStreamerWidth().value_or(16) : 16));
    m_identifiers.clear();
    const double t = m_currentTime.value_or(0);
    if (midi) {
        for (const MidiLine& line : m_midiLines) {
            m_streamerLayer->setOffsetForBar(line.identifier, line.offset, customColor());
            m_identifiers << line.identifier;
        }
    } else {
        for (ZNSpokenLine* line : m_visibleSpokenLines) {
            QString id = line->uniqueKey();
            if (id.isEmpty())
                id = QString::number(quintptr(line), 16); // a line not yet given a uuid
            m_streamerLayer->setOffsetForBar(id, 1 - (line->startTime() - t) / duration(), colorForSpokenLine(line));
            m_identifiers << id;
        }
    }
    // Comes after the loop, when the list is complete: bars not named in this pass go to the pool.
    m_streamerLayer->setVisibleBarIdentifiers(m_identifiers);
    m_streamerLayer->layoutIfNeeded();
}

void ZNVideoStreamerController::reload()
{
    reloadSpokenLines();
    prepareLine();
    layout();
}

// Unlike setSelectedFilmLines(), which only stores the lines, this also picks and places them at
// once.
void ZNVideoStreamerController::selectFilmLines(const std::vector<ZNFilmedLine*>& lines)
{
    m_selected = lines;
    prepareLine();
    layout();
}

void ZNVideoStreamerController::addMIDITriggerAtTime(double seconds)
{
    // The arrival time is fixed here. A trigger at 10 s with a sweep of 3 s arrives at 13 s even
    // if the sweep is changed later; only its speed differs then.
    const double target = seconds + duration();
    if (std::find(m_midiTriggers.begin(), m_midiTriggers.end(), target) != m_midiTriggers.end())
        return;
    qCInfo(lcOverlays, "MIDI Triggered Streamer added at %fs", target);
    m_midiTriggers.push_back(target);
    prepareLine();
    layout();
    redrawStreamerHost(m_overlay);
}

void ZNVideoStreamerController::resetAllMIDITriggers()
{
    m_midiTriggers.clear();
    prepareLine();
    layout();
    redrawStreamerHost(m_overlay);
}

LayerPtr ZNVideoStreamerController::layerAtPoint(const QPointF& point) const
{
    // Bar frames are relative to the streamer layer, so its y is taken off first; rectOfPart()
    // adds it again.
    const QPointF p(point.x(), point.y() - streamerRect().y());
    for (const auto& bar : m_streamerLayer->visibleBars())
        if (containsHalfOpen(bar->frame(), p))
            return bar;
    if (containsHalfOpen(m_streamerLayer->finishBar()->frame(), p))
        return m_streamerLayer->finishBar();
    return nullptr;
}

QRectF ZNVideoStreamerController::rectOfPart(const Layer& part) const
{
    return part.frame().translated(0, streamerRect().y());
}

QRectF ZNVideoStreamerController::popoverRect(const QPointF& point) const
{
    const LayerPtr bar = layerAtPoint(point);
    // A point on no bar gets the whole strip as its anchor.
    return bar ? rectOfPart(*bar) : streamerRect();
}

QWidget* ZNVideoStreamerController::makeSettingsView(ZNProjectSetting* setting)
{
    return new ZNVideoOverlayStreamerSettingController(setting);
}

// ------------------------------------------------------------------------------- popover

QStringList ZNVideoOverlayStreamerSettingController::streamerLineModeOptions()
{
    return {tr("Off"), tr("Current line"), tr("All lines"), tr("MIDI")};
}

ZNVideoOverlayStreamerSettingController::ZNVideoOverlayStreamerSettingController(ZNProjectSetting* setting,
                                                                                 QWidget* parent)
    : ZNVideoOverlaySettingViewController(setting, parent)
{
    setObjectName(QStringLiteral("ZNVideoOverlayStreamerSettingController"));
    auto* form = new QFormLayout(this);
    m_lineMode = new QComboBox(this);
    m_lineMode->addItems(streamerLineModeOptions());
    auto* colourMode = new QComboBox(this);
    // The index is stored as the colour mode and colorForSpokenLine() tests for 1, so the custom
    // colour has to stay second.
    colourMode->addItems({tr("Character colour"), tr("Custom colour")});
    auto* colour = new QPushButton(tr("Colour…"), this);
    auto spin = [this](double min, double max, double step) {
        auto* box = new QDoubleSpinBox(this);
        box->setRange(min, max);
        box->setSingleStep(step);
        return box;
    };
    QDoubleSpinBox* sweep = spin(0.5, 10, 0.5);
    QDoubleSpinBox* width = spin(1, 100, 1);
    QDoubleSpinBox* size = spin(0.05, 1, 0.05);
    QDoubleSpinBox* altitude = spin(0, 1, 0.05);
    form->addRow(tr("Lines:"), m_lineMode);
    form->addRow(tr("Colour:"), colourMode);
    form->addRow(QString(), colour);
    form->addRow(tr("Sweep (s):"), sweep);
    form->addRow(tr("Width:"), width);
    form->addRow(tr("Height:"), size);
    form->addRow(tr("Altitude:"), altitude);
    if (!setting)
        return;
    // The boxes are filled before any signal is connected, so opening the popover writes nothing
    // back. A stored sweep of 20 is shown as 10, the top of the range, yet stays 20 until the user
    // edits it.
    m_lineMode->setCurrentIndex(int(std::clamp<qint64>(setting->videoStreamerLineMode().value_or(0), 0, 3)));
    colourMode->setCurrentIndex(setting->videoStreamerColorMode().value_or(0) == 1 ? 1 : 0);
    sweep->setValue(setting->videoStreamerDuration().value_or(3));
    width->setValue(setting->videoStreamerWidth().value_or(16));
    size->setValue(setting->videoStreamerSize().value_or(1));
    altitude->setValue(setting->videoStreamerAltitude().value_or(0));
    // The lambdas hold the raw setting pointer, so the setting has to outlive this view.
    connect(m_lineMode, &QComboBox::currentIndexChanged, this,
            [setting](int i) { setting->setVideoStreamerLineMode(i); });
    connect(colourMode, &QComboBox::currentIndexChanged, this,
            [setting](int i) { setting->setVideoStreamerColorMode(i); });
    connect(colour, &QPushButton::clicked, this, [this, setting] {
        // The current colour is read at the click, so the dialog starts from the latest value and
        // not from the one at construction.
        chooseColor(setting->videoStreamerColorAsSystemColor(),
                    [setting](const QColor& c) { setting->setVideoStreamerColorAsSystemColor(c); });
    });
    connect(sweep, &QDoubleSpinBox::valueChanged, this, [setting](double v) { setting->setVideoStreamerDuration(v); });
    connect(width, &QDoubleSpinBox::valueChanged, this, [setting](double v) { setting->setVideoStreamerWidth(v); });
    connect(size, &QDoubleSpinBox::valueChanged, this, [setting](double v) { setting->setVideoStreamerSize(v); });
    connect(altitude, &QDoubleSpinBox::valueChanged, this,
            [setting](double v) { setting->setVideoStreamerAltitude(v); });
}

} // namespace zn
