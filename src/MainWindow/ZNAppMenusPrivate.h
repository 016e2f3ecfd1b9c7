#pragma once

// What the files of the application's menus share.

namespace zn::appmenus {

// The top-level menus in their order. One array for every file: an item names its menu by the
// very pointer held here.
extern const char* const kTopLevelMenus[10];

bool focusWidgetCan(const char* slot);
void sendToFocusWidget(const char* slot);
bool focusWidgetWouldAct(const char* slot);

} // namespace zn::appmenus
