#pragma once

#include "Platform/Layers/Layer.h"
#include "Platform/Layers/TextLayer.h"

namespace zn {

// Overlay layers never animate geometry, colour or contents by themselves; other keys follow
// the layout transaction.
class ZNVideoOverlayBaseLayer : public Layer {
public:
    ZNVideoOverlayBaseLayer()
    {
        setNullActions({LayerKey::Bounds, LayerKey::Position, LayerKey::BackgroundColor, LayerKey::CornerRadius,
                        LayerKey::Contents});
    }
    static std::shared_ptr<ZNVideoOverlayBaseLayer> create() { return std::make_shared<ZNVideoOverlayBaseLayer>(); }
};

class ZNVideoOverlayBaseTextLayer : public TextLayer {
public:
    ZNVideoOverlayBaseTextLayer()
    {
        setNullActions({LayerKey::Bounds, LayerKey::Position, LayerKey::FontSize, LayerKey::Contents});
    }
    static std::shared_ptr<ZNVideoOverlayBaseTextLayer> create()
    {
        return std::make_shared<ZNVideoOverlayBaseTextLayer>();
    }
};

} // namespace zn
