/*
 * Keeps the cue layers over a document's picture in step with time, settings and view size.
 * prepare() builds the data window and layer tree, then schedules the pass that loads the
 * switched-on elements. Playing clock ticks, selections and resizes lead to seekToTime(), which
 * moves the data window and then gives the elements one shared start, end and current time. That
 * window derives from the root's width, the scroll speed and the trigger position, so a change to
 * one of these has to go through layoutAndReseek(). Settings notifications and user defaults
 * changes lead to an element sync, a reload, a reseek or a moved popover.
 */
#include "VideoOverlays/ZNVideoOverlayController.h"

#include "Common/Utilities/ColorText.h"
#include "Common/ZNDefaultsKeys.h"
#include "Document/Document.h"
#include "Models/ZNFilmedLine.h"
#include "Models/ZNLineNotifications.h"
#include "Models/ZNModelNotifications.h"
#include "Models/ZNProject.h"
#include "Models/ZNProjectSetting.h"
#include "Platform/Layers/TextKit.h"
#include "Platform/UserDefaults.h"
#include "VideoOverlays/VideoOverlaysLog.h"
#include "VideoOverlays/ZNTextOverlayView.h"
#include "VideoOverlays/ZNVideoOverlaySettingViewController.h"
#include "VideoOverlays/detail/OverlayNotifications.h"

#include <QLabel>

#include <algorithm>

