#pragma once

#include "Platform/NotificationCenter.h"

#include <QWidget>

namespace zn {

class ZNLiveFeedManager;

// The names of the live feed's camera and microphone, written over its preview in outlined
// white so that they read on any picture.
class ZNLiveFeedDeviceNameDisplayView : public QWidget {
    Q_OBJECT
public:
    // Without a manager the names stay as set.
    explicit ZNLiveFeedDeviceNameDisplayView(ZNLiveFeedManager* manager, QWidget* parent = nullptr);

    QString videoDeviceName() const { return m_videoDeviceName; }
    QString audioDeviceName() const { return m_audioDeviceName; }
    void setDeviceNames(const QString& video, const QString& audio);
    // The devices the manager has chosen.
    void updateDeviceNames();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    ZNLiveFeedManager* m_manager;
    QString m_videoDeviceName;
    QString m_audioDeviceName;
    ScopedObserver m_sessionObserver;
};

} // namespace zn
