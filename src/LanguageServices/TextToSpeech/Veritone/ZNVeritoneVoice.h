#pragma once

#include <QImage>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>

namespace zn {

// A synthesis voice the service offers for a language.
class ZNVeritoneVoice {
public:
    static std::shared_ptr<ZNVeritoneVoice> voiceFrom(const QJsonObject& object);

    QString title;
    QString name; // the title, too
    QString voiceDesc;
    QString uid;
    QString deploymentID;
    QString type;
    QString languageCode;
    QUrl thumbnailURL;
    QJsonValue accessOrgs;
    QJsonValue preferredVersion;
    QJsonObject supportedSSMLFeatures; // feature name to flag, null values left out

    QString displayTitle() const { return title; }
    QString description() const { return QStringLiteral("%1 (%2) %3").arg(title, name, languageCode); }

    // Main thread. The picture is read on a worker; done runs on the main thread once it is set
    // (the placeholder when it could not be read). Nothing when it is already there.
    void loadImage(std::function<void()> done = {});
    const QImage& thumbnailImage() const { return m_thumbnail; }
    bool isImageLoading() const { return m_loading; }

private:
    QImage m_thumbnail;
    bool m_loading = false;
    std::shared_ptr<int> m_alive = std::make_shared<int>(0);
};

} // namespace zn
