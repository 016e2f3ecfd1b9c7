/*
 * Passes the document on to the wrapped scene renderer first, then the text data provider.
 */
#include "VideoWindow/GLWindow/ZNOpenGLSceneWithCues.h"

#include "Document/Document.h"

namespace zn {

void ZNOpenGLSceneWithCues::setZnDocument(Document* document, ZNScrollingTextDataProvider* textDataProvider)
{
    m_scene.setZnDocument(document);
    m_scene.setTextDataProvider(textDataProvider);
}

} // namespace zn
