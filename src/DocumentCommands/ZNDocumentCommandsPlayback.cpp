// Play and stop, looping, the playback rate, the timeline's zoom and the video overlay's menu.

#include "DocumentCommands/ZNDocumentCommands.h"

#include "DocumentCommands/DocumentCommandsLog.h"
#include "DocumentCommands/ZNDocumentCommandsPrivate.h"
#include "MainWindow/ZNMainWindowDocument.h"
#include "Models/ZNProject.h"
#include "Models/ZNProjectSetting.h"
#include "Platform/UserDefaults.h"

#include <QAction>

namespace zn {

using namespace documentcommands;

namespace {

// The overlay menu's tags: the setting each writes, and the value a mode item stores.
struct OverlayTag {
    int tag;
    const char* setting; // null: the line-progress user default
    qint64 value; // -1: a flag to flip
};

// Rows are found by tag, but the key list and the cached marks are indexed by a row's position
// here. Items of one mode share a setting and differ in value: 1011, 1012 and 1013 write 0, 1 and
// 2 to videoLinePreviewMode, so at most one of them is marked.
constexpr OverlayTag kOverlayTags[] = {
    {1001, "videoShowScrollLines", -1},
    {1002, "videoShowWaveForm", -1},
    {1003, "videoShowTimeCode", -1},
    {1004, "videoShowRuler", -1},
    {1005, "videoRecordIndicatorShow", -1},
    {1011, "videoLinePreviewMode", 0},
    {1012, "videoLinePreviewMode", 1},
    {1013, "videoLinePreviewMode", 2},
    {1021, "videoCountdownMode", 0},
    {1022, "videoCountdownMode", 1},
    {1023, "videoCountdownMode", 2},
    {1031, "videoStreamerLineMode", 0},
    {1032, "videoStreamerLineMode", 1},
    {1033, "videoStreamerLineMode", 2},
    {1034, "videoStreamerLineMode", 3},
    {1041, "videoProgressLineMode", 0},
    {1042, "videoProgressLineMode", 1},
    {1043, "videoProgressLineMode", 2},
    {1051, "videoTelepromptLineMode", 0},
    {1052, "videoTelepromptLineMode", 1},
    {1053, "videoTelepromptLineMode", 2},
    {1061, "videoMaskShowUpperPictureMask", -1},
    {1062, "videoMaskShowLowerPictureMask", -1},
    {1071, "videoMaskLineMode", 0},
    {1072, "videoMaskLineMode", 1},
    {1073, "videoMaskLineMode", 2},
    {1081, nullptr, 0},
    {1082, nullptr, 1},
    {1083, nullptr, 2},
};

// Null means that no row has this tag. The pointer leads into the constant table itself, so
// callers can derive the row's index from it.
const OverlayTag* overlayTag(int tag)
{
    for (const OverlayTag& row : kOverlayTags)
        if (row.tag == tag)
            return &row;
    return nullptr;
}

// A row's setting name as text, made once: the menus ask for every mark at each validation.
const QString& settingKeyOf(const OverlayTag& row)
{
    static const std::vector<QString> keys = [] {
        std::vector<QString> made;
        // A row without a setting still adds an empty string. Skipping it would shift the keys of
        // the rows after it and break the lookup by index.
        for (const OverlayTag& r : kOverlayTags)
            made.push_back(r.setting ? QString::fromLatin1(r.setting) : QString());
        return made;
    }();
    // The index comes from the row's address, so the argument must be an element of kOverlayTags
    // and not a copy of one.
    return keys[std::size_t(&row - kOverlayTags)];
}

const QString kHigherZoomAllowedKey = QStringLiteral("timeline_higher_zoom_allowed");

} // namespace

// Asking for the state already held is silent, so validateAction can switch looping off at each
// menu validation without repeating the notification.
void ZNDocumentCommands::setLoopEnabled(bool on)
{
    if (on == m_loopEnabled)
        return;
    m_loopEnabled = on;
    post(kZNTimelinePlayeControllerDidChangeLoopingNotification, {{QStringLiteral("loop"), on}});
    emit loopingChanged(on);
}

void ZNDocumentCommands::setLocalRecordingMode(bool on)
{
    const bool changed = on != m_localRecordingMode;
    m_localRecordingMode = on;
    // Sent even when the mode stays the same; only the second notification depends on a real
    // change.
    post(ZNProjectSetting::groupNotificationName(0));
    if (changed)
        post(kZNLocalRecordingModeDidChangeNotification);
}

float ZNDocumentCommands::rateForIndex(int index)
{
    switch (index) {
    case 0:
        return 0.5f;
    case 2:
        return 1.5f;
    case 3:
        return 2.0f;
    default:
        return 1.0f;
    }
}

void ZNDocumentCommands::updatePlaybackRate(int index)
{
    // An index outside 0 to 3 is stored as 1, the index whose rate is 1.0. The raw index passed on
    // below ends in the default case of rateForIndex, so both agree: 7 gives index 1 and rate 1.0.
    m_rateIndex = index >= 0 && index <= 3 ? index : 1;
    m_document->setPlaybackRate(rateForIndex(index));
}

void ZNDocumentCommands::handlePlayStop(QAction* sender)
{
    ZNCommandTransport* transport = m_document->transport();
    ZNCommandScript* script = m_document->script();
    if (!transport)
        return;
    if (m_localRecordingMode) {
        // A take being recorded stops; otherwise the selection is recorded.
        if (transport->isPlaying())
            transport->stop();
        else if (script)
            script->playSelectionForLocalRecording(true, true, false, -1.0);
        return;
    }
    // Read before the toggle, which changes this state. The item then names the next action: after
    // a stop it says Play, after a start it says Stop.
    const bool wasPlaying = transport->isPlaying() || transport->isPlayPending();
    togglePlayerPlaybackStatus();
    if (sender)
        sender->setText(wasPlaying ? tr("Play") : tr("Stop"));
}

// A start that is still pending counts as playing, so a second call cancels it instead of starting
// again. With looping on, a start goes through the script's selected line and not through the
// transport directly.
void ZNDocumentCommands::togglePlayerPlaybackStatus()
{
    ZNCommandTransport* transport = m_document->transport();
    if (!transport)
        return;
    ZNCommandTimeline* timeline = m_document->timeline();
    if (transport->isPlaying() || transport->isPlayPending()) {
        // The flag has to be set before the stop, so that it is already in place when the
        // transport reacts.
        if (ZNExternalApplicationLink* link = ZNExternalApplicationLink::shared())
            link->setStopInvokedByZarnel(true); // the stop is this program's own
        transport->stop();
        if (timeline)
            timeline->setPlaying(false);
        return;
    }
    if (m_loopEnabled) {
        if (ZNCommandScript* script = m_document->script())
            script->playSelectedLine(false);
        return;
    }
    transport->play();
    if (timeline)
        timeline->setPlaying(true);
}

bool ZNDocumentCommands::higherZoomAllowed() const
{
    return m_defaults->boolForKey(kHigherZoomAllowedKey);
}

// Returns the distance to move, not the new scale. With higher zoom allowed, steps are 0.05 up to
// a scale of 1 and 5 from a scale of 6 upwards; the range between needs care when zooming out.
double ZNDocumentCommands::zoomStep(double z, bool higherZoomAllowed, bool zoomIn)
{
    if (!higherZoomAllowed)
        return 20.0;
    if (z <= 1.0)
        return 0.05;
    // This is the range above 1 and below 6, where a step out of 5 would jump past 1. Zooming out
    // lands on 1 instead: from 4 the step is 3. From 6 the plain step of 5 reaches 1 as well.
    if (z - 5.0 < 1.0)
        return zoomIn ? 5.0 : z - 1.0;
    return 5.0;
}

void ZNDocumentCommands::timelineZoomIn()
{
    ZNCommandTimeline* timeline = m_document->timeline();
    if (!timeline)
        return;
    qCInfo(lcDocumentCommands, "Zoom in...");
    const double z = timeline->oneSecondInPoints();
    // The step may overshoot, so the result is capped at the timeline's maximum; zooming out is
    // held at the minimum in the same way.
    timeline->setOneSecondInPoints(
        std::min(z + zoomStep(z, higherZoomAllowed(), true), timeline->maximumOneSecondInPoints()));
}

void ZNDocumentCommands::timelineZoomOut()
{
    ZNCommandTimeline* timeline = m_document->timeline();
    if (!timeline)
        return;
    qCInfo(lcDocumentCommands, "Zoom out...");
    const double z = timeline->oneSecondInPoints();
    timeline->setOneSecondInPoints(
        std::max(z - zoomStep(z, higherZoomAllowed(), false), timeline->minimumOneSecondInPoints()));
}

// An empty result means the tag is unknown, while false means a known item that is not marked,
// which includes setting items when there is no project or current setting.
std::optional<bool> ZNDocumentCommands::overlayMark(int tag) const
{
    const OverlayTag* row = overlayTag(tag);
    if (!row)
        return std::nullopt;
    // The line-progress items live in the user defaults, so they are answered before a project is
    // looked for.
    if (!row->setting) {
        if (!m_progressShowOption)
            m_progressShowOption = m_defaults->integerForKey(kProgressShowOptionKey);
        return *m_progressShowOption == row->value;
    }
    ZNProjectSetting* setting = m_document->project() ? m_document->project()->currentSetting() : nullptr;
    if (!setting)
        return false;
    // The menus ask for every mark at each validation; the setting seldom changes between.
    if (m_marksOf != setting || !setting->stillHasValues(m_marksHeld)) {
        // A different setting object or changed values make the whole cache stale. Each mark goes
        // back to -1, meaning not yet worked out, and is filled when its item is next asked for.
        m_marksOf = setting;
        m_marksHeld = setting->holdValues();
        m_marks.assign(std::size(kOverlayTags), -1);
    }
    qint8& mark = m_marks[std::size_t(row - kOverlayTags)];
    if (mark < 0) {
        const QVariant value = setting->value(settingKeyOf(*row));
        // A flag is marked when its value is true, a mode item when the stored number equals its
        // own. The isValid test matters for items with value 0: a missing value also converts to 0
        // and would mark 1011 although nothing was stored.
        mark = row->value < 0 ? value.toBool() : value.isValid() && value.toLongLong() == row->value;
    }
    return mark != 0;
}

void ZNDocumentCommands::didClickOverlayMenuItem(int tag)
{
    const OverlayTag* row = overlayTag(tag);
    if (!row)
        return;
    if (!row->setting) {
        m_defaults->setInteger(kProgressShowOptionKey, row->value);
        return;
    }
    ZNProjectSetting* setting = m_document->project() ? m_document->project()->currentSetting() : nullptr;
    if (!setting)
        return;
    // These flags go through the setting's own toggle methods. The other flags, 1061 and 1062, are
    // flipped below by key.
    switch (tag) {
    case 1001:
        setting->toggleVideoScrollingTextDisplay();
        return;
    case 1002:
        setting->toggleVideoWaveFormDisplay();
        return;
    case 1003:
        setting->toggleVideoTimeCodeDisplay();
        return;
    case 1004:
        setting->toggleVideoRulerDisplay();
        return;
    case 1005:
        setting->toggleVideoRecordIndicatorDisplay();
        return;
    default:
        break;
    }
    const QString& key = settingKeyOf(*row);
    // A flag is read and written back inverted, with a missing value read as false. A mode item
    // stores its fixed value, so clicking 1072 twice leaves videoMaskLineMode at 1.
    if (row->value < 0)
        setting->setValue(key, !setting->value(key).toBool());
    else
        setting->setValue(key, row->value);
}

} // namespace zn
