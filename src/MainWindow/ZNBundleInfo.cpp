/*
 * Supplies the fixed texts, addresses and picture with which the application describes itself;
 * only the picture needs its resources registered first.
 */
#include "MainWindow/ZNBundleInfo.h"

#include "Common/ViewUtilities/NNImageUtils.h"

// Stands outside namespace zn because Q_INIT_RESOURCE does not work inside a namespace.
static void initMainWindowResources()
{
    Q_INIT_RESOURCE(MainWindow);
}

namespace zn {

QString ZNBundleInfo::shortVersionString()
{
    return QStringLiteral(ZN_VERSION);
}

QString ZNBundleInfo::humanReadableCopyright()
{
    return QStringLiteral("Copyright © 2024 the Zarnel developers. All rights reserved.");
}

QString ZNBundleInfo::productName()
{
    return QStringLiteral("Zarnel Dovan");
}

QImage ZNBundleInfo::productImage()
{
    // The static's initialiser registers the resources on the first call, before the image is
    // looked up.
    static const bool registered = (initMainWindowResources(), true);
    Q_UNUSED(registered);
    return NNImageNamed(QStringLiteral("ZNWelcomeDovan"));
}

QString ZNBundleInfo::termsOfServiceAddress()
{
    return QStringLiteral("https://www.zarnel.app/terms-of-service");
}

QString ZNBundleInfo::privacyPolicyAddress()
{
    return QStringLiteral("https://www.zarnel.app/privacy-policy");
}

} // namespace zn
