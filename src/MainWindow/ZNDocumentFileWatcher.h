#pragma once

#include <QFileSystemWatcher>
#include <QObject>
#include <QPointer>
#include <QTimer>

#include <functional>

namespace zn {

class ZNControlledDocument;
class ZNDocumentController;

// Watches an open project's file for what other programs do to it and tells the user at once:
// a version saved by another copy of the application is reloaded when this copy has no changes
// (with a notice), and announced when it has (its next save asks before replacing it); so is
// another project put in its place, as such; a file replaced by something that is no project,
// moved (saying where to) or deleted is announced. Neither the reload nor
// the question comes while the transport plays or a take is recorded: they wait until both end. The copy's own saves
// are no change (the file is then the one its graph last wrote). Saves replace the file by a
// rename, so both the file and its folder are watched and the watch is armed again after each.
// Main thread.
class ZNDocumentFileWatcher : public QObject {
    Q_OBJECT
public:
    // What to ask about the document's file; all but the first may be left empty in tests.
    struct Probe {
        // The file is no longer the version the project last read or wrote.
        std::function<bool()> changedOnDisk;
        // A save or another command on the file is under way: looked at once it has ended.
        std::function<bool()> busy;
        // Where the file is now, the project's lock following it: its path while a file is there,
        // where it was moved or renamed to, or empty when it is nowhere to be seen.
        std::function<QString()> locate;
        // The file now holds another project (by its store id), not a version of this one.
        std::function<bool()> holdsOtherProject;
        // The version on disk was told or asked about already (a save's question about it), and
        // noting that this one is told: the user hears of each version once.
        std::function<bool()> versionTold;
        std::function<void()> noteVersionTold;
    };

    ZNDocumentFileWatcher(ZNControlledDocument& document, ZNDocumentController& controller, Probe probe,
                          QObject* parent = nullptr);
    ~ZNDocumentFileWatcher() override;

    // How long events are gathered before the file is looked at (a save is several events).
    void setSettleDelay(int milliseconds) { m_settle.setInterval(milliseconds); }
    QString watchedPath() const { return m_path; }
    // Looks at the file now; also after every event, once they have settled.
    void check();

private:
    enum class Told { Nothing, Changed, OtherProject, NotAProject, Gone, Moved };
    void arm();
    void tell(Told what, const QString& movedTo = {});
    // The question's Revert to Saved may be chosen: as the menu's, and nothing plays or records.
    bool canRevert() const;

    QPointer<ZNControlledDocument> m_document;
    QPointer<ZNDocumentController> m_controller;
    Probe m_probe;
    QFileSystemWatcher m_watcher;
    QTimer m_settle;
    QString m_path;
    Told m_told = Told::Nothing; // what the user was last told, until the file is ours again
    QString m_toldMovedTo;
    Told m_onDisk = Told::Nothing; // what the file was when last looked at
    bool m_asking = false;
    bool m_askAgain = false; // the version told of is asked about again, its answer not done
};

} // namespace zn
