#pragma once

// Pieces shared by the media-file and waveform tests: a project context, a document that is
// saved where the test says, and files made in a temporary folder.

#include "ModelTestSupport.h"
#include "Models/ZNMediaFile.h"
#include "Models/ZNProjectDocument.h"
#include "Models/ZNWaveFormData.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QTemporaryDir>

namespace zn::test {

// A document saved at fileURL (empty: never saved) that may show its autosaved contents.
class MediaTestDocument final : public ZNProjectDocument {
public:
    QVariant projectConfigurationForKey(const QString&) const override { return {}; }
    void setProjectConfiguration(const QVariant&, const QString&) override { }
    std::optional<QString> pinnedCharacterUUIDIfExists() const override { return std::nullopt; }
    bool isHighPerformanceModeEnabled() const override { return false; }
    void setHighPerformanceModeEnabled(bool) override { }
    void setUsingLiveFeed(bool) override { }
    bool usingRemoteMediaFile() const override { return false; }
    ZNWaveForm* remoteMediaWaveForm() override { return nullptr; }
    QWidget* windowForSheet() const override { return nullptr; }
    QUrl fileURL() const override { return file; }
    QUrl autosavedContentsFileURL() const override { return autosave; }

    QUrl file;
    QUrl autosave;
};

struct MediaFixture : ProjectFixture {
    MediaFixture() { EXPECT_TRUE(dir.isValid()); }

    // An absolute path inside the temporary folder.
    QString path(const QString& relative) const { return dir.filePath(relative); }

    // Makes the file (and its folders) with a little content.
    void makeFile(const QString& relative) const
    {
        const QString p = path(relative);
        QDir().mkpath(QFileInfo(p).absolutePath());
        QFile f(p);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly)) << p.toStdString();
        f.write("media");
    }

    ZNMediaFile* media(const QString& originalPath = {})
    {
        auto* m = context->insert<ZNMediaFile>();
        m->setProject(project);
        if (!originalPath.isEmpty())
            m->setOriginalPath(originalPath);
        return m;
    }

    ZNWaveFormData* wave(ZNMediaFile* owner, double order, bool isDefault, ZNLanguage* language = nullptr)
    {
        auto* w = context->insert<ZNWaveFormData>();
        w->setMediaFile(owner);
        w->setOrder(order);
        w->setIsDefault(isDefault);
        w->setLanguage(language);
        return w;
    }

    ZNLanguage* language(const QString& code, const QString& name)
    {
        ZNLanguage* l = ProjectFixture::language(code);
        l->setName(name);
        return l;
    }

    // Closes the turn's undo group and forgets it, so that a test sees only its own steps.
    void forgetUndo()
    {
        drainEvents();
        undo->removeAllActions();
    }
    bool madeUndoStep()
    {
        drainEvents();
        return undo->canUndo();
    }

    QTemporaryDir dir;
};

// A dictionary as it comes back from JSON text, so that it compares with a parsed golden text
// whatever number types it was built with.
inline QJsonObject throughJson(const QVariantMap& dictionary)
{
    return QJsonDocument::fromJson(QJsonDocument(asJson(dictionary)).toJson()).object();
}

} // namespace zn::test
