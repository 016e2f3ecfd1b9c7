#pragma once

#include "MainWindow/ZNDocumentExtensions.h"

namespace zn {

inline constexpr const char* kZNVideoWindowExtension = "videoWindow";

// The document's video window as the menus reach it.
class ZNMainWindowVideoWindow : public ZNDocumentExtension {
public:
    virtual void toggleVideoWindow() = 0;
    virtual bool isVideoWindowVisible() const = 0;
};

} // namespace zn
