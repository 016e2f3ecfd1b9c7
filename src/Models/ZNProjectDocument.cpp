/*
 * Creates the token whose expiry tells weak holders the document is gone.
 */
#include "Models/ZNProjectDocument.h"

namespace zn {

ZNProjectDocument::ZNProjectDocument() : m_lifetime(std::make_shared<int>(0))
{
}

ZNProjectDocument::~ZNProjectDocument() = default;

} // namespace zn
