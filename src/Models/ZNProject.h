#pragma once

#include "Platform/ObjectGraph/ObjectContext.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <optional>
#include <vector>

namespace zn {

class ZNMediaFile;
class ZNProjectSetting;
class ZNScriptNode;

// The root object of a project store; exactly one per store.
class ZNProject : public ManagedObject {
public:
    static inline const Attribute<QString> Name{"name"};
    static inline const Attribute<QDateTime> CreatedAt{"createdAt"};
    static inline const Attribute<bool> PullUp{"pullUp"};
    static inline const Attribute<bool> PullDown{"pullDown"};
    static inline const Attribute<qint64> LocalVersion{"localVersion"};
    static inline const Attribute<qint64> RemoteVersion{"remoteVersion"};
    static inline const Attribute<qint64> LastSynchronisedLocalVersion{"lastSynchronisedLocalVersion"};
    static inline const Attribute<QString> LocalVersionUpdatedBy{"localVersionUpdatedBy"};
    static inline const Attribute<QString> RemoteVersionUpdatedBy{"remoteVersionUpdatedBy"};
    static inline const Attribute<QDateTime> LastSynchronisedAt{"lastSynchronisedAt"};
    static inline const Attribute<bool> JustSynchronisedWithCloud{"justSynchronisedWithCloud"};
    static inline const Attribute<QString> CloudUUID{"cloudUUID"};
    static inline const Attribute<bool> ModifiedAfterSync{"modifiedAfterSync"};
    static inline const Attribute<QByteArray> AdditionalTTALFields{"additionalTTALFields"};
    // The master timing is stored with the project, so that a reopened project keeps its rate.
    static inline const Attribute<float> MasterFrameRate{"masterFrameRate"};
    static inline const Attribute<bool> MasterDropFrames{"masterDropFrames"};
    static inline const Attribute<bool> MasterAsFeetAndFrames{"masterAsFeetAndFrames"};
    static inline const Attribute<double> MasterStartOffsetTime{"masterStartOffsetTime"};
    static inline const ToOne<ZNProjectSetting> Setting{"setting"};
    static inline const ToMany<ZNMediaFile> MediaFile{"mediaFile"};
    static inline const ToMany<ZNScriptNode> ScriptNode{"scriptNode"};

    std::optional<QString> name() const { return get(Name); }
    void setName(std::optional<QString> v) { set(Name, v); }
    std::optional<QDateTime> createdAt() const { return get(CreatedAt); }
    void setCreatedAt(std::optional<QDateTime> v) { set(CreatedAt, v); }
    std::optional<bool> pullUp() const { return get(PullUp); }
    void setPullUp(std::optional<bool> v) { set(PullUp, v); }
    std::optional<bool> pullDown() const { return get(PullDown); }
    void setPullDown(std::optional<bool> v) { set(PullDown, v); }
    std::optional<qint64> localVersion() const { return get(LocalVersion); }
    void setLocalVersion(std::optional<qint64> v) { set(LocalVersion, v); }
    std::optional<qint64> remoteVersion() const { return get(RemoteVersion); }
    void setRemoteVersion(std::optional<qint64> v) { set(RemoteVersion, v); }
    std::optional<qint64> lastSynchronisedLocalVersion() const { return get(LastSynchronisedLocalVersion); }
    void setLastSynchronisedLocalVersion(std::optional<qint64> v) { set(LastSynchronisedLocalVersion, v); }
    std::optional<QString> localVersionUpdatedBy() const { return get(LocalVersionUpdatedBy); }
    void setLocalVersionUpdatedBy(std::optional<QString> v) { set(LocalVersionUpdatedBy, v); }
    std::optional<QString> remoteVersionUpdatedBy() const { return get(RemoteVersionUpdatedBy); }
    void setRemoteVersionUpdatedBy(std::optional<QString> v) { set(RemoteVersionUpdatedBy, v); }
    std::optional<QDateTime> lastSynchronisedAt() const { return get(LastSynchronisedAt); }
    void setLastSynchronisedAt(std::optional<QDateTime> v) { set(LastSynchronisedAt, v); }
    std::optional<bool> justSynchronisedWithCloud() const { return get(JustSynchronisedWithCloud); }
    void setJustSynchronisedWithCloud(std::optional<bool> v) { set(JustSynchronisedWithCloud, v); }
    std::optional<QString> cloudUUID() const { return get(CloudUUID); }
    void setCloudUUID(std::optional<QString> v) { set(CloudUUID, v); }
    std::optional<bool> modifiedAfterSync() const { return get(ModifiedAfterSync); }
    void setModifiedAfterSync(std::optional<bool> v) { set(ModifiedAfterSync, v); }
    std::optional<QByteArray> additionalTTALFields() const { return get(AdditionalTTALFields); }
    void setAdditionalTTALFields(std::optional<QByteArray> v) { set(AdditionalTTALFields, v); }
    // 25 fps, no drop frame, no feet and frames, offset 0 until set.
    float masterFrameRate() const { return get(MasterFrameRate).value_or(25.0f); }
    void setMasterFrameRate(float v) { set(MasterFrameRate, std::optional<float>(v)); }
    bool masterDropFrames() const { return get(MasterDropFrames).value_or(false); }
    void setMasterDropFrames(bool v) { set(MasterDropFrames, std::optional<bool>(v)); }
    bool masterAsFeetAndFrames() const { return get(MasterAsFeetAndFrames).value_or(false); }
    void setMasterAsFeetAndFrames(bool v) { set(MasterAsFeetAndFrames, std::optional<bool>(v)); }
    double masterStartOffsetTime() const { return get(MasterStartOffsetTime).value_or(0.0); }
    void setMasterStartOffsetTime(double v) { set(MasterStartOffsetTime, std::optional<double>(v)); }

    ZNProjectSetting* setting() const;
    void setSetting(ZNProjectSetting* setting);
    std::vector<ZNMediaFile*> mediaFile() const;
    void addMediaFile(ZNMediaFile* file);
    void removeMediaFile(ZNMediaFile* file);
    std::vector<ZNScriptNode*> scriptNode() const;
    void addScriptNode(ZNScriptNode* node);
    void removeScriptNode(ZNScriptNode* node);
};

} // namespace zn
