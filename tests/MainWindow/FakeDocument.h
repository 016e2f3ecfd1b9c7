/*
 * Lets tests drive the shell and the main window without playback or real projects. A fake
 * document hands out its own transport and script editing object, whose public fields a test sets
 * beforehand to choose the answers and reads afterwards to see the calls. The factory makes such
 * documents and passes its window setting on to them. Document life cycle calls go to one log
 * shared by all fakes, while transport, editing and command calls stay with their document.
 */
#pragma once

// Documents, a transport and a script edit controller that record what the shell asks of them.

#include "MainWindow/ZNControlledDocument.h"
#include "MainWindow/ZNDocumentWindowBuilder.h"

#include <QPointer>
#include <QStringList>
#include <QWidget>

#include <deque>

namespace zn::test {

class FakeTransport : public ZNMainWindowTransport {
public:
    bool isPlaying() const override { return playing; }
    double currentTime() const override { return time; }
    // A frame lasts 0.04 seconds, so from the starting time of 10.0 the next one is at 10.04 and
    // the previous one at 9.96.
    double nextFrameTime() const override { return time + 0.04; }
    double prevFrameTime() const override { return time - 0.04; }
    void seekToTimeInterval(double t, const void* sender) override
    {
        seeks.push_back(t);
        lastSender = sender;
        // The time moves with the seek, so repeated steps add up: 10.04, then 10.08.
        time = t;
    }
    void play() override
    {
        calls << "play";
        playing = true;
    }
    void stop() override
    {
        calls << "stop";
        playing = false;
    }
    // Fixed text that does not follow time, so log lines can be compared exactly.
    QString timeCode() const override { return QStringLiteral("00:00:10:00"); }

    bool playing = false;
    double time = 10.0;
    std::vector<double> seeks;
    const void* lastSender = nullptr;
    QStringList calls;
};

class FakeScriptEditing : public ZNMainWindowScriptEditing {
public:
    bool isEditing() const override { return editing; }
    bool shiftSelectedLineTime(bool earlier) override
    {
        calls << (earlier ? "shift earlier" : "shift later");
        return editing;
    }
    // The call is recorded even when answer is false, which tells the caller that there was no
    // line to play.
    bool playSelectedLine(bool recording) override
    {
        calls << (recording ? "play line recording" : "play line");
        return answer;
    }
    bool playSelectionForLocalRecording(bool recording, bool autoStop, bool previewing, double) override
    {
        // The flags print as 1 or 0, so recording with neither of the others reads "local 1 0 0".
        // The last argument is not recorded.
        calls << QStringLiteral("local %1 %2 %3").arg(recording).arg(autoStop).arg(previewing);
        return answer;
    }

    bool editing = false;
    bool answer = true;
    QStringList calls;
};

// Every document call lands in one shared log ("close A", "save A /path", ...).
QStringList& documentLog();

class FakeDocument : public ZNControlledDocument {
    Q_OBJECT
public:
    explicit FakeDocument(QString name, QString path = {});
    ~FakeDocument() override;

    QString filePath() const override { return m_path; }
    bool isDocumentEdited() const override { return edited; }
    void saveToPath(const QString& path, SaveCompletion completion) override;
    void makeWindowControllers() override;
    void showWindows() override;
    QWidget* mainWindow() const override { return m_window; }
    void close() override;

    bool canStartPlayback() const override { return playbackReady; }
    bool localRecordingMode() const override { return localRecording; }
    ZNMainWindowTransport* timelinePlayController() override { return &transport; }
    ZNMainWindowScriptEditing* scriptEditController() override { return &editing; }
    void performDocumentCommand(ZNDocumentCommand command) override { commands.push_back(command); }
    // One answer for all commands; the command asked about makes no difference.
    bool validateDocumentCommand(ZNDocumentCommand) const override { return commandsAvailable; }

    QString name;
    bool edited = false;
    bool failSave = false;
    bool realWindow = false;
    bool playbackReady = true;
    bool localRecording = false;
    bool commandsAvailable = true;
    FakeTransport transport;
    FakeScriptEditing editing;
    std::vector<ZNDocumentCommand> commands;
    // Filled by makeWindowControllers only when realWindow is set before that call.
    ZNDocumentWindow built;

private:
    QString m_path;
    // Becomes null by itself when the window is destroyed, so mainWindow() does not return a
    // dangling pointer.
    QPointer<QWidget> m_window;
};

// Makes FakeDocuments: untitled ones named "untitled N", opened ones from files that contain
// "FAKE" (anything else fails to open). Real main windows when realWindows is set.
class FakeDocumentFactory : public ZNDocumentFactory {
public:
    Expected<std::unique_ptr<ZNControlledDocument>> makeUntitledDocument(const QString& typeName) override;
    Expected<std::unique_ptr<ZNControlledDocument>> makeDocumentWithContentsOfFile(const QString& path) override;

    // Copied into each document as it is made; a later change does not reach documents that
    // already exist.
    bool realWindows = false;
    bool failUntitled = false;
    bool importsScripts = true;
    bool canImportScript(const QString&) const override { return importsScripts; }
    QStringList untitledTypes;
    int made = 0;
};

// Writes a file that FakeDocumentFactory opens.
void writeFakeProject(const QString& path);

} // namespace zn::test
