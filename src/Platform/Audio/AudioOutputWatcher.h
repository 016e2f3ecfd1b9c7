#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>

namespace zn {

// Announces changes of the output devices: one added or removed (headphones plugged in or
// pulled out) or another default output. Main thread.
class AudioOutputWatcher : public QObject {
    Q_OBJECT
public:
    explicit AudioOutputWatcher(QObject* parent = nullptr);
    ~AudioOutputWatcher() override;

signals:
    void outputsChanged();

private:
    QList<QByteArray> m_known;
};

} // namespace zn
