#pragma once
// Internal rasteriser of the canvas: the desktop's pixel rules, raster
// operations applied per pixel. A primitive touches each pixel once, but
// where the desktop itself touches some twice: a thin path's segments where
// they cross, and a filled figure's outline over its inside in the modes
// that combine with what lies below.
#include <algorithm>
#include <climits>
#include <cstdint>
#include <vector>

#include "classlib/graphics/canvas.h"

namespace cl::detail {

struct PenSpec {
    bool none = false;             // psClear or pmNop
    std::uint32_t color = 0;       // 0xFFRRGGBB
    std::uint32_t gapColor = 0;    // dash gaps when gapsOpaque
    bool gapsOpaque = false;
    TPenMode mode = pmCopy;
    int width = 1;
    const std::uint8_t* dash = nullptr;  // one entry per pixel of the pattern, 1 = on; null: solid
    int dashLength = 0;
};

struct BrushSpec {
    bool none = false;
    std::uint32_t color = 0;
    std::uint32_t backColor = 0;
    bool backOpaque = false;
    const std::uint8_t* hatch = nullptr;  // 8 rows, bit x = pixel x & 7; null: solid
    TPenMode mode = pmCopy;
};

// A run [x0, x1) of row y; kind 0 = pen colour, 1 = dash gap.
struct Run {
    int y;
    int x0;
    int x1;
    int kind;
};

const std::uint8_t* dashPattern(TPenStyle style, int* length);
const std::uint8_t* hatchPattern(TBrushStyle style);

void applyRop2(std::uint32_t* p, int n, std::uint32_t color, TPenMode mode);

class Raster {
public:
    // Draws on rows [rowLo, rowHi) of the surface only; without `notify`
    // the written bounds are kept (writtenBounds) instead of told to the
    // surface, so that several rasters may work on separate rows at once.
    // `grid`: the surface's tiles as already asked for (threads drawing at
    // once must not each ask the surface).
    explicit Raster(PixelSurface* surface, int rowLo = 0, int rowHi = INT_MAX, bool notify = true,
                    const PixelSurface::TileGrid* grid = nullptr);
    ~Raster();
    Raster(const Raster&) = delete;
    // Bounds [x0, x1) x [y0, y1) of everything written so far; false when
    // nothing was.
    bool writtenBounds(TRect* out) const {
        if (wX0_ >= wX1_)
            return false;
        *out = {wX0_, wY0_, wX1_, wY1_};
        return true;
    }
    Raster& operator=(const Raster&) = delete;

    // `dashStart`: where in its pattern a dashed pen starts (a path's
    // segments continue one pattern).
    void line(const PenSpec& pen, int x0, int y0, int x1, int y1, long long dashStart = 0);
    void polyline(const PenSpec& pen, const std::vector<TPoint>& pts, bool closed);
    void polygon(const PenSpec& pen, const BrushSpec& brush, const std::vector<TPoint>& pts);
    void rectangle(const PenSpec& pen, const BrushSpec& brush, int l, int t, int r, int b);
    void ellipse(const PenSpec& pen, const BrushSpec& brush, int l, int t, int r, int b);
    void arc(const PenSpec& pen, int l, int t, int r, int b, int xs, int ys, int xe, int ye);
    void fill(const BrushSpec& brush, int l, int t, int r, int b);  // [l, r) x [t, b), no outline

    // Clipped run with one colour.
    void span(int y, int x0, int x1, std::uint32_t color, TPenMode mode) {
        // Most runs are a few pixels inside one tile of the surface: no
        // clipping work beyond the test, one table lookup.
        if (grid_ && y >= ry0_ && y < ry1_ && x0 >= 0 && x0 < x1 && x1 <= w_ &&
            ((x0 ^ (x1 - 1)) >> g_.shift) == 0) {
            noteRow(y, x0, x1);
            std::uint32_t* p = tilePixel(x0, y);
            if (mode == pmCopy) {
                const std::uint32_t c = color | 0xFF000000u;
                for (int i = 0, n = x1 - x0; i < n; ++i)
                    p[i] = c;
            } else {
                applyRop2(p, x1 - x0, color, mode);
            }
            return;
        }
        spanSlow(y, x0, x1, color, mode);
    }
    void spanSlow(int y, int x0, int x1, std::uint32_t color, TPenMode mode);
    void brushSpan(const BrushSpec& brush, int y, int x0, int x1);

    struct Px {
        int y, x;
        double angle;   // sort key: an angle, or an arc's half turn (0 or 1)
    };

private:
    void segmentPixels(const PenSpec& pen, int x0, int y0, int x1, int y1, long long* dashPos);
    // A wide pen's figure, collected as runs: the pen's round dot at a
    // point, and the band a segment sweeps between its two end points.
    void penDot(int width, long long x, long long y);
    void penBand(int width, long long x0, long long y0, long long x1, long long y1);
    // A path drawn with a wide pen: one figure, each pixel written once.
    void widePath(const PenSpec& pen, const std::vector<TPoint>& pts, bool closed);
    // Rows [lo, hi) of a polygon as the fill samples them: f(y, x0, x1).
    template <class F>
    void scanPolygon(const TPoint* pts, std::size_t n, F&& f);
    // Row y's pixels [x0, x1), clipped and noted, a stretch of storage at a
    // time: f(pixels, first x, count).
    template <class F>
    void eachStretch(int y, int x0, int x1, TPenMode mode, F&& f);
    // Storage of pixel (x, y), which lies inside the surface, on a tiled
    // surface.
    std::uint32_t* tilePixel(int x, int y) {
        const int tx = x >> g_.shift, ty = y >> g_.shift;
        std::uint32_t* t = g_.tiles[static_cast<std::ptrdiff_t>(ty) * g_.across + tx];
        if (!t)
            t = s_->makeTile(tx, ty);
        return t + (y & mask_) * g_.stride + (x & mask_);
    }
    // Storage of pixel (x, y) (inside the surface) and how many pixels of
    // its row follow in the same stretch; null when the surface has none.
    std::uint32_t* at(int x, int y, int* count) {
        if (grid_) {
            *count = std::min(((x >> g_.shift) + 1) << g_.shift, w_) - x;
            return tilePixel(x, y);
        }
        return s_->rowForWrite(x, y, count);
    }
    void noteRow(int y, int x0, int x1) {
        wX0_ = x0 < wX0_ ? x0 : wX0_;
        wX1_ = x1 > wX1_ ? x1 : wX1_;
        wY0_ = y < wY0_ ? y : wY0_;
        wY1_ = y + 1 > wY1_ ? y + 1 : wY1_;
    }
    void normalizeRuns();
    void emitRuns(const PenSpec& pen);
    void polygonFill(const BrushSpec& brush, const std::vector<TPoint>& pts);
    void fillRowMinusRuns(const BrushSpec& brush, int y, int x0, int x1, std::size_t* cursor);
    void ellipseRingPixels(long long l, long long t, long long w, long long h, long long margin);

    PixelSurface* s_;
    int w_;
    int h_;
    int ry0_;   // row window
    int ry1_;
    bool notify_;
    // The surface's tiles, when it has them (see PixelSurface::TileGrid).
    PixelSurface::TileGrid g_;
    bool grid_ = false;
    int mask_ = 0;
    // Bounds of everything written, told to the surface at the end.
    int wX0_, wY0_, wX1_, wY1_;
    // Scratch storage shared by all rasters of a thread, so that drawing
    // allocates nothing once it has warmed up.
    std::vector<Run>& runs_;
    std::vector<Run>& merged_;
    std::vector<Px>& px_;
};

}  // namespace cl::detail