namespace zn {

namespace {

using K = ZNOverlayElementKind;

// The fixed orders in which the controller reaches the elements.
constexpr K kSyncOrder[] = {K::ScrollingText, K::TimeCode,   K::WaveForm,        K::LinePreview,
                            K::Countdown,     K::Ruler,      K::Streamer,        K::Mask,
                            K::Progress,      K::Teleprompt, K::RecordIndicator, K::PlaybackProgress};
// Leaves out the timecode, which seekToTime() updates through setTimeCode(), and the record
// indicator, which takes no time window.
constexpr K kTickOrder[] = {K::ScrollingText, K::WaveForm, K::LinePreview, K::Countdown, K::Ruler,
                            K::Streamer,      K::Progress, K::Teleprompt,  K::Mask,      K::PlaybackProgress};
// The timecode, ruler and record indicator are not reloaded.
constexpr K kReloadOrder[] = {K::ScrollingText, K::LinePreview, K::Countdown, K::WaveForm,        K::Streamer,
                              K::Mask,          K::Teleprompt,  K::Progress,  K::PlaybackProgress};
// The waveform is reloaded with the others but gets no notice of data updates, so it is in
// kReloadOrder and not here.
constexpr K kDataOrder[] = {K::ScrollingText, K::LinePreview, K::Countdown,  K::Streamer,
                            K::Mask,          K::Progress,    K::Teleprompt, K::PlaybackProgress};
// The line preview and the playback progress are missing: layout() does not reach them, and they
// are laid out when loaded and on each seekToTime().
constexpr K kLayoutOrder[] = {K::Ruler, K::TimeCode,      K::WaveForm, K::Countdown,  K::Streamer,
                              K::Mask,  K::ScrollingText, K::Progress, K::Teleprompt, K::RecordIndicator};
// Also defines what isLineBased() means, so a kind added here gets the selection both when it
// changes and when the element is loaded later.
constexpr K kSelectionOrder[] = {K::Countdown,  K::LinePreview, K::Streamer,        K::Mask,
                                 K::Teleprompt, K::Progress,    K::PlaybackProgress};
// The first element that contains the point wins, so the order decides between overlapping ones.
// It is the reverse of the stacking in setupLayers() with two exceptions: the streamers are tried
// before the countdown, and the playback progress comes last.
constexpr K kHitOrder[] = {K::RecordIndicator, K::Teleprompt,    K::Progress, K::Streamer,
                           K::Countdown,       K::LinePreview,   K::WaveForm, K::TimeCode,
                           K::Ruler,           K::ScrollingText, K::Mask,     K::PlaybackProgress};

// Asks the selection order itself instead of a second list, so loadElement() and selectFilmLines()
// cannot disagree about who receives the selected lines.
bool isLineBased(K kind)
{
    return std::find(std::begin(kSelectionOrder), std::end(kSelectionOrder), kind) != std::end(kSelectionOrder);
}

// Elements whose popover follows the part that was clicked.
bool followsClickedPart(K kind)
{
    return kind == K::Streamer || kind == K::ScrollingText || kind == K::Mask || kind == K::Progress;
}

// The settings group whose change moves an element's open popover.
quint32 settingGroupOf(K kind)
{
    switch (kind) {
    case K::TimeCode:
        return ZNSettingGroup::TimeCode;
    case K::WaveForm:
        return ZNSettingGroup::WaveForm;
    case K::Ruler:
        return ZNSettingGroup::Ruler;
    case K::Countdown:
        return ZNSettingGroup::Countdown;
    case K::LinePreview:
        return ZNSettingGroup::LinePreview;
    case K::Streamer:
        return ZNSettingGroup::Streamer;
    case K::ScrollingText:
        return ZNSettingGroup::ScrollingText;
    case K::Mask:
        return ZNSettingGroup::Mask;
    case K::Progress:
        return ZNSettingGroup::Progress;
    case K::RecordIndicator:
        return ZNSettingGroup::RecordIndicator;
    case K::Teleprompt:
        return ZNSettingGroup::Teleprompter;
    case K::PlaybackProgress:
        return ZNSettingGroup::None;
    }
    // Reached only by a kind without a case above. As the switch has no default, compilers that
    // check enum switches can point out such a kind.
    return ZNSettingGroup::None;
}

// This switch lives in the user defaults, not in the project setting, so its changes arrive
// through UserDefaults::valueChanged. Any integer other than 0 turns the element on.
const QString kPlaybackProgressShowOptionKey = QStringLiteral("zn_playback_progress_show_option");

} // namespace

// Observing starts before a document or any layer is set, so the handlers and what they call have
// to cope with both missing. The watermark switch is read early so that watermarkState() reports
// it before the layers exist; applied stays false, and the first sync still writes every value.
ZNVideoOverlayController::ZNVideoOverlayController(UserDefaults* defaults, ZNOverlayCloudAccount* cloud)
    : m_defaults(defaults ? defaults : &UserDefaults::standard()), m_cloud(cloud)
{
    observeNotifications();
    m_watermark.shown = m_defaults->boolForKey(QStringLiteral("zn_wtmk_show"));
}

// Without an account passed in, the provided one is asked for on each call instead of being
// stored, so callers should not keep the reference for long.
const ZNOverlayCloudAccount& ZNVideoOverlayController::cloudAccount() const
{
    return m_cloud ? *m_cloud : providedCloudAccount();
}

// The delayed calls and the clock hold this controller's bare address, so both are released before
// the members go. The transport has to be alive still, since removePlayerObserver() reaches the
// clock through it.
ZNVideoOverlayController::~ZNVideoOverlayController()
{
    m_syncCall.cancel();
    m_reloadCall.cancel();
    removePlayerObserver();
    if (m_popover)
        m_popover->closePopover();
}

void ZNVideoOverlayController::observeNotifications()
{
    NotificationCenter& center = NotificationCenter::defaultCenter();
    // Registers without a sender, so notifications from any sender arrive; a handler that concerns
    // a single object has to compare n.sender itself.
    auto observe = [&](const QString& name, NotificationCenter::Handler handler) {
        m_observers.emplace_back(center.addObserver(name, nullptr, std::move(handler)));
    };
    observe(detail::settingGroupNotification(ZNSettingGroup::OSD), [this](const Notification& n) {
        if (isOwnSetting(n))
            syncOSDElements();
    });
    // Both settings shape the time window: the speed gives its length, the trigger position its
    // split around the current time. Laying out alone would leave the elements on the old window.
    for (quint32 group : {ZNSettingGroup::TriggerPosition, ZNSettingGroup::Speed})
        observe(detail::settingGroupNotification(group), [this](const Notification& n) {
            if (isOwnSetting(n))
                layoutAndReseek();
        });
    // Neither concerns one particular setting, so the sender is not checked and every live
    // controller reloads.
    for (const char* name : {kZNVideoOverlayShouldForceReloadNotification, kZNDefaultLanguageDidChangeNotification})
        observe(QString::fromLatin1(name), [this](const Notification&) { reload(); });
    observe(QString::fromLatin1(kZNVideoOverlayShouldIntelligentReloadNotification),
            [this](const Notification& n) { intelligentReload(n); });
    for (quint32 group :
         {ZNSettingGroup::TimeCode, ZNSettingGroup::WaveForm, ZNSettingGroup::Ruler, ZNSettingGroup::LinePreview,
          ZNSettingGroup::Streamer, ZNSettingGroup::ScrollingText, ZNSettingGroup::Countdown, ZNSettingGroup::Mask,
          ZNSettingGroup::Progress, ZNSettingGroup::Teleprompter, ZNSettingGroup::RecordIndicator})
        observe(detail::settingGroupNotification(group), [this](const Notification& n) {
            // The follow-up runs after the element has redrawn for the change.
            if (isOwnSetting(n))
                mainQueue().nextTurn([alive = std::weak_ptr<int>(m_lifetime), this] {
                    // The controller may be destroyed before the queued turn comes. m_lifetime
                    // goes with it, so the weak pointer has to be tested before anything is
                    // reached through this.
                    if (!alive.expired())
                        handleOverlayValueUpdate();
                });
        });
    observe(QString::fromLatin1(kZNCloudServiceLogInStatusDidChangeNotification), [this](const Notification& n) {
        if (n.sender == cloudAccount().notificationSender())
            syncCloudAccountWatermarkLayer();
    });
    // Defaults may change on any thread; the layers hear of it on the main thread only.
    QObject::connect(
        m_defaults, &UserDefaults::valueChanged, &m_context, [this] { syncOSDElements(); }, Qt::AutoConnection);
}

bool ZNVideoOverlayController::isOwnSetting(const Notification& notification) const
{
    // Only the address is compared: a sender posted from another context may be gone already.
    const ZNProject* project = m_document ? m_document->project() : nullptr;
    // The null test on the sender matters: without it, a notification with no sender would match a
    // project that has no current setting.
    return project && notification.sender && notification.sender == project->currentSetting();
}

// Looked up on each call, so another document, project or current setting counts from the next use
// on. Null without a document or project.
ZNProjectSetting* ZNVideoOverlayController::projectSetting() const
{
    ZNProject* project = m_document ? m_document->project() : nullptr;
    return project ? project->currentSetting() : nullptr;
}

void ZNVideoOverlayController::setTextOverlayView(ZNTextOverlayView* view)
{
    m_hostView = view;
}

// The cast holds because setTextOverlayView() is the only place that fills m_hostView. QPointer
// turns null when the widget is deleted, so callers have to test the result.
ZNTextOverlayView* ZNVideoOverlayController::textOverlayView() const
{
    return static_cast<ZNTextOverlayView*>(m_hostView.data());
}

void ZNVideoOverlayController::setEventView(ZNVideoOverlayEventView* view)
{
    m_eventView = view;
    if (view)
        view->setMouseDownHandler([this](const QPointF& p) { mouseDown(p); });
}

ZNVideoOverlayEventView* ZNVideoOverlayController::eventView() const
{
    return static_cast<ZNVideoOverlayEventView*>(m_eventView.data());
}

// ------------------------------------------------------------------------------- lifecycle

void ZNVideoOverlayController::prepare()
{
    loadDataController();
    // loadDataController() returns early once the data controller exists, so this call is what
    // refreshes the data when prepare() runs again.
    m_dataController->reload();
    // Comes before the element sync because loadElement() does nothing until the root layer
    // exists.
    prepareForWindow();
    syncOSDElements();
    preparePlayerObserver();
}

void ZNVideoOverlayController::loadDataController()
{
    if (m_dataController)
        return;
    m_dataController = std::make_unique<ZNVideoOverlayDataController>(m_defaults);
    // The document is handed over only here, so setZnDocument() has to come before the first load;
    // setting it later does not reach the data controller. Document and delegate are both in place
    // before reload(), so it reads the right lines and its notices arrive here.
    m_dataController->setDocument(m_document);
    m_dataController->setDelegate(this);
    m_dataController->reload();
}

void ZNVideoOverlayController::prepareForWindow()
{
    setupLayers();
    prepareLayers();
    layout();
}

void ZNVideoOverlayController::setupLayers()
{
    // The tree is built once. Containers outlive their elements, so switching an element off and
    // on again does not change its place in the stack.
    if (m_mainLayer)
        return;
    m_mainLayer = Layer::create();
    m_mainLayer->setAnchorPoint({0, 0});
    // Creation order: mask, band, timecode, waveform, ruler, line preview, streamers, countdown,
    // character progress, teleprompter, record indicator, playback progress.
    for (K kind : {K::Mask, K::ScrollingText, K::TimeCode, K::WaveForm, K::Ruler, K::LinePreview, K::Streamer,
                   K::Countdown, K::Progress, K::Teleprompt, K::RecordIndicator, K::PlaybackProgress}) {
        m_containers[std::size_t(kind)] = Layer::create();
        m_containers[std::size_t(kind)]->setAnchorPoint({0, 0});
    }
    m_watermarkLayer = TextLayer::create();
    m_cloudUsernameLayer = TextLayer::create();
    // The root has been given no frame yet. layout() syncs the watermark again once the root has
    // the view's size.
    syncWatermarkLayer();
    syncCloudAccountWatermarkLayer();
    auto container = [this](K kind) { return m_containers[std::size_t(kind)]; };
    // The order of adding fixes the stacking, independent of the creation order above: the mask
    // first, then both watermarks, then the other containers with the record indicator last.
    m_mainLayer->addSublayer(container(K::Mask));
    m_mainLayer->addSublayer(m_watermarkLayer);
    m_mainLayer->addSublayer(m_cloudUsernameLayer);
    for (K kind : {K::Streamer, K::ScrollingText, K::Ruler, K::TimeCode, K::WaveForm, K::LinePreview, K::Countdown,
                   K::PlaybackProgress, K::Progress, K::Teleprompt, K::RecordIndicator})
        m_mainLayer->addSublayer(container(kind));
}

void ZNVideoOverlayController::prepareLayers()
{
    if (ZNTextOverlayView* view = textOverlayView()) {
        view->setLayer(m_mainLayer);
        view->setLayoutHandler([this] { textOverlayViewDidLayout(); });
    }
    // On the first prepare() no element is loaded yet. The seek still stores the current time and
    // moves the data window, and loadElement() starts from these.
    if (m_timeCode)
        seekToTime(*m_timeCode);
}

void ZNVideoOverlayController::layout()
{
    if (!m_mainLayer)
        return;
    {
        // A null element yields a transaction without implicit animation, so the containers take
        // their new frames at once. The block ends it before the watermark sync opens its own.
        auto tx = layoutTransaction(nullptr);
        const QRectF host = m_hostView ? QRectF(QPointF(0, 0), QSizeF(m_hostView->size())) : QRectF();
        m_mainLayer->setFrame(host);
        // The containers cover the whole root and share its coordinates, except that of the
        // playback progress, whose frame is left alone.
        for (std::size_t i = 0; i < m_containers.size(); ++i)
            if (K(i) != K::PlaybackProgress)
                m_containers[i]->setFrame(m_mainLayer->bounds());
        for (K kind : kLayoutOrder)
            if (ZNVideoOverlayElement* e = element(kind))
                e->layout();
    }
    // The watermark's place and font size are fractions of the root's size, so a new frame calls
    // for new values.
    syncWatermarkLayer();
    requestRedraw();
}

void ZNVideoOverlayController::syncOSDElements()
{
    // Loading and removing elements is put off briefly, so a run of switch changes can end in a
    // single pass, while the watermarks follow at once. Code that needs the elements immediately
    // calls doSyncOSDElements().
    m_syncCall.schedule(0.03, [this] { doSyncOSDElements(); });
    syncWatermarkLayer();
    syncCloudAccountWatermarkLayer();
}

void ZNVideoOverlayController::doSyncOSDElements()
{
    for (K kind : kSyncOrder)
        syncElement(kind);
}

// Can be repeated freely: loading an element that exists and removing one that does not both
// return without effect.
void ZNVideoOverlayController::syncElement(K kind)
{
    if (isElementSwitchedOn(kind))
        loadElement(kind);
    else
        removeElement(kind);
}

void ZNVideoOverlayController::holdOffElement(K kind)
{
    // Set before the removal and never cleared again, so the element stays out for the
    // controller's lifetime. loadElement() tests the flag too, which also stops a direct load.
    m_heldOff[std::size_t(kind)] = true;
    removeElement(kind);
}

bool ZNVideoOverlayController::isElementSwitchedOn(K kind) const
{
    if (m_heldOff[std::size_t(kind)])
        return false;
    // Decided before the project setting is asked for, so the playback progress can be on without
    // a document.
    if (kind == K::PlaybackProgress)
        return m_defaults->integerForKey(kPlaybackProgressShowOptionKey) != 0;
    const ZNProjectSetting* s = projectSetting();
    if (!s)
        return false;
    // A value that is not set counts as off, and for the modes 0 is off. The mask has three
    // switches of which one is enough: line mode 0 with the lower picture mask shown still loads
    // it.
    switch (kind) {
    case K::Mask:
        return s->videoMaskLineMode().value_or(0) != 0 || s->videoMaskShowUpperPictureMask().value_or(false) ||
               s->videoMaskShowLowerPictureMask().value_or(false);
    case K::Streamer:
        return s->videoStreamerLineMode().value_or(0) != 0;
    case K::ScrollingText:
        return s->videoShowScrollLines().value_or(false);
    case K::Ruler:
        return s->videoShowRuler().value_or(false);
    case K::TimeCode:
        return s->videoShowTimeCode().value_or(false);
    case K::WaveForm:
        return s->videoShowWaveForm().value_or(false);
    case K::LinePreview:
        return s->videoLinePreviewMode().value_or(0) != 0;
    case K::Countdown:
        return s->videoCountdownMode().value_or(0) != 0;
    case K::Progress:
        return s->videoProgressLineMode().value_or(0) != 0;
    case K::Teleprompt:
        return s->videoTelepromptLineMode().value_or(0) != 0;
    case K::RecordIndicator:
        return s->videoRecordIndicatorShow().value_or(false);
    case K::PlaybackProgress:
        break;
    }
    return false;
}

void ZNVideoOverlayController::loadElement(K kind)
{
    auto& slot = m_elements[std::size_t(kind)];
    if (slot || !m_mainLayer || m_heldOff[std::size_t(kind)])
        return;
    std::unique_ptr<ZNVideoOverlayElement> made = ZNVideoOverlayElements::make(kind);
    if (!made)
        return; // not built into this application
    slot = std::move(made);
    ZNVideoOverlayElement* e = slot.get();
    if (kind == K::TimeCode)
        e->setTimeCode(m_timeCode.value_or(0));
    e->setOverlayController(this);
    const LayerPtr& container = containerLayer(kind);
    if (kind != K::PlaybackProgress)
        for (const LayerPtr& layer : e->layers())
            container->addSublayer(layer);
    // An element switched on late takes over the selection made before it existed, ahead of its
    // first prepareForTime().
    if (isLineBased(kind))
        e->setSelectedFilmLines(m_selectedFilmLines);
    // m_currentTime may still be empty here; startTime() and endTime() then count from 0.
    if (kind != K::TimeCode && kind != K::RecordIndicator)
        e->prepareForTime(startTime(), endTime(), m_currentTime);
    // For the playback progress, layers() is read only after prepareForTime(), while the others
    // are attached before it. Merging the two loops would change which layers get attached if
    // preparing makes them.
    if (kind == K::PlaybackProgress)
        for (const LayerPtr& layer : e->layers())
            container->addSublayer(layer);
    e->layout();
    requestRedraw();
}

void ZNVideoOverlayController::removeElement(K kind)
{
    auto& slot = m_elements[std::size_t(kind)];
    if (!slot)
        return;
    // The layers are reached through the element, so they have to be detached before the slot is
    // reset.
    for (const LayerPtr& layer : slot->layers())
        layer->removeFromSuperlayer();
    slot.reset();
    requestRedraw();
}

const LayerPtr& ZNVideoOverlayController::containerLayer(K kind) const
{
    return m_containers[std::size_t(kind)];
}

void ZNVideoOverlayController::preparePlayerObserver()
{
    ZNOverlayClock* clock = m_transport ? m_transport->clock() : nullptr;
    // The flag keeps a repeated prepare() from registering twice. Without a transport or clock it
    // stays false, so a later call can still register.
    if (!clock || m_observingClock)
        return;
    clock->addObserver(this);
    m_observingClock = true;
}

// The clock is looked up through the current transport, so call this before
// setTimelinePlayController() exchanges it; otherwise the former clock is never told.
void ZNVideoOverlayController::removePlayerObserver()
{
    ZNOverlayClock* clock = m_transport ? m_transport->clock() : nullptr;
    if (clock && m_observingClock)
        clock->removeObserver(this);
    m_observingClock = false;
}

// ------------------------------------------------------------------------------- time

void ZNVideoOverlayController::overlayClockDidPerformMainUpdate(ZNPlayerTime playerTime)
{
    // Ticks count only while the transport plays. When it is paused the overlays stay where the
    // last seekToTime() put them.
    if (!m_transport || !m_transport->isPlaying())
        return;
    // For example, a player time of 10 s with a latency of 0.04 s and an offset of 3600 s gives
    // 3610.04 s. The next line expresses the sum in the player's own timescale.
    const double t = playerTime.seconds() + m_transport->videoLatencyTime() + m_startTimeOffset;
    seekToTime(ZNPlayerTime::fromSeconds(t, playerTime.timescale).seconds());
}

void ZNVideoOverlayController::seekToTime(double seconds)
{
    // Kept too for the layers and elements made later, which start from it.
    m_timeCode = seconds;
    m_currentTime = seconds;
    // Both bounds are computed from m_currentTime, so they have to follow its assignment.
    const double start = startTime();
    const double end = endTime();
    // The data window moves first, so what the elements read from it while preparing belongs to
    // the new time.
    if (m_dataController)
        m_dataController->fetchData(start, end, m_currentTime);
    for (K kind : kTickOrder)
        if (ZNVideoOverlayElement* e = element(kind)) {
            e->prepareForTime(start, end, m_currentTime);
            e->layout();
        }
    if (ZNVideoOverlayElement* timeCode = element(K::TimeCode))
        timeCode->setTimeCode(seconds);
    requestRedraw();
}

// Seconds that fit across the root: 1000 points at 200 points per second make 5 s. It reads the
// root's frame, so layout() has to run first. Until this has been called the range counts as 0,
// and start and end both equal the current time.
void ZNVideoOverlayController::calculateTimeRange()
{
    const double width = m_mainLayer ? m_mainLayer->frame().width() : 0.0;
    m_timeRange = width / double(textScrollPointsPerSecond());
}

// The trigger position is the share of the window that lies before the current time. At 10 s with
// a range of 4 s and a trigger of 0.25, the window runs from 9 s to 13 s.
double ZNVideoOverlayController::startTime() const
{
    return m_currentTime.value_or(0) - triggerPosition() * m_timeRange.value_or(0);
}

double ZNVideoOverlayController::endTime() const
{
    return m_currentTime.value_or(0) + (1 - triggerPosition()) * m_timeRange.value_or(0);
}

double ZNVideoOverlayController::triggerPosition() const
{
    // Passing through float rounds the stored value: 0.1 comes back as about 0.1000000015. Without
    // a setting the current time sits at the start of the window.
    const ZNProjectSetting* s = projectSetting();
    return s ? double(float(s->videoTriggerOffset().value_or(0))) : 0.0;
}

qint64 ZNVideoOverlayController::textScrollPointsPerSecond() const
{
    const ZNProjectSetting* s = projectSetting();
    const std::optional<double> speed = s ? s->videoScrollTextSpeed() : std::nullopt;
    if (!speed)
        return 200;
    // The fraction is dropped before the range check: 2000.5 counts as 2000 and is accepted, while
    // 0.9 becomes 0 and gives 200. Values outside are not clamped, so 2001 also gives 200. The
    // result is never 0, which calculateTimeRange() needs for its division.
    const auto value = qint64(*speed);
    return value >= 1 && value <= 2000 ? value : 200;
}

void ZNVideoOverlayController::selectFilmLines(const std::vector<ZNFilmedLine*>& lines)
{
    // Kept as bare pointers for elements loaded later, so the lines have to outlive the selection.
    m_selectedFilmLines = lines;
    for (K kind : kSelectionOrder)
        if (ZNVideoOverlayElement* e = element(kind))
            e->selectFilmLines(lines);
    // Nothing selected: the cues stay where the picture is.
    if (lines.empty())
        return;
    // The earliest spoken start wins whatever the order of selection. A line without one counts as
    // 0: of starts at 12.5, 4 and none, the seek goes to 0. Entries must not be null.
    const auto first = std::min_element(lines.begin(), lines.end(), [](const ZNFilmedLine* a, const ZNFilmedLine* b) {
        return a->currentSpokenLineStart().value_or(0) < b->currentSpokenLineStart().value_or(0);
    });
    seekToTime((*first)->currentSpokenLineStart().value_or(0));
}

void ZNVideoOverlayController::textOverlayViewDidLayout()
{
    layoutAndReseek();
}

void ZNVideoOverlayController::layoutAndReseek()
{
    // The order matters: layout() sets the root's width, the range is computed from it, and the
    // seek spreads the new range to the elements. At 200 points per second, widening from 1000 to
    // 1200 points turns 5 s into 6 s.
    layout();
    calculateTimeRange();
    seekToTime(m_currentTime.value_or(0));
}

void ZNVideoOverlayController::reload()
{
    // Even without a delay the reload waits for the next turn, so one requested from within a data
    // notice runs after that notice has returned.
    m_reloadCall.schedule(0, [this] { reloadOverlays(); });
}

void ZNVideoOverlayController::reloadOverlays()
{
    // The data comes first, so the elements reload from fresh lines.
    if (m_dataController)
        m_dataController->reload();
    for (K kind : kReloadOrder)
        if (ZNVideoOverlayElement* e = element(kind))
            e->reload();
    layout();
}

void ZNVideoOverlayController::intelligentReload(const Notification& notification)
{
    // Lines of another document (or of a worker's context) are not ours to read.
    if (!m_document || !m_dataController || notification.sender != m_document->notificationSender())
        return;
    // A missing entry or an object of another class gives null here, and the notification is
    // dropped.
    auto* line =
        dynamic_cast<ZNFilmedLine*>(notification.userInfo.value(QStringLiteral("filmedLine")).value<ManagedObject*>());
    if (!line)
        return;
    const double start = line->startTime();
    const auto& held = m_dataController->filmedLines();
    // Only a line that starts within the buffered window, both ends included, and is not held yet
    // causes a reload. With a buffer from 0 to 20 s, a new line at 20 s counts and one at 20.1 s
    // does not.
    if (start >= m_dataController->startTimeWithBuffer() && start <= m_dataController->endTimeWithBuffer() &&
        std::find(held.begin(), held.end(), line) == held.end())
        reload();
}

LayerTransaction ZNVideoOverlayController::layoutTransaction(const ZNVideoOverlayElement* element) const
{
    ZNOverlayClock* clock = m_transport ? m_transport->clock() : nullptr;
    // The pointers are tested first because layout() passes no element and the transport may have
    // no clock.
    if (element && element->animatesWhilePlaying() && clock && clock->isVideoPlaying())
        return LayerTransaction::linear(clock->animationUpdateRate());
    return LayerTransaction::disabled();
}

void ZNVideoOverlayController::requestRedraw()
{
    // QWidget::update() only schedules a paint and Qt merges the requests, so calling this several
    // times during one tick costs little.
    if (m_hostView)
        m_hostView->update();
}

// ------------------------------------------------------------------------------- forwards

void ZNVideoOverlayController::play()
{
    if (ZNVideoOverlayElement* e = element(K::Countdown))
        e->play();
}

void ZNVideoOverlayController::pause()
{
    if (ZNVideoOverlayElement* e = element(K::Countdown))
        e->pause();
}

void ZNVideoOverlayController::showRecordingIndicator(bool blinking)
{
    if (ZNVideoOverlayElement* e = element(K::RecordIndicator))
        e->show(blinking);
}

void ZNVideoOverlayController::hideRecordingIndicator()
{
    if (ZNVideoOverlayElement* e = element(K::RecordIndicator))
        e->hide();
}

void ZNVideoOverlayController::handleMIDIStreamerTriggerWithTargetTime(double seconds)
{
    ZNVideoOverlayElement* e = element(K::Streamer);
    // Logged before the test, so a trigger that arrives with the streamers switched off still
    // shows up, with a null pointer.
    qCInfo(lcOverlays, "Streamer:  %p %f", static_cast<void*>(e), seconds);
    if (e)
        e->addMIDITriggerAtTime(seconds);
}

void ZNVideoOverlayController::resetAllMIDITriggeredStreamers()
{
    if (ZNVideoOverlayElement* e = element(K::Streamer))
        e->resetAllMIDITriggers();
}

void ZNVideoOverlayController::toggleOSDElements()
{
    if (m_mainLayer) {
        // Hides the root with everything in it, the watermarks included. The elements stay loaded
        // and keep following time, so showing it again needs no reload.
        m_mainLayer->setHidden(!m_mainLayer->isHidden());
        requestRedraw();
    }
}

// ------------------------------------------------------------------------------- data window

ZNLanguage* ZNVideoOverlayController::language() const
{
    return m_dataController ? m_dataController->language() : nullptr;
}

QString ZNVideoOverlayController::customPreviewFontName() const
{
    const ZNProjectSetting* s = projectSetting();
    return s ? s->videoScrollTextFontName().value_or(QString()) : QString();
}

// Goes to the same elements in the same order as overlayDataControllerDidUpdateData().
void ZNVideoOverlayController::overlayDataControllerWillUpdateData()
{
    for (K kind : kDataOrder)
        if (ZNVideoOverlayElement* e = element(kind))
            e->willUpdateData();
}

void ZNVideoOverlayController::overlayDataControllerDidUpdateData()
{
    for (K kind : kDataOrder)
        if (ZNVideoOverlayElement* e = element(kind))
            e->didUpdateData();
}

void ZNVideoOverlayController::overlayDataControllerSceneDidChange(ZNScene*)
{
    reload();
}

// ------------------------------------------------------------------------------- clicks and popovers

void ZNVideoOverlayController::mouseDown(const QPointF& point)
{
    // The click that closes a popover never opens another.
    if (m_popover) {
        dismissCurrentPopoverIfShould();
        return;
    }
    for (K kind : kHitOrder)
        if (ZNVideoOverlayElement* e = element(kind); e && e->containsPoint(point)) {
            openPopover(kind, point);
            return;
        }
    dismissCurrentPopoverIfShould();
}

void ZNVideoOverlayController::openPopover(K kind, const QPointF& point)
{
    dismissCurrentPopoverIfShould();
    ZNVideoOverlayElement* e = element(kind);
    QWidget* content = e->makeSettingsView(projectSetting());
    if (!content) {
        // The element has no settings of its own yet: say so instead of showing nothing.
        content = new QLabel(QObject::tr("No settings for this element."));
    }
    m_popover = std::make_unique<ZNVideoOverlayPopover>(content, m_eventView.data());
    m_popoverElement = kind;
    m_popoverPart.reset();
    QRectF rect = e->popoverRect(point);
    if (followsClickedPart(kind)) {
        if (LayerPtr part = e->layerAtPoint(point)) {
            // Remembered so that handleOverlayValueUpdate() can move the popover along with this
            // part. The reference is weak, so an open popover does not keep alive a layer its
            // element has dropped.
            m_popoverPart = part;
            rect = e->rectOfPart(*part);
        }
    } else if (kind == K::PlaybackProgress) {
        const auto layers = e->layers();
        rect = layers.empty() ? QRectF() : layers.front()->frame();
    }
    showPopoverAt(rect);
}

void ZNVideoOverlayController::showPopoverAt(const QRectF& rectInMainLayer)
{
    if (!m_popover)
        return;
    const auto edge =
        m_popoverElement == K::PlaybackProgress ? ZNVideoOverlayPopover::Edge::Left : ZNVideoOverlayPopover::Edge::Top;
    // The rectangle arrives in the root layer's coordinates (y up), while the popover is placed in
    // the event view's (y down). Without an event view it is passed on unchanged.
    const ZNVideoOverlayEventView* view = eventView();
    m_popover->showRelativeTo(view ? view->widgetRect(rectInMainLayer) : rectInMainLayer, edge);
}

void ZNVideoOverlayController::dismissCurrentPopoverIfShould()
{
    if (!m_popover)
        return;
    m_popover->closePopover();
    m_popover.reset();
    m_popoverElement.reset();
}

void ZNVideoOverlayController::handleOverlayValueUpdate()
{
    // Runs after a change in any of the observed groups, not just the open element's own, and does
    // nothing while no popover is open.
    if (!m_popover || !m_popoverElement)
        return;
    const K kind = *m_popoverElement;
    if (settingGroupOf(kind) == ZNSettingGroup::None)
        return; // its settings are user defaults: not followed
    ZNVideoOverlayElement* e = element(kind);
    if (!e) {
        dismissCurrentPopoverIfShould();
        return;
    }
    if (followsClickedPart(kind)) {
        const LayerPtr part = m_popoverPart.lock();
        // A redraw may have replaced the clicked layer. It is then either destroyed or merely
        // detached from the tree, and in both cases there is no place left to point at.
        if (!part || !part->superlayer()) {
            dismissCurrentPopoverIfShould();
            return;
        }
        showPopoverAt(e->rectOfPart(*part));
        return;
    }
    showPopoverAt(e->popoverRect(QPointF()));
}

// ------------------------------------------------------------------------------- watermark

void ZNVideoOverlayController::syncWatermarkLayer()
{
    if (!m_watermarkLayer)
        return;
    const bool shown = m_defaults->boolForKey(QStringLiteral("zn_wtmk_show"));
    const QString text = m_defaults->stringForKey(QStringLiteral("zn_wm_lasttext"));
    const QString fontName = m_defaults->stringForKey(QStringLiteral("zn_wtmk_font"));
    const QString colourHex = m_defaults->stringForKey(QStringLiteral("zn_wm_color"));
    const float size = float(m_defaults->doubleForKey(QStringLiteral("zn_wm_size")));
    const float lati = float(m_defaults->doubleForKey(QStringLiteral("zn_wm_lati")));
    const float alt = float(m_defaults->doubleForKey(QStringLiteral("zn_wm_alt")));
    const float trans = float(m_defaults->doubleForKey(QStringLiteral("zn_wm_trans")));
    const QRectF root = m_mainLayer ? m_mainLayer->bounds() : QRectF();
    // The stored values are fractions of the root. In a root of 800 by 600, lati 0.5 gives x =
    // 400, alt 0.25 gives y = 450, which is a quarter of the way down as y points up, and size 0.1
    // gives a font size of 60. Transparency is turned into opacity: 0.25 becomes 0.75.
    const double x = lati * root.width();
    const double y = (1 - alt) * root.height();
    const double fontSize = size * root.height();
    const double alpha = double(1.0f - trans);

    WatermarkState& w = m_watermark;
    // Until the values have been applied once everything counts as changed, even when they equal
    // the defaults of WatermarkState.
    bool changed = !w.applied;
    auto store = [&changed](auto& field, const auto& value) {
        if (field != value) {
            field = value;
            changed = true;
        }
    };
    store(w.shown, shown);
    store(w.text, text);
    store(w.fontName, fontName);
    store(w.colourHex, colourHex);
    if (w.x != x || w.y != y || w.size != fontSize) {
        w.x = x;
        w.y = y;
        w.size = fontSize;
        changed = true;
    }
    store(w.alpha, alpha);
    // Every layout and every change of the user defaults comes through here, so measuring the text
    // and touching the layer are skipped when nothing differs.
    if (!changed)
        return;
    w.applied = true;

    StyledText styled;
    styled.text = text;
    styled.font = TextKit::fontNamed(fontName, fontSize);
    styled.color = colorFromHexadecimalValue(colourHex);
    const TextKit::LineMetrics m = TextKit::measureLine(styled);
    auto tx = LayerTransaction::disabled();
    m_watermarkLayer->setBounds(QRectF(0, 0, m.width, m.height() + m.leading));
    m_watermarkLayer->setString(styled);
    m_watermarkLayer->setPosition({x, y});
    m_watermarkLayer->setOpacity(alpha);
    m_watermarkLayer->setHidden(!shown);
    m_watermarkLayer->setAlignmentMode(TextLayer::Alignment::Center);
    m_watermarkLayer->removeAllAnimations();
    requestRedraw();
}

void ZNVideoOverlayController::syncCloudAccountWatermarkLayer()
{
    if (!m_cloudUsernameLayer)
        return;
    // Logging out only hides the layer. The name is read again at the next sync after a login.
    if (!cloudAccount().isLoggedIn()) {
        m_cloudUsernameLayer->setHidden(true);
        requestRedraw();
        return;
    }
    m_cloudUsernameLayer->setHidden(false);
    const QRectF root = m_mainLayer ? m_mainLayer->bounds() : QRectF();
    StyledText styled;
    styled.text = cloudAccount().userName();
    // Scales with the picture: a root 600 high gives a font size of 45, and the position below is
    // then 480 up from the bottom edge.
    styled.font = TextKit::boldSystemFont(0.075 * root.height());
    styled.color = Qt::white;
    const TextKit::LineMetrics m = TextKit::measureLine(styled);
    auto tx = LayerTransaction::disabled();
    m_cloudUsernameLayer->setString(styled);
    m_cloudUsernameLayer->setBounds(QRectF(0, 0, m.width, m.height() + m.leading));
    m_cloudUsernameLayer->setPosition({root.center().x(), 0.8 * root.height()});
    m_cloudUsernameLayer->setOpacity(0.125);
    m_cloudUsernameLayer->removeAllAnimations();
    requestRedraw();
}

} // namespace zn
