/*
 * Keeps a document's project and its cloud copy in step. A project without a cloud identifier is
 * pushed at once; any other is checked first, and the answer's status decides between ending,
 * pushing and merging, where a merge is followed by a push unless both copies then hold the same.
 * The work goes on in callbacks, so these hold the document by a guarded pointer and ask
 * endIfGone() before touching it. Maps keyed by the document's address hold the run, its request,
 * its cancellation and its conflicts. Silent runs take the same path without a progress sheet.
 */
#include "CloudService/Client/ZNCloudSync.h"

#include "BackgroundTask/ZNBaseReadOnlyTask.h"
#include "CloudService/Client/ZNCloudClient.h"
#include "CloudService/CloudServiceLog.h"
#include "CloudService/ZNCloudMergeTask.h"
#include "CloudService/ZNCloudProjectCheck.h"
#include "CloudService/ZNCloudProjectDictionary.h"
#include "CloudService/ZNRemoteProjectMergeManager.h"
#include "CloudService/ZNSyncedKeys.h"
#include "Common/Identifiers/NNUUIDv1Generator.h"
#include "Common/Utilities/NullRemoval.h"
#include "Document/Document.h"
#include "Document/ZNDocumentStore.h"
#include "Models/ZNCharacter.h"
#include "Models/ZNExactRateMigration.h"
#include "Models/ZNModelNotifications.h"
#include "Models/ZNProject.h"
#include "Models/ZNScriptNode.h"
#include "Models/ZNTimelineMarker.h"
#include "Platform/AlertService.h"
#include "Platform/Clock.h"
#include "Platform/MainQueue.h"
#include "Platform/NotificationCenter.h"
#include "Platform/NotificationService.h"
#include "Platform/ObjectGraph/ObjectContext.h"
#include "Platform/UserDefaults.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonObject>

#include <memory>

namespace zn {

namespace {

QString syncText(const char* key)
{
    return QCoreApplication::translate("ZNCloudService", key);
}

// While this is true, askSave() puts its question. Ticking the suppression box stores false, and
// from then on the project is saved without asking.
const QString kAskSavingKey = QStringLiteral("zn_cloud_ask_saving");
// How often a save waiting for the project's store looks again.
const QString kProjectKey = QStringLiteral("project");
// In the "project" entry of a push that kept this copy's wording over the cloud's: which spoken
// lines, and their replaced text, so that the copy that wrote them can tell its user.
const QString kReplacedWordingsKey = QStringLiteral("replacedWordings");
// Only marked for translation here; the text is looked up where it is shown, through syncText().
// The check and the push share it for status 470.
const char* const kPermissionText = QT_TRANSLATE_NOOP(
    "ZNCloudService", "You cannot upload a new project without sufficient permissions.\nPlease ask your team leader.");

// A missing version counts as 0, as does one that cannot be read as a number.
qint64 versionOf(const QVariant& value)
{
    return value.isValid() ? value.toLongLong() : 0;
}

// Counts the changes of a context from now on (edits of the user while a request is under way).
class ChangeCounter {
public:
    // Pending changes are flushed before the observer is registered, so that what was edited
    // earlier is not counted. Each round may raise further changes, hence more than one.
    explicit ChangeCounter(ObjectContext* context)
    {
        // The marks the change tracker sets on what changed come as changes of their own.
        if (context)
            for (int round = 0; round < 3; ++round)
                context->processPendingChanges();
        // The callback holds its own share of the count rather than a pointer to this object, so
        // it does not depend on the counter's address or lifetime.
        m_observer = ScopedObserver(
            NotificationCenter::defaultCenter().addObserver(QString::fromLatin1(kObjectsDidChangeNotification), context,
                                                            [count = m_count](const Notification&) { ++*count; }));
    }
    int count() const { return *m_count; }

private:
    std::shared_ptr<int> m_count = std::make_shared<int>(0);
    ScopedObserver m_observer;
};

// The body of a push, built on a worker from the task's copy of the project so that a large
// project does not stall the main thread.
class UploadBodyTask final : public ZNBaseReadOnlyTask {
public:
    // cloudCopy, when given, is the cloud's copy just merged: the task says whether the project
    // still holds anything it lacks.
    UploadBodyTask(Document* document, QString userRemoteUUID, std::optional<QVariantMap> cloudCopy,
                   QVariantList replacedWordings)
        : ZNBaseReadOnlyTask(document), m_user(std::move(userRemoteUUID)), m_cloudCopy(std::move(cloudCopy)),
          m_replacedWordings(std::move(replacedWordings))
    {
    }
    // Returns false when the copy holds no project, which push() reports as a failed upload.
    // Otherwise it fills the public fields below, which the completion block in push() reads.
    bool taskMain() override
    {
        ObjectContext* child = childManagedObjectContext();
        const auto projects = child ? child->fetch<ZNProject>({}, {}, 1) : std::vector<ZNProject*>();
        if (projects.empty())
            return false;
        dictionary = dictionaryRepresentationOfProject(projects.front(), m_user);
        if (!m_replacedWordings.isEmpty()) {
            // toMap() gives a copy, so the changed entry has to be put back into the dictionary.
            QVariantMap entry = dictionary.value(kProjectKey).toMap();
            entry.insert(kReplacedWordingsKey, m_replacedWordings);
            dictionary.insert(kProjectKey, entry);
        }
        // Without a cloud copy, as in a push that follows no merge, this is false and the body is
        // built. When the contents are the same, the body stays empty, and push() must not send
        // it.
        sameAsCloud = m_cloudCopy && sameProjectContent(dictionary, *m_cloudCopy);
        if (!sameAsCloud)
            body = QJsonDocument(QJsonObject::fromVariantMap(dictionary)).toJson(QJsonDocument::Compact);
        return true;
    }

