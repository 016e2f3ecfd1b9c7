#pragma once

#include "MediaImportWindow/ZNMediaImportWindowController.h"
#include "Platform/Media/Player.h"

#include <QObject>
#include <QPointer>
#include <QTimer>

#include <memory>

class QLabel;
class QPushButton;

namespace zn {

// The import sheet's look at the chosen file: its first video and first audio track played by
// the playback subsystem's player, a play/pause button and the time. A file the player cannot
// take shows why instead.
class ZNMediaImportPlayerPreview final : public ZNMediaImportPreview {
public:
    // The player for a file's composition; the FFmpeg player when none is given.
    explicit ZNMediaImportPlayerPreview(PlayerFactory factory = {});
    ~ZNMediaImportPlayerPreview() override;

    QWidget* widget() override;
    void setMediaPath(const QString& path) override;
    void pause() override;
    void togglePlaying();

    Player* player() const { return m_player.get(); }
    QPushButton* playButton() const { return m_playButton; }
    QLabel* pictureLabel() const { return m_picture; }
    QLabel* timeLabel() const { return m_time; }

    // The factory the application's sheets use.
    static void install();

private:
    void showFrame();
    void showMessage(const QString& text);

    PlayerFactory m_factory;
    QPointer<QWidget> m_widget;
    QLabel* m_picture = nullptr;
    QLabel* m_time = nullptr;
    QPushButton* m_playButton = nullptr;
    QPointer<QTimer> m_timer;
    QObject m_context; // the receiver of the widget's signals
    std::unique_ptr<Player> m_player;
    bool m_hasVideo = false;
};

} // namespace zn
