#pragma once

#include <QString>

#include <vector>

namespace zn {

class ObjectContext;
class ZNLanguage;
class ZNProject;
class ZNScene;

// Every language of the context by name, ascending.
std::vector<ZNLanguage*> languagesByName(ObjectContext* context);

// The language of an import (the project's default one when no code is given): found or made.
// A project without filmed lines first lets go of every language, so that the import's language
// becomes its only and default one.
ZNLanguage* importLanguage(ObjectContext* context, const QString& chosenCode);

// A new scene of the project whose name and script text are the given name.
ZNScene* newSubtitleScene(ObjectContext* context, ZNProject* project, const QString& name);

} // namespace zn
