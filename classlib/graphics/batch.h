#pragma once
// Primitives collected by a canvas between BeginBatch and EndBatch, drawn
// together: the surface's rows are cut into bands, and each band draws every
// primitive that reaches it, in order, clipped to its rows, on its own
// thread. A pixel lies in one band only, so it sees the same writes in the
// same order as when drawn one by one.
#include <QImage>
#include <cstdint>
#include <functional>
#include <vector>

#include "classlib/graphics/raster.h"

namespace cl::detail {

// A figure drawn in a mode that combines each pixel it reaches with one
// fixed value by exclusive or (not, xor, not-xor): such figures commute, and
// one drawn twice leaves the surface as it was, so a surface may keep them
// and draw them later, in any order, with the same pixels.
struct Inversion {
    enum class Kind : std::uint8_t { Line, Rectangle, Ellipse, Polygon, Polyline, Arc };
    Kind kind = Kind::Line;
    PenSpec pen;
    BrushSpec brush;
    int v[8] = {};                // corners or end points; a path's first four points
    std::uint32_t count = 0;      // a path's points
    std::vector<TPoint> more;     // a path's points past the fourth
    TRect bounds;                 // what it may write (unclipped)

    bool operator==(const Inversion& o) const;
    std::uint64_t hash() const;
    // Drawn through the raster as the batch draws it.
    void draw(Raster& r) const;
};

bool invertingMode(TPenMode mode);

// Calls job(k) for every k in [0, count), spread over the drawing threads
// when `spread` (the calling thread takes part). An exception from a job
// is rethrown here once the others have finished.
void forEachBand(int count, const std::function<void(int)>& job, bool spread = true);

class Batch {
public:
    void line(const PenSpec& pen, int x0, int y0, int x1, int y1);
    void rectangle(const PenSpec& pen, const BrushSpec& brush, int l, int t, int r, int b);
    void ellipse(const PenSpec& pen, const BrushSpec& brush, int l, int t, int r, int b);
    void polygon(const PenSpec& pen, const BrushSpec& brush, const std::vector<TPoint>& pts);
    void polyline(const PenSpec& pen, const std::vector<TPoint>& pts);
    void arc(const PenSpec& pen, int l, int t, int r, int b, int xs, int ys, int xe, int ye);
    void fill(const BrushSpec& brush, int l, int t, int r, int b);
    // One-colour runs [x0, x1) of row y, copied (text).
    void span(int y, int x0, int x1, std::uint32_t color);
    // A picture copied with a raster operation (see blit in canvas.cpp).
    void picture(const QImage& image, int dx, int dy, int dw, int dh, int sx, int sy, int sw, int sh, bool mirrorX,
                 bool mirrorY, std::uint32_t rop, std::uint32_t brush);

    bool empty() const { return ops_.empty(); }
    // The batch as inverting figures (replacing what `out` held), when
    // every primitive in it is one; false otherwise.
    bool inversions(std::vector<Inversion>* out) const;
    // Draws everything collected onto the surface and forgets it.
    void run(PixelSurface* surface);

private:
    enum class Op : std::uint8_t { Line, Rectangle, Ellipse, Polygon, Polyline, Arc, Fill, Spans, Picture };
    struct Command {
        Op op;
        PenSpec pen;
        BrushSpec brush;
        int v[8];
        std::uint32_t first;   // points, spans or pictures
        std::uint32_t count;
        long long top;         // rows it may write: [top, bottom)
        long long bottom;
        long long left;        // columns it may write: [left, right)
        long long right;
    };
    struct SpanRun {
        int y, x0, x1;
        std::uint32_t color;
    };
    struct Picture {
        QImage image;
        int dx, dy, dw, dh, sx, sy, sw, sh;
        bool mirrorX, mirrorY;
        std::uint32_t rop, brush;
    };
    Command& push(Op op, long long left, long long top, long long right, long long bottom);
    Command& box(Op op, const PenSpec& pen, const BrushSpec& brush, int l, int t, int r, int b);
    void points(Op op, const PenSpec& pen, const BrushSpec& brush, const std::vector<TPoint>& pts);
    // Hands the batch to a surface that keeps inverting figures instead of
    // drawing them, when it is made of such figures only.
    bool keep(PixelSurface* surface, PixelSurface* target);
    // One command through a raster limited to rows [rowLo, rowHi) of s.
    void draw(const Command& c, Raster& r, PixelSurface* s, int rowLo, int rowHi) const;

    std::vector<Command> ops_;
    std::vector<TPoint> points_;
    std::vector<SpanRun> spans_;
    std::vector<Picture> pictures_;
};

}  // namespace cl::detail
