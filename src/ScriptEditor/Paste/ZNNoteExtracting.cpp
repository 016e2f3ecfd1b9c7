#include "ScriptEditor/Paste/ZNNoteExtracting.h"

namespace zn {

namespace {

std::unique_ptr<ZNNoteExtractorProvider>& sharedProvider()
{
    static std::unique_ptr<ZNNoteExtractorProvider> provider;
    return provider;
}

} // namespace

ZNNoteExtractorProvider* ZNNoteExtractorProvider::shared()
{
    return sharedProvider().get();
}

void ZNNoteExtractorProvider::setShared(std::unique_ptr<ZNNoteExtractorProvider> provider)
{
    sharedProvider() = std::move(provider);
}

} // namespace zn