    // Kept next to the encoded body because sendPush() remembers this exact content as the
    // synchronised state once the cloud has accepted it.
    QVariantMap dictionary;
    QByteArray body;
    bool sameAsCloud = false;

private:
    QString m_user;
    std::optional<QVariantMap> m_cloudCopy;
    QVariantList m_replacedWordings;
};

// Each spoken line of a project dictionary by its wording key: its text and its line's character.
struct Wording {
    QString text;
    QString character;
};
// Walks scenes, their lines and the spoken lines under each, and keys every wording by the line's
// uuid and the language. Missing or misshapen parts read as empty lists or texts, and a repeated
// key keeps the last wording.
QHash<QString, Wording> wordingsOf(const QVariantMap& dictionary)
{
    QHash<QString, Wording> wordings;
    for (const QVariant& scene : dictionary.value(QStringLiteral("scenes")).toList())
        for (const QVariant& item : scene.toMap().value(QStringLiteral("children")).toList()) {
            const QVariantMap line = item.toMap();
            const QString key = line.value(QStringLiteral("uuid")).toString();
            for (const QVariant& spoken : line.value(QStringLiteral("children")).toList()) {
                const QVariantMap spokenLine = spoken.toMap();
                wordings.insert(ZNSyncedKeys::wordingKey(key, spokenLine.value(QStringLiteral("language")).toString()),
                                {spokenLine.value(QStringLiteral("text")).toString(),
                                 line.value(QStringLiteral("character")).toString()});
            }
        }
    return wordings;
}

// Whole: the notice is where the user finds the replaced wording again.
QString quoted(const QString& text)
{
    // Line breaks and runs of spaces become single spaces, so that each wording stays within its
    // own bullet of the notice.
    return QStringLiteral("\u201c%1\u201d").arg(text.simplified());
}

// The wordings this copy gave the cloud that the cloud's copy says another copy, edited at the
// same time, replaced: each still this copy's text until the merge takes the cloud's. The record
// comes from outside: what is not a record of the expected form is passed over.
QStringList wordingsReplacedHere(const QVariantMap& remote, const QVariantMap& local,
                                 const std::optional<ZNSyncedKeys>& synced, QString& replacedBy)
{
    const QVariant records = remote.value(kProjectKey).toMap().value(kReplacedWordingsKey);
    // Without a remembered state that lists wordings of this copy, no record can be matched to
    // something written here.
    if (!synced || synced->ownWordings.isEmpty() || records.typeId() != QMetaType::QVariantList)
        return {};
    const QHash<QString, Wording> here = wordingsOf(local);
    const QHash<QString, Wording> cloud = wordingsOf(remote);
    QStringList lines;
    QSet<QString> told;
    for (const QVariant& item : records.toList()) {
        if (item.typeId() != QMetaType::QVariantMap)
            continue;
        const QVariantMap record = item.toMap();
        // A field that is missing or is not text reads as empty, so the tests below turn the
        // record away instead of working with a converted value.
        const auto text = [&record](const char* key) {
            const QVariant value = record.value(QString::fromLatin1(key));
            return value.typeId() == QMetaType::QString ? value.toString() : QString();
        };
        const QString key = ZNSyncedKeys::wordingKey(text("filmedLine"), text("language"));
        const QString replaced = text("text");
        const auto mine = here.constFind(key);
        const auto now = cloud.constFind(key);
        // A record counts once, and only if the local text is still the replaced one, the cloud
        // now has another, and the digest shows that this copy supplied it. Say this copy pushed
        // "Go", the record names "Go" and the cloud now holds "Run": the line is told. Had the
        // text here since become "Go on", it would differ from the record and be passed over.
        if (told.contains(key) || mine == here.constEnd() || now == cloud.constEnd() || mine->text != replaced ||
            now->text == replaced || synced->ownWordings.value(key) != ZNSyncedKeys::textDigest(replaced))
            continue;
        told.insert(key);
        const QString who = mine->character.isEmpty() ? QString() : mine->character + QStringLiteral(": ");
        // Both texts are filled in by one arg() call, so a wording that itself contains "%2" is
        // not mistaken for a marker.
        lines << who + syncText("%1 became %2").arg(quoted(replaced), quoted(now->text));
        // The first record told that names someone settles the name for the whole notice. It comes
        // from outside, so it is put on one line and cut to 100 characters.
        if (replacedBy.isEmpty())
            replacedBy = text("by").simplified().left(100);
    }
    return lines;
}

} // namespace

ZNCloudSync::ZNCloudSync(ZNCloudClient& client, UserDefaults& defaults, QObject* parent)
    : QObject(parent), m_client(client), m_defaults(defaults)
{
}

ZNCloudSync::~ZNCloudSync() = default;

// Two sources are asked because they do not cover the same time: m_running spans the requests of a
// run, while the document's flag is raised during the merge and the bookkeeping.
bool ZNCloudSync::isSynchronising(const Document& document) const
{
    return m_running.contains(&document) || document.syncronising();
}

// Entry for the user's command. In contrast to the silent entry it accepts a project that has no
// cloud identifier yet and answers a second call during a run with an alert.
void ZNCloudSync::startSyncWithCloudProject(Document& document)
{
    ZNProject* project = document.project();
    if (!project)
        return;
    if (m_running.contains(&document)) {
        // An automatic synchronisation under way has no sheet: without a word the command would
        // look as if it did nothing.
        alert(document, syncText("The project is already being synchronised with the cloud."),
              syncText("Its synchronisation goes on in the background. Choose the command again once it has "
                       "ended to synchronise anything changed since."),
              {}, AlertRequest::Style::Informational);
        return;
    }
    // A missing and an empty identifier mean the same: the project has never been given a place on
    // the cloud, so there is no remote version to check and the first upload starts.
    if (project->cloudUUID().value_or(QString()).isEmpty())
        pushInitialProject(document);
    else
        check(document, false);
}

// Entry for automatic runs. A project that is not on the cloud is passed over, so a first upload
// is not started from here.
void ZNCloudSync::startSilentSyncWithCloudProject(Document& document)
{
    ZNProject* project = document.project();
    if (!project || document.isClosed() || m_running.contains(&document) ||
        project->cloudUUID().value_or(QString()).isEmpty())
        return;
    // Posted only after the tests above: a call turned away there starts no run, and no end
    // notification would follow.
    NotificationCenter::defaultCenter().post(QString::fromLatin1(kZNCloudServiceSilentSyncWillBeginNotification), this);
    check(document, true);
}

void ZNCloudSync::offerCancel(Document& document)
{
    // The action may outlive the document's run or the document itself, hence the guarded pointer.
    // It ends nothing directly; the next callback of the run finds the mark through
    // endIfCancelled().
    document.setProgressCancelAction([this, guard = QPointer<Document>(&document)] {
        if (!guard)
            return;
        // Marked before the request is cancelled, so that the failure this brings back is already
        // recognised as the user's wish and shows no alert.
        m_cancelled.insert(guard.data());
        if (const quint64 request = m_requests.take(guard.data()))
            m_client.cancel(request);
    });
}

// True means that the run has been ended here and the caller must return. Removing the mark uses
// it up, so one cancellation cannot end a later run as well.
bool ZNCloudSync::endIfCancelled(Document& document)
{
    if (!m_cancelled.remove(&document))
        return false;
    qCInfo(lcCloudService, "Synchronisation cancelled");
    document.hideProgressSheetForWindow(document.windowForSheet());
    end(&document, false);
    return true;
}

// Called again when a run moves from the check to the push, and after a merge. The set makes that
// harmless, and m_watched keeps the document from being connected twice.
void ZNCloudSync::startRun(Document& document)
{
    m_running.insert(&document);
    if (m_watched.contains(&document))
        return;
    m_watched.insert(&document);
    // A document's address may be the next one's: nothing of its runs outlives it.
    const Document* key = &document;
    // The raw address serves only as a key here. The document is being destroyed, so it must not
    // be used as an object.
    connect(&document, &QObject::destroyed, this, [this, key] {
        m_watched.remove(key);
        // Whether a run was under way is noted while removing it, since m_running does not tell
        // silent runs from commanded ones and the end is posted for either.
        const bool wasRunning = m_running.remove(key);
        if (const quint64 request = m_requests.take(key))
            m_client.cancel(request);
        m_conflicts.remove(key);
        m_windowNotices.remove(key);
        m_cancelled.remove(key);
        if (wasRunning)
            NotificationCenter::defaultCenter().post(QString::fromLatin1(kZNCloudServiceSilentSyncDidEndNotification),
                                                     this);
    });
}

// To be asked first in every continuation of a run. It covers a document that was destroyed (null
// pointer), closed, or left without a project; on true the run has already been ended and the
// caller only returns.
bool ZNCloudSync::endIfGone(const QPointer<Document>& document, bool silent)
{
    if (document && document->project() && !document->isClosed())
        return false;
    if (document) {
        qCInfo(lcCloudService, "The project was closed: its synchronisation ends");
        hideSheet(*document, silent);
    }
    end(document.data(), silent);
    return true;
}

// Takes a null document, for a run whose document was destroyed: then only the notification
// remains to be posted. Calling it twice for one document does no harm to the maps, since the
// second call finds nothing to remove.
void ZNCloudSync::end(Document* document, bool silent)
{
    if (document) {
        m_conflicts.remove(document);
        m_cancelled.remove(document);
        // take() forgets the request in any case, but it is cancelled only for a closed document.
        // Otherwise the run ends from the request's own callback or after it, with nothing left to
        // stop.
        if (const quint64 request = m_requests.take(document); request && document->isClosed())
            m_client.cancel(request);
        m_running.remove(document);
        // The user's edits count as local changes again from here, also after a merge that failed
        // half way.
        document->setSyncronising(false);
    }
    if (silent)
        NotificationCenter::defaultCenter().post(QString::fromLatin1(kZNCloudServiceSilentSyncDidEndNotification),
                                                 this);
}

void ZNCloudSync::notify(Document& document, const QString& title, const QString& message, AlertRequest::Style style)
{
    // Logged first, so that the text is on record whichever way it is shown, or when the document
    // goes before it can be.
    qCWarning(lcCloudService, "%s: %s", qPrintable(title), qPrintable(message));
    // A handler set from outside takes the place of both the desktop notice and the alert.
    if (m_notify) {
        m_notify(title, message);
        return;
    }
    // Without a desktop that shows notices the user would never hear of it: the project's window says it.
    QPointer<Document> guard(&document);
    NotificationService::instance().deliverOrElse({title, message}, [this, guard, title, message, style] {
        if (!guard || guard->isClosed())
            return;
        // Automatic attempts failing alike would stack one alert on another until someone looks.
        const Document* key = guard.data();
        // Title and message together identify a notice. The same text is held back while its alert
        // is open and may be shown again once it has been closed; a different text gets its own
        // alert.
        const QString notice = title + u'\n' + message;
        if (m_windowNotices[key].contains(notice))
            return;
        m_windowNotices[key].insert(notice);
        alert(
            *guard, title, message,
            [this, key, notice] {
                // Looked up with find() because the document may have been destroyed while the
                // alert was open. Indexing would create a new entry under an address that no
                // longer belongs to it.
                if (const auto shown = m_windowNotices.find(key); shown != m_windowNotices.end())
                    shown->remove(notice);
            },
            style);
    });
}

void ZNCloudSync::alert(Document& document, const QString& title, const QString& message, std::function<void()> closed,
                        AlertRequest::Style style)
{
    AlertRequest request;
    request.title = title;
    request.message = message;
    request.buttons = {syncText("Close")};
    request.style = style;
    // What should follow the alert belongs in the closed function, not after the call. Callers
    // that put end() there keep the run open until the user has read the message.
    AlertService::instance().ask(request, document.windowForSheet(), [closed = std::move(closed)](AlertResponse) {
        if (closed)
            closed();
    });
}

// Shows the failure but does not end the run: callers follow it with end(). If the user had
// cancelled, endIfCancelled() has already done so and that end() finds nothing left to clear.
void ZNCloudSync::fail(Document& document, bool silent, const ZNCloudResponse& response)
{
    if (!silent && endIfCancelled(document))
        return;
    ZNCloudRequests::FailureMessages messages = ZNCloudRequests::alertMessagesOfDefaultFailure(response);
    // The general table has no words for 404. Requests here concern one project, so the status
    // means that this project is gone, and the user is told that the local copy remains.
    if (response.status == 404) {
        messages = ZNCloudRequests::projectGoneMessages(document.projectNameForPrint());
        messages.message += u'\n' + syncText("The project on this computer stays as it is.");
    }
    hideSheet(document, silent);
    if (silent)
        notify(document, messages.title, messages.message);
    else
        alert(document, messages.title, messages.message);
}

// ---------------------------------------------------------------- first upload

bool ZNCloudSync::shouldReviewMetadata(const ZNProject* project)
{
    // Only a name that is missing or blank calls for the review; a null project does not.
    return project && project->name().value_or(QString()).trimmed().isEmpty();
}

void ZNCloudSync::pushInitialProject(Document& document)
{
    ZNProject* project = document.project();
    if (!project)
        return;
    // Done before the body is built, so that the upload carries the new keys. A first upload that
    // fails leaves the project without a cloud identifier, so the next command passes here and
    // renews them again.
    resetLocalUUIDsOfProject(project);
    const QString message = syncText("Pushing '%1'...").arg(document.projectNameForPrint());
    if (!shouldReviewMetadata(project) || !m_askMetadata) {
        push(document, false, 0.0, 1.0, message, true);
        return;
    }
    QPointer<Document> guard(&document);
    // No run has been started yet, so declining the review needs no end().
    m_askMetadata(document, [this, guard, message](bool ok) {
        if (guard && ok)
            push(*guard, false, 0.0, 1.0, message, true);
    });
}

// ---------------------------------------------------------------- version check

void ZNCloudSync::check(Document& document, bool silent)
{
    // Both callers have made sure that there is a project with a cloud identifier; it is used
    // below without a test.
    ZNProject* project = document.project();
    startRun(document);
    const QString name = document.projectNameForPrint();
    if (silent) {
        qCInfo(lcCloudService, "Checking remote version of '%s'...", qPrintable(name));
    } else {
        document.showProgressSheetForWindow(document.windowForSheet(),
                                            syncText("Checking remote version of '%1'...").arg(name));
        offerCancel(document);
    }
    const QString uuid = project->cloudUUID().value_or(QString());
    // A project without a known remote version asks with "0".
    const QString remoteVersion = QString::number(project->remoteVersion().value_or(0));
    QPointer<Document> guard(&document);
    // The request's number is kept under the document, which is how the cancel action, end() and
    // the destruction of the document find it.
    m_requests[&document] = m_client.getProjectJSON(
        uuid, QStringLiteral("sync"),
        {{QStringLiteral("remoteVersion"), remoteVersion},
         {QStringLiteral("remoteVersionUpdatedBy"), project->remoteVersionUpdatedBy().value_or(QString())}},
        [this, guard, silent](const ZNCloudResponse& response) {
            if (endIfGone(guard, silent))
                return;
            Document& current = *guard;
            ZNProject* currentProject = current.project();
            // The bar is shared: the check takes the first half and the push that may follow takes
            // the second.
            if (!silent)
                current.updateProgress(0.5);
            // Plain success needs no work at all. The cases that need some come as statuses
            // counted as failures: 304, when the cloud has nothing newer, and 409, when it sends
            // its own copy.
            if (response.success) {
                qCInfo(lcCloudService, "- Progress: 100%%, No need to sync");
                hideSheet(current, silent);
                end(&current, silent);
                return;
            }
            switch (response.status) {
            case 304: {
                const qint64 local = currentProject->localVersion().value_or(0);
                const qint64 remote = currentProject->remoteVersion().value_or(0);
                // With local version 8 and remote version 7 there are edits the cloud lacks, so
                // they are pushed. With 8 and 8 nothing is left to do.
                if (local > remote) {
                    qCInfo(lcCloudService, "Local version %lld > Remote Version %lld", local, remote);
                    const QString message =
                        syncText("Uploading the changes of '%1'...").arg(current.projectNameForPrint());
                    // The push starts in a later turn, after this callback has returned. The
                    // document can be closed in between, so it is tested again.
                    mainQueue().nextTurn([this, guard, silent, message] {
                        if (!endIfGone(guard, silent))
                            push(*guard, silent, 0.5, 1.0, message, false);
                    });
                    return;
                }
                qCInfo(lcCloudService, "Project is up to date.");
                hideSheet(current, silent);
                if (silent) {
                    end(&current, true);
                } else {
                    // The run ends when the alert is closed, not when it is shown; until then a
                    // second command is told that a synchronisation is under way.
                    alert(
                        current, syncText("Project is up to date."), QString(), [this, guard] { end(guard, false); },
                        AlertRequest::Style::Informational);
                }
                return;
            }
            // The body of this failed answer is the cloud's project. Nulls are removed here
            // because that clean-up covers the parsed answers of successful requests only, not raw
            // bodies.
            case 409: {
                QStringList messages;
                if (const std::optional<QVariantMap> remote =
                        ZNCloudRequests::responseJSONObjectFromBody(response.body, &messages)) {
                    merge(current, nullRemovedDictionary(*remote), silent);
                    return;
                }
                qCWarning(lcCloudService, "Failed to get the remote project data!");
                hideSheet(current, silent);
                // Shown on the window in a silent run too, and the run stays open until it is
                // closed. The first message is the title and the last the text.
                alert(current, messages.value(0, syncText("Failed to get the remote project data")),
                      messages.size() > 1 ? messages.last() : QString(), [this, guard, silent] { end(guard, silent); });
                return;
            }
            case 470:
                qCWarning(lcCloudService, "Not enough permission: %s", qPrintable(current.projectNameForPrint()));
                hideSheet(current, silent);
                if (silent)
                    notify(current, syncText("Permission error"), syncText(kPermissionText));
                else
                    alert(current, syncText("Permission error"), syncText(kPermissionText));
                end(&current, silent);
                return;
            // Everything else, including no HTTP answer (status 0) and 404, is worded by fail().
            default:
                fail(current, silent, response);
                end(&current, silent);
                return;
            }
        },
        [guard, silent](double fraction) {
            if (guard && !silent)
                guard->updateProgress(fraction * 0.5);
        });
}

// ---------------------------------------------------------------- push

void ZNCloudSync::push(Document& document, bool silent, double minProgress, double maxProgress, const QString& message,
                       bool showNewProgressBar, std::optional<QVariantMap> mergedCloudCopy)
{
    // The run may have been started by check() or merge(), so it has to be ended here rather than
    // just left.
    ZNProject* project = document.project();
    if (!project) {
        end(&document, silent);
        return;
    }
    // A first upload comes here without a check, so the run may start only now.
    startRun(document);
    // What the user changes from here on is not in the body: it stays counted and marked.
    auto edits = std::make_shared<ChangeCounter>(document.managedObjectContext());
    if (silent) {
        qCInfo(lcCloudService, "%s", qPrintable(message));
    } else {
        // After a check the sheet is still up and just gets a new message and position; a first
        // upload or a finished merge needs a new one.
        if (showNewProgressBar)
            document.showProgressSheetForWindow(document.windowForSheet(), message);
        offerCancel(document);
        document.updateProgressMessage(message);
        document.updateProgress(minProgress);
    }
    QPointer<Document> guard(&document);
    // value() gives an empty record when no merge came before, without adding an entry. The record
    // goes into the body, so that the other copy can tell its user which wordings were replaced.
    auto task = std::make_shared<UploadBodyTask>(&document, m_client.userRemoteUUID(), std::move(mergedCloudCopy),
                                                 m_conflicts.value(&document).replacedRecord);
    task->setShouldShowProgress(false);
    // A shared pointer caught by the task's own completion block would make the task keep itself
    // alive.
    UploadBodyTask* built = task.get(); // alive while its completion runs
    task->setCompletionBlock(
        [this, guard, built, silent, edits, minProgress, maxProgress](bool ok, const ZNError& error) {
            if (endIfGone(guard, silent))
                return;
            if (!ok) {
                qCWarning(lcCloudService, "The upload could not be prepared: %s", qPrintable(error.message));
                // Packed as a response without status, so that fail() shows it through the same
                // default row as a failed request.
                ZNCloudResponse response;
                response.errorDescription =
                    error.message.isEmpty() ? syncText("The project could not be read.") : error.message;
                fail(*guard, silent, response);
                end(guard, silent);
                return;
            }
            // Possible only after a merge, when push() was given the cloud's copy. Sending the
            // same content again would create a version without any change in it.
            if (built->sameAsCloud) {
                finishMergeWithoutPush(*guard, silent);
                return;
            }
            sendPush(*guard, silent, built->dictionary, built->body, edits, minProgress, maxProgress);
        });
    task->start();
}

void ZNCloudSync::sendPush(Document& document, bool silent, const QVariantMap& body, const QByteArray& json,
                           std::shared_ptr<void> editsCounter, double minProgress, double maxProgress)
{
    // The counter travels as an untyped pointer because its class is local to this source. The
    // cast is valid as long as callers pass a ChangeCounter, as push() does.
    auto edits = std::static_pointer_cast<ChangeCounter>(editsCounter);
    // Cancelled while the body was made: nothing was sent.
    if (!silent && endIfCancelled(document))
        return;
    QPointer<Document> guard(&document);
    // Replaces the number of the finished check, so that cancelling now reaches the upload.
    m_requests[&document] = m_client.postJSONBody(
        QStringLiteral("project/sync"), json,
        [this, guard, silent, body, edits, maxProgress](const ZNCloudResponse& response) {
            if (endIfGone(guard, silent))
                return;
            Document& current = *guard;
            if (!response.success) {
                if (response.status == 470) {
                    qCWarning(lcCloudService, "Not enough permission!");
                    hideSheet(current, silent);
                    alert(current, syncText("Permission error"), syncText(kPermissionText));
                } else if (!response.hasHttpAnswer() && !(!silent && m_cancelled.contains(&current))) {
                    // The body may have arrived whole before the answer was lost.
                    qCWarning(lcCloudService, "Push without an answer: %s", qPrintable(response.errorDescription));
                    const QString title = syncText("The cloud did not answer the upload");
                    const QString message = syncText("The upload may have been stored all the same: the next "
                                                     "synchronisation will tell.\n(%1)")
                                                .arg(response.errorDescription);
                    hideSheet(current, silent);
                    if (silent)
                        notify(current, title, message);
                    else
                        alert(current, title, message);
                } else {
                    qCWarning(lcCloudService, "Push failed with status %d", response.status);
                    fail(current, silent, response);
                }
                // Follows all three kinds of failure. After a cancelled upload it only repeats
                // what fail() has already done.
                end(&current, silent);
                return;
            }
            if (!silent)
                current.updateProgress(maxProgress);
            qCInfo(lcCloudService, "Pushed!");
            // Edits are reported to the counter when changes are processed. Without this, one made
            // just before the answer would be missed by the count below.
            if (current.managedObjectContext())
                current.managedObjectContext()->processPendingChanges();
            const bool editedMeanwhile = edits->count() > 0;
            if (response.answer.typeId() == QMetaType::QVariantMap) {
                // The content that was sent is remembered, not the project as it is now: edits
                // made during the upload are not part of what both copies agree on.
                QVariantMap pushed = body;
                updateProjectAfterPush(response.answer.toMap(), current);
                rememberSyncedState(current, pushed, true);
                if (editedMeanwhile) {
                    // Those edits are not on the cloud: the next synchronisation pushes them.
                    ZNProject* project = current.project();
                    // Must come after updateProjectAfterPush(), which sets all versions to the
                    // answered one. If that is 12, the local version becomes 13 while the remote
                    // one stays 12, and the next check finds 13 > 12 and pushes.
                    project->setPrimitive(
                        ZNProject::LocalVersion,
                        std::optional<qint64>(project->lastSynchronisedLocalVersion().value_or(0) + 1));
                    qCInfo(lcCloudService, "Edited during the push: local version %lld",
                           project->localVersion().value_or(0));
                }
            } else {
                qCWarning(lcCloudService, "Response object is not a dictonary?");
            }
            hideSheet(current, silent);
            // A silent run tells its conflicts, saves and only then ends. A commanded one stops
            // counting as running at once, so that the alerts and the question about saving do not
            // block a new command.
            if (silent) {
                tellConflicts(current, true, {});
                saveThenEnd(current);
            } else {
                m_running.remove(&current);
                tellConflicts(current, false, [this, guard] {
                    if (guard)
                        askSaveForPersistencyOfDocument(*guard);
                });
            }
        },
        [guard, silent, minProgress, maxProgress](double fraction) {
            // Maps the upload onto its share of the bar: from 0.5 to 1.0, a fraction of 0.4 shows
            // 0.5 + 0.4 * 0.5 = 0.7.
            if (guard && !silent)
                guard->updateProgress(minProgress + fraction * (maxProgress - minProgress));
        });
}

// ---------------------------------------------------------------- merge

void ZNCloudSync::merge(Document& document, const QVariantMap& received, bool silent)
{
    // A copy pushed by an earlier build holds times of another count: compared as they are, every
    // line would differ, and merged they would move off their labels.
    QVariantMap remote = received;
    // Works on the copy made above and has to come before every comparison and check, so that both
    // sides count time alike.
    ZNExactRateMigration::migrateProjectData(remote);
    ZNProject* project = document.project();
    // A merge can change much of the project: the state before it stays in a snapshot.
    document.saveSnapshotWithName(QStringLiteral("Before_Cloud_Sync"));
    // A wrong answer must not reach the script: nothing is taken from a project that fails its
    // checks, nor from a merge that would take most of this one away.
    if (std::optional<QString> problem =
            ZNCloudProjectCheck::problemOfRemoteProject(remote, project->cloudUUID().value_or(QString()))) {
        // The run is left to refuseMerge(), which ends it when its alert is closed.
        refuseMerge(document, silent, *problem);
        return;
    }
    // Filled by the export below together with the dictionary. It is moved into the line
    // comparison later, so its size has to be read before that.
    ZNExportedLines localLines;
    const QVariantMap local = dictionaryRepresentationOfProject(project, m_client.userRemoteUUID(), &localLines);
    const double remoteTime =
        remote.value(QStringLiteral("project")).toMap().value(QStringLiteral("exportedTime")).toDouble();
    // Without a previous synchronisation the cloud's own export time stands in. Both times then
    // agree to the millisecond, so neither side looks newer by date alone.
    if (!project->lastSynchronisedAt()) {
        qCInfo(lcCloudService, "No timestamp of last synchronisation. Use remote date instead");
        project->setPrimitive(ZNProject::LastSynchronisedAt, std::optional<QDateTime>(QDateTime::fromMSecsSinceEpoch(
                                                                 qint64(remoteTime * 1000), Qt::UTC)));
    }
    // In seconds, as the exported time is, so that the two can be compared.
    const double lastPushed = project->lastSynchronisedAt()->toMSecsSinceEpoch() / 1000.0;
    qCInfo(lcCloudService, "Remote last updated at %f, last sync at %f", remoteTime, lastPushed);

    ZNRemoteProjectMergeManager manager;
    // The state that rememberSyncedState() stored at the last agreement. The manager needs it
    // before the first list is made.
    manager.setLastSyncedKeys(ZNSyncedKeys::fromJson(
        document.projectConfigurationForKey(QString::fromLatin1(kZNCloudSyncedKeysConfigurationKey))
            .toString()
            .toUtf8()));
    const auto list = [](const QVariantMap& top, const char* key) {
        return top.value(QString::fromLatin1(key)).toList();
    };
    ZNCloudProjectCheck::LocalCounts counts;
    counts.lines = localLines.size();
    counts.scenes = list(local, "scenes").size();
    counts.characters = list(local, "characters").size();
    counts.languages = list(local, "languages").size();
    // Asked before any comparison: a list missing from the answer must not be read as a wish to
    // delete everything of its kind here.
    if (std::optional<QString> problem = ZNCloudProjectCheck::problemOfMissingLists(remote, counts)) {
        refuseMerge(document, silent, *problem);
        return;
    }
    ZNDiffList characters =
        manager.characterDiffList(list(remote, "characters"), list(local, "characters"), remoteTime, lastPushed);
    ZNDiffList scenes = manager.sceneDiffList(list(remote, "scenes"), list(local, "scenes"), remoteTime, lastPushed);
    ZNDiffList lines = manager.lineDiffList(list(remote, "scenes"), std::move(localLines), remoteTime, lastPushed);
    ZNDiffList languages =
        manager.languageDiffList(list(remote, "languages"), list(local, "languages"), remoteTime, lastPushed, !silent);
    // Last gate before the script is touched. The lists so far only describe changes, and it is
    // the task below that receives them to carry them out.
    if (std::optional<QString> problem =
            ZNCloudProjectCheck::problemOfMerge(counts, lines, scenes, characters, languages)) {
        refuseMerge(document, silent, *problem);
        return;
    }
    auto task = std::make_shared<ZNCloudMergeTask>(&document);
    task->setDict(remote);
    task->setCharacterDiffs(std::move(characters));
    task->setSceneDiffs(std::move(scenes));
    task->setLineDiffs(std::move(lines));
    task->setLanguageDiffs(std::move(languages));
    task->setTimelineMarkerDiffs(
        manager.timelineMarkerDiffList(list(remote, "markers"), list(local, "markers"), remoteTime, lastPushed));
    task->setDetectionSymbolDiffs(manager.detectionSymbolDiffList(
        list(remote, "detectionSymbols"), list(local, "detectionSymbols"), remoteTime, lastPushed));
    // Replaces whatever an earlier merge left. It has to be filled before the push, which sends
    // replacedRecord, and is used up by tellConflicts() at the end of the run.
    Conflicts& conflicts = m_conflicts[&document];
    conflicts = {};
    conflicts.replacedThere = manager.replacedRemoteLines();
    // simplified() drops the space left by a missing first or last name. Only when both are empty
    // does the account's user name sign the record.
    QString me = QStringLiteral("%1 %2").arg(m_client.userFirstName(), m_client.userLastName()).simplified();
    if (me.isEmpty())
        me = m_client.user();
    // These field names are the ones wordingsReplacedHere() reads when another copy merges this
    // push, so the two must change together.
    for (const ZNRemoteProjectMergeManager::ReplacedWording& wording : manager.replacedRemoteWordings())
        conflicts.replacedRecord.append(QVariantMap{{QStringLiteral("filmedLine"), wording.filmedLine},
                                                    {QStringLiteral("language"), wording.language},
                                                    {QStringLiteral("text"), wording.text},
                                                    {QStringLiteral("by"), me}});
    // Worked out from the export made before the merge, since afterwards the project holds the
    // cloud's wording and the replaced one can no longer be compared.
    conflicts.replacedHere = wordingsReplacedHere(remote, local, manager.lastSyncedKeys(), conflicts.replacedBy);
    if (manager.localChangeProtectionOccurred())
        qCInfo(lcCloudService, "Local changes were protected in the merge");
    if (!silent) {
        // The sheet of the check is closed because the merge task shows its own progress in a
        // commanded run.
        document.updateProgress(1.0);
        document.hideProgressSheetForWindow(document.windowForSheet());
        offerCancel(document); // beside the merge task's own cancel, so that its end is quiet
    }
    task->setShouldShowProgress(!silent);
    QPointer<Document> guard(&document);
    // The merge's own changes are not local edits.
    document.setSyncronising(true);
    // The block holds the task that holds the block. Resetting the pointer breaks this circle, and
    // the block is mutable for that reason.
    task->setCompletionBlock([this, guard, task, remote, silent](bool success, const ZNError& error) mutable {
        task.reset(); // the task may go once it has ended
        // The rest touches the document and its window, so it is moved to the main queue, and the
        // document is tested once it runs there.
        mainQueue().post([this, guard, remote, silent, success, error] {
            if (endIfGone(guard, silent))
                return;
            Document& current = *guard;
            // Processed while the document still counts as synchronising; later, these changes of
            // the merge would pass for the user's edits.
            if (current.managedObjectContext())
                current.managedObjectContext()->processPendingChanges();
            // A cancelled merge task reports no success either. It is told apart here, so that the
            // user sees no alert for his own choice.
            if (!success && !silent && endIfCancelled(current))
                return;
            if (!success) {
                qCWarning(lcCloudService, "Merge failed: %s", qPrintable(error.message));
                if (silent)
                    notify(current, syncText("Cloud sync failed"), error.message);
                else
                    alert(current, syncText("Cloud sync failed"), error.message);
                end(&current, silent);
                return;
            }
            NotificationCenter& center = NotificationCenter::defaultCenter();
            const void* sender = current.notificationObject();
            // The merge may have changed the media, the languages and the visible script, so the
            // views of this document are told to read them again.
            for (const char* name :
                 {kZNDocumentMediaAssetDidChangeNotification, kZNRefreshUserInterfaceNotification,
                  kZNVideoOverlayShouldForceReloadNotification, kZNDefaultLanguageDidChangeNotification,
                  kZNIndexOfDefaultLanguageMayChangeNotification, kZNProjectLanguageDidChangeNotificationName})
                center.post(QString::fromLatin1(name), sender);
            qCInfo(lcCloudService, "merged and push again...");
            // Before pushing, the project takes on the cloud's version and remembers the cloud's
            // copy as the agreed state. Should the push fail, the next check still starts from
            // this version.
            updateProjectAfterPush(remote, current);
            startRun(current);
            // Only what this copy has and the cloud lacks is worth a new version: two copies that
            // pushed after every merge would answer each other's pushes for ever.
            mainQueue().nextTurn([this, guard, silent, remote] {
                // The cloud's copy goes along for the comparison in UploadBodyTask. The check's
                // sheet was closed above, so a commanded run asks for a new one.
                if (!endIfGone(guard, silent))
                    push(*guard, silent, 0.5, 1.0, syncText("Pushing..."), !silent, remote);
            });
        });
    });
    task->start();
}

// Ends a run like an accepted push but without bookkeeping, as the merge has already called
// updateProjectAfterPush() with the cloud's copy.
void ZNCloudSync::finishMergeWithoutPush(Document& document, bool silent)
{
    qCInfo(lcCloudService, "The merge took only the cloud's changes: nothing to push");
    hideSheet(document, silent);
    if (silent) {
        tellConflicts(document, true, {});
        saveThenEnd(document);
        return;
    }
    m_running.remove(&document);
    QPointer<Document> guard(&document);
    tellConflicts(document, false, [this, guard] {
        if (guard)
            askSave(*guard, syncText("The changes of the cloud's copy have been merged into the project. You should "
                                     "save the project to maintain the data persistency. Do you want to save now?"));
    });
}

// The end is tied to the closing of the alert, also in a silent run. Until then the document
// counts as running, so automatic attempts do not add a second alert.
void ZNCloudSync::refuseMerge(Document& document, bool silent, const QString& problem)
{
    qCWarning(lcCloudService, "The cloud's project was refused: %s", qPrintable(problem));
    m_conflicts.remove(&document);
    hideSheet(document, silent);
    QPointer<Document> guard(&document);
    // Shown on the window in both kinds of synchronisation: the copies stay apart until someone looks.
    alert(document, syncText("The cloud's copy of the project was not merged."),
          problem + QStringLiteral("\n\n") +
              syncText("Nothing of this copy was changed. The state before the synchronisation is kept as the "
                       "snapshot \"Before_Cloud_Sync\"."),
          [this, guard, silent] { end(guard, silent); });
}

void ZNCloudSync::tellConflicts(Document& document, bool silent, std::function<void()> then)
{
    // Taken out of the map, so that the same conflicts are not told again after a later run.
    const Conflicts conflicts = m_conflicts.take(&document);
    const auto listed = [](QString message, const QStringList& lines) {
        for (const QString& line : lines)
            message += QStringLiteral("\n\u2022 ") + line;
        return message;
    };
    std::vector<std::pair<QString, QString>> notices;
    // This copy's wording won: the user learns what was replaced on the other side. The next block
    // is the reverse, telling what this copy lost to an edit made elsewhere.
    if (!conflicts.replacedThere.isEmpty())
        notices.emplace_back(
            syncText("Lines edited in both copies"),
            listed(syncText("This copy's wording was kept; the wording of the other copy was replaced for:"),
                   conflicts.replacedThere));
    if (!conflicts.replacedHere.isEmpty()) {
        const QString who =
            conflicts.replacedBy.isEmpty()
                ? syncText("These lines were edited in another copy of the project")
                : syncText("%1 edited these lines in another copy of the project").arg(conflicts.replacedBy);
        notices.emplace_back(
            syncText("Your wording was replaced"),
            listed(syncText("%1 while they were being edited here. That copy's wording was kept and has replaced "
                            "this copy's:")
                       .arg(who),
                   conflicts.replacedHere));
    }
    for (const auto& [title, message] : notices)
        qCInfo(lcCloudService).noquote() << title << message;
    if (silent) {
        // Notices do not wait for the user, so the continuation runs straight after them. In a
        // commanded run it waits until the last alert is closed.
        for (const auto& [title, message] : notices)
            notify(document, title, message, AlertRequest::Style::Informational);
        if (then)
            then();
        return;
    }
    alertsInTurn(&document, std::move(notices), std::move(then));
}

// Shows the first notice and calls itself with the rest when it is closed, so that alerts do not
// pile up. The continuation also runs when the list is empty or the document is gone, so it has to
// test the document itself.
void ZNCloudSync::alertsInTurn(QPointer<Document> document, std::vector<std::pair<QString, QString>> notices,
                               std::function<void()> then)
{
    if (notices.empty() || !document) {
        if (then)
            then();
        return;
    }
    // Copied, not referenced: the next line erases the element.
    const auto [title, message] = notices.front();
    notices.erase(notices.begin());
    alert(
        *document, title, message,
        [this, document, notices = std::move(notices), then = std::move(then)] {
            alertsInTurn(document, notices, then);
        },
        AlertRequest::Style::Informational);
}

// ---------------------------------------------------------------- bookkeeping

void ZNCloudSync::updateProjectAfterPush(const QVariantMap& answer, Document& document)
{
    // Takes any dictionary with a "project" entry: the answer to a push, the cloud's copy after a
    // merge, or a downloaded project. Without a project or such an entry nothing is changed.
    ZNProject* project = document.project();
    const QVariantMap entry = answer.value(QStringLiteral("project")).toMap();
    if (!project || entry.isEmpty())
        return;
    const QVariant answeredId = entry.value(QStringLiteral("cloudUuid"));
    // An invalid identifier must not be stored, since later checks would ask the cloud for the
    // project under it.
    if (answeredId.typeId() != QMetaType::QString || !isCloudIdentifier(answeredId.toString())) {
        qCWarning(lcCloudService, "The answer's cloud identifier is not valid: the bookkeeping stays as it was");
        return;
    }
    // The bookkeeping is no edit: nothing of it is counted, marked or undone.
    document.setSyncronising(true);
    const qint64 version = versionOf(entry.value(QStringLiteral("remoteVersion")));
    const QString uuid = entry.value(QStringLiteral("cloudUuid")).toString();
    // Compared before the identifier is overwritten below; afterwards the two would be equal.
    const bool becameCloudProject = project->cloudUUID().value_or(QString()) != uuid;
    project->setPrimitive(ZNProject::CloudUUID, std::optional<QString>(uuid));
    // One version goes into all three fields. With local and remote equal, the next check finds
    // nothing to push until an edit raises the local one.
    project->setPrimitive(ZNProject::LastSynchronisedLocalVersion, std::optional<qint64>(version));
    project->setPrimitive(ZNProject::LocalVersion, std::optional<qint64>(version));
    project->setPrimitive(ZNProject::RemoteVersion, std::optional<qint64>(version));
    project->setPrimitive(ZNProject::RemoteVersionUpdatedBy,
                          std::optional<QString>(entry.value(QStringLiteral("remoteVersionUpdatedBy")).toString()));
    project->setPrimitive(ZNProject::LocalVersionUpdatedBy,
                          std::optional<QString>(entry.value(QStringLiteral("localVersionUpdatedBy")).toString()));
    project->setPrimitive(ZNProject::LastSynchronisedAt, std::optional<QDateTime>(appClock().currentDateTimeUtc()));
    project->setPrimitive(ZNProject::JustSynchronisedWithCloud, std::optional<bool>(true));
    // The marks are cleared and the changes processed while the document still counts as
    // synchronising. Lowering the flag first would turn this bookkeeping into a local edit.
    document.resetLocalModificationFlags();
    if (document.managedObjectContext())
        document.managedObjectContext()->processPendingChanges();
    // From here the first edit counts again, and marks what it changed.
    document.setSyncronising(false);
    qCInfo(lcCloudService, "Project just synchronised with version %lld (%lld)",
           project->lastSynchronisedLocalVersion().value_or(0), project->localVersion().value_or(0));
    // A whole project, as after a merge, is remembered here. An answer that brings just the
    // "project" entry has no content to remember, and the caller does it with what it sent or
    // downloaded.
    if (answer.contains(QStringLiteral("scenes")) || answer.contains(QStringLiteral("characters")))
        rememberSyncedState(document, answer);
    // A project that has just become a cloud one has the cloud's movie to play now.
    if (becameCloudProject)
        NotificationCenter::defaultCenter().post(QString::fromLatin1(kZNDocumentMediaAssetDidChangeNotification),
                                                 document.notificationObject());
}

void ZNCloudSync::persistDownloadedProject(Document& document, const QVariantMap& cloudProject)
{
    // Only the project's own entry is at hand, so it is wrapped to look like an answer. It brings
    // no scenes, which is why the state is remembered separately from a fresh export.
    updateProjectAfterPush({{QStringLiteral("project"), cloudProject}}, document);
    // What was downloaded is the state both copies agree on.
    rememberSyncedState(document, dictionaryRepresentationOfProject(document.project(), QString()));
    askSave(document, syncText("Project has been downloaded successfully. You should save the project to maintain "
                               "the data persistency. Do you want to save now?"));
}

void ZNCloudSync::rememberSyncedState(Document& document, const QVariantMap& dictionary, bool pushedHere)
{
    const QString key = QString::fromLatin1(kZNCloudSyncedKeysConfigurationKey);
    ZNSyncedKeys state = ZNSyncedKeys::fromProjectDictionary(dictionary);
    // The stored state is read before it is replaced below, as the record of wordings this copy
    // supplied has to be carried over from it. wordingsReplacedHere() relies on that record at the
    // next merge.
    state.keepOwnWordings(ZNSyncedKeys::fromJson(document.projectConfigurationForKey(key).toString().toUtf8()),
                          pushedHere);
    document.setProjectConfiguration(QString::fromUtf8(state.toJson()), key);
}

void ZNCloudSync::save(Document& document, std::function<void()> ended)
{
    // An empty function object throws when called, so a do-nothing one takes its place.
    if (!ended)
        ended = [] {}; // a saver may call it without looking
    if (m_save) {
        m_save(document, std::move(ended));
        return;
    }
    // The outcome of the save is not passed on: the continuation also runs after a save that
    // failed, so a run waiting for it still ends.
    document.store().saveDocument([ended = std::move(ended)](bool, const ZNError&) { ended(); });
}

void ZNCloudSync::saveWhenFree(Document& document, std::function<void()> then)
{
    // Nobody waits for the end here, so the connection to the document's destruction is not
    // needed.
    if (!then) {
        save(document, {});
        return;
    }
    // Whichever comes first, the end of the save or the end of the project, runs then.
    struct Pending {
        // Shared by the save's callback and the destruction signal. Whoever comes first takes the
        // function out, and the other finds it empty, so it runs once.
        std::function<void()> then;
        QMetaObject::Connection gone;
    };
    auto pending = std::make_shared<Pending>();
    pending->then = std::move(then);
    auto finish = [pending] {
        QObject::disconnect(pending->gone);
        // Emptied before it is called, so that a call coming back in from the continuation does
        // not run it again.
        if (std::function<void()> next = std::exchange(pending->then, {}))
            next();
    };
    // Connected before the save starts, because the save may call finish before it returns, and
    // finish needs the connection to undo it.
    pending->gone = connect(&document, &QObject::destroyed, this, finish);
    save(document, finish);
}

void ZNCloudSync::saveThenEnd(Document& document)
{
    // The run lasts until its save is done: the next automatic attempt, and a log-out, wait for it.
    saveWhenFree(document, [this, guard = QPointer<Document>(&document)] {
        // The save may have ended because the document went away. endIfGone() then closes the run
        // without it and still posts the end.
        if (!endIfGone(guard, true))
            end(guard.data(), true);
    });
}

void ZNCloudSync::hideSheet(Document& document, bool silent)
{
    // A silent run shows no sheet: the one on the window belongs to other work.
    if (!silent)
        document.hideProgressSheetForWindow(document.windowForSheet());
}

void ZNCloudSync::askSaveForPersistencyOfDocument(Document& document)
{
    askSave(document, syncText("Project has been uploaded successfully. You should save the project to maintain the "
                               "data persistency. Do you want to save now?"));
}

// Saves at once or asks first, depending on the stored preference. A slash in the project's name
// would split it into folders when used as a file name, so "A/B" is offered as "A_B".
void ZNCloudSync::askSave(Document& document, const QString& question)
{
    // An untitled project is offered its cloud name to be saved under, whenever it is saved.
    if (const ZNProject* project = document.project())
        document.store().setUntitledName(
            project->name().value_or(QString()).trimmed().replace(QLatin1Char('/'), QLatin1Char('_')));
    if (!m_defaults.boolForKey(kAskSavingKey)) {
        saveWhenFree(document, {});
        return;
    }
    AlertRequest request;
    request.title = question;
    request.buttons = {syncText("Save now"), syncText("Save later")};
    request.style = AlertRequest::Style::Informational;
    request.showsSuppressionButton = true;
    QPointer<Document> guard(&document);
    AlertService::instance().ask(request, document.windowForSheet(), [this, guard](AlertResponse response) {
        // Stored before the document is tested: the choice concerns all projects and holds even if
        // this one was closed meanwhile.
        if (response.suppressed)
            m_defaults.setBool(kAskSavingKey, false);
        if (!guard)
            return;
        // Button 0 is "Save now", by its place in the list above. Any other answer leaves the
        // project unsaved and only makes sure that edits count again.
        if (response.button == 0)
            saveWhenFree(*guard, {});
        else
            guard->setSyncronising(false);
    });
}

// ---------------------------------------------------------------- resets

void ZNCloudSync::resetLocalProjectCloudInformation(ZNProject* project)
{
    // With the identifier gone, the project counts as one that was never uploaded: the command
    // starts a first upload and silent runs pass it over.
    if (!project)
        return;
    qCInfo(lcCloudService, "Resetting...");
    project->setJustSynchronisedWithCloud(std::nullopt);
    project->setCloudUUID(std::nullopt);
    project->setRemoteVersion(std::nullopt);
    project->setLocalVersion(std::nullopt);
    project->setRemoteVersionUpdatedBy(std::nullopt);
    project->setLocalVersionUpdatedBy(std::nullopt);
    project->setLastSynchronisedLocalVersion(std::nullopt);
}

void ZNCloudSync::resetLocalUUIDsOfProject(ZNProject* project)
{
    // Gives new keys to every marker, character and script node of the project's context. Meant
    // for a project about to be uploaded for the first time: on one that is already on the cloud,
    // none of these would match their counterparts there any more.
    ObjectContext* context = project ? project->context() : nullptr;
    if (!context)
        return;
    NNUUIDv1Generator& generator = NNUUIDv1Generator::sharedInstance();
    for (ZNTimelineMarker* marker : context->fetch<ZNTimelineMarker>())
        marker->setUniqueKey(generator.newReorderedUUIDv1String());
    for (ZNCharacter* character : context->fetch<ZNCharacter>())
        character->setUuid(generator.newReorderedUUIDv1String());
    for (ZNScriptNode* node : context->fetch<ZNScriptNode>())
        node->setUuid(generator.newReorderedUUIDv1String());
}

} // namespace zn
