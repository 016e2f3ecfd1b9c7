#pragma once

// Shared pieces of the model's tests: a context on the project model with its project, line
// builders, and a recorder of notifications.

#include "Models/ZNFilmedLine.h"
#include "Models/ZNLanguage.h"
#include "Models/ZNProject.h"
#include "Models/ZNProjectModel.h"
#include "Models/ZNScene.h"
#include "Models/ZNSpokenLine.h"
#include "Models/ZNUndoManager.h"
#include "Platform/NotificationCenter.h"
#include "Support/TestUtil.h"

#include <QJsonDocument>
#include <QTemporaryDir>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace zn::test {

struct ProjectFixture {
    ProjectFixture()
    {
        drainEvents();
        context = std::make_unique<ObjectContext>(ZNProjectModel::sharedModel());
        undo = std::make_shared<ZNUndoManager>();
        context->setUndoManager(undo);
        project = context->insert<ZNProject>();
    }

    ZNLanguage* language(const QString& code, bool isDefault = false)
    {
        auto* l = context->insert<ZNLanguage>();
        l->setCode(code);
        l->setName(code);
        l->setIsDefault(isDefault);
        return l;
    }

    ZNScene* scene(double start)
    {
        auto* s = context->insert<ZNScene>();
        s->setProject(project);
        s->setStart(start);
        return s;
    }

    // A filmed line with one spoken line in the given language (the default line).
    ZNFilmedLine* line(ZNScene* scene, double start, double duration, ZNLanguage* language = nullptr)
    {
        auto* l = context->insert<ZNFilmedLine>();
        l->setParent(scene);
        l->setProject(project);
        l->setStart(start);
        auto* spoken = context->insert<ZNSpokenLine>();
        spoken->setParent(l);
        spoken->setProject(project);
        spoken->setLanguage(language);
        spoken->setStartOffset(0.0);
        spoken->setDuration(duration);
        return l;
    }

    // The project saved and read back, as opening it would: every load hook runs.
    std::unique_ptr<ObjectContext> reopened()
    {
        const QString path = files.filePath(QStringLiteral("reopened.znproj"));
        ZNError error;
        EXPECT_TRUE(context->saveAs(path, StoreFormat::SQLite, &error)) << error.message.toStdString();
        auto opened = ObjectContext::open(path, ZNProjectModel::sharedModel(), &error);
        EXPECT_TRUE(opened) << error.message.toStdString();
        return opened;
    }

    QTemporaryDir files;
    std::unique_ptr<ObjectContext> context;
    std::shared_ptr<ZNUndoManager> undo;
    ZNProject* project = nullptr;
};

// Every notification of the given names, in order, while it lives.
class NotificationRecorder {
public:
    explicit NotificationRecorder(const QStringList& names)
    {
        for (const QString& name : names)
            m_observers.emplace_back(NotificationCenter::defaultCenter().addObserver(
                name, nullptr, [this](const Notification& n) { received.push_back(n); }));
    }
    QStringList names() const
    {
        QStringList out;
        for (const Notification& n : received)
            out << n.name;
        return out;
    }
    std::vector<Notification> received;

private:
    std::vector<ScopedObserver> m_observers;
};

// A dictionary as JSON, for comparison with a golden text.
inline QJsonObject asJson(const QVariantMap& dictionary)
{
    return QJsonObject::fromVariantMap(dictionary);
}

inline QJsonObject parseGolden(const char* text)
{
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(QByteArray(text), &error);
    EXPECT_EQ(error.error, QJsonParseError::NoError) << error.errorString().toStdString();
    return doc.object();
}

} // namespace zn::test
