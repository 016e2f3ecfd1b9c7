/*
 * Holds a shared reference to the platform asset under examination; swapping it leaves the base's
 * pending keys untouched.
 */
#include "MediaImportWindow/ZNMediaAsset.h"

#include "Platform/Media/MediaAsset.h"

namespace zn {

ZNMediaAsset::ZNMediaAsset(std::shared_ptr<MediaAsset> asset) : m_asset(std::move(asset))
{
}

ZNMediaAsset::~ZNMediaAsset() = default;

void ZNMediaAsset::setAsset(std::shared_ptr<MediaAsset> asset)
{
    m_asset = std::move(asset);
}

} // namespace zn
