/*
 * Defines a miniature object model, fills a graph with values that are easy to lose in storage,
 * and turns a graph into text for comparison. buildSampleGraph needs a context on a model from
 * makeTestModel, since it sets attributes declared there. dumpGraph instead walks the model's own
 * description, so an attribute added to the model is dumped without a change here. The awake hooks
 * report to one log that lives as long as the process. Ids are part of the dump, so graphs with
 * equal contents but different ids differ.
 */
#include "Support/TestGraph.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QThread>
#include <QStringList>

namespace zn::test {

// Nothing here empties the log, so a test that counts entries has to clear it through this
// reference first.
QStringList& awakeLog()
{
    static QStringList log;
    return log;
}

namespace {
// Child contexts awake on their workers; only the main thread's hooks are recorded.
void logAwake(const QString& entry)
{
    // Needs a living QCoreApplication, whose thread counts as the main one. The list has no lock,
    // so this check also keeps workers from appending to it concurrently.
    if (QThread::currentThread() == QCoreApplication::instance()->thread())
        awakeLog() << entry;
}
} // namespace

void TProject::awakeFromInsert()
{
    logAwake(QStringLiteral("insert:TProject"));
    inMemoryFrameRate = 25;
    // A project always has its settings object, made with it.
    auto* s = context()->insert<TSetting>();
    s->set(TSetting::Fps, std::optional<float>(25.0f));
    set(Setting, s);
}

void TProject::awakeFromFetch()
{
    logAwake(QStringLiteral("fetch:TProject:%1").arg(idNumber()));
    inMemoryFrameRate = 25;
}

bool TProject::awakeFromCopy(const ManagedObject& original)
{
    logAwake(QStringLiteral("copy:TProject:%1").arg(idNumber()));
    inMemoryFrameRate = static_cast<const TProject&>(original).inMemoryFrameRate;
    return true;
}

// TScene and TLine inherit this hook, so the logged name is that of the object's own entity. The
// repair tests the optional, not the flag in it: a stored false stays false, and only an absent
// flag becomes true.
void TNode::awakeFromFetch()
{
    logAwake(QStringLiteral("fetch:%1:%2").arg(entity().name()).arg(idNumber()));
    // The load-time repair of a node without a show flag.
    if (!get(Show))
        set(Show, std::optional<bool>(true));
}

std::shared_ptr<ObjectModel> makeTestModel(int schemaVersion)
{
    auto m = std::make_shared<ObjectModel>(schemaVersion);
    // A relationship names its target entity and the inverse there, so a pair is declared from
    // both ends and the names must agree: nodes here, project on TNode.
    m->entity<TProject>("TProject")
        .attribute(TProject::Name)
        .attribute(TProject::LocalVersion)
        .attribute(TProject::CreatedAt)
        .attribute(TProject::State)
        .toMany(TProject::Nodes, "TNode", "project", DeleteRule::Cascade)
        .toMany(TProject::Characters, "TCharacter", "project", DeleteRule::Cascade)
        .toOne(TProject::Setting, "TSetting", "project", DeleteRule::Cascade);
    // Fps may not be absent; TProject::awakeFromInsert supplies 25 for the settings object it
    // makes.
    m->entity<TSetting>("TSetting")
        .attribute(TSetting::Fps, {.optional = false})
        .toOne(TSetting::Project, "TProject", "setting");
    m->entity<TNode>("TNode")
        .abstract()
        .attribute(TNode::Name)
        .attribute(TNode::Show, {.defaultValue = true})
        .attribute(TNode::Order)
        .toOne(TNode::Parent, "TNode", "child")
        .toMany(TNode::Child, "TNode", "parent", DeleteRule::Cascade)
        .toOne(TNode::Project, "TProject", "nodes");
    m->entity<TScene>("TScene", "TNode").attribute(TScene::Start);
    // Kept in a variable because version 2 appends another attribute below.
    auto line = m->entity<TLine>("TLine", "TNode");
    line.attribute(TLine::Start)
        .attribute(TLine::Done)
        .attribute(TLine::FrameRate)
        .attribute(TLine::Reel)
        .attribute(TLine::Take)
        .attribute(TLine::Note)
        .toOne(TLine::Character, "TCharacter", "lines")
        .computed(
            "startPlusOne", [](const ManagedObject& o) { return QVariant(o.get(TLine::Start).value_or(0) + 1); },
            [](ManagedObject& o, const QVariant& v) {
                // Undoes the getter's addition: writing 5 stores a start of 4, which reads back as
                // 5. An absent start reads as 1.
                o.set(TLine::Start, std::optional<double>(v.toDouble() - 1));
                return true;
            });
    if (schemaVersion >= 2) {
        static const Attribute<qint64> Loop{"loop"};
        line.attribute(Loop, {.addedInVersion = 2});
        m->setMigrationHook([](ObjectContext& context, int storedVersion) {
            // A store already at version 2 has its own loop values, which a second fill would
            // overwrite.
            if (storedVersion >= 2)
                return;
            // Widened before multiplying: reel -32768 gives loop -327680, beyond 16 bits. An
            // absent reel gives a present 0.
            for (TLine* l : context.fetch<TLine>())
                l->setValue(QStringLiteral("loop"), qint64(l->get(TLine::Reel).value_or(0)) * 10);
        });
    }
    // Deny keeps a character from being deleted while lines still use it, where a project's own
    // links cascade.
    m->entity<TCharacter>("TCharacter")
        .attribute(TCharacter::Name)
        .toMany(TCharacter::Lines, "TLine", "character", DeleteRule::Deny)
        .toMany(TCharacter::Tags, "TTag", "characters")
        .toOne(TCharacter::Project, "TProject", "characters");
    m->entity<TTag>("TTag").attribute(TTag::Name).toMany(TTag::Characters, "TCharacter", "tags");
    m->entity<TWave>("TWave").attribute(TWave::Name).attribute(TWave::Samples, {.loadsLazily = true});
    // Comes last because entities refer to ones declared after them, as TProject does to TNode.
    m->finalize();
    return m;
}

TProject* buildSampleGraph(ObjectContext& context, int scenes, int linesPerScene)
{
    auto* project = context.insert<TProject>();
    project->setName(QStringLiteral("Spot 12 — «dub»"));
    // Needs more than 32 bits, so a truncated value shows. The 123 milliseconds in the next value
    // do the same for a store that keeps whole seconds.
    project->set(TProject::LocalVersion, std::optional<qint64>(Q_INT64_C(1) << 40));
    project->set(TProject::CreatedAt, std::optional(QDateTime::fromMSecsSinceEpoch(1700000000123, Qt::UTC)));
    project->set(TProject::State,
                 std::optional(QVariantMap{
                     {QStringLiteral("expanded"), QVariantList{QStringLiteral("a"), QStringLiteral("b")}},
                     {QStringLiteral("scale"), 1.25},
                     {QStringLiteral("count"), qint64(3)},
                     {QStringLiteral("on"), true},
                 }));
    std::vector<TCharacter*> characters;
    // The entry at index 1 only holds a place and is never set. The others carry a line break, a
    // control character and bare blanks, which trimming or newline conversion would change.
    const QStringList names{QStringLiteral("ANNA"), QString(), QStringLiteral("Bob\r\nline\x01"), QStringLiteral("  ")};
    for (int i = 0; i < names.size(); ++i) {
        auto* c = context.insert<TCharacter>();
        if (i != 1) // one character without a name: absent, not ""
            c->set(TCharacter::Name, std::optional(names[i]));
        project->add(TProject::Characters, c);
        characters.push_back(c);
    }
    auto* tagA = context.insert<TTag>();
    tagA->set(TTag::Name, std::optional(QStringLiteral("lead")));
    auto* tagB = context.insert<TTag>();
    tagB->set(TTag::Name, std::optional(QString())); // present and empty
    // The first character has two tags and tagA has two characters, so the link is plural from
    // both ends.
    characters[0]->add(TCharacter::Tags, tagA);
    characters[0]->add(TCharacter::Tags, tagB);
    characters[2]->add(TCharacter::Tags, tagA);
    // Runs on across scenes, so the patterns below do not restart. With the default sizes it goes
    // from 0 to 11 and reaches each case; a graph of fewer than four lines has no lone surrogate.
    int n = 0;
    for (int s = 0; s < scenes; ++s) {
        auto* scene = context.insert<TScene>();
        scene->setName(QStringLiteral("Scene %1").arg(s + 1, 4, 10, QLatin1Char('0')));
        scene->setStart(s * 60.0 + 0.1);
        scene->set(TNode::Project, project);
        for (int i = 0; i < linesPerScene; ++i, ++n) {
            auto* line = context.insert<TLine>();
            line->setParent(scene);
            line->set(TNode::Project, project);
            // A third has no exact double, so rounding in storage shows in the dump. For s = 1 and
            // i = 2 the start is 60 + 5 + 1/3.
            line->setStart(s * 60.0 + i * 2.5 + 1.0 / 3.0);
            if (n % 3 == 0)
                line->set(TLine::Done, std::optional<bool>(false)); // present NO, not absent
            if (n % 4 == 1)
                line->set(TLine::Show, std::optional<bool>(false));
            line->set(TLine::FrameRate, std::optional<float>(23.976f));
            // Odd lines take the smallest qint16, even ones a present zero.
            line->set(TLine::Reel, std::optional<qint16>(static_cast<qint16>(n % 2 ? -32768 : 0)));
            // Large takes of both signs; wrapped on purpose (unsigned) in large graphs.
            line->set(TLine::Take, std::optional<qint32>(static_cast<qint32>(static_cast<quint32>(n) * 1000003u)));
            // The length is explicit because the data begins with a zero byte, where a C string
            // would end. Lines with n % 5 of 2, 3 or 4 keep no note at all.
            if (n % 5 == 0)
                line->set(TLine::Note, std::optional(QByteArray("\x00\xff note", 7)));
            if (n % 5 == 1)
                line->set(TLine::Note, std::optional(QByteArray(""))); // empty, not absent
            line->setName(n % 6 == 0 ? QString() : QStringLiteral("Line %1 \xF0\x9F\x8E\xAC").arg(n));
            // Replaces the name set just above. UTF-8 cannot encode half a surrogate pair, so a
            // detour through it would lose this name.
            if (n % 7 == 3)
                line->setName(QString(QChar(0xD800)) + QStringLiteral("lone")); // a lone surrogate
            // With even n and four characters the index is 0 or 2, so the other two characters
            // stay without lines.
            if (n % 2 == 0)
                line->setCharacter(characters[static_cast<std::size_t>(n) % characters.size()]);
        }
    }
    auto* wave = context.insert<TWave>();
    wave->set(TWave::Name, std::optional(QStringLiteral("track 1")));
    QByteArray samples(4096, '\0');
    // Wraps at a byte: index 37 gives 259, kept as 3. As 7 is odd, 256 neighbouring bytes hold
    // each value once.
    for (int i = 0; i < samples.size(); ++i)
        samples[i] = static_cast<char>(i * 7);
    wave->set(TWave::Samples, std::optional(samples));
    return project;
}

namespace {
// The type name goes in front, so a qint64 3 (qlonglong:3) and a double 3 (double:3) differ. Maps
// and lists recurse.
QString describe(const QVariant& v)
{
    if (!v.isValid())
        return QStringLiteral("<absent>");
    QString text;
    switch (v.typeId()) {
    case QMetaType::QByteArray: {
        const QByteArray bytes = v.toByteArray();
        // Long blobs are cut to size and digest to keep the dump readable; the seven-byte note
        // prints in full as 00ff206e6f7465.
        text = bytes.size() <= 32
                   ? QString::fromLatin1(bytes.toHex())
                   : QStringLiteral("%1 bytes, md5 %2")
                         .arg(bytes.size())
                         .arg(QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex()));
        break;
    }
    case QMetaType::QDateTime:
        // Compares the instant, whatever time zone the value carries.
        text = QString::number(v.toDateTime().toMSecsSinceEpoch());
        break;
    case QMetaType::Double:
        // 17 significant digits tell any two finite doubles apart; 9 do so for floats.
        text = QString::number(v.toDouble(), 'g', 17);
        break;
    case QMetaType::Float:
        text = QString::number(v.value<float>(), 'g', 9);
        break;
    case QMetaType::QVariantMap: {
        QStringList parts;
        const QVariantMap map = v.toMap();
        // QVariantMap iterates in key order, so insertion order cannot affect the text.
        for (auto it = map.cbegin(); it != map.cend(); ++it)
            parts << it.key() + QLatin1Char('=') + describe(it.value());
        text = QLatin1Char('{') + parts.join(QLatin1Char(',')) + QLatin1Char('}');
        break;
    }
    case QMetaType::QVariantList: {
        QStringList parts;
        for (const QVariant& e : v.toList())
            parts << describe(e);
        text = QLatin1Char('[') + parts.join(QLatin1Char(',')) + QLatin1Char(']');
        break;
    }
    case QMetaType::QString: {
        // Code units, so lone surrogates and control characters compare exactly.
        const QString s = v.toString();
        // "Ab" becomes 41.62. and an empty text leaves nothing after the type, still distinct from
        // <absent>.
        for (QChar c : s)
            text += QString::number(c.unicode(), 16) + QLatin1Char('.');
        break;
    }
    default:
        text = v.toString();
        break;
    }
    return QString::fromLatin1(v.typeName()) + QLatin1Char(':') + text;
}
} // namespace

