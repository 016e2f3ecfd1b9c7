/*
 * Joins a take, a player and the waveform view. Choosing a take stops the preview, swaps the
 * player's item and starts the waveform load, whose notification repaints the view. While the
 * preview plays, a timer copies the player's time to the cursor and detects the end; a mouse
 * release in the view comes back as a seek, which stops the preview. The player is made with the
 * first take that yields an item and then reused, so the methods check for both player and item.
 */
#include "DialogueRecording/UI/ZNRecordingFileWaveformPreviewViewController.h"

#include "Common/Utilities/ColorText.h"
#include "Common/ViewUtilities/ZNButtonHelper.h"
#include "DialogueRecording/RecordingLog.h"
#include "DialogueRecording/UI/ZNRecordingFileWaveformPreviewView.h"
#include "DialogueRecording/ZNTakePlayback.h"
#include "Platform/Media/Player.h"
#include "Platform/UserDefaults.h"
#include "Playback/OTAudioOutputSelector.h"
#include "Playback/ZNPlaybackNotifications.h"

#include <QFileInfo>
#include <QHBoxLayout>
#include <QTimer>
#include <QToolButton>

#include <cmath>

namespace zn {

namespace {

const QString kBackgroundKey = QStringLiteral("zn_timeline_bg_color_hex");
const QString kWaveformKey = QStringLiteral("zn_waveform_track_color_hex");
// Integer arithmetic gives 33 ms, about 30 cursor moves a second.
constexpr int kCursorIntervalMs = 1000 * 2 / 60;

} // namespace

ZNRecordingFileWaveformPreviewViewController::ZNRecordingFileWaveformPreviewViewController(UserDefaults& defaults,
                                                                                           QWidget* parent)
    : QWidget(parent), m_defaults(defaults)
{
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_playStop = new QToolButton(this);
    m_playStop->setObjectName(QStringLiteral("previewPlayStopButton"));
    m_playStop->setToolTip(tr("Play/Stop"));
    m_playStop->setAutoRaise(true);
    m_playStop->setIconSize(QSize(24, 24));
    setButtonPicture(false);
    connect(m_playStop, &QToolButton::clicked, this, [this] { playRecordingFilePreview(); });
    m_view = new ZNRecordingFileWaveformPreviewView(this);
    m_view->setSeekHandler([this](double seconds) { seekToTimeInterval(seconds); });
    layout->addWidget(m_playStop);
    layout->addWidget(m_view, 1);
    m_cursorTimer = new QTimer(this);
    m_cursorTimer->setInterval(kCursorIntervalMs);
    connect(m_cursorTimer, &QTimer::timeout, this, [this] {
        if (!m_player)
            return;
        // A time that isn't finite neither moves the cursor nor counts as the end. With a duration
        // of 12.5 s, the first tick at 12.48 s or later ends the preview.
        const double time = m_player->currentTime();
        if (std::isfinite(time))
            m_view->setCurrentTime(time);
        // A take played to its end leaves the preview stopped, at its start.
        if (std::isfinite(time) && m_view->duration() > 0 && time >= m_view->duration() - 0.02)
            playDidEnd();
    });

    // Needs m_view, so it comes after the view is made; it gives the view its first colours.
    syncColours();
    m_defaultsConnection = connect(&m_defaults, &UserDefaults::valueChanged, this, [this](const QString& key) {
        if (key == kBackgroundKey || key == kWaveformKey)
            syncColours();
    });
    NotificationCenter& center = NotificationCenter::defaultCenter();
    m_observers.emplace_back(center.addObserver(QString::fromLatin1(ZNRecordingFileWaveformLoadDidFinishNotification),
                                                nullptr, [this](const Notification& n) {
                                                    // Every record posts under this name, so the sender
                                                    // is compared with the take shown now; a late load
                                                    // of an earlier take is ignored.
                                                    if (m_take && n.sender == m_take.get())
                                                        m_view->update();
                                                }));
    for (const char* name : {kZNTimelinePlayerDidStartPlaybackNotification,
                             OTAudidoOutputSelectorSelectedOutputDeviceDidChangeNotification})
        m_observers.emplace_back(center.addObserver(QString::fromLatin1(name), nullptr,
                                                    [this](const Notification&) { stopRecordingFilePreview(); }));
}

ZNRecordingFileWaveformPreviewViewController::~ZNRecordingFileWaveformPreviewViewController()
{
    // Cut first, so that a preference change can't reach this object while it is being torn down.
    disconnect(m_defaultsConnection);
    if (m_player)
        m_player->pause();
}

void ZNRecordingFileWaveformPreviewViewController::syncColours()
{
    const QString background = m_defaults.stringForKey(kBackgroundKey);
    const QString waveform = m_defaults.stringForKey(kWaveformKey);
    // The flag lets the first call through even when both preferences are unset and so equal the
    // initial members. Later calls repaint only when one of the two strings differs.
    if (m_coloursKnown && background == m_prevBgColourHex && waveform == m_prevWaveformColourHex)
        return;
    m_coloursKnown = true;
    m_prevBgColourHex = background;
    m_prevWaveformColourHex = waveform;
    m_view->setColours(background.isEmpty() ? QColor(Qt::lightGray) : colorFromHexadecimalValue(background),
                       waveform.isEmpty() ? QColor(Qt::darkGray) : colorFromHexadecimalValue(waveform));
}

void ZNRecordingFileWaveformPreviewViewController::setRecordingFile(ZNRecordingFilePtr take)
{
    // Compared by pointer: choosing the same record again neither interrupts its playback nor
    // loads it again.
    if (take == m_take)
        return;
    // Comes before the swap, while the player still holds the old take's item.
    stopRecordingFilePreview();
    m_take = std::move(take);
    m_view->setRecordingFile(m_take);
    if (!m_take) {
        m_view->setCurrentTime(0.0);
        m_view->setDuration(0.0);
        if (m_player)
            m_player->replaceCurrentItem(nullptr);
        return;
    }
    if (QFileInfo::exists(m_take->filepath)) {
        Expected<PlayerItemPtr> item = takePlayerItem(m_take->filepath);
        if (item) {
            // Replacing the item keeps the one player for all later takes.
            if (m_player)
                m_player->replaceCurrentItem(*item);
            else
                m_player = makeTakePlayer(*item);
            m_view->setDuration((*item)->durationSeconds());
        }
    }
    // The completion only logs; the repaint comes from the load notification. A cached waveform
    // finishes inside this call, so m_take and the view's take must already be set for the
    // observer to match. If the record is already loading, this call is ignored, but the end of
    // the running load still repaints the view.
    m_take->loadWaveformFileWithCompletionHandler([](const QByteArray& bytes, const ZNError& error) {
        if (!error.isNull())
            qCDebug(lcRecording) << error.message;
        else
            qCDebug(lcRecording) << "---> Loaded data" << bytes.size();
    });
}

bool ZNRecordingFileWaveformPreviewViewController::isPlaying() const
{
    return m_player && m_player->rate() != 0.0f;
}

void ZNRecordingFileWaveformPreviewViewController::playRecordingFilePreview()
{
    if (!m_player || !m_player->currentItem())
        return;
    if (isPlaying()) {
        stopRecordingFilePreview();
        return;
    }
    // Read at each start. A change of output stops the preview, so the new device is picked up at
    // the next press.
    m_player->setAudioOutputDeviceUniqueID(OTAudioOutputSelector::currentlySelectedDeviceUID());
    m_player->play();
    m_cursorTimer->start();
    setButtonPicture(true);
}

void ZNRecordingFileWaveformPreviewViewController::stopRecordingFilePreview()
{
    // Does nothing when the player is already at rate 0, so the timer and the button are left as
    // they are in that case.
    if (!isPlaying())
        return;
    m_player->pause();
    m_cursorTimer->stop();
    setButtonPicture(false);
}

void ZNRecordingFileWaveformPreviewViewController::stopPreview()
{
    stopRecordingFilePreview();
    // The seek moves the player but not the cursor, and the timer that would follow it is stopped,
    // so the cursor is reset separately below.
    seekToTimeInterval(0.0);
    m_view->setCurrentTime(0.0);
}

void ZNRecordingFileWaveformPreviewViewController::playDidEnd()
{
    stopRecordingFilePreview();
    // Repeated here because a player that reached its end may already be at rate 0, and then the
    // stop above returns early with the timer still running and the button still showing stop.
    m_cursorTimer->stop();
    setButtonPicture(false);
    if (m_player && m_player->currentItem())
        m_player->seekToTime(MediaTime(0, 1), MediaTime(0, 1), MediaTime(0, 1), {});
    m_view->setCurrentTime(0.0);
}

void ZNRecordingFileWaveformPreviewViewController::seekToTimeInterval(double seconds)
{
    // Seeking always leaves the preview stopped; playing on from the new place takes another
    // press.
    stopRecordingFilePreview();
    if (!m_player || !m_player->currentItem())
        return;
    // The seek time is expressed in the item's own timescale, raised to at least 1: 48000 stays
    // 48000, while 0 becomes 1. The zero tolerances ask for that exact time.
    const std::int32_t scale = std::max(1, m_player->currentItem()->duration().timescale);
    m_player->seekToTime(MediaTime::fromSeconds(seconds, scale), MediaTime(0, 1), MediaTime(0, 1), {});
}

void ZNRecordingFileWaveformPreviewViewController::setButtonPicture(bool playing)
{
    const QString name = playing ? QStringLiteral("ToolbarStop") : QStringLiteral("ToolbarPlay");
    m_playStop->setIcon(
        QIcon(QPixmap::fromImage(ZNButtonHelper::buttonImageWithIconNamed(name, QSizeF(24, 24), 3, 0))));
    // An icon can't be asked which picture it came from, so the name is kept on the button as
    // well.
    m_playStop->setProperty("picture", name);
}

} // namespace zn
