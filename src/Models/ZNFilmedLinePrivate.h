#pragma once

// Helpers shared by the files of the filmed line.

#include "Models/ZNFilmedLine.h"
#include "Models/ZNLanguage.h"
#include "Models/ZNProject.h"
#include "Models/ZNScene.h"
#include "Platform/NotificationCenter.h"

#include <QString>
#include <QVariantMap>

namespace zn::filmedline {

// Notes longer than this are cut for the cloud service.
inline constexpr qsizetype kNoteLimit = 250;

inline ZNScene* sceneOf(const ZNFilmedLine& line)
{
    return dynamic_cast<ZNScene*>(line.parent());
}

inline QString languageCodeOf(const ZNLanguage* language)
{
    return language ? language->code().value_or(QString()) : QString();
}

inline void post(const char* name, const void* sender, const QVariantMap& userInfo = {})
{
    NotificationCenter::defaultCenter().post(QString::fromLatin1(name), sender, userInfo);
}

inline const void* documentOf(const ZNFilmedLine& line)
{
    const ZNProject* p = line.project();
    return p ? p->documentObject() : nullptr;
}

} // namespace zn::filmedline
