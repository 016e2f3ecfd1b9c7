// Opening, saving and copying a context's store file.

#include "Platform/ObjectGraph/ObjectContext.h"

#include "Platform/MainQueue.h"
#include "Platform/ObjectGraph/detail/ContextPrivate.h"
#include "Platform/ObjectGraph/detail/GraphIO.h"

#include <QFile>
#include <QFileInfo>

#include <condition_variable>
#include <mutex>

namespace zn {

// ---------------------------------------------------------------- stores

std::optional<StoreFormat> ObjectContext::sniffFormat(const QString& path)
{
    // Judges by content alone, so a wrong file extension does not matter. A file that cannot be
    // opened, is empty or starts with none of the known marks answers nothing.
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray head = f.read(512);
    // The terminating zero byte is part of the mark. QByteArrayLiteral takes its length from the
    // array, so all 16 bytes are compared; a plain C string would end before the zero.
    if (head.startsWith(QByteArrayLiteral("SQLite format 3\0")))
        return StoreFormat::SQLite;
    if (head.startsWith(QByteArrayLiteral("\x89ZNGRAPH")))
        return StoreFormat::Binary;
    // The byte order mark has to go before trimming, because trimmed() strips whitespace only and
    // would stop at it. Both are dropped from a copy that is used just for this test.
    QByteArray text = head;
    if (text.startsWith("\xEF\xBB\xBF"))
        text.remove(0, 3);
    text = text.trimmed();
    // An XML declaration is enough here, so XML of another kind also passes; telling it apart is
    // left to whoever reads the file as a store.
    if (text.startsWith("<?xml") || text.startsWith("<zarnel-object-graph"))
        return StoreFormat::XML;
    return std::nullopt;
}

QString ObjectContext::storeUUIDOf(const QString& path)
{
    // Needs no model and builds no context. An empty answer covers a file whose format is not
    // recognised.
    const std::optional<StoreFormat> format = sniffFormat(path);
    if (!format)
        return {};
    switch (*format) {
    case StoreFormat::SQLite:
        return detail::sqliteStoreUUID(path);
    case StoreFormat::Binary:
        return detail::binaryStoreUUID(path);
    case StoreFormat::XML:
        return detail::xmlStoreUUID(path);
    }
    return {};
}

std::unique_ptr<ObjectContext> ObjectContext::open(const QString& path, std::shared_ptr<const ObjectModel> model,
                                                   ZNError* error)
{
    // isFile() is false for a directory too, so a folder given as the path is reported as not
    // found rather than as a foreign file.
    if (!QFileInfo(path).isFile()) {
        fail(error, detail::storeError(ObjectGraphError::FileNotFound, path));
        return nullptr;
    }
    // Taken before the read: a file replaced while it is read counts as changed.
    const std::optional<detail::FileStamp> stamp = detail::fileStamp(path);
    const auto format = sniffFormat(path);
    if (!format) {
        fail(error, detail::storeError(ObjectGraphError::NotOurs, path));
        return nullptr;
    }
    // The context is filled while still local. On a failed read it is destroyed on return, and the
    // caller gets null and the error, never a half-read graph.
    auto context = std::make_unique<ObjectContext>(std::move(model));
    detail::GraphBuilder builder(*context, path);
    ZNError readError;
    bool ok = false;
    switch (*format) {
    case StoreFormat::SQLite:
        ok = detail::readSqliteStore(builder, &readError);
        break;
    case StoreFormat::Binary:
        ok = detail::readBinaryStore(builder, &readError);
        break;
    case StoreFormat::XML:
        ok = detail::readXmlStore(builder, &readError);
        break;
    }
    // finish() runs only after a successful read, and both report through readError, so either
    // failure leaves by the same path.
    if (!ok || !builder.finish(&readError)) {
        fail(error, std::move(readError));
        return nullptr;
    }
    // Reached only once the graph is complete: an open that fails leaves the files beside the
    // store alone.
    detail::removeStaleTemporaries(detail::resolvedStorePath(path));
    context->m_d->storePath = path;
    context->m_d->storeFormat = *format;
    context->m_d->storeStamp = stamp;
    return context;
}

std::function<bool(const QString&, QString*)> ObjectContext::Private::storeWriter(StoreFormat format)
{
    // The returned function keeps a bare pointer to this Private, so it must be used up while the
    // context lives. writeStore() and writeCopy() both hand it straight to
    // replaceFileAtomically().
    return [this, format](const QString& file, QString* cause) {
        switch (format) {
        case StoreFormat::SQLite:
            return detail::writeSqliteStore(*q, file, cause);
        case StoreFormat::Binary:
            return detail::writeBinaryStore(*q, file, cause);
        case StoreFormat::XML:
            return detail::writeXmlStore(*q, file, cause);
        }
        return false;
    };
}

bool ObjectContext::Private::writeStore(const QString& path, StoreFormat format, ZNError* error)
{
    // Done before the file is replaced, since the store being overwritten may be the one the lazy
    // values still have to be read from. The SQLite format skips this step.
    if (format != StoreFormat::SQLite && !detail::materializeLazyValues(*q, error))
        return false;
    // The stamp describes the context's own file and says nothing about another one, so it is
    // passed on only when that file is the target. Saving to a new path passes none.
    const bool ownFile = isOwnStoreFile(path);
    detail::FileStamp written;
    if (!detail::replaceFileAtomically(path, storeWriter(format), beforeReplace, error,
                                       ownFile ? storeStamp : std::nullopt, &written))
        return false;
    // The stamp of the file just written becomes the reference. With the old one kept,
    // storeChangedOnDisk() would take this very save for a change made by someone else.
    storeStamp = written;
    if (format == StoreFormat::SQLite && lazyFile)
        lazyFile->moveTo(path); // the new file holds every lazy value under the same ids
    return true;
}

bool ObjectContext::save(ZNError* error)
{
    // Two routes lead on from here. A child context hands its changes to the parent and touches no
    // file; a root context goes through saveAs() with its own path, and so through the same disk
    // checks. A child's change log is cleared only after the parent has applied it, so a refused
    // save can be tried again.
    m_d->assertOwningThread();
    if (!m_d->leftOut.empty())
        return fail(error, ZNError(static_cast<int>(ObjectGraphError::PartialCopy),
                                   QStringLiteral("This copy of the project lacks parts of it and cannot be saved.")));
    if (m_d->isChild) {
        m_d->ensureAwake();
        // Only a weak reference is held and passed to the queued call, so a waiting save does not
        // keep the parent's handle alive. A failed lock() means that the parent is gone.
        std::weak_ptr<ObjectContext*> parent = m_d->parent;
        MergeReport report;
        // The report the save leaves is none unless given.
        const auto parentGone = [&](const MergeReport& given = {}) {
            m_d->lastReport = given;
            return fail(error, ZNError(static_cast<int>(ObjectGraphError::ParentGone),
                                       QStringLiteral("The project was closed before the task could save.")));
        };
        const auto refused = [&] {
            m_d->lastReport = {};
            return fail(error, ZNError(static_cast<int>(ObjectGraphError::SaveRefused),
                                       QStringLiteral("The task's changes were refused by its own check.")));
        };
        if (QThread::currentThread() == m_d->parentThread) {
            auto p = parent.lock();
            // Closed, even from inside a merge's slice: no later save would be taken in either.
            if (!p || (*p)->d().refusesChildSaves)
                return parentGone();
            // Applied before this returns. Inside a merge's slice they could only be queued
            // behind it: refused, and they stay here for a later save.
            if (!(*p)->finishMerging(error)) {
                m_d->lastReport = {};
                return false;
            }
            // Asked before the changes are collected: a refusal leaves the change log as it was.
            if (m_d->saveCheck && !m_d->saveCheck(**p))
                return refused();
            detail::ChangeSet changes = m_d->collectChanges();
            report = (*p)->d().applyChanges(changes);
        } else {
            // Hand the changes to the parent's thread and wait there; if the queued call is
            // dropped (the application quits), its guard still wakes us, and so does the parent
            // refusing its children's saves (closed, or gone).
            auto handoff = std::make_shared<detail::ChildSaveHandoff>();
            // Admitted before anything is collected or posted, so that a parent closing at any
            // later moment already knows this handoff and can answer it.
            if (!m_d->parentSaves || !m_d->parentSaves->admit(handoff))
                return parentGone();
            {
                detail::ChangeSet changes = m_d->collectChanges();
                std::lock_guard lock(handoff->mutex);
                handoff->changes = std::move(changes);
            }
            // Ties the answer to lifetime instead of to a code path. Whichever way the queued call
            // ends (run, returned early or dropped), releasing the last reference calls answer()
            // and lets the waiting thread go on.
            struct Waker {
                explicit Waker(std::shared_ptr<detail::ChildSaveHandoff> handoff) : h(std::move(handoff)) { }
                Waker(const Waker&) = delete;
                ~Waker() { h->answer(); }
                std::shared_ptr<detail::ChildSaveHandoff> h;
            };
            auto waker = std::make_shared<Waker>(handoff);
            mainQueue().post([parent, waker, check = m_d->saveCheck] {
                auto p = parent.lock();
                if (!p)
                    return;
                // The changes are moved out under the lock, but the check and the merge run
                // without it, so answer() can take the mutex meanwhile.
                detail::ChangeSet taken;
                {
                    std::lock_guard lock(waker->h->mutex);
                    if (waker->h->done)
                        return; // refused while it waited for this turn
                    taken = std::move(waker->h->changes);
                }
                // Closed meanwhile: refused all the same, without asking.
                if (check && !(*p)->d().refusesChildSaves && !check(**p)) {
                    std::lock_guard lock(waker->h->mutex);
                    waker->h->refusedByCheck = true;
                    return;
                }
                // The waker goes with the merge: applied or dropped with the context, we wake.
                (*p)->d().startMerge(std::move(taken), [waker](const MergeReport& r) {
                    std::lock_guard lock(waker->h->mutex);
                    waker->h->report = r;
                });
            });
            // This thread must give up its own reference before it waits. Otherwise the Waker
            // would outlive a dropped call, its destructor would never run and the wait below
            // would not end.
            waker.reset();
            std::unique_lock lock(handoff->mutex);
            // The predicate covers an answer given before the wait begins. The main thread must
            // not block on this thread meanwhile, as it has to run the queued call.
            handoff->cv.wait(lock, [&] { return handoff->done; });
            if (handoff->refusedByCheck)
                return refused();
            // If the call was dropped or turned away unrun, this is still the report the handoff
            // was created with, which has to count as not applied for the test below to work.
            report = handoff->report;
        }
        if (!report.applied)
            return parentGone(report);
        // From here the parent holds the changes. Clearing the log keeps the next save from
        // sending them twice, and the objects no longer count as inserted in this child.
        m_d->lastReport = report;
        m_d->changeLog.clear();
        for (ManagedObject* o : m_d->insertedHere)
            o->m_insertedInChild = false;
        m_d->insertedHere.clear();
        m_d->unsavedChanges = false;
        return true;
    }
    if (m_d->storePath.isEmpty() || !m_d->storeFormat)
        return fail(error, ZNError(static_cast<int>(ObjectGraphError::WriteFailed),
                                   QStringLiteral("The project has no file to be saved to yet.")));
    return saveAs(m_d->storePath, *m_d->storeFormat, error);
}

bool ObjectContext::saveAs(const QString& path, StoreFormat format, ZNError* error)
{
    m_d->assertOwningThread();
    Q_ASSERT_X(!m_d->isChild, "ObjectContext::saveAs", "a child saves into its parent");
    // A task's changes still being merged are saved with the rest: the file never holds half.
    if (!finishMerging(error))
        return false;
    // Refused before anything is prepared for the save (the will-save observers empty the undo
    // history): the user may still keep the other version.
    if (m_d->isOwnStoreFile(path) && storeGoneFromDisk())
        return fail(error, detail::storeError(ObjectGraphError::GoneFromDisk, path));
    // Concerns the context's own file only. Saving under another path goes ahead even when the
    // original was changed by someone else, which is how the user can keep both versions.
    if (m_d->isOwnStoreFile(path) && storeChangedOnDisk())
        return fail(error, detail::storeError(ObjectGraphError::ChangedOnDisk, path));
    // Observers hear this before validation and writing, so a save refused further down has posted
    // will-save without a did-save following. Contexts off the main thread post neither.
    if (m_d->onMainThread)
        NotificationCenter::defaultCenter().post(QString::fromLatin1(kObjectContextWillSaveNotification), this);
    // Comes after the will-save observers, so that what they changed is processed before the
    // values are checked and written.
    processPendingChanges();
    // Every missing value is named at once, so that one alert tells all that must be mended.
    QStringList missing;
    qsizetype missingCount = 0;
    // Limits the names, not the count: with 25 missing values the message says 25, lists the first
    // 20 and ends with a line holding only an ellipsis.
    constexpr qsizetype kNamedAtMost = 20;
    for (const EntityDescription* e : m_d->model->entities()) {
        for (const AttributeDescription& a : e->attributes()) {
            if (a.options.optional)
                continue;
            for (ManagedObject* o : m_d->byEntity[static_cast<std::size_t>(e->index())]) {
                if (o->m_values[static_cast<std::size_t>(a.index)].isValid())
                    continue;
                if (++missingCount <= kNamedAtMost)
                    missing << QStringLiteral("A %1 has no “%2”.").arg(e->name(), a.name);
            }
        }
    }
    // A single missing value is told in one sentence. The description's leading capital A is
    // replaced by a small one, because it now follows a colon.
    if (missingCount == 1)
        return fail(error,
                    ZNError(static_cast<int>(ObjectGraphError::MissingValue),
                            QStringLiteral("The project was not saved: ") + missing.front().replace(0, 1, u'a')));
    if (missingCount > 1) {
        QString text = QStringLiteral("There are %1 validation errors:-").arg(missingCount);
        for (const QString& description : std::as_const(missing))
            text += description + u'\n';
        if (missingCount > kNamedAtMost)
            text += QStringLiteral("…\n");
        return fail(error, ZNError(static_cast<int>(ObjectGraphError::MissingValue), text));
    }
    // The path and format are taken over only after the write succeeded. A failed save under a new
    // name leaves the context attached to its former file.
    if (!m_d->writeStore(path, format, error))
        return false;
    m_d->storePath = path;
    m_d->storeFormat = format;
    m_d->markSaved();
    for (auto& list : m_d->byEntity) {
        for (ManagedObject* o : list) {
            if (!o->m_inserted)
                continue;
            // Called while the flag is still set, so keepForCopies() meets the object in its state
            // before the save; swapping the two lines would hide that it was new.
            m_d->keepForCopies(o);
            o->m_inserted = false;
        }
    }
    // Posted last, when path, format and inserted flags already describe the saved state that
    // observers may ask for.
    if (m_d->onMainThread)
        NotificationCenter::defaultCenter().post(QString::fromLatin1(kObjectContextDidSaveNotification), this);
    return true;
}

// Writes the same content as a save but does not adopt the new file: path, format, stamp and
// inserted flags are not set here, and no notification is posted. The hook set for replacing the
// store is not passed on either.
bool ObjectContext::writeCopy(const QString& path, StoreFormat format, ZNError* error)
{
    Q_ASSERT_X(!m_d->isChild, "ObjectContext::writeCopy", "a child saves into its parent");
    if (!m_d->storePath.isEmpty() && QFileInfo(path).absoluteFilePath() == QFileInfo(m_d->storePath).absoluteFilePath())
        return fail(error, ZNError(static_cast<int>(ObjectGraphError::WriteFailed),
                                   QStringLiteral("A copy cannot replace the project's own file.")));
    if (!finishMerging(error))
        return false;
    processPendingChanges();
    if (format != StoreFormat::SQLite && !detail::materializeLazyValues(*this, error))
        return false;
    // Unlike a save, the lazy values stay with the store file they came from.
    return detail::replaceFileAtomically(path, m_d->storeWriter(format), {}, error);
}

QString ObjectContext::storePath() const
{
    return m_d->storePath;
}

bool ObjectContext::Private::isOwnStoreFile(const QString& path) const
{
    // Both sides are resolved, so different spellings of one path compare equal. With no file yet
    // the answer is false, and saveAs() then skips its disk checks.
    return !storePath.isEmpty() && detail::resolvedStorePath(path) == detail::resolvedStorePath(storePath);
}

bool ObjectContext::storeChangedOnDisk() const
{
    // Without a stamp there is nothing to compare with, so the answer is no. A missing file also
    // gives no here; storeGoneFromDisk() reports that case.
    if (m_d->storePath.isEmpty() || !m_d->storeStamp)
        return false;
    const std::optional<detail::FileStamp> now = detail::fileStamp(m_d->storePath);
    return now && *now != *m_d->storeStamp;
}

bool ObjectContext::storeGoneFromDisk() const
{
    return !m_d->storePath.isEmpty() && m_d->storeStamp && !detail::fileStamp(m_d->storePath);
}

void ObjectContext::acceptStoreOnDisk()
{
    // Makes the present file the reference, so the next save may overwrite it. If the file is
    // missing, the stamp becomes empty, both disk checks answer no, and the next save writes the
    // file anew.
    if (!m_d->storePath.isEmpty())
        m_d->storeStamp = detail::fileStamp(m_d->storePath);
}

void ObjectContext::followStoreTo(const QString& path)
{
    // Only the path changes. The stamp stays, so the file at the new place is still compared with
    // the one last read or written. The path is made absolute so that a later change of working
    // directory cannot redirect it.
    if (!m_d->storePath.isEmpty() && !path.isEmpty())
        m_d->storePath = QFileInfo(path).absoluteFilePath();
}

std::optional<StoreFormat> ObjectContext::storeFormat() const
{
    return m_d->storeFormat;
}

void ObjectContext::setBeforeReplaceHook(std::function<bool(const QString&)> hook)
{
    m_d->beforeReplace = std::move(hook);
}

void ObjectContext::setBeforeChildCopyHook(std::function<void()> hook)
{
    m_d->beforeChildCopy = std::move(hook);
}

} // namespace zn
