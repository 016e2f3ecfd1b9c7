// ".znpref" preference profiles: loading checks the file, applying checks it against the type
// table and the current project's settings. A profile that applied must save and load again.

#include "Support/FakeProjectDocument.h"
#include "Common/Defaults/ZNPreferenceExportManager.h"
#include "Common/Defaults/ZNPreferenceProfile.h"
#include "FuzzSupport.h"
#include "Platform/UserDefaults.h"

#include <cstddef>
#include <cstdint>

namespace {

// The manager is constructed from the defaults, so they must stay declared before it. The locator
// captures this, so the object must stay at one address.
struct Registry {
    Registry()
    {
        manager.registerFactoryDefaults();
        manager.setCurrentDocumentLocator([this] { return &document; });
    }
    zn::UserDefaults defaults{zn::fuzz::scratchPath(QStringLiteral("defaults.conf"))};
    zn::ZNPreferenceExportManager manager{defaults};
    zn::test::FakeProjectDocument document;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    zn::fuzz::ensureApplication();
    // Built on the first input, after the application exists, and then shared by all later inputs;
    // nothing here resets it between them.
    static Registry registry;
    zn::ZNPreferenceProfile profile(registry.manager);
    profile.setURL(zn::fuzz::writeScratchFile(QStringLiteral("profile.znpref"),
                                              QByteArrayView(data, static_cast<qsizetype>(size))));
    zn::ZNError error;
    // A profile that fails to load is not applied, and a refusal at either step is a normal
    // outcome, not a failed check.
    if (profile.loadProfileFromFile(&error) && profile.applyProfile(&error)) {
        zn::ZNPreferenceProfile current(registry.manager);
        current.setName(profile.name());
        current.updateToCurrentValues();
        current.setURL(zn::fuzz::scratchPath(QStringLiteral("current.znpref")));
        ZN_FUZZ_CHECK(current.saveProfileToFile(&error));
        // A separate profile object reads the saved file, so values still held in memory by
        // current cannot hide something the file lost.
        zn::ZNPreferenceProfile reloaded(registry.manager);
        reloaded.setURL(current.URL());
        ZN_FUZZ_CHECK(reloaded.loadProfileFromFile(&error));
        ZN_FUZZ_CHECK(reloaded.applyProfile(&error));
    }
    zn::fuzz::settle();
    return 0;
}
