#pragma once

#include "TimeLineEditor/Editor/ZNCloudService.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QUrl>
#include <QVariantMap>

#include <memory>
#include <optional>

namespace zn {

class ZNCloudClient;

inline constexpr const char* kZNRemoteWaveFormDataLoadingWillStartNotification = "kRMWFWillLoad";
inline constexpr const char* kZNRemoteWaveFormDataLoadingDidEndNotification = "kRMWFDidLoad";
inline constexpr int kZNNoRemoteMediaErrorCode = 78900;

// The samples of a waveform answer ({"data": [integers]}), each kept as its low 8 bits; read
// with a scanner rather than a JSON tree, as a film's answer holds tens of millions of numbers.
// None when the body is not such an object.
std::optional<QByteArray> remoteWaveFormSamples(const QByteArray& body);

// The frame rate as users read it: a standard rate's name ("25 fps"), else the number.
QString remoteMediaFramerateInfo(double fps);

// The waveform a cloud project streams.
class ZNCloudRemoteWaveFormData final : public ZNRemoteWaveFormData {
public:
    ZNCloudRemoteWaveFormData(ZNCloudClient& client, QUrl sourceURL);

    QByteArray waveFormData() const override { return m_samples; }
    bool isValid() const override { return m_loaded; }
    qsizetype byteSize() const override { return m_samples.size(); }
    QString uniqueKey() const override;
    double startTime() const override { return m_start; }
    double endTime() const override { return m_start + m_duration; }
    void setStartTime(double seconds) override { m_start = seconds; }
    double durationTime() const { return m_duration; }
    void setDurationTime(double seconds) { m_duration = seconds; }
    const QUrl& sourceURL() const { return m_source; }
    bool isLoaded() const { return m_loaded; }

    // Fetches the samples; they are converted off the main thread and taken on it, where the
    // completion runs.
    void getData(std::function<void(bool success)> completion);

private:
    ZNCloudClient& m_client;
    QUrl m_source;
    QByteArray m_samples;
    bool m_loaded = false;
    double m_start = 0;
    double m_duration = 0;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

// A cloud project's streamed movie, standing in for a media file while the user is logged in.
class ZNCloudRemoteMediaFile final : public ZNRemoteMediaFile {
public:
    explicit ZNCloudRemoteMediaFile(ZNCloudClient& client);
    ~ZNCloudRemoteMediaFile() override;

    std::optional<QString> name() const override { return m_name; }
    void setName(std::optional<QString> name) override { m_name = name.value_or(QString()); }
    std::optional<bool> inUse() const override { return m_inUse; }
    void setInUse(std::optional<bool> inUse) override { m_inUse = inUse.value_or(false); }
    QString framerateInfo() const override { return m_framerateInfo; }
    std::optional<QUrl> currentMediaFileURL() const override;
    std::optional<QDateTime> createdAt() const override { return m_createdAt; }
    void setCreatedAt(std::optional<QDateTime> date) override { m_createdAt = date.value_or(QDateTime()); }
    double fps() const { return m_fps; }
    void setFps(double fps);

    bool isLoaded() const override { return m_loaded; }
    ZNWaveForm* waveformData() const override { return m_waveform.get(); }
    ZNCloudRemoteWaveFormData* remoteWaveform() const { return m_waveform.get(); }
    void loadInfoForDocument(Document& document, std::function<void(bool success)> completion) override;
    // Takes a source-material answer; false (nothing changed) when the service has no media yet.
    bool takeSourceMaterial(const QVariantMap& answer);
    std::unique_ptr<ZNRemoteMediaCopy> copyMediaToFile(const QString& path,
                                                       ZNRemoteMediaCopyHandlers handlers) override;

private:
    ZNCloudClient& m_client;
    QString m_name;
    bool m_inUse = false;
    QString m_framerateInfo;
    QDateTime m_createdAt;
    QUrl m_url;
    double m_fps = 0;
    bool m_loaded = false;
    std::shared_ptr<ZNCloudRemoteWaveFormData> m_waveform;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace zn
