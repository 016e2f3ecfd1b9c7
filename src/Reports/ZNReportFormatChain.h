#pragma once

#include "BackgroundTask/ZNTask.h"

#include <QPointer>
#include <QStringList>

#include <functional>

class QWidget;

namespace zn {

class Document;

// The report sheets' export of several formats: for each format in turn a save panel (playback
// paused first), then the write; the next panel comes 0.3 s after a success. A cancelled panel
// ends the chain; a failure ends it with "Failed to export report". Main thread.
class ZNReportFormatChain {
public:
    using Writer = std::function<void(const QString& path, const QString& format, ZNTask::Completion done)>;

    // namePrefix: the proposed file name before the project's print name.
    static void start(QWidget* window, Document* document, const QString& namePrefix, const QStringList& formats,
                      Writer write);
};

} // namespace zn
