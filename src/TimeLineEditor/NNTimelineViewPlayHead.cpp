/*
 * Keeps the play head's time and the indicator's place on screen in step, and scrolls the content
 * to follow. m_currentTime is converted to an x position by the updateCurrentIndicatorFrame
 * methods, while updateCurrentTimeFromIndicatorIfRequired goes the other way and reads the time
 * from the indicator's centre. Setting the time does not move the indicator, so a caller has to
 * follow it with one of those updates. While playing, a new time also drives the status of the
 * visible items. Several scrolls go through scheduled call objects instead of running at once.
 */
#include "TimeLineEditor/NNTimelineView.h"

#include "TimeLineEditor/TimelineLog.h"

#include <algorithm>
#include <cmath>

namespace zn {

namespace {

constexpr double kIndicatorMargin = 128;

} // namespace

// ---- Play head -------------------------------------------------------------------------------

void NNTimelineView::setCurrentTime(double seconds)
{
    m_currentTime = seconds;
    if (m_playing)
        updatePlayStatuses(seconds);
}

// An item counts as inside from its start up to, but not including, its end. The status runs 15 on
// the first update inside, 16 on later ones, 17 on the first update outside, then 0. For an item
// from 2 to 5, the times 1.9, 2, 3, 5 and 5.1 give 0, 15, 16, 17 and 0. Coming back inside
// straight after 17 gives 16, not 15.
void NNTimelineView::updatePlayStatuses(double time)
{
    for (NNReusableTimelineItemView* item : allVisibleItemViews()) {
        if (!item->answersStatus())
            continue;
        const double start = item->startTime();
        const bool inside = start <= time && time < start + item->duration();
        const int old = item->status();
        const int next =
            inside ? ((old == 15 || old == 16 || old == 17) ? 16 : 15) : ((old == 15 || old == 16) ? 17 : 0);
        if (next != old)
            item->setStatus(next);
        // The time is passed on at status 16 alone, so the update that enters the item (15) sends
        // none. The redraw question comes before setCurrentTime, while the item has not yet been
        // given the new time.
        if (next == 16 && item->answersCurrentTime()) {
            if (item->shouldRedrawForNewCurrentTime(time))
                if (auto* node = dynamic_cast<TimelineNode*>(item))
                    node->setNeedsDisplay();
            item->setCurrentTime(time);
        }
    }
}

QString NNTimelineView::currentTimeFormatStringInSeconds() const
{
    return NNTimelineTimeText(m_currentTime);
}

void NNTimelineView::setPlaying(bool playing)
{
    // Mouse handling and notifications change on a real switch alone, but the indicator below is
    // told on every call.
    if (playing != m_playing) {
        m_playing = playing;
        setAcceptMouseEvents(!playing);
        if (playing) {
            NotificationCenter::defaultCenter().post(QString::fromLatin1(kNNTimelineViewWillStartPlayingNotification),
                                                     this);
        } else {
            // Statuses are advanced only while playing, so without this reset items would stay at
            // 15, 16 or 17 after the stop.
            for (NNReusableTimelineItemView* item : allVisibleItemViews())
                if (item->answersStatus())
                    item->setStatus(0);
            NotificationCenter::defaultCenter().post(QString::fromLatin1(kNNTimelineViewDidStopPlayingNotification),
                                                     this);
        }
    }
    if (m_indicator)
        m_indicator->setPlaying(playing);
}

void NNTimelineView::updateCurrentIndicatorFrameWithNotification(bool notify, bool autoScroll, bool fixedPlayhead)
{
    if (m_undoRedoInProgress) {
        qCDebug(lcTimeline, "Undo(Redo) in progress...");
        autoScroll = false;
    }
    // Without an indicator the empty rectangle has its centre at 0, so the comparison is made with
    // the time at x = 0. When the times already match exactly, the method returns without posting,
    // even if notify is set.
    const QRectF f = m_indicator ? m_indicator->frame() : QRectF();
    if (convertPointToTime(f.center().x()) == m_currentTime)
        return;
    double x = convertTimeToPoint(m_currentTime);
    // A NaN must not reach the std::max in moveCurrentTimeIndicatorFrameOnlyWithPosition: it would
    // come out as -6 and throw the head to the far left.
    if (std::isnan(x)) {
        qCWarning(lcTimeline, "NaN? after convertTimeToPoint currentTime = %f, oneSecond = %f, startOffset = %f",
                  m_currentTime, m_oneSecondInPoints, m_startOffset);
        x = f.x();
        if (std::isnan(x)) {
            qCWarning(lcTimeline, "Still NaN?");
            x = 0;
        }
    }
    if (!autoScroll) {
        moveCurrentTimeIndicatorFrameOnlyWithPosition(x);
    } else if (fixedPlayhead) {
        // The move has to come first, because the fixed play head scroll is worked out from the
        // indicator's new frame.
        moveCurrentTimeIndicatorFrameOnlyWithPosition(x);
        scrollToShowCurrentTimeIndicatorWithFixPlayheadPosition();
    } else {
        moveCurrentTimeIndicatorFrameWithPosition(x);
    }
    if (notify)
        NotificationCenter::defaultCenter().post(QString::fromLatin1(kNNTimelineViewCurrentTimeDidChangeNotification),
                                                 this, {{QStringLiteral("current_time"), m_currentTime}});
}

// Unlike the notifying variant, this one has no undo/redo check and goes through the scrolling
// move.
void NNTimelineView::updateCurrentIndicatorFrameWithoutNotification()
{
    if (!m_indicator)
        return;
    if (convertPointToTime(m_indicator->frame().center().x()) != m_currentTime)
        moveCurrentTimeIndicatorFrameWithPosition(convertTimeToPoint(m_currentTime));
}

void NNTimelineView::moveCurrentTimeIndicatorFrameOnlyWithPosition(double x)
{
    if (!m_indicator)
        return;
    // x is the wanted centre, and the origin goes 6 to its left: x = 100 gives 94, and a negative
    // x such as -20 is held at -6, the place for x = 0.
    m_indicator->setFrameOrigin(QPointF(std::max(-6.0, x - 6), m_indicator->frame().y()));
}

void NNTimelineView::moveCurrentTimeIndicatorFrameWithPosition(double x)
{
    moveCurrentTimeIndicatorFrameOnlyWithPosition(x);
    // During playback the scroll runs at once and ignores m_disableAutoScroll. Otherwise that flag
    // can suppress it, and the scroll is scheduled.
    if (m_playing) {
        delayedScrollToShowCurrentTimeIndicatorWithMargin(kIndicatorMargin);
    } else if (!m_disableAutoScroll) {
        scrollToShowCurrentTimeIndicatorWithMargin(kIndicatorMargin);
        m_enableAutoScrollCall.schedule(0, [this] { enableAutoScrollDisabledTemporarily(); });
    }
}

void NNTimelineView::updateCurrentTimeFromIndicatorIfRequired()
{
    if (!m_indicator)
        return;
    const double t = convertPointToTime(m_indicator->frame().center().x());
    if (t == m_currentTime)
        return;
    // The time is stored before the delegate and the observers are told, so both find the new
    // value when they ask the view.
    setCurrentTime(t);
    if (m_delegate)
        m_delegate->didChangeCurrentTime(*this, t);
    NotificationCenter::defaultCenter().post(QString::fromLatin1(kNNTimelineViewCurrentTimeDidChangeNotification), this,
                                             {{QStringLiteral("current_time"), t}});
}

// Records how far the indicator is from the left edge of the visible area, for the fixed play head
// scroll to restore. With the indicator at 500 and the clip at 300 the offset is 200; once the
// indicator reaches 620, the content scrolls to 420.
void NNTimelineView::setCurrentPlaySessionPlayheadPosition()
{
    if (m_indicator)
        m_playSessionPlayheadOffset = m_indicator->frame().x() - contentClipBounds().x();
}

void NNTimelineView::scrollToShowCurrentTimeIndicatorWithFixPlayheadPosition()
{
    if (m_indicator)
        applyScroll(QPointF(m_indicator->frame().x() - m_playSessionPlayheadOffset, contentClipBounds().y()));
}

void NNTimelineView::scrollToShowCurrentTimeIndicatorWithMargin(double margin)
{
    // Calls are kept per margin, so a request with one margin does not share a call object with a
    // request for another.
    m_marginScrollCalls[margin].schedule(0,
                                         [this, margin] { delayedScrollToShowCurrentTimeIndicatorWithMargin(margin); });
}

void NNTimelineView::delayedScrollToShowCurrentTimeIndicatorWithMargin(double margin)
{
    // The margin widens the target on both sides: a frame from 1000 to 1012 with margin 128 asks
    // for 872 to 1140.
    if (m_indicator)
        scrollRectToVisible(m_indicator->frame().adjusted(-margin, 0, margin, 0));
}

void NNTimelineView::updateCurrentTimeDisplayView(const QPointF& point)
{
    if (!m_display)
        return;
    // Position and time are updated even when the display is switched off. The time shown belongs
    // to the display's left edge, not its centre.
    m_display->setFrameOrigin(point);
    m_display->setCurrentTime(convertPointToTime(point.x()));
    if (!m_showCurrentTimeDisplayView)
        return;
    if (m_content)
        m_content->addChild(m_display);
    m_display->setNeedsDisplay();
    m_display->setHidden(m_playing);
    m_hideDisplayCall.schedule(1.0, [this] { hideCurrentTimeDisplayView(); });
}

void NNTimelineView::hideCurrentTimeDisplayView()
{
    if (m_display)
        m_display->setHidden(true);
}

void NNTimelineView::scrollToShowItem(const NNTimelineItem& item, double horizontalMargin, double verticalMargin)
{
    if (m_disableAutoScroll)
        return;
    // Track heights and the holder's size are refreshed before the scroll target is computed and
    // applied.
    m_needsUpdateTrackHeights = true;
    m_needsUpdateContentSize = true;
    updateTrackHeightCache();
    updateSizeOfTrackHolderView();
    const qint64 track = trackIndexContainingItemWithKey(item.uniqueKey());
    scrollToShowTime(item.startTime(), item.durationTime(), track, horizontalMargin, verticalMargin);
    m_enableAutoScrollCall.schedule(0, [this] { enableAutoScrollDisabledTemporarily(); });
}

// The target y is the summed height of the tracks above. With x = 500, heights 40 and 60, track 2
// and margins 50 and 10, the target is (450, 90). A track index above the count is cut to the
// count, and a negative one leaves y at 0. The unnamed duration has no effect.
void NNTimelineView::scrollToShowTime(double time, double, qint64 track, double horizontalMargin, double verticalMargin)
{
    const double x = convertTimeToPoint(time);
    const qint64 n = m_dataSource ? m_dataSource->numberOfTracksInTimelineView(*this) : 0;
    const qint64 k = std::min(track, n);
    double y = 0;
    for (qint64 i = 0; i < k; ++i)
        y += trackHeightFromDelegate(i);
    m_rectToShowItem = QRectF(std::max(0.0, x - horizontalMargin), std::max(0.0, y - verticalMargin), 0, 0);
    m_reserveScrollCall.schedule(0.016, [this] { reserveScrolling(); });
}

void NNTimelineView::reserveScrolling()
{
    // The target is read when the call runs, so a later scrollToShowTime replaces an earlier one
    // still waiting.
    applyScroll(m_rectToShowItem.topLeft());
}

void NNTimelineView::scrollToShowTimeWithMargin(double time, double margin)
{
    const QRectF clip = contentClipBounds();
    // Taking y and height from the clip keeps the request horizontal, with the time in the middle
    // of a strip twice the margin wide.
    scrollRectToVisible(QRectF(convertTimeToPoint(time) - margin, clip.y(), 2 * margin, clip.height()));
}

} // namespace zn
