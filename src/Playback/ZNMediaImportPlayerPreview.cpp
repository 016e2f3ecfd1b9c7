/*
 * Builds a small widget that previews a chosen media file, and drives a player behind it.
 * setMediaPath() composes the file's tracks, hands the composition to a player from the factory
 * and starts a timer; each tick runs showFrame(), which pulls the time and picture from the
 * player. Failures go through showMessage(), which stops the timer and shows the text where the
 * picture would be. The widget is built on first use and may be destroyed by its window before
 * this object, so the widget and timer are held by guarded pointers.
 */
#include "Playback/ZNMediaImportPlayerPreview.h"

#include "Platform/Media/MediaAsset.h"
#include "Platform/Media/PlaybackComposition.h"
#include "Playback/PlaybackLog.h"
#include "Playback/ZNAssetCompositionManager.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include <cmath>

namespace zn {

namespace {

QString previewText(const char* text)
{
    return QCoreApplication::translate("ZNMediaImportPlayerPreview", text);
}

// Fractions are cut off and minutes are not split into hours: 3725.9 becomes "62:05". Negative,
// infinite and NaN times show "0:00", so the cast never sees a value without an integer meaning.
QString clockText(double seconds)
{
    const qint64 s = std::isfinite(seconds) && seconds > 0 ? static_cast<qint64>(seconds) : 0;
    return QStringLiteral("%1:%2").arg(s / 60).arg(s % 60, 2, 10, QLatin1Char('0'));
}

// The first video and the first audio track of the file, from its first picture, each where it
// plays against that picture.
Expected<std::shared_ptr<PlaybackComposition>> compositionOf(const QString& path)
{
    Expected<MediaAsset::Description> description = MediaAsset::describe(path);
    if (!description)
        return unexpected(description.error());
    // Taken once for the file, so that picture and sound are placed against the same zero and keep
    // their offset to each other.
    const double picture = ZNSourceAsset::pictureStartOf(description->tracks);
    auto composition = std::make_shared<PlaybackComposition>();
    for (MediaType type : {MediaType::Video, MediaType::Audio}) {
        for (const MediaAssetTrackPtr& track : description->tracks) {
            if (track->mediaType != type || !track->decodable)
                continue;
            const CompositionSource source = ZNSourceAsset::sourceOf(*track);
            ZNError error;
            if (!ZNSourceAsset::insertOnPictureClock(composition->addTrack(type), source, picture, &error))
                return unexpected(error);
            // One track per type is enough. Undecodable ones were skipped above, so a file whose
            // first audio track cannot be decoded plays its second.
            break;
        }
    }
    // A type without a decodable track adds nothing and is no error in itself; the composition is
    // judged as a whole only here.
    if (!composition->isPlayable())
        return unexpected(ZNError(0, previewText("Nothing in this file can be played.")));
    return composition;
}

} // namespace

ZNMediaImportPlayerPreview::ZNMediaImportPlayerPreview(PlayerFactory factory) : m_factory(std::move(factory))
{
}

ZNMediaImportPlayerPreview::~ZNMediaImportPlayerPreview()
{
    // The timer is a child of the widget, so its pointer is already null when the window has
    // destroyed the widget first.
    if (m_timer)
        m_timer->stop();
    if (m_player)
        m_player->pause();
    // The sheet's window owns the widget once shown; otherwise it is ours.
    if (m_widget && !m_widget->parent())
        delete m_widget.data();
}

void ZNMediaImportPlayerPreview::install()
{
    providePart(kZNMediaImportPreviewFactory, [] { return std::make_unique<ZNMediaImportPlayerPreview>(); });
}

QWidget* ZNMediaImportPlayerPreview::widget()
{
    if (m_widget)
        return m_widget;
    m_widget = new QWidget;
    m_widget->setObjectName(QStringLiteral("mediaImportPreview"));
    auto* layout = new QVBoxLayout(m_widget);
    layout->setContentsMargins(0, 0, 0, 0);
    m_picture = new QLabel(m_widget);
    m_picture->setAlignment(Qt::AlignCenter);
    m_picture->setMinimumSize(320, 180);
    // Without this the label's size hint would follow its pixmap, and showFrame() scales the
    // pixmap to the label: the two could push the layout larger or keep it from shrinking.
    m_picture->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
    m_picture->setStyleSheet(QStringLiteral("background: black; color: white;"));
    layout->addWidget(m_picture, 1);
    auto* controls = new QHBoxLayout;
    m_playButton = new QPushButton(previewText("Play"), m_widget);
    m_playButton->setObjectName(QStringLiteral("previewPlayButton"));
    m_playButton->setEnabled(false);
    m_time = new QLabel(clockText(0), m_widget);
    controls->addWidget(m_playButton);
    controls->addWidget(m_time, 1);
    layout->addLayout(controls);
    // Its clicks and ticks reach this preview only while it lives: the sheet may keep the widget
    // a little longer.
    m_timer = new QTimer(m_widget);
    // About 30 refreshes a second.
    m_timer->setInterval(33);
    QObject::connect(m_timer, &QTimer::timeout, &m_context, [this] { showFrame(); });
    QObject::connect(m_playButton, &QPushButton::clicked, &m_context, [this] { togglePlaying(); });
    return m_widget;
}

void ZNMediaImportPlayerPreview::setMediaPath(const QString& path)
{
    // Makes sure the labels, button and timer exist, since they are used below even when the file
    // turns out to be unplayable.
    widget();
    if (m_player)
        m_player->pause();
    // The old player goes before the new file is examined, so an early return leaves no player and
    // togglePlaying() has nothing to act on.
    m_player.reset();
    m_timer->stop();
    m_playButton->setEnabled(false);
    auto composition = compositionOf(path);
    if (!composition) {
        qCInfo(lcPlayback) << "No preview of" << path << composition.error().message;
        showMessage(composition.error().message);
        return;
    }
    // Must be read before the composition is moved into the player item below.
    m_hasVideo = (*composition)->firstTrack(MediaType::Video) != nullptr;
    // A factory given to the constructor wins over the registered one. If neither exists, or the
    // factory returns null, the message below is shown.
    if (const PlayerFactory factory = m_factory ? m_factory : part(kZNPlayerFactory))
        m_player = factory(std::make_shared<PlayerItem>(std::move(*composition)));
    if (!m_player) {
        showMessage(previewText("This file cannot be previewed."));
        return;
    }
    // The player is looked up anew at each call rather than captured, as it may have been reset by
    // then.
    m_player->setCurrentItemStatusHandler([this] {
        const PlayerItemPtr item = m_player ? m_player->currentItem() : nullptr;
        if (item && item->status() == PlayerItemStatus::Failed)
            showMessage(item->error().message);
    });
    // Setting a text also drops the previous file's picture, so it does not linger until the first
    // frame arrives.
    m_picture->setText(m_hasVideo ? QString() : previewText("Sound only"));
    m_playButton->setEnabled(true);
    m_playButton->setText(previewText("Play"));
    m_timer->start();
    // Shows the time and first picture without waiting for the first tick.
    showFrame();
}

void ZNMediaImportPlayerPreview::togglePlaying()
{
    if (!m_player)
        return;
    if (m_player->rate() != 0.0f) {
        pause();
        return;
    }
    m_player->play();
    m_playButton->setText(previewText("Pause"));
}

// Leaves the timer running, so a paused picture is still rescaled to the widget's current size
// when the player returns a frame.
void ZNMediaImportPlayerPreview::pause()
{
    if (!m_player)
        return;
    m_player->pause();
    if (m_playButton)
        m_playButton->setText(previewText("Play"));
}

void ZNMediaImportPlayerPreview::showFrame()
{
    if (!m_player)
        return;
    const double time = m_player->currentTime();
    m_time->setText(clockText(time));
    if (!m_hasVideo)
        return;
    // A null frame leaves the last picture standing instead of blanking it.
    const QImage frame = m_player->videoFrameForTime(std::isfinite(time) ? time : 0.0);
    if (!frame.isNull())
        m_picture->setPixmap(
            QPixmap::fromImage(frame).scaled(m_picture->size(), Qt::KeepAspectRatio, Qt::SmoothTransformation));
}

void ZNMediaImportPlayerPreview::showMessage(const QString& text)
{
    // Stopped first, because a later tick could replace the message with a frame.
    m_timer->stop();
    m_playButton->setEnabled(false);
    m_picture->setPixmap(QPixmap());
    m_picture->setText(text);
}

} // namespace zn
