#include "Models/ZNLineNumberingManager.h"

#include "Models/ZNFilmedLine.h"
#include "Models/ZNModelSupport.h"
#include "Platform/ObjectGraph/ObjectContext.h"

#include <QElapsedTimer>
#include <QThread>
#include <QThreadPool>

#include <algorithm>
#include <atomic>
#include <exception>
#include <limits>
#include <vector>

namespace zn {

// Written on one thread and read on the other; the only state the worker and the queued chunks
// share with the manager, and kept alive by them when the manager goes first.
struct ZNLineNumberingManager::Shared {
    std::atomic_bool cancelled{false};
    std::atomic_bool numbering{false};
    std::atomic_bool closing{false};
    std::function<void(const ZNLineNumberingChunk&)> chunkObserver; // main thread only
};

namespace {

// What the pass needs of one line: the line itself is only an identity on the worker, and is
// dereferenced again only on the main thread, after its context was found alive.
struct LineKey {
    ZNFilmedLine* line = nullptr;
    double start = 0.0;
    qint64 createdMs = 0;
    bool hasStart = false;
    bool hasCreated = false;
};

bool keyBefore(const LineKey& a, const LineKey& b)
{
    // Absent values first, as the fetch orders them.
    if (a.hasStart != b.hasStart)
        return !a.hasStart;
    if (a.hasStart && a.start != b.start)
        return a.start < b.start;
    if (a.hasCreated != b.hasCreated)
        return !a.hasCreated;
    return a.hasCreated && a.createdMs < b.createdMs;
}

} // namespace

void ZNLineNumberingManager::applyChunk(const std::shared_ptr<Shared>& shared, const std::weak_ptr<void>& lifetime,
                                        const std::vector<ZNFilmedLine*>& lines, qint64 firstNumber)
{
    // The document may have closed since the chunk was queued: then nothing of it is touched.
    if (shared->closing.load() || lifetime.expired())
        return;
    QElapsedTimer timer;
    timer.start();
    // Line numbers follow from the lines' times: working them out again is no edit.
    std::optional<UnmarkedChanges> unmarked;
    if (!lines.empty() && !lines.front()->isDeleted())
        unmarked.emplace(lines.front()->context());
    int done = 0;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        ZNFilmedLine* line = lines[i];
        if (!line->isDeleted())
            line->setLineNumber(firstNumber + qint64(i));
        ++done;
        if (shared->cancelled.load())
            break;
    }
    if (shared->chunkObserver)
        shared->chunkObserver({firstNumber, done, timer.nsecsElapsed()});
}

ZNLineNumberingManager::ZNLineNumberingManager() : m_shared(std::make_shared<Shared>())
{
}

ZNLineNumberingManager::~ZNLineNumberingManager()
{
    if (!m_shared->closing.load())
        close();
}

void ZNLineNumberingManager::prepareWithParentManagedObjectContext(ObjectContext* parent)
{
    m_parent = parent;
    m_parentLifetime = parent ? parent->lifetime() : std::weak_ptr<void>();
}

bool ZNLineNumberingManager::isNumbering() const
{
    return m_shared->numbering.load();
}

bool ZNLineNumberingManager::isCancelled() const
{
    return m_shared->cancelled.load();
}

bool ZNLineNumberingManager::isClosing() const
{
    return m_shared->closing.load();
}

void ZNLineNumberingManager::setChunkObserver(std::function<void(const ZNLineNumberingChunk&)> observer)
{
    m_shared->chunkObserver = std::move(observer);
}

void ZNLineNumberingManager::requestLineNumbering()
{
    Q_ASSERT(MainQueue::isMainThread());
    if (m_shared->numbering.load()) {
        m_shared->cancelled.store(true);
        // Asked again until the running pass has stopped.
        m_repeatedRequest.schedule(kDelay, [this] { requestLineNumbering(); });
        return;
    }
    m_renumbering.schedule(kDelay, [this] { doRenumbering(); });
}

void ZNLineNumberingManager::doRenumbering()
{
    Q_ASSERT(MainQueue::isMainThread());
    if (m_shared->closing.load() || !m_parent || m_parentLifetime.expired())
        return;
    m_shared->cancelled.store(false);
    m_shared->numbering.store(true);
    ++m_passCount;

    FetchRequest request;
    request.entityName = QStringLiteral("ZNFilmedLine");
    const std::vector<ManagedObject*> all = m_parent->fetch(request);
    std::vector<LineKey> keys;
    keys.reserve(all.size());
    for (ManagedObject* object : all) {
        auto* line = static_cast<ZNFilmedLine*>(object);
        if (line->count(ZNScriptNode::Child) == 0)
            continue;
        LineKey key;
        key.line = line;
        if (const auto start = line->start()) {
            key.start = *start;
            key.hasStart = true;
        }
        if (const auto created = line->createdAt(); created && created->isValid()) {
            key.createdMs = created->toMSecsSinceEpoch();
            key.hasCreated = true;
        }
        keys.push_back(key);
    }

    QThreadPool::globalInstance()->start(
        [shared = m_shared, lifetime = m_parentLifetime, keys = std::move(keys)]() mutable {
            try {
                std::stable_sort(keys.begin(), keys.end(), keyBefore);
                for (std::size_t offset = 0; offset < keys.size(); offset += kChunkSize) {
                    if (shared->cancelled.load() || shared->closing.load())
                        break;
                    const std::size_t end = std::min(keys.size(), offset + kChunkSize);
                    std::vector<ZNFilmedLine*> chunk;
                    chunk.reserve(end - offset);
                    for (std::size_t i = offset; i < end; ++i)
                        chunk.push_back(keys[i].line);
                    mainQueue().post([shared, lifetime, chunk = std::move(chunk), first = qint64(offset) + 1] {
                        applyChunk(shared, lifetime, chunk, first);
                    });
                }
            } catch (const std::exception& e) {
                qCWarning(lcModels, "%s", e.what());
                shared->closing.store(true);
            }
            shared->numbering.store(false);
        });
}

void ZNLineNumberingManager::close()
{
    Q_ASSERT(MainQueue::isMainThread());
    m_shared->closing.store(true);
    m_shared->cancelled.store(true);
    // The worker never waits for the main thread, so this ends as soon as it finished its step.
    while (m_shared->numbering.load()) {
        qCInfo(lcModels, "still numbering???");
        QThread::msleep(20);
    }
    m_renumbering.cancel();
    m_repeatedRequest.cancel();
    m_parent = nullptr;
    m_parentLifetime.reset();
}

} // namespace zn
