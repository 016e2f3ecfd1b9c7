#pragma once

// The project document a local recording manager is given in the tests: the selection and the
// transport as the test sets them, and what the manager asked of them.

#include "DialogueRecording/ZNLocalRecordingManager.h"
#include "Models/ZNFilmedLine.h"

#include <cstdint>
#include <vector>

namespace zn::test {

// A project document for the manager: the fixture project, the selection and the transport
// as the test sets them.
class FakeRecordingDocument final : public ZNLocalRecordingDocument {
public:
    explicit FakeRecordingDocument(ZNFilmedLine* line) : selected(line) { }
    const void* notificationSender() const override { return this; }
    ZNRecordingFolderOwner folderOwner() const override { return {QStringLiteral("My Film"), filePath}; }
    ZNFilmedLine* currentlySelectedFilmedLine() const override
    {
        ++selectionAsked;
        return selected;
    }
    bool canSelectPrevLine() const override { return canPrevious; }
    void selectPrevLine() override { moves.push_back(-1); }
    bool canSelectNextLine() const override { return canNext; }
    void selectNextLine() override { moves.push_back(1); }
    bool playSelectionForLocalRecording(bool recording, bool, bool, double) override
    {
        plays.push_back(recording);
        return true;
    }
    void stopTransport() override { ++stops; }
    void reserveSynchronisedStart(double time, std::int64_t hostTime, bool) override
    {
        reservedStarts.push_back(time);
        reservedHostTimes.push_back(hostTime);
    }
    double prerollSeconds() const override { return preroll; }
    double startTimeOffset() const override { return offset; }
    std::uint64_t filmSoundBreaks() const override { return filmBreaks; }
    void setLocalRecordingMode(bool on) override { mode = on; }
    QWidget* window() const override { return documentWindow; }
    void setRecorder(ZNScriptEditRecorder* r) override { recorder = r; }
    ZNTaskDocument* taskDocument() const override { return tasks; }
    std::vector<ZNFilmedLine*> selectedFilmedLines() const override { return selection; }
    QSet<QString> filmedLineUUIDs() const override { return {QStringLiteral("F-1"), QStringLiteral("F-2")}; }
    ZNTakeFolderClaim takeFolderClaim() const override { return claim; }
    void setTakeFolderClaim(const ZNTakeFolderClaim& c) override { claim = c; }

    ZNFilmedLine* selected = nullptr;
    std::vector<ZNFilmedLine*> selection;
    bool canPrevious = false;
    bool canNext = false;
    std::vector<int> moves; // -1 previous, 1 next
    ZNTaskDocument* tasks = nullptr;
    mutable int selectionAsked = 0;
    std::vector<bool> plays;
    std::vector<double> reservedStarts;
    std::vector<std::int64_t> reservedHostTimes;
    double offset = 0.0;
    double preroll = 3.0;
    std::uint64_t filmBreaks = 0;
    int stops = 0;
    bool mode = false;
    ZNScriptEditRecorder* recorder = nullptr;
    ZNTakeFolderClaim claim;
    QString filePath; // the project file; none while untitled
    QWidget* documentWindow = nullptr;
};

} // namespace zn::test
