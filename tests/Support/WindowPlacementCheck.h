#pragma once

// Where a top-level window opened, as the user sees it: its frame on the screen.

#include "Support/TestUtil.h"

#include <QGuiApplication>
#include <QPoint>
#include <QRect>
#include <QScreen>
#include <QWidget>
#include <QWindow>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>

// The same cases offscreen and on an X server, under names of their own.
#ifdef ZN_ON_X_DISPLAY
#define ZN_DISPLAY_SUITE(name) name##OnX
#else
#define ZN_DISPLAY_SUITE(name) name
#endif

namespace zn::test {

// Where windows may go on the primary screen; none without a screen.
inline QRect primaryScreenArea()
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    return screen ? screen->availableGeometry() : QRect();
}

inline std::string describe(const QRect& rect)
{
    return QStringLiteral("%1,%2 %3x%4").arg(rect.x()).arg(rect.y()).arg(rect.width()).arg(rect.height()).toStdString();
}

// The window's frame whole inside area and centred on centre, across and, with down, down too.
// A window manager frames the window a while after it is shown: the frame is waited for.
inline void expectFrameInside(const QWidget& window, const QRect& area, QPoint centre, bool down = true)
{
    ASSERT_TRUE(runUntil([&] { return window.windowHandle() && window.windowHandle()->isExposed(); }, 60000));
    const auto across = [&] { return std::abs(window.frameGeometry().center().x() - centre.x()); };
    const auto below = [&] { return down ? std::abs(window.frameGeometry().center().y() - centre.y()) : 0; };
    runUntil([&] { return area.contains(window.frameGeometry()) && across() <= 1 && below() <= 1; }, 20000);
    const QRect frame = window.frameGeometry();
    EXPECT_TRUE(area.contains(frame)) << describe(frame) << " outside " << describe(area);
    EXPECT_LE(across(), 1) << describe(frame) << " across from " << centre.x();
    EXPECT_LE(below(), 1) << describe(frame) << " down from " << centre.y();
}

// The window's frame whole inside area and centred on over, as far as that leaves it whole inside.
// The frame's size is read as the window manager leaves it.
inline void expectFrameOver(const QWidget& window, const QRect& area, QPoint over)
{
    ASSERT_TRUE(runUntil([&] { return window.windowHandle() && window.windowHandle()->isExposed(); }, 60000));
    const auto off = [&] {
        const QRect frame = window.frameGeometry();
        const auto nearest = [](int centre, int low, int high, int length) {
            return std::clamp(centre, low + length / 2, std::max(low + length / 2, high - (length - 1) / 2));
        };
        const QPoint centre(nearest(over.x(), area.left(), area.right(), frame.width()),
                            nearest(over.y(), area.top(), area.bottom(), frame.height()));
        return std::max(std::abs(frame.center().x() - centre.x()), std::abs(frame.center().y() - centre.y()));
    };
    runUntil([&] { return area.contains(window.frameGeometry()) && off() <= 1; }, 20000);
    EXPECT_TRUE(area.contains(window.frameGeometry()))
        << describe(window.frameGeometry()) << " outside " << describe(area);
    EXPECT_LE(off(), 1) << describe(window.frameGeometry()) << " over " << over.x() << "," << over.y();
}

} // namespace zn::test
