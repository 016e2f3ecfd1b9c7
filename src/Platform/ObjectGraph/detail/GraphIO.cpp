#include "Platform/ObjectGraph/detail/GraphIO.h"

#include "Platform/RegularFile.h"

#include <QCborMap>
#include <QCborValue>
#include <QDir>
#include <QFileInfo>
#include <QUuid>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <limits>
#include <map>

namespace zn::detail {

namespace {
// An object number after which no next one exists.
constexpr qint64 kNoNextId = std::numeric_limits<qint64>::max();
} // namespace

struct ContextAccess {
    static const std::vector<ManagedObject*>& objects(const ObjectContext& c, const EntityDescription& e)
    {
        return c.d().byEntity[static_cast<std::size_t>(e.index())];
    }
    static const QVariant& value(const ManagedObject& o, int slot)
    {
        return o.m_values[static_cast<std::size_t>(slot)];
    }
    static QVariant& mutableValue(ManagedObject& o, int slot)
    {
        return o.m_values.writable(static_cast<std::size_t>(slot));
    }
    static QVariant* mutableValues(ManagedObject& o) { return o.m_values.writableValues(); }
    static RelationSlot& relation(ManagedObject& o, int slot) { return o.m_relations[static_cast<std::size_t>(slot)]; }
    static const RelationSlot& relation(const ManagedObject& o, int slot)
    {
        return o.m_relations[static_cast<std::size_t>(slot)];
    }
    static std::size_t registryIndex(const ManagedObject& o) { return o.m_registryIndex; }
};

ZNError storeError(ObjectGraphError code, const QString& path, const QString& detail)
{
    const QString name = QFileInfo(path).fileName();
    QString message;
    switch (code) {
    case ObjectGraphError::FileNotFound:
        message = QStringLiteral("The project file “%1” does not exist.").arg(name);
        break;
    case ObjectGraphError::Truncated:
        message = QStringLiteral("The project file “%1” is truncated: it ends before the project does.").arg(name);
        break;
    case ObjectGraphError::Corrupt:
        message = QStringLiteral("The project file “%1” is damaged (%2).").arg(name, detail);
        break;
    case ObjectGraphError::NewerSchema:
        message =
            QStringLiteral("The project file “%1” was saved by a newer version of Zarnel (%2).").arg(name, detail);
        break;
    case ObjectGraphError::NotOurs:
        message = QStringLiteral("The file “%1” is not a Zarnel project.").arg(name);
        break;
    case ObjectGraphError::GoneFromDisk:
        message = QStringLiteral("The project file “%1” is no longer where it was opened or last saved: it was "
                                 "moved, renamed or deleted.")
                      .arg(name);
        break;
    case ObjectGraphError::ChangedOnDisk:
        message = QStringLiteral("The project file “%1” was changed by another application since it was opened or "
                                 "last saved.")
                      .arg(name);
        break;
    default:
        message = QStringLiteral("The project could not be saved to “%1” (%2).").arg(name, detail);
        break;
    }
    return ZNError(static_cast<int>(code), message);
}

bool isStoredToMany(const RelationshipDescription& r)
{
    if (!r.toMany)
        return false;
    if (!r.inverse)
        return true;
    if (!r.inverse->toMany)
        return false;
    // Of a many-to-many pair, the side whose name sorts first is stored.
    return r.name < r.inverse->name || (r.name == r.inverse->name && r.destinationName <= r.inverse->destinationName);
}

std::vector<ManagedObject*> objectsToWrite(const ObjectContext& context, const EntityDescription& entity)
{
    std::vector<ManagedObject*> out = ContextAccess::objects(context, entity);
    const auto byId = [](ManagedObject* a, ManagedObject* b) { return a->idNumber() < b->idNumber(); };
    // Usually in order already: objects are registered as they are read or made.
    if (!std::is_sorted(out.begin(), out.end(), byId))
        std::sort(out.begin(), out.end(), byId);
    return out;
}

StoreMeta metaOf(const ObjectContext& context)
{
    return {context.model().schemaVersion(), context.d().storeUUID, context.d().nextId->load()};
}

bool materializeLazyValues(ObjectContext& context, ZNError* error)
{
    for (const EntityDescription* e : context.model().entities()) {
        for (const AttributeDescription& a : e->attributes()) {
            if (!a.options.loadsLazily)
                continue;
            for (ManagedObject* o : ContextAccess::objects(context, *e)) {
                if (!isLazy(ContextAccess::value(*o, a.index)))
                    continue;
                context.d().keepForCopies(o);
                QVariant& v = ContextAccess::mutableValue(*o, a.index);
                const auto bytes = lazyRef(v)->load();
                if (!bytes)
                    return fail(error,
                                storeError(ObjectGraphError::WriteFailed, context.storePath(),
                                           QStringLiteral("the original file no longer holds “%1”").arg(a.name)));
                v = QVariant::fromValue(*bytes);
            }
        }
    }
    return true;
}

const QVariant& storedValue(const ManagedObject& o, int slot)
{
    return ContextAccess::value(o, slot);
}

const std::vector<ManagedObject*>& storedMembers(const ManagedObject& o, int slot)
{
    static const std::vector<ManagedObject*> none;
    const auto& r = ContextAccess::relation(o, slot);
    return r.many ? r.many->items : none;
}

ManagedObject* storedTarget(const ManagedObject& o, int slot)
{
    return ContextAccess::relation(o, slot).one;
}

QByteArray dictionaryToCbor(const QVariantMap& map)
{
    return QCborValue::fromVariant(map).toCbor();
}

std::optional<QVariantMap> dictionaryFromCbor(const QByteArray& bytes)
{
    QCborParserError err;
    const QCborValue v = QCborValue::fromCbor(bytes, &err);
    if (err.error != QCborError::NoError || !v.isMap())
        return std::nullopt;
    return v.toMap().toVariantMap();
}

// ---------------------------------------------------------------- GraphBuilder

GraphBuilder::GraphBuilder(ObjectContext& context, QString path)
    : m_context(context), m_path(std::move(path)), m_carvers(context.model().entities().size())
{
    ++m_context.d().untracked;
}

ZNError GraphBuilder::corrupt(const QString& detail) const
{
    return storeError(ObjectGraphError::Corrupt, m_path, detail);
}

bool GraphBuilder::begin(const StoreMeta& meta, ZNError* error)
{
    const int ours = m_context.model().schemaVersion();
    if (meta.schemaVersion > ours)
        return fail(
            error,
            storeError(
                ObjectGraphError::NewerSchema, m_path,
                QStringLiteral("project format %1; this version reads up to %2").arg(meta.schemaVersion).arg(ours)));
    if (meta.schemaVersion < 1 || meta.storeUUID.isEmpty() || meta.nextId < 1)
        return fail(error, corrupt(QStringLiteral("its header is incomplete")));
    // Numbers must leave room for the next object (the counter would overflow).
    if (meta.nextId == kNoNextId)
        return fail(error, corrupt(QStringLiteral("its object numbers are used up")));
    // The id goes into object URIs and every store's header: anything but a UUID breaks both.
    if (QUuid::fromString(meta.storeUUID).isNull())
        return fail(error, corrupt(QStringLiteral("its store id is not a UUID")));
    m_meta = meta;
    m_context.d().storeUUID = meta.storeUUID;
    return true;
}

void GraphBuilder::expect(qint64 nextId, qint64 fileSize)
{
    // No stored object takes fewer than a few bytes.
    const qint64 count = std::clamp<qint64>(std::min(nextId - 1, fileSize / 8), 0, qint64(1) << 26);
    auto& d = m_context.d();
    d.owned.reserve(static_cast<std::size_t>(count));
    // A fresh context has nothing to index yet; its index waits for the first look-up by number.
    if (d.owned.empty())
        d.byIdPending = true;
    // Room for numbers up to a few times the count: numbers left by deleted objects are gaps.
    m_dense.assign(static_cast<std::size_t>(std::min({nextId, 4 * count + 1024, qint64(1) << 22})), nullptr);
}

ManagedObject*& GraphBuilder::place(qint64 id)
{
    if (static_cast<quint64>(id) < m_dense.size())
        return m_dense[static_cast<std::size_t>(id)];
    if (ManagedObject** found = m_sparse.find(id))
        return *found;
    m_sparse.set(id, nullptr);
    return *m_sparse.find(id);
}

ManagedObject* GraphBuilder::find(qint64 id) const
{
    if (static_cast<quint64>(id) < m_dense.size())
        return m_dense[static_cast<std::size_t>(id)];
    ManagedObject* const* found = m_sparse.find(id);
    return found ? *found : nullptr;
}

bool GraphBuilder::acceptsId(const EntityDescription& entity, qint64 id, ZNError* error) const
{
    if (entity.isAbstract() || id <= 0 || id == kNoNextId || find(id))
        return fail(error, corrupt(QStringLiteral("object number %1 is invalid or repeated").arg(id)));
    return true;
}

ManagedObject* GraphBuilder::create(const EntityDescription& entity, qint64 id, ZNError* error)
{
    if (!acceptsId(entity, id, error))
        return nullptr;
    m_maxId = std::max(m_maxId, id);
    auto& carver = m_carvers[static_cast<std::size_t>(entity.index())];
    if (!carver)
        carver = std::make_unique<ObjectCarver>(entity);
    ManagedObject* o = m_context.d().adopt(carver->make(), entity, id);
    place(id) = o;
    return o;
}

ManagedObject* GraphBuilder::adopt(std::unique_ptr<ManagedObject> o, ZNError* error)
{
    const qint64 id = o->idNumber();
    if (!acceptsId(o->entity(), id, error))
        return nullptr;
    m_maxId = std::max(m_maxId, id);
    ManagedObject* raw = m_context.d().adoptPrepared(std::move(o));
    place(id) = raw;
    return raw;
}

void GraphBuilder::setAttribute(ManagedObject* o, int slot, QVariant v)
{
    valueOf(o, slot) = std::move(v);
}

GraphBuilder::OneLink GraphBuilder::oneLink(ManagedObject* o, int slot, qint64 target)
{
    return {o, &o->entity().relationships()[static_cast<std::size_t>(slot)], &ContextAccess::relation(*o, slot),
            target};
}

QVariant* GraphBuilder::valuesOf(ManagedObject* o)
{
    return ContextAccess::mutableValues(*o);
}

bool GraphBuilder::finish(ZNError* error)
{
    auto& d = m_context.d();
    // Sets filled from the to-one side. Each object joins a set once (a link stored twice is
    // skipped), so members are appended unchecked and each large set is indexed once at the end.
    std::vector<ObjectSet*> filled;
    // The objects were made long before: their slots and the targets are fetched a few links
    // ahead, so that the misses overlap rather than come one after the other.
    constexpr std::size_t kAhead = 8;
    for (std::size_t i = 0; i < m_toOne.size(); ++i) {
        if (i + kAhead < m_toOne.size()) {
            const OneLink& next = m_toOne[i + kAhead];
            __builtin_prefetch(next.place, 1);
            if (ManagedObject* target = find(next.target))
                __builtin_prefetch(target);
        }
        const OneLink& l = m_toOne[i];
        const RelationshipDescription& rel = *l.relationship;
        ManagedObject* target = find(l.target);
        if (!target || !target->entity().isKindOf(*rel.destination))
            return fail(error, corrupt(QStringLiteral("“%1” of object %2 points to a missing object")
                                           .arg(rel.name)
                                           .arg(l.object->idNumber())));
        auto& slot = *l.place;
        if (slot.one == target)
            continue;
        if (slot.one)
            return fail(
                error,
                corrupt(QStringLiteral("“%1” of object %2 is stored twice").arg(rel.name).arg(l.object->idNumber())));
        slot.one = target;
        if (const RelationshipDescription* inv = rel.inverse) {
            auto& back = ContextAccess::relation(*target, inv->index);
            if (inv->toMany) {
                if (!back.many) {
                    back.many = std::make_unique<ObjectSet>();
                    filled.push_back(back.many.get());
                }
                back.many->items.push_back(l.object);
            } else {
                if (back.one && back.one != l.object)
                    return fail(error, corrupt(QStringLiteral("object %1 has two owners").arg(target->idNumber())));
                back.one = l.object;
            }
        }
    }
    for (ObjectSet* set : filled)
        set->assignDistinct(std::move(set->items));
    for (const Link& l : m_toMany) {
        const auto& rel = l.object->entity().relationships()[static_cast<std::size_t>(l.slot)];
        ManagedObject* member = find(l.target);
        if (!member || !member->entity().isKindOf(*rel.destination))
            return fail(error, corrupt(QStringLiteral("“%1” of object %2 lists a missing object")
                                           .arg(rel.name)
                                           .arg(l.object->idNumber())));
        auto& slot = ContextAccess::relation(*l.object, l.slot);
        if (!slot.many)
            slot.many = std::make_unique<ObjectSet>();
        slot.many->insert(member);
        if (const RelationshipDescription* inv = rel.inverse) {
            auto& back = ContextAccess::relation(*member, inv->index);
            if (!back.many)
                back.many = std::make_unique<ObjectSet>();
            back.many->insert(l.object);
        }
    }
    m_toOne = {};
    m_toMany = {};
    m_carvers.clear();
    m_dense = {};
    m_sparse.clear();
    if (!checkOwners(error))
        return false;
    d.nextId->store(std::max(m_meta.nextId, m_maxId + 1));
    if (m_meta.schemaVersion < m_context.model().schemaVersion() && m_context.model().migrationHook())
        m_context.model().migrationHook()(m_context, m_meta.schemaVersion);
    --d.untracked;
    d.awakeAll();
    d.pending.clear();
    d.unsavedChanges = false;
    return true;
}

bool GraphBuilder::checkOwners(ZNError* error) const
{
    // Objects numbered densely (entity, then place in its list), so that what the walks learn
    // is kept in arrays rather than hashed per object.
    const auto& byEntity = m_context.d().byEntity;
    std::vector<std::size_t> base(byEntity.size() + 1, 0);
    for (std::size_t i = 0; i < byEntity.size(); ++i)
        base[i + 1] = base[i] + byEntity[i].size();
    auto numberOf = [&base](const ManagedObject* o) {
        return base[static_cast<std::size_t>(o->entity().index())] + ContextAccess::registryIndex(*o);
    };
    constexpr std::uint32_t kUnknown = std::numeric_limits<std::uint32_t>::max();
    // A walk goes up past the owner only when some kind of owner has the same relationship:
    // other chains (a word's line) hold two objects at most, so they are not walked.
    const auto goesOnUp = [this](const RelationshipDescription& r) {
        for (const EntityDescription* owner : m_context.model().entities()) {
            if (!owner->isKindOf(*r.destination))
                continue;
            const RelationshipDescription* up = owner->relationship(r.name);
            if (up && up->index == r.index && !up->toMany)
                return true;
        }
        return false;
    };
    // Per relationship name: how many owners each object already walked has above it.
    std::map<QString, std::vector<std::uint32_t>> depths;
    for (const auto& objects : byEntity) {
        if (objects.empty())
            continue;
        for (const RelationshipDescription& r : objects.front()->entity().relationships()) {
            if (r.toMany || !r.inverse || r.inverse->deleteRule != DeleteRule::Cascade || !goesOnUp(r))
                continue;
            std::vector<std::uint32_t>& known = depths[r.name];
            if (known.empty())
                known.assign(base.back(), kUnknown);
            std::vector<const ManagedObject*> path;
            for (const ManagedObject* start : objects) {
                path.clear();
                std::size_t above = 0; // owners above the last object of the path
                for (const ManagedObject* o = start; o;) {
                    if (const std::uint32_t depth = known[numberOf(o)]; depth != kUnknown) {
                        above = depth + 1;
                        break;
                    }
                    if (path.size() > kMaxOwnerDepth)
                        break; // a circle, or as good as one
                    path.push_back(o);
                    // Up the same relationship while the owner has it (a tree of one kind).
                    const RelationshipDescription* up =
                        &o->entity() == &start->entity() ? &r : o->entity().relationship(r.name);
                    o = up && up->index == r.index && !up->toMany ? ContextAccess::relation(*o, r.index).one : nullptr;
                }
                if (path.empty())
                    continue;
                if (above + path.size() > kMaxOwnerDepth)
                    return fail(
                        error, corrupt(QStringLiteral("the owners of object %1 go round in a circle or nest too deeply")
                                           .arg(start->idNumber())));
                for (std::size_t i = 0; i < path.size(); ++i)
                    known[numberOf(path[i])] = static_cast<std::uint32_t>(above + path.size() - 1 - i);
            }
        }
    }
    return true;
}

// ---------------------------------------------------------------- atomic replacement

namespace {

// The hidden temporary names a save of the project file `name` uses: ".name.XXXXXX".
QByteArray temporaryPattern(const QString& name)
{
    return QFile::encodeName(QStringLiteral(".") + name + QStringLiteral(".XXXXXX"));
}

bool isTemporaryOf(const QString& entry, const QString& name)
{
    const QString prefix = QStringLiteral(".") + name + QStringLiteral(".");
    if (entry.size() != prefix.size() + 6 || !entry.startsWith(prefix))
        return false;
    return std::all_of(entry.cbegin() + prefix.size(), entry.cend(),
                       [](QChar c) { return c.isDigit() || (c.unicode() < 128 && c.isLetter()); });
}

QString systemError(int code)
{
    return QString::fromLocal8Bit(std::strerror(code));
}

// A file we may not write to: no write permission for anyone (root writes anywhere, but a
// read-only project is still meant to stay as it is), or none for us.
bool isReadOnly(const QByteArray& path, const struct stat& st)
{
    return (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0 || ::access(path.constData(), W_OK) != 0;
}

// Holds the temporary open and locked while a save writes it, so that a later save or open
// tells it from one left behind; the lock goes with the process.
class TemporaryFile {
public:
    ~TemporaryFile()
    {
        if (m_fd >= 0)
            ::close(m_fd);
        if (!m_kept && !m_path.isEmpty())
            ::unlink(m_name.constData());
    }
    bool create(const QString& folder, const QString& name)
    {
        m_name = QFile::encodeName(folder) + '/' + temporaryPattern(name);
        m_fd = ::mkostemp(m_name.data(), O_CLOEXEC);
        if (m_fd < 0)
            return false;
        m_path = QFile::decodeName(m_name);
        ::flock(m_fd, LOCK_EX | LOCK_NB);
        return true;
    }
    int fd() const { return m_fd; }
    const QString& path() const { return m_path; }
    const QByteArray& encodedPath() const { return m_name; }
    void keep() { m_kept = true; }

private:
    int m_fd = -1;
    QByteArray m_name;
    QString m_path;
    bool m_kept = false;
};

} // namespace

bool writeFileContents(const QString& path, std::initializer_list<QByteArrayView> parts, QString* cause)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    auto failed = [&] {
        if (cause)
            *cause = systemError(errno);
        return false;
    };
    if (fd < 0)
        return failed();
    for (QByteArrayView part : parts) {
        const char* p = part.data();
        qsizetype left = part.size();
        while (left > 0) {
            const ssize_t n = ::write(fd, p, static_cast<std::size_t>(std::min<qsizetype>(left, qsizetype(1) << 30)));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) {
                if (n == 0)
                    errno = ENOSPC;
                const int code = errno;
                ::close(fd);
                errno = code;
                return failed();
            }
            p += n;
            left -= n;
        }
    }
    // Some file systems report a full disk only when the file is closed.
    if (::close(fd) != 0)
        return failed();
    return true;
}

