#include "VideoWindow/OpenGL/NNTextRect.h"

#include "VideoWindow/OpenGL/NNTextItemForBin.h"

#include <array>
#include <utility>

#if defined(__SSE2__)
#include <xmmintrin.h>
#endif

namespace zn {

void NNTextRect::setFrame(const QRectF& frame)
{
    m_frame = frame;
    m_xy[0] = float(frame.left());
    m_xy[1] = float(frame.top());
    m_xy[2] = float(frame.right());
    m_xy[3] = float(frame.bottom());
}

void NNTextRect::setColor(const QColor& color)
{
    m_color = color;
    if (!color.isValid()) {
        m_rgba[0] = m_rgba[1] = m_rgba[2] = m_rgba[3] = 0.0f;
        return;
    }
    const QColor c = color.toRgb();
    m_rgba[0] = c.redF();
    m_rgba[1] = c.greenF();
    m_rgba[2] = c.blueF();
    m_rgba[3] = c.alphaF();
}

void NNTextRect::fill(OTVertex* v, bool reversed) const
{
    static const std::array<float, 8> kNoTexture{};
    const float* st = m_textItem ? m_textItem->cornerTexCoords().data() : kNoTexture.data();
    // Vertices (minX, minY), (minX, maxY), (maxX, minY) twice, (minX, maxY) twice, (maxX, maxY)
    // show corners 0, 1, 2, 2, 1, 3; mirrored, corners 2 and 3 take the places of 0 and 1.
#if defined(__SSE2__)
    static_assert(sizeof(OTVertex) == 9 * sizeof(float) && alignof(OTVertex) == alignof(float));
    float* o = &v[0].position[0];
    const __m128 P = _mm_load_ps(m_xy); // x0 y0 x1 y1
    const __m128 C = _mm_load_ps(m_rgba);
    __m128 Q = _mm_loadu_ps(st); // s t of corners 0 and 1
    __m128 U = _mm_loadu_ps(st + 4); // of corners 2 and 3
    if (reversed)
        std::swap(Q, U);
    const __m128 Z = _mm_setzero_ps();
    const __m128 ZC = _mm_unpacklo_ps(Z, C); // 0 r 0 g
    const __m128 YZ = _mm_shuffle_ps(P, Z, _MM_SHUFFLE(0, 0, 3, 3)); // y1 y1 0 0
    // Six 9-float vertices are 13.5 four-float stores.
    _mm_storeu_ps(o + 0, _mm_movelh_ps(P, ZC)); // x0 y0 0 r
    _mm_storeu_ps(
        o + 4, _mm_shuffle_ps(C, _mm_shuffle_ps(C, Q, _MM_SHUFFLE(0, 0, 3, 3)), _MM_SHUFFLE(2, 1, 2, 1))); // g b a s0
    _mm_storeu_ps(o + 8, _mm_shuffle_ps(_mm_shuffle_ps(Q, P, _MM_SHUFFLE(0, 0, 1, 1)), YZ,
                                        _MM_SHUFFLE(2, 0, 2, 0))); // t0 x0 y1 0
    _mm_storeu_ps(o + 12, C);
    _mm_storeu_ps(o + 16, _mm_shuffle_ps(Q, P, _MM_SHUFFLE(1, 2, 3, 2))); // s1 t1 x1 y0
    _mm_storeu_ps(o + 20, _mm_shuffle_ps(ZC, C, _MM_SHUFFLE(2, 1, 1, 0))); // 0 r g b
    _mm_storeu_ps(o + 24,
                  _mm_shuffle_ps(_mm_shuffle_ps(C, U, _MM_SHUFFLE(0, 0, 3, 3)),
                                 _mm_shuffle_ps(U, P, _MM_SHUFFLE(2, 2, 1, 1)), _MM_SHUFFLE(2, 0, 2, 0))); // a s2 t2 x1
    _mm_storeu_ps(
        o + 28, _mm_shuffle_ps(_mm_shuffle_ps(P, Z, _MM_SHUFFLE(0, 0, 1, 1)), C, _MM_SHUFFLE(1, 0, 2, 0))); // y0 0 r g
    _mm_storeu_ps(o + 32, _mm_shuffle_ps(C, U, _MM_SHUFFLE(1, 0, 3, 2))); // b a s2 t2
    _mm_storeu_ps(o + 36, _mm_shuffle_ps(P, ZC, _MM_SHUFFLE(1, 0, 3, 0))); // x0 y1 0 r
    _mm_storeu_ps(
        o + 40, _mm_shuffle_ps(C, _mm_shuffle_ps(C, Q, _MM_SHUFFLE(2, 2, 3, 3)), _MM_SHUFFLE(2, 1, 2, 1))); // g b a s1
    _mm_storeu_ps(o + 44, _mm_shuffle_ps(_mm_shuffle_ps(Q, P, _MM_SHUFFLE(2, 2, 3, 3)), YZ,
                                         _MM_SHUFFLE(2, 0, 2, 0))); // t1 x1 y1 0
    _mm_storeu_ps(o + 48, C);
    _mm_storeh_pi(reinterpret_cast<__m64*>(o + 52), U); // s3 t3
#else
    const int first = reversed ? 2 : 0, second = reversed ? 0 : 2;
    const int corner[6] = {first, first + 1, second, second, first + 1, second + 1};
    const float x[6] = {m_xy[0], m_xy[0], m_xy[2], m_xy[2], m_xy[0], m_xy[2]};
    const float y[6] = {m_xy[1], m_xy[3], m_xy[1], m_xy[1], m_xy[3], m_xy[3]};
    for (int i = 0; i < kOTVerticesPerRect; ++i) {
        v[i] = OTVertex{{x[i], y[i], 0.0f},
                        {m_rgba[0], m_rgba[1], m_rgba[2], m_rgba[3]},
                        {st[2 * corner[i]], st[2 * corner[i] + 1]}};
    }
#endif
}

} // namespace zn
