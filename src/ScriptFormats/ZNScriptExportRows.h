#pragma once

#include "Platform/ObjectGraph/ObjectId.h"

#include <QVarLengthArray>

#include <functional>
#include <vector>

namespace zn {

class ObjectContext;
class ZNFilmedLine;
class ZNLanguage;
class ZNScene;
class ZNSpokenLine;

// What the script exports walk: the languages with the default first, and the scenes by start
// with the lines of the chosen characters in each scene's order.
std::vector<ZNLanguage*> exportLanguages(ObjectContext& context);

struct ZNScriptExportVisitor {
    std::function<void(ZNScene&)> scene;
    std::function<void(ZNFilmedLine&)> line;
    // From 0.3 to 0.9 within each scene, at every tenth line, written or not.
    std::function<void(double)> progress;
};
void visitExportedLines(ObjectContext& context, const std::vector<ObjectId>& characterObjectIDs,
                        const ZNScriptExportVisitor& visitor);

// The line's spoken line in each of the languages, in their order; null where it has none.
using ZNExportSpokenLines = QVarLengthArray<ZNSpokenLine*, 4>;
ZNExportSpokenLines exportSpokenLines(const ZNFilmedLine& line, const std::vector<ZNLanguage*>& languages);

} // namespace zn