namespace {

FileStamp stampOf(const struct stat& st)
{
    return {static_cast<quint64>(st.st_ino), static_cast<qint64>(st.st_size),
            static_cast<qint64>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec};
}

} // namespace

std::optional<FileStamp> fileStamp(const QString& path)
{
    struct stat st { };
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return std::nullopt;
    return stampOf(st);
}

QString resolvedStorePath(const QString& path)
{
    QString current = QFileInfo(path).absoluteFilePath();
    // A loop of links ends here as the link itself; the rename then replaces it.
    for (int hops = 0; hops < 40; ++hops) {
        const QFileInfo info(current);
        if (!info.isSymLink())
            break;
        QByteArray target(4096, '\0');
        const ssize_t n = ::readlink(QFile::encodeName(current).constData(), target.data(), target.size());
        if (n <= 0 || n >= target.size())
            break;
        target.truncate(n);
        current = QDir::cleanPath(QDir(info.absolutePath()).absoluteFilePath(QFile::decodeName(target)));
    }
    return current;
}

void removeStaleTemporaries(const QString& path)
{
    const QFileInfo project(path);
    const QString name = project.fileName();
    const QDir folder = project.absoluteDir();
    for (const QString& entry : folder.entryList(QDir::Files | QDir::Hidden | QDir::System)) {
        if (!isTemporaryOf(entry, name))
            continue;
        const QByteArray file = QFile::encodeName(folder.absoluteFilePath(entry));
        const int fd = ::open(file.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
        if (fd < 0)
            continue;
        struct stat held {
        }, named{};
        // Unlocked: no save holds it. The name must still be that file (not renamed into place
        // by the save that held it, then replaced).
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::fstat(fd, &held) == 0 && S_ISREG(held.st_mode) &&
            ::lstat(file.constData(), &named) == 0 && named.st_dev == held.st_dev && named.st_ino == held.st_ino)
            ::unlink(file.constData());
        ::close(fd);
    }
}

