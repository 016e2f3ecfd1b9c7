#pragma once

#include "Platform/AlertService.h"

#include <QObject>
#include <QPointer>
#include <QHash>
#include <QSet>
#include <QStringList>
#include <QString>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace zn {

class Document;
class UserDefaults;
class ZNCloudClient;
class ZNProject;
struct ZNCloudResponse;

inline constexpr const char* kZNCloudServiceSilentSyncDidEndNotification = "silentSyncOpDidEnd";
inline constexpr const char* kZNCloudServiceSilentSyncWillBeginNotification = "silentSyncOpWiiiBegin";
// Where the document keeps the keys of the state it last agreed on with the cloud.
inline constexpr const char* kZNCloudSyncedKeysConfigurationKey = "zn_cloud_synced_keys";

// Upload and synchronisation of a document's project with its cloud copy: the first upload, the
// version check, the push, and the merge of a newer cloud copy before the push. The interactive
// entry reports with the document's progress sheet and alerts, the silent one through logs and
// user notifications. Edits the user makes while a push is under way stay counted and marked, so
// the next synchronisation uploads them. Main thread.
class ZNCloudSync : public QObject {
    Q_OBJECT
public:
    ZNCloudSync(ZNCloudClient& client, UserDefaults& defaults, QObject* parent = nullptr);
    ~ZNCloudSync() override;

    // Asks for the project's name before its first upload; ok false when the user cancelled.
    using AskMetadata = std::function<void(Document& document, std::function<void(bool ok)> done)>;
    void setAskMetadata(AskMetadata ask) { m_askMetadata = std::move(ask); }
    // A user notification (silent failures); by default the platform's notification service,
    // or an alert on the project's window when that shows it to nobody.
    void setNotifier(std::function<void(const QString& title, const QString& message)> notify)
    {
        m_notify = std::move(notify);
    }

    // How a synchronised document is saved; by default its own save. The saver calls ended (never
    // empty) once the save is over, saved or not.
    using Saver = std::function<void(Document& document, std::function<void()> ended)>;
    void setSaver(Saver save) { m_save = std::move(save); }

    void startSyncWithCloudProject(Document& document);
    void startSilentSyncWithCloudProject(Document& document);
    bool isSynchronising(const Document& document) const;

    void pushInitialProject(Document& document);
    // The service's bookkeeping answer taken into the project (after a push, a merge or a download).
    void updateProjectAfterPush(const QVariantMap& answer, Document& document);
    void askSaveForPersistencyOfDocument(Document& document);
    // After a downloaded project was imported into the document: its bookkeeping, the state it
    // agrees on with the cloud, and the save question.
    void persistDownloadedProject(Document& document, const QVariantMap& cloudProject);

    static void resetLocalProjectCloudInformation(ZNProject* project);
    static void resetLocalUUIDsOfProject(ZNProject* project);
    static bool shouldReviewMetadata(const ZNProject* project);

private:
    struct Run;
    void check(Document& document, bool silent);
    // After a merge, mergedCloudCopy is the cloud's copy it took: a project that holds nothing
    // more is not pushed again.
    void push(Document& document, bool silent, double minProgress, double maxProgress, const QString& message,
              bool showNewProgressBar, std::optional<QVariantMap> mergedCloudCopy = std::nullopt);
    void finishMergeWithoutPush(Document& document, bool silent);
    void sendPush(Document& document, bool silent, const QVariantMap& body, const QByteArray& json,
                  std::shared_ptr<void> editsCounter, double minProgress, double maxProgress);
    void merge(Document& document, const QVariantMap& remote, bool silent);
    // Marks the document's run as under way and ties its state to the document's life.
    void startRun(Document& document);
    // A document gone, without its project, or closed ends its run quietly: true then.
    bool endIfGone(const QPointer<Document>& document, bool silent);
    void end(Document* document, bool silent);
    void fail(Document& document, bool silent, const ZNCloudResponse& response);
    // The progress sheet's Cancel stops the request under way; the run then ends without a word.
    void offerCancel(Document& document);
    bool endIfCancelled(Document& document);
    void alert(Document& document, const QString& title, const QString& message, std::function<void()> closed = {},
               AlertRequest::Style style = AlertRequest::Style::Critical);
    void askSave(Document& document, const QString& question);
    void notify(Document& document, const QString& title, const QString& message,
                AlertRequest::Style style = AlertRequest::Style::Critical);
    // pushedHere: the state is what this copy pushed, so the wordings it changed are its own.
    void rememberSyncedState(Document& document, const QVariantMap& dictionary, bool pushedHere = false);
    void refuseMerge(Document& document, bool silent, const QString& problem);
    // At the end of a synchronisation that merged: which of the other copy's lines this copy's
    // wording replaced, and which of this copy's wordings another copy had replaced.
    void tellConflicts(Document& document, bool silent, std::function<void()> then);
    // One alert after the other on the window, then what follows them.
    void alertsInTurn(QPointer<Document> document, std::vector<std::pair<QString, QString>> notices,
                      std::function<void()> then);
    void save(Document& document, std::function<void()> ended);
    // A save asked for while another runs is queued by the project's store and done after that
    // one: then runs once this save is over, or once the project is gone without it.
    void saveWhenFree(Document& document, std::function<void()> then);
    // A silent run's save; the run ends once it is done.
    void saveThenEnd(Document& document);
    void hideSheet(Document& document, bool silent);

    ZNCloudClient& m_client;
    UserDefaults& m_defaults;
    AskMetadata m_askMetadata;
    std::function<void(const QString&, const QString&)> m_notify;
    Saver m_save;
    // Keyed by document, each entry dropped when its document is destroyed.
    QSet<const Document*> m_watched;
    QSet<const Document*> m_running;
    // What a merge found edited in both copies, until the synchronisation's end tells it.
    struct Conflicts {
        QStringList replacedThere; // the other copy's lines, replaced by this copy's wording
        QVariantList replacedRecord; // the same, as the push tells the copy that wrote them
        QStringList replacedHere; // this copy's wordings another copy replaced
        QString replacedBy; // who made that copy, when it said so
    };
    QHash<const Document*, Conflicts> m_conflicts;
    QSet<const Document*> m_cancelled; // by the user, from the progress sheet
    QHash<const Document*, QSet<QString>> m_windowNotices; // shown on the window and not closed yet
    // The request each document's run has under way: the client carries other projects' and
    // downloads' requests too.
    QHash<const Document*, quint64> m_requests;
};

} // namespace zn
