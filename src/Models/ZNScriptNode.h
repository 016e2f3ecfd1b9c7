#pragma once

#include "Platform/ObjectGraph/ObjectContext.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <optional>
#include <vector>

namespace zn {

class ZNProject;
class ZNScene;

// The abstract node of the script tree: scenes at the root, filmed lines under a scene and
// spoken lines under a filmed line.
class ZNScriptNode : public ManagedObject {
public:
    static inline const Attribute<QString> Name{"name"};
    static inline const Attribute<QByteArray> Note{"note"}; // an archived styled text
    static inline const Attribute<QString> Uuid{"uuid"};
    static inline const Attribute<bool> Show{"show"};
    static inline const Attribute<bool> FilteredIn{"filteredIn"};
    static inline const Attribute<QDateTime> CreatedAt{"createdAt"};
    static inline const Attribute<bool> ModifiedAfterSync{"modifiedAfterSync"};
    static inline const ToOne<ZNScriptNode> Parent{"parent"};
    static inline const ToMany<ZNScriptNode> Child{"child"};
    static inline const ToOne<ZNProject> Project{"project"};

    std::optional<QString> name() const { return get(Name); }
    void setName(std::optional<QString> v) { set(Name, v); }
    std::optional<QByteArray> note() const { return get(Note); }
    void setNote(std::optional<QByteArray> v) { set(Note, v); }
    std::optional<QString> uuid() const { return get(Uuid); }
    void setUuid(std::optional<QString> v) { set(Uuid, v); }
    std::optional<bool> show() const { return get(Show); }
    void setShow(std::optional<bool> v) { set(Show, v); }
    std::optional<bool> filteredIn() const { return get(FilteredIn); }
    void setFilteredIn(std::optional<bool> v) { set(FilteredIn, v); }
    std::optional<QDateTime> createdAt() const { return get(CreatedAt); }
    void setCreatedAt(std::optional<QDateTime> v) { set(CreatedAt, v); }
    std::optional<bool> modifiedAfterSync() const { return get(ModifiedAfterSync); }
    void setModifiedAfterSync(std::optional<bool> v) { set(ModifiedAfterSync, v); }

    ZNScriptNode* parent() const { return get(Parent); }
    void setParent(ZNScriptNode* node) { set(Parent, node); }
    std::vector<ZNScriptNode*> child() const { return get(Child); }
    void addChild(ZNScriptNode* node) { add(Child, node); }
    void removeChild(ZNScriptNode* node) { remove(Child, node); }
    ZNProject* project() const;
    void setProject(ZNProject* project);

protected:
    void awakeFromInsert() override;
};

} // namespace zn