bool replaceFileAtomically(const QString& destination, const std::function<bool(const QString&, QString*)>& write,
                           const std::function<bool(const QString&)>& beforeReplace, ZNError* error,
                           const std::optional<FileStamp>& expected, FileStamp* written)
{
    auto failed = [&](const QString& why) {
        return fail(error, storeError(ObjectGraphError::WriteFailed, destination, why));
    };
    // Looked at before the write, which may take a while, and again just before the rename.
    auto changedMeanwhile = [&] {
        if (!expected)
            return false;
        const std::optional<FileStamp> now = fileStamp(destination);
        if (now && *now == *expected)
            return false;
        // Gone meanwhile (moved, renamed): not written anew where the project no longer is.
        fail(error, storeError(now ? ObjectGraphError::ChangedOnDisk : ObjectGraphError::GoneFromDisk, destination));
        return true;
    };
    if (changedMeanwhile())
        return false;
    const QString target = resolvedStorePath(destination);
    const QFileInfo info(target);
    const QString folder = info.absolutePath();
    const QByteArray targetName = QFile::encodeName(target);
    struct stat old { };
    const bool replacing = ::stat(targetName.constData(), &old) == 0;
    if (replacing && isReadOnly(targetName, old)) {
        // What is read-only is named: a file writable in itself on a read-only disk is not.
        const bool readOnlyDisk = (old.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) != 0 &&
                                  ::access(targetName.constData(), W_OK) != 0 && errno == EROFS;
        return failed(readOnlyDisk ? QStringLiteral("the folder “%1” is on a read-only disk or share")
                                         .arg(QDir::toNativeSeparators(folder))
                                   : QStringLiteral("the file is read-only"));
    }
    removeStaleTemporaries(target);
    // In the target's folder, so the final rename never crosses file systems.
    TemporaryFile temp;
    if (!temp.create(folder, info.fileName()))
        return failed(QStringLiteral("the folder cannot be written to: %1").arg(systemError(errno)));
    QString cause;
    if (!write(temp.path(), &cause))
        return failed(cause);
    // Keep the old file's permissions and, where we may, its owner and group; a new file gets
    // the usual permissions.
    if (replacing) {
        // Only root may give the file away; a member of the old group may keep that group.
        const bool ownerKept = ::fchown(temp.fd(), old.st_uid, old.st_gid) == 0;
        const bool groupKept = ownerKept || ::fchown(temp.fd(), static_cast<uid_t>(-1), old.st_gid) == 0;
        Q_UNUSED(groupKept)
        ::fchmod(temp.fd(), old.st_mode & 07777); // after the owner: a change of owner clears set-id bits
    } else {
        ::fchmod(temp.fd(), S_IRUSR | S_IWUSR | S_IRGRP | S_IROTH);
    }
    if (::fsync(temp.fd()) != 0)
        return failed(QStringLiteral("the new file could not be flushed to disk: %1").arg(systemError(errno)));
    if (beforeReplace && !beforeReplace(temp.path()))
        return failed(QStringLiteral("the save was interrupted"));
    if (changedMeanwhile())
        return false;
    // By name: a writer may have put a file of its own there. Nobody else writes the temporary.
    struct stat made { };
    const bool stamped = ::stat(temp.encodedPath().constData(), &made) == 0;
    if (!renameDurably(temp.encodedPath(), targetName))
        return failed(QStringLiteral("the new file could not replace the old one: %1").arg(systemError(errno)));
    temp.keep();
    if (written)
        *written = stamped ? stampOf(made) : FileStamp{};
    return true;
}

} // namespace zn::detail
