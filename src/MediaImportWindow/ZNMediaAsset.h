#pragma once

#include "MediaImportWindow/ZNMediaAssetItemBase.h"

#include <memory>

namespace zn {

class MediaAsset;

// The media file an import examines, with the keys still loading.
class ZNMediaAsset : public ZNMediaAssetItemBase {
public:
    explicit ZNMediaAsset(std::shared_ptr<MediaAsset> asset = {});
    ~ZNMediaAsset() override;

    const std::shared_ptr<MediaAsset>& asset() const { return m_asset; }
    void setAsset(std::shared_ptr<MediaAsset> asset);

private:
    std::shared_ptr<MediaAsset> m_asset;
};

} // namespace zn
