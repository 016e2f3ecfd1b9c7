#pragma once

#include <QImage>
#include <QString>

namespace zn {

// What the application says about itself in its windows.
namespace ZNBundleInfo {
QString shortVersionString(); // "0.1.0"
QString humanReadableCopyright(); // the rights notice
QString productName(); // "Zarnel Dovan"
QImage productImage(); // the image "ZNWelcomeDovan"
QString termsOfServiceAddress();
QString privacyPolicyAddress();
} // namespace ZNBundleInfo

} // namespace zn
