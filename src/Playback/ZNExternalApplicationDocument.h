#pragma once

#include <QString>

#include <memory>

namespace zn {

class ZNTimeCodeOption;

// What the link with the host application asks of a project document: its chase option and
// time base, and the host's commands. Main thread.
class ZNExternalApplicationDocument {
public:
    virtual ~ZNExternalApplicationDocument() = default;
    virtual bool chaseExternalTimeCode() const = 0;
    virtual std::shared_ptr<ZNTimeCodeOption> projectTimeCodeOption() const = 0;
    virtual double masterStartOffsetTime() const = 0;

    virtual void handleMIDIStartCommand() = 0;
    virtual void handleMIDIContinueCommand() = 0;
    virtual void handleMIDIStopCommand() = 0;
    virtual void handleMIDILocateCommandWithTime(double seconds) = 0;
    virtual void handleMIDISongPositionCommand(double seconds) = 0;
    virtual void handleMIDIQuarterFrameCommandWithTime(double seconds) = 0;
    virtual void handleMIDITriggerStreamerCommand() = 0;

    // The latency test's progress and result.
    virtual void showProgressSheetWithMessage(const QString& message) = 0;
    virtual void updateProgress(double fraction) = 0;
    virtual void hideProgressSheet() = 0;
    virtual void showMessage(const QString& title, const QString& text) = 0;
};

} // namespace zn
