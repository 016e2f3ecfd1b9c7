#pragma once

// A small model of the project's shape (tree nodes, a project owning everything, characters
// shared by lines, a many-to-many tag list, a large lazily loaded blob) for the graph tests.

#include "Platform/ObjectGraph/ObjectContext.h"

#include <QStringList>

namespace zn::test {

class TProject;
class TNode;
class TCharacter;
class TTag;
class TSetting;

// Awake hooks of objects on the main thread, in the order they ran ("fetch:TLine:7").
QStringList& awakeLog();

class TSetting : public ManagedObject {
public:
    static inline const Attribute<float> Fps{"fps"};
    static inline const ToOne<TProject> Project{"project"};
};

class TProject : public ManagedObject {
public:
    static inline const Attribute<QString> Name{"name"};
    static inline const Attribute<qint64> LocalVersion{"localVersion"};
    static inline const Attribute<QDateTime> CreatedAt{"createdAt"};
    static inline const Attribute<QVariantMap> State{"state"};
    static inline const ToMany<TNode> Nodes{"nodes"};
    static inline const ToMany<TCharacter> Characters{"characters"};
    static inline const ToOne<TSetting> Setting{"setting"};

    std::optional<QString> name() const { return get(Name); }
    void setName(std::optional<QString> v) { set(Name, v); }
    TSetting* setting() const { return get(Setting); }
    int inMemoryFrameRate = 0; // not stored: set by the awake hooks

protected:
    void awakeFromInsert() override;
    void awakeFromFetch() override;
    // A task's copy takes the original's frame rate over.
    bool awakeFromCopy(const ManagedObject& original) override;
};

class TNode : public ManagedObject {
public:
    static inline const Attribute<QString> Name{"name"};
    static inline const Attribute<bool> Show{"show"};
    static inline const Attribute<double> Order{"order"};
    static inline const ToOne<TNode> Parent{"parent"};
    static inline const ToMany<TNode> Child{"child"};
    static inline const ToOne<TProject> Project{"project"};

    std::optional<QString> name() const { return get(Name); }
    void setName(std::optional<QString> v) { set(Name, v); }
    TNode* parent() const { return get(Parent); }
    void setParent(TNode* p) { set(Parent, p); }
    std::vector<TNode*> child() const { return get(Child); }

protected:
    void awakeFromFetch() override;
};

class TScene : public TNode {
public:
    static inline const Attribute<double> Start{"start"};
    std::optional<double> start() const { return get(Start); }
    void setStart(std::optional<double> v) { set(Start, v); }
};

class TLine : public TNode {
public:
    static inline const Attribute<double> Start{"start"};
    static inline const Attribute<bool> Done{"done"};
    static inline const Attribute<float> FrameRate{"frameRate"};
    static inline const Attribute<qint16> Reel{"reel"};
    static inline const Attribute<qint32> Take{"take"};
    static inline const Attribute<QByteArray> Note{"note"};
    static inline const ToOne<TCharacter> Character{"character"};

    std::optional<double> start() const { return get(Start); }
    void setStart(std::optional<double> v) { set(Start, v); }
    TCharacter* character() const { return get(Character); }
    void setCharacter(TCharacter* c) { set(Character, c); }
};

class TCharacter : public ManagedObject {
public:
    static inline const Attribute<QString> Name{"name"};
    static inline const ToMany<TLine> Lines{"lines"};
    static inline const ToMany<TTag> Tags{"tags"};
    static inline const ToOne<TProject> Project{"project"};
};

class TTag : public ManagedObject {
public:
    static inline const Attribute<QString> Name{"name"};
    static inline const ToMany<TCharacter> Characters{"characters"};
};

class TWave : public ManagedObject {
public:
    static inline const Attribute<QString> Name{"name"};
    static inline const Attribute<QByteArray> Samples{"samples"};
};

// Version 2 adds TLine.loop, filled by the migration hook from the reel number.
std::shared_ptr<ObjectModel> makeTestModel(int schemaVersion = 1);

// A deterministic graph using every attribute type, absent values, empty texts and every
// relationship kind.
TProject* buildSampleGraph(ObjectContext& context, int scenes = 3, int linesPerScene = 4);

// One line per object: entity, id, every attribute with its type, every link by id; sorted,
// so two graphs are equal exactly when their dumps are.
std::string dumpGraph(ObjectContext& context);

} // namespace zn::test
