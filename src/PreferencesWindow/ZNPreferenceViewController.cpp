/*
 * Moves the locator into the pane; an empty one makes document() return null.
 */
#include "PreferencesWindow/ZNPreferenceViewController.h"

namespace zn {

ZNPreferenceViewController::ZNPreferenceViewController(DocumentLocator locator, QWidget* parent)
    : QWidget(parent), m_locator(std::move(locator))
{
}

} // namespace zn