std::string dumpGraph(ObjectContext& context)
{
    QStringList lines;
    for (const EntityDescription* e : context.model().entities()) {
        if (e->isAbstract())
            continue;
        FetchRequest r;
        r.entityName = e->name();
        // Each concrete entity is fetched by itself; including subentities could list an object
        // again under its base.
        r.includesSubentities = false;
        for (ManagedObject* o : context.fetch(r)) {
            QStringList parts{e->name() + QLatin1Char('#') + QString::number(o->idNumber())};
            for (const auto& a : e->attributes())
                parts << a.name + QLatin1Char('=') + describe(o->value(a.name));
            for (const auto& rel : e->relationships()) {
                const QVariant v = o->value(rel.name);
                QStringList ids;
                if (rel.toMany) {
                    for (ManagedObject* m : v.value<ObjectList>())
                        ids << QString::number(m->idNumber());
                    // The order of a to-many link does not count. Sorting is textual, 10 before 9,
                    // which is enough for a stable result.
                    ids.sort();
                } else if (auto* t = v.value<ManagedObject*>()) {
                    ids << QString::number(t->idNumber());
                }
                parts << rel.name + QStringLiteral("->") + ids.join(QLatin1Char(','));
            }
            lines << parts.join(QLatin1Char(' '));
        }
    }
    // Makes the dump independent of entity and fetch order.
    lines.sort();
    return lines.join(QLatin1Char('\n')).toStdString();
}

} // namespace zn::test
