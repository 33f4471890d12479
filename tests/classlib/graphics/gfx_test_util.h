#pragma once
// Shared helpers of the graphics tests.
#include <QGuiApplication>
#include <set>
#include <string>
#include <utility>

#include "classlib/graphics/canvas.h"

namespace gfxtest {

// Text needs a GUI application (headless: the offscreen platform).
inline void ensureGui() {
    if (QCoreApplication::instance())
        return;
    static int argc = 1;
    static char name[] = "cl_graphics_test";
    static char* argv[] = {name, nullptr};
    new QGuiApplication(argc, argv);
}

using PixelSet = std::set<std::pair<int, int>>;  // (x, y)

// Every pixel of the canvas that differs from `background`.
inline PixelSet changed(const cl::TCanvas& c, cl::TColor background = cl::clWhite) {
    PixelSet out;
    const cl::PixelSurface* s = const_cast<cl::TCanvas&>(c).Surface();
    for (int y = 0; y < s->height(); ++y)
        for (int x = 0; x < s->width(); ++x)
            if (c.Pixel(x, y) != background)
                out.insert({x, y});
    return out;
}

// A picture of the changed pixels, for failure messages.
inline std::string picture(const cl::TCanvas& c, int w, int h, cl::TColor background = cl::clWhite) {
    std::string s;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x)
            s += c.Pixel(x, y) == background ? '.' : '#';
        s += '\n';
    }
    return s;
}

}  // namespace gfxtest
