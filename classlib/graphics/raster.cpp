#include "classlib/graphics/raster.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cmath>

namespace cl::detail {
namespace {

__extension__ typedef __int128 Int128;
using ll = long long;

// Ellipses and arcs larger than this (in either direction) are not drawn:
// no document comes near it, and it keeps the ring arithmetic exact.
constexpr ll kMaxExtent = ll{1} << 22;

template <std::size_t N>
constexpr std::array<std::uint8_t, N> makeDash(std::initializer_list<int> runs) {
    std::array<std::uint8_t, N> out{};
    std::size_t i = 0;
    bool on = true;
    for (int run : runs) {
        for (int k = 0; k < run; ++k)
            out[i++] = on ? 1 : 0;
        on = !on;
    }
    return out;
}

constexpr auto kDot = makeDash<6>({3, 3});
constexpr auto kDash = makeDash<24>({18, 6});
constexpr auto kDashDot = makeDash<24>({9, 6, 3, 6});
constexpr auto kDashDotDot = makeDash<24>({9, 3, 3, 3, 3, 3});

// Bit x of row y is pixel (x & 7, y & 7); the six hatches, the same bits
// as the desktop's own hatch brushes.
constexpr std::uint8_t kHatch[6][8] = {
    {0x00, 0x00, 0x00, 0xff, 0x00, 0x00, 0x00, 0x00},  // horizontal
    {0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10},  // vertical
    {0x01, 0x02, 0x04, 0x08, 0x10, 0x20, 0x40, 0x80},  // forward diagonal
    {0x80, 0x40, 0x20, 0x10, 0x08, 0x04, 0x02, 0x01},  // backward diagonal
    {0x10, 0x10, 0x10, 0xff, 0x10, 0x10, 0x10, 0x10},  // cross
    {0x81, 0x42, 0x24, 0x18, 0x18, 0x24, 0x42, 0x81},  // diagonal cross
};

ll floorDiv(ll a, ll b) {  // b > 0
    ll q = a / b;
    if ((a % b) != 0 && a < 0)
        --q;
    return q;
}
ll ceilDiv(ll a, ll b) { return -floorDiv(-a, b); }

// The rows of the ellipse in a box of w x h pixels as the desktop draws
// them: walked from the middle row outwards while the columns close in from
// both sides, an error term choosing at each step whether to move a row out,
// a column in, or both; the walk ends when the columns cross, so that a
// long thin ellipse stops short of its box's ends. `inset` receives, by
// distance from the middle row, how far the row lies inside the box's sides.
// T holds the error terms (about 8 w h^2): 64 bits below 2^16.
template <class T>
void walkEllipse(ll w, ll h, std::vector<ll>* inset) {
    inset->clear();
    const std::size_t rows = static_cast<std::size_t>((h + 1) / 2);
    const ll a = w - 1, b = h - 1, odd = b & 1;
    if (a <= 1) {  // one or two columns: the whole box
        inset->assign(rows, 0);
        return;
    }
    T dx = T(4) * (1 - a) * b * b, dy = T(4) * (odd + 1) * a * a;
    T err = dx + dy + T(odd) * a * a;
    const T a8 = T(8) * a * a, b8 = T(8) * b * b;
    ll in = 0;
    std::size_t j = 0;
    inset->push_back(0);
    for (;;) {
        const T e2 = 2 * err;
        if (e2 <= dy) {
            ++j;
            dy += a8;
            err += dy;
        }
        if (e2 >= dx) {
            ++in;
            dx += b8;
            err += dx;
        }
        if (2 * in > a || j >= rows)
            break;
        if (j == inset->size())
            inset->push_back(in);
    }
}

// The walk depends on the size only: kept for the last few sizes asked for
// (a wide pen asks for two at once).
const std::vector<ll>& ellipseInsets(ll w, ll h) {
    struct Entry {
        ll w = -1, h = -1;
        std::vector<ll> inset;
    };
    thread_local Entry cache[4];
    thread_local unsigned next = 0;
    for (Entry& e : cache)
        if (e.w == w && e.h == h)
            return e.inset;
    Entry& e = cache[next++ % 4];
    e.w = w;
    e.h = h;
    constexpr ll kSmall = ll{1} << 16;
    if (w < kSmall && h < kSmall)
        walkEllipse<ll>(w, h, &e.inset);
    else
        walkEllipse<Int128>(w, h, &e.inset);
    return e.inset;
}

// Pixels [s, e] of row y of the ellipse in the box (l, t, l + w, t + h).
bool ellipseRow(ll l, ll t, ll w, ll h, ll y, ll* s, ll* e) {
    if (w <= 0 || h <= 0 || y < t || y >= t + h)
        return false;
    const std::vector<ll>& inset = ellipseInsets(w, h);
    const ll upper = t + h / 2, lower = upper - ((h - 1) & 1);
    const ll j = y >= upper ? y - upper : lower - y;
    if (j < 0 || j >= static_cast<ll>(inset.size()))
        return false;
    *s = l + inset[static_cast<std::size_t>(j)];
    *e = l + w - 1 - inset[static_cast<std::size_t>(j)];
    return *s <= *e;
}

// Rows of the one-pixel ring of an ellipse, walked downwards: for row y,
// [s, e] inside and [fs, fe] the part that is not ring (empty when fs > fe).
// A pixel is ring when one of its four neighbours lies outside.
struct RingRow {
    ll s, e, fs, fe;
};

class RingWalker {
public:
    RingWalker(ll l, ll t, ll w, ll h, ll y) : l_(l), t_(t), w_(w), h_(h), y_(y) {
        prev_ = at(y - 1);
        cur_ = at(y);
        next_ = at(y + 1);
    }
    ll y() const { return y_; }
    bool get(RingRow* out) const {
        if (!cur_.ok)
            return false;
        out->s = cur_.s;
        out->e = cur_.e;
        if (prev_.ok && next_.ok) {
            out->fs = std::max(cur_.s + 1, std::max(prev_.s, next_.s));
            out->fe = std::min(cur_.e - 1, std::min(prev_.e, next_.e));
        } else {
            out->fs = 1;
            out->fe = 0;
        }
        return true;
    }
    void advance() {
        ++y_;
        prev_ = cur_;
        cur_ = next_;
        next_ = at(y_ + 1);
    }

private:
    struct Row {
        bool ok;
        ll s, e;
    };
    Row at(ll y) {
        Row r{};
        r.ok = ellipseRow(l_, t_, w_, h_, y, &r.s, &r.e);
        return r;
    }
    ll l_, t_, w_, h_, y_;
    Row prev_{}, cur_{}, next_{};
};

// The outline of an ellipse drawn with a solid pen of `width`, row by row
// over [ylo, yhi): f(y, s, e, fs, fe) with [s, e] the row's outline and
// interior together and [fs, fe] the interior (empty when fs > fe). A thin
// pen is the one-pixel ring; a wide pen covers what lies inside the
// ellipse grown by half the pen and not inside it shrunk by the other half.
template <class F>
void outlineRows(ll l, ll t, ll w, ll h, int width, ll ylo, ll yhi, F&& f) {
    if (width <= 1) {
        const ll yEnd = std::min(t + h, yhi);
        for (RingWalker rw(l, t, w, h, std::max(t, ylo)); rw.y() < yEnd; rw.advance()) {
            RingRow rr;
            if (rw.get(&rr))
                f(rw.y(), rr.s, rr.e, rr.fs, rr.fe);
        }
        return;
    }
    const ll a = (width - 1) / 2, c = width / 2;
    const ll ol = l - a, ot = t - a, ow = w + a + c, oh = h + a + c;
    const ll il = l + c, it = t + c, iw = w - a - c, ih = h - a - c;
    const ll y0 = std::max(ot, ylo), yEnd = std::min(ot + oh, yhi);
    RingWalker inner(il, it, std::max<ll>(iw, 0), std::max<ll>(ih, 0), y0);
    for (ll y = y0; y < yEnd; ++y, inner.advance()) {
        ll s, e;
        if (!ellipseRow(ol, ot, ow, oh, y, &s, &e))
            continue;
        RingRow rr;
        if (iw > 0 && ih > 0 && inner.get(&rr) && rr.fs <= rr.fe)
            f(y, s, e, std::max(rr.fs, s), std::min(rr.fe, e));
        else
            f(y, s, e, e + 1, e);
    }
}

// The outline pixels of one such row, as one or two runs [from, to].
template <class F>
void outlineRuns(ll s, ll e, ll fs, ll fe, F&& run) {
    if (fs <= fe) {
        run(s, fs - 1);
        run(fe + 1, e);
    } else {
        run(s, e);
    }
}

// Corners in order, whichever way round the box was given.
void orderBox(int* l, int* t, int* r, int* b) {
    if (*l > *r)
        std::swap(*l, *r);
    if (*t > *b)
        std::swap(*t, *b);
}

// A cheap monotonic stand-in for the direction angle of (x, y), y upwards:
// 0 along +x, 1 along +y, 2 along -x, 3 along -y, in [0, 4).
double diamondAngle(double x, double y) {
    if (x == 0 && y == 0)
        return 0;
    if (y >= 0)
        return x >= 0 ? y / (x + y) : 1 - x / (-x + y);
    return x < 0 ? 2 - y / (-x - y) : 3 + x / (x - y);
}


// Pixels of the segment inside columns [0, w) and rows [ylo, yhi), widened
// by `margin`; f(i, x, y) with i the pixel's index along the whole segment.
template <class F>
void walkLine(int x0, int y0, int x1, int y1, int w, int ylo, int yhi, int margin, F&& f) {
    const ll dx = ll{x1} - x0, dy = ll{y1} - y0;
    const ll adx = dx < 0 ? -dx : dx, ady = dy < 0 ? -dy : dy;
    const ll n = std::max(adx, ady);
    if (n == 0)
        return;
    const bool xMajor = adx >= ady;
    const ll major0 = xMajor ? x0 : y0, minor0 = xMajor ? y0 : x0;
    const int smaj = (xMajor ? dx : dy) < 0 ? -1 : 1;
    const int smin = (xMajor ? dy : dx) < 0 ? -1 : 1;
    const ll amaj = xMajor ? adx : ady, amin = xMajor ? ady : adx;
    const ll majLo = (xMajor ? 0 : ll{ylo}) - margin, majHi = (xMajor ? ll{w} : ll{yhi}) + margin;
    const ll minLo = (xMajor ? ll{ylo} : 0) - margin, minHi = (xMajor ? ll{yhi} : ll{w}) + margin;
    ll i0, i1;
    if (smaj > 0) {
        i0 = majLo - major0;
        i1 = majHi - major0;
    } else {
        i0 = major0 - majHi + 1;
        i1 = major0 - majLo + 1;
    }
    i0 = std::max<ll>(i0, 0);
    i1 = std::min(i1, n);
    if (i0 >= i1)
        return;
    // minor(i) = minor0 + smin * round(i * amin / amaj), a half going to the
    // smaller coordinate whichever way the line runs.
    const ll den = 2 * amaj;
    const bool tieBack = smin > 0;
    const Int128 num = Int128(2) * i0 * amin + amaj - (tieBack ? 1 : 0);  // i0 may be far along a long line
    ll q = static_cast<ll>(num / den), r = static_cast<ll>(num % den);
    for (ll i = i0; i < i1; ++i) {
        const ll maj = major0 + smaj * i;
        const ll mn = minor0 + smin * q;
        if (mn >= minLo && mn < minHi)
            f(i, static_cast<int>(xMajor ? maj : mn), static_cast<int>(xMajor ? mn : maj));
        r += 2 * amin;
        if (r >= den) {
            r -= den;
            ++q;
        }
    }
}


// Modes whose result ignores what lies below: a pixel written twice ends
// as if written once, whatever came in between.
bool overwrites(TPenMode m) { return m == pmCopy || m == pmNotCopy || m == pmBlack || m == pmWhite; }

thread_local std::vector<Run> tRuns;
thread_local std::vector<Run> tMerged;

}  // namespace

const std::uint8_t* dashPattern(TPenStyle style, int* length) {
    switch (style) {
    case psDot: *length = static_cast<int>(kDot.size()); return kDot.data();
    case psDash: *length = static_cast<int>(kDash.size()); return kDash.data();
    case psDashDot: *length = static_cast<int>(kDashDot.size()); return kDashDot.data();
    case psDashDotDot: *length = static_cast<int>(kDashDotDot.size()); return kDashDotDot.data();
    default: *length = 0; return nullptr;
    }
}

const std::uint8_t* hatchPattern(TBrushStyle style) {
    switch (style) {
    case bsHorizontal: return kHatch[0];
    case bsVertical: return kHatch[1];
    case bsFDiagonal: return kHatch[2];
    case bsBDiagonal: return kHatch[3];
    case bsCross: return kHatch[4];
    case bsDiagCross: return kHatch[5];
    default: return nullptr;
    }
}

void applyRop2(std::uint32_t* p, int n, std::uint32_t c, TPenMode mode) {
    constexpr std::uint32_t A = 0xFF000000u;
    switch (mode) {
    case pmBlack: std::fill(p, p + n, A); break;
    case pmWhite: std::fill(p, p + n, 0xFFFFFFFFu); break;
    case pmNop: break;
    case pmNot: for (int i = 0; i < n; ++i) p[i] = ~p[i] | A; break;
    case pmCopy: std::fill(p, p + n, c | A); break;
    case pmNotCopy: std::fill(p, p + n, ~c | A); break;
    case pmMergePenNot: for (int i = 0; i < n; ++i) p[i] = c | ~p[i] | A; break;
    case pmMaskPenNot: for (int i = 0; i < n; ++i) p[i] = (c & ~p[i]) | A; break;
    case pmMergeNotPen: for (int i = 0; i < n; ++i) p[i] = ~c | p[i] | A; break;
    case pmMaskNotPen: for (int i = 0; i < n; ++i) p[i] = (~c & p[i]) | A; break;
    case pmMerge: for (int i = 0; i < n; ++i) p[i] = c | p[i] | A; break;
    case pmNotMerge: for (int i = 0; i < n; ++i) p[i] = ~(c | p[i]) | A; break;
    case pmMask: for (int i = 0; i < n; ++i) p[i] = (c & p[i]) | A; break;
    case pmNotMask: for (int i = 0; i < n; ++i) p[i] = ~(c & p[i]) | A; break;
    case pmXor: for (int i = 0; i < n; ++i) p[i] = (c ^ p[i]) | A; break;
    case pmNotXor: for (int i = 0; i < n; ++i) p[i] = ~(c ^ p[i]) | A; break;
    }
}

namespace {
thread_local std::vector<Raster::Px> tPx;
}

Raster::Raster(PixelSurface* surface, int rowLo, int rowHi, bool notify, const PixelSurface::TileGrid* grid)
    : s_(surface), w_(surface ? surface->width() : 0), h_(surface ? surface->height() : 0),
      ry0_(std::max(rowLo, 0)), ry1_(std::min(rowHi, h_)), notify_(notify),
      wX0_(INT_MAX), wY0_(INT_MAX), wX1_(INT_MIN), wY1_(INT_MIN), runs_(tRuns), merged_(tMerged), px_(tPx) {
    if (grid)
        g_ = *grid;
    if (s_ && (grid || s_->tileGrid(&g_)) && g_.tiles && g_.shift > 0 && g_.shift <= 30 && g_.across > 0) {
        grid_ = true;
        mask_ = (1 << g_.shift) - 1;
    }
}

Raster::~Raster() {
    if (s_ && notify_ && wX0_ < wX1_)
        s_->noteWritten(wX0_, wY0_, wX1_, wY1_);
}

template <class F>
void Raster::eachStretch(int y, int x0, int x1, TPenMode mode, F&& f) {
    if (y < ry0_ || y >= ry1_ || mode == pmNop)
        return;
    x0 = std::max(x0, 0);
    x1 = std::min(x1, w_);
    if (x0 >= x1)
        return;
    noteRow(y, x0, x1);
    while (x0 < x1) {
        int count = 0;
        std::uint32_t* p = at(x0, y, &count);
        if (!p)
            return;
        const int n = std::min(count, x1 - x0);
        f(p, x0, n);
        x0 += n;
    }
}

void Raster::spanSlow(int y, int x0, int x1, std::uint32_t color, TPenMode mode) {
    eachStretch(y, x0, x1, mode, [&](std::uint32_t* p, int, int n) {
        if (mode == pmCopy)
            std::fill_n(p, n, color | 0xFF000000u);
        else
            applyRop2(p, n, color, mode);
    });
}

void Raster::brushSpan(const BrushSpec& brush, int y, int x0, int x1) {
    if (brush.none || x0 >= x1)
        return;
    if (!brush.hatch) {
        span(y, x0, x1, brush.color, brush.mode);
        return;
    }
    const unsigned bits = brush.hatch[y & 7];
    eachStretch(y, x0, x1, brush.mode, [&](std::uint32_t* p, int x, int n) {
        // Runs of equal pattern bits: line pixels in the brush colour, the
        // gaps in the background colour only when the background is opaque.
        int i = 0;
        while (i < n) {
            const bool on = (bits >> ((x + i) & 7)) & 1u;
            int j = i + 1;
            while (j < n && (((bits >> ((x + j) & 7)) & 1u) != 0) == on)
                ++j;
            if (on)
                applyRop2(p + i, j - i, brush.color, brush.mode);
            else if (brush.backOpaque)
                applyRop2(p + i, j - i, brush.backColor, brush.mode);
            i = j;
        }
    });
}

void Raster::segmentPixels(const PenSpec& pen, int x0, int y0, int x1, int y1, ll* dashPos) {
    // A thin pen's pixels as runs of one pixel: pen colour, or a dash gap.
    const ll start = *dashPos;
    walkLine(x0, y0, x1, y1, w_, ry0_, ry1_, 1, [&](ll i, int x, int y) {
        if (!pen.dash || pen.dash[(start + i) % pen.dashLength])
            runs_.push_back({y, x, x + 1, 0});
        else if (pen.gapsOpaque)
            runs_.push_back({y, x, x + 1, 1});
    });
    *dashPos = start + std::max(std::llabs(ll{x1} - x0), std::llabs(ll{y1} - y0));
}

void Raster::normalizeRuns() {
    merged_.clear();
    if (runs_.empty())
        return;
    auto less = [](const Run& a, const Run& b) {
        if (a.y != b.y)
            return a.y < b.y;
        if (a.x0 != b.x0)
            return a.x0 < b.x0;
        return a.kind < b.kind;
    };
    int ymin = INT_MAX, ymax = INT_MIN;
    for (const Run& r : runs_) {
        ymin = std::min(ymin, r.y);
        ymax = std::max(ymax, r.y);
    }
    const std::size_t rows = static_cast<std::size_t>(ll{ymax} - ymin + 1);
    if (rows > 4 * runs_.size() + 4096) {
        std::sort(runs_.begin(), runs_.end(), less);
    } else {
        // Bucket by row, then order each (short) row by insertion.
        thread_local std::vector<std::uint32_t> starts;
        thread_local std::vector<Run> sorted;
        starts.assign(rows + 1, 0);
        for (const Run& r : runs_)
            ++starts[static_cast<std::size_t>(r.y - ymin) + 1];
        for (std::size_t i = 1; i <= rows; ++i)
            starts[i] += starts[i - 1];
        sorted.resize(runs_.size());
        for (const Run& r : runs_)
            sorted[starts[static_cast<std::size_t>(r.y - ymin)]++] = r;
        std::size_t begin = 0;
        for (std::size_t i = 0; i < rows; ++i) {
            const std::size_t end = starts[i];
            for (std::size_t k = begin + 1; k < end; ++k) {
                const Run v = sorted[k];
                std::size_t j = k;
                while (j > begin && less(v, sorted[j - 1])) {
                    sorted[j] = sorted[j - 1];
                    --j;
                }
                sorted[j] = v;
            }
            begin = end;
        }
        runs_.swap(sorted);
    }
    int curY = INT_MIN;
    int covered = INT_MIN;
    for (const Run& r : runs_) {
        if (r.y != curY) {
            curY = r.y;
            covered = INT_MIN;
        }
        const int a = std::max(r.x0, covered);
        if (a >= r.x1)
            continue;
        if (!merged_.empty() && merged_.back().y == r.y && merged_.back().kind == r.kind && merged_.back().x1 == a)
            merged_.back().x1 = r.x1;
        else
            merged_.push_back({r.y, a, r.x1, r.kind});
        covered = r.x1;
    }
    runs_.clear();
}

void Raster::emitRuns(const PenSpec& pen) {
    for (const Run& r : merged_)
        span(r.y, r.x0, r.x1, r.kind ? pen.gapColor : pen.color, pen.mode);
}

void Raster::fillRowMinusRuns(const BrushSpec& brush, int y, int x0, int x1, std::size_t* cursor) {
    std::size_t c = *cursor;
    while (c < merged_.size() && merged_[c].y < y)
        ++c;
    *cursor = c;
    int x = x0;
    for (; c < merged_.size() && merged_[c].y == y && x < x1; ++c) {
        const Run& r = merged_[c];
        if (r.x1 <= x)
            continue;
        if (r.x0 >= x1)
            break;
        if (r.x0 > x)
            brushSpan(brush, y, x, r.x0);
        x = std::max(x, r.x1);
    }
    if (x < x1)
        brushSpan(brush, y, x, x1);
}

void Raster::line(const PenSpec& pen, int x0, int y0, int x1, int y1, ll dashStart) {
    if (pen.none || !s_)
        return;
    if (pen.width > 1) {
        widePath(pen, {{x0, y0}, {x1, y1}}, false);
        return;
    }
    if (!pen.dash) {
        // One segment never meets itself: each pixel is written as it comes.
        if (pen.mode == pmNop)
            return;
        const int bx0 = std::max(std::min(x0, x1), 0);
        const int bx1 = static_cast<int>(std::min<ll>(ll{std::max(x0, x1)} + 1, w_));
        const int by0 = std::max(std::min(y0, y1), ry0_);
        const int by1 = static_cast<int>(std::min<ll>(ll{std::max(y0, y1)} + 1, ry1_));
        if (bx0 >= bx1 || by0 >= by1)
            return;
        const std::uint32_t c = pen.color | 0xFF000000u;
        const TPenMode mode = pen.mode;
        // Feeder lines run mostly straight across or down: one run, or one
        // column walked down its storage.
        if (y0 == y1) {
            // Rightwards [x0, x1), leftwards (x1, x0].
            const ll a = x0 < x1 ? ll{x0} : ll{x1} + 1, b = x0 < x1 ? ll{x1} : ll{x0} + 1;
            span(y0, static_cast<int>(std::clamp<ll>(a, -1, ll{w_} + 1)),
                 static_cast<int>(std::clamp<ll>(b, -1, ll{w_} + 1)), c, mode);
            return;
        }
        noteRow(by0, bx0, bx1);
        noteRow(by1 - 1, bx0, bx1);
        if (x0 == x1) {
            int y = y0 < y1 ? y0 : y1 + 1;
            const int yEnd = static_cast<int>(std::min<ll>(ll{y0 < y1 ? y1 : y0} + (y0 < y1 ? 0 : 1), ry1_));
            y = std::max(y, ry0_);
            if (!grid_) {
                for (; y < yEnd; ++y)
                    spanSlow(y, x0, x0 + 1, c, mode);
                return;
            }
            // Down the column a tile at a time.
            while (y < yEnd) {
                std::uint32_t* p = tilePixel(x0, y);
                const int stop = std::min(yEnd, ((y >> g_.shift) + 1) << g_.shift);
                for (; y < stop; ++y, p += g_.stride) {
                    if (mode == pmCopy)
                        *p = c;
                    else
                        applyRop2(p, 1, c, mode);
                }
            }
            return;
        }
        if (!grid_) {
            walkLine(x0, y0, x1, y1, w_, ry0_, ry1_, 1, [&](ll, int x, int y) { spanSlow(y, x, x + 1, c, mode); });
            return;
        }
        // walkLine hands out only pixels inside the surface (margin 0).
        walkLine(x0, y0, x1, y1, w_, ry0_, ry1_, 0, [&](ll, int x, int y) {
            std::uint32_t* p = tilePixel(x, y);
            if (mode == pmCopy)
                *p = c;
            else
                applyRop2(p, 1, c, mode);
        });
        return;
    }
    // Runs of a dashed segment, written as they close.
    Run cur{0, 0, 0, -1};
    auto flush = [&] {
        if (cur.kind >= 0)
            span(cur.y, cur.x0, cur.x1, cur.kind ? pen.gapColor : pen.color, pen.mode);
        cur.kind = -1;
    };
    walkLine(x0, y0, x1, y1, w_, ry0_, ry1_, 1, [&](ll i, int x, int y) {
        int kind = 0;
        if (pen.dash && !pen.dash[(dashStart + i) % pen.dashLength]) {
            if (!pen.gapsOpaque) {
                flush();
                return;
            }
            kind = 1;
        }
        if (cur.kind == kind && cur.y == y) {
            if (x == cur.x1) {
                ++cur.x1;
                return;
            }
            if (x == cur.x0 - 1) {
                --cur.x0;
                return;
            }
        }
        flush();
        cur = {y, x, x + 1, kind};
    });
    flush();
}

void Raster::polyline(const PenSpec& pen, const std::vector<TPoint>& pts, bool closed) {
    if (pen.none || !s_ || pts.size() < 2)
        return;
    const std::size_t n = pts.size();
    if (pen.width <= 1) {
        // Segment by segment, as LineTo draws them: where a later segment
        // crosses an earlier one its pixel is written again; a dashed
        // pattern runs on from one segment into the next.
        ll pos = 0;
        for (std::size_t i = 0; i + 1 < n + (closed ? 1 : 0); ++i) {
            const TPoint a = pts[i], b = pts[(i + 1) % n];
            line(pen, a.x, a.y, b.x, b.y, pos);
            pos += std::max(std::llabs(ll{b.x} - a.x), std::llabs(ll{b.y} - a.y));
        }
        return;
    }
    widePath(pen, pts, closed);
}

void Raster::polygon(const PenSpec& pen, const BrushSpec& brush, const std::vector<TPoint>& pts) {
    if (!s_ || pts.size() < 2)
        return;
    // The inside first, then the outline over it: in the inverting modes
    // the outline's pixels inside the figure see both.
    runs_.clear();
    merged_.clear();
    polygonFill(brush, pts);
    polyline(pen, pts, true);
}

template <class F>
void Raster::scanPolygon(const TPoint* pts, std::size_t n, F&& f) {
    // Even-odd fill sampled at the pixels' top-left corners: a pixel is
    // inside when its corner is, edges taken half-open (top and left in).
    int ymin = INT_MAX, ymax = INT_MIN;
    for (std::size_t i = 0; i < n; ++i) {
        ymin = std::min(ymin, pts[i].y);
        ymax = std::max(ymax, pts[i].y);
    }
    ymin = std::max(ymin, ry0_);
    ymax = std::min(ymax, ry1_);
    thread_local std::vector<ll> xs;
    for (int y = ymin; y < ymax; ++y) {
        xs.clear();
        for (std::size_t i = 0; i < n; ++i) {
            TPoint a = pts[i], b = pts[(i + 1) % n];
            if (a.y == b.y)
                continue;
            if (a.y > b.y)
                std::swap(a, b);
            if (y < a.y || y >= b.y)
                continue;
            const ll dy = ll{b.y} - a.y, dx = ll{b.x} - a.x;
            if (dy < (ll{1} << 31) && dx < (ll{1} << 31) && dx > -(ll{1} << 31)) {
                xs.push_back(ll{a.x} + ceilDiv((ll{y} - a.y) * dx, dy));
            } else {
                // Edges spanning most of the integer range: exact in 128 bits.
                const Int128 num = Int128(ll{y} - a.y) * dx;
                Int128 q = num / dy;
                if (num % dy != 0 && num > 0)
                    ++q;
                xs.push_back(ll{a.x} + static_cast<ll>(q));
            }
        }
        std::sort(xs.begin(), xs.end());
        for (std::size_t k = 0; k + 1 < xs.size(); k += 2) {
            const ll a = std::max<ll>(xs[k], -1), b = std::min<ll>(xs[k + 1], ll{w_} + 1);
            if (a < b)
                f(y, static_cast<int>(a), static_cast<int>(b));
        }
    }
}

void Raster::polygonFill(const BrushSpec& brush, const std::vector<TPoint>& pts) {
    if (brush.none)
        return;
    std::size_t cursor = 0;
    scanPolygon(pts.data(), pts.size(), [&](int y, int x0, int x1) { fillRowMinusRuns(brush, y, x0, x1, &cursor); });
}

void Raster::penDot(int width, ll x, ll y) {
    // The dot is the filled ellipse of a width x width box, w / 2 pixels
    // above and left of the point and (w - 1) / 2 below and right.
    const ll l = x - width / 2, t = y - width / 2;
    const ll y0 = std::max<ll>(t, ry0_), y1 = std::min<ll>(t + width, ry1_);
    for (ll yy = y0; yy < y1; ++yy) {
        ll s, e;
        if (ellipseRow(l, t, width, width, yy, &s, &e))
            runs_.push_back({static_cast<int>(yy), static_cast<int>(std::clamp<ll>(s, -1, ll{w_} + 1)),
                             static_cast<int>(std::clamp<ll>(e + 1, -1, ll{w_} + 1)), 0});
    }
}

namespace {
// How far a wide pen's band reaches along one axis, for a segment running
// b along it and a across: width * a / sqrt(a^2 + b^2) rounded up, and one
// more when that is a whole number (as for a 3-4-5 slope), but for a
// segment along an axis.
ll bandReach(int width, ll a, ll b) {
    if (a == 0)
        return 0;
    if (b == 0)
        return width;
    const long double len = std::sqrt(static_cast<long double>(a) * a + static_cast<long double>(b) * b);
    ll k = static_cast<ll>(std::ceil(static_cast<long double>(width) * a / len));
    // Exactly: the least k with k^2 (a^2 + b^2) > width^2 a^2.
    auto enough = [&](ll v) {
        return Int128(v) * v * (Int128(a) * a + Int128(b) * b) > Int128(width) * width * Int128(a) * a;
    };
    while (k > 0 && enough(k - 1))
        --k;
    while (!enough(k))
        ++k;
    return k;
}
}  // namespace

void Raster::penBand(int width, ll x0, ll y0, ll x1, ll y1) {
    const ll dx = x1 - x0, dy = y1 - y0;
    if (dx == 0 && dy == 0)
        return;
    // Across the segment the band reaches, along each axis, the rounded-up
    // share of the pen's width; of each share the smaller half lies on the
    // side of the smaller x (for a level segment: of the smaller y).
    ll px = dy, py = -dx;
    if (px < 0 || (px == 0 && py < 0)) {
        px = -px;
        py = -py;
    }
    const ll sx = px > 0 ? 1 : (px < 0 ? -1 : 0), sy = py > 0 ? 1 : (py < 0 ? -1 : 0);
    const ll tx = bandReach(width, std::llabs(dy), std::llabs(dx)), ty = bandReach(width, std::llabs(dx), std::llabs(dy));
    const ll fx = tx / 2, fy = ty / 2, cx = tx - fx, cy = ty - fy;
    const ll lox = -fx * sx, loy = -fy * sy, hix = cx * sx, hiy = cy * sy;
    auto clampI = [](ll v) { return static_cast<int>(std::clamp<ll>(v, INT_MIN, INT_MAX)); };
    const TPoint quad[4] = {{clampI(x0 + lox), clampI(y0 + loy)},
                            {clampI(x1 + lox), clampI(y1 + loy)},
                            {clampI(x1 + hix), clampI(y1 + hiy)},
                            {clampI(x0 + hix), clampI(y0 + hiy)}};
    scanPolygon(quad, 4, [&](int y, int a, int b) { runs_.push_back({y, a, b, 0}); });
}

void Raster::widePath(const PenSpec& pen, const std::vector<TPoint>& pts, bool closed) {
    // Round ends and joins: a dot at every point and a band along every
    // segment, all one figure.
    runs_.clear();
    const std::size_t n = pts.size();
    for (std::size_t i = 0; i < n; ++i) {
        penDot(pen.width, pts[i].x, pts[i].y);
        if (i + 1 < n || (closed && n > 1)) {
            const TPoint a = pts[i], b = pts[(i + 1) % n];
            penBand(pen.width, a.x, a.y, b.x, b.y);
        }
    }
    normalizeRuns();
    emitRuns(pen);
}

void Raster::rectangle(const PenSpec& pen, const BrushSpec& brush, int l, int t, int r, int b) {
    if (!s_)
        return;
    orderBox(&l, &t, &r, &b);
    const ll W = ll{r} - l, H = ll{b} - t;
    if (W == 0 || H == 0)
        return;
    const int y0 = static_cast<int>(std::max<ll>(ll{t} - pen.width, ry0_));
    const int y1 = static_cast<int>(std::min<ll>(ll{b} + pen.width, ry1_));
    if (pen.none) {
        // Without an outline the filled area is one pixel narrower and lower.
        for (int y = std::max(y0, t); y < std::min(y1, b - 1); ++y)
            brushSpan(brush, y, l, r - 1);
        return;
    }
    if (W == 1 && H == 1)
        return;
    if (pen.width <= 1 && !pen.dash) {
        for (int y = std::max(y0, t); y < std::min(y1, b); ++y) {
            if (y == t || y == b - 1) {
                span(y, l, r, pen.color, pen.mode);
            } else {
                span(y, l, l + 1, pen.color, pen.mode);
                if (r - 1 > l)
                    span(y, r - 1, r, pen.color, pen.mode);
                brushSpan(brush, y, l + 1, r - 1);
            }
        }
        return;
    }
    if (pen.width > 1) {
        // The inside first, then the outline over it: a wide pen's path
        // through the corner pixels, with round corners. Row by row: the
        // bands along the four sides (each f pixels to the upper or left
        // side of the path and c to the other) and the dots at the corners.
        for (int y = std::max(y0, t + 1); y < std::min(y1, b - 1); ++y)
            brushSpan(brush, y, l + 1, r - 1);
        const int w = pen.width, f = w / 2, c = w - f;
        const ll L = l, T = t, R = ll{r} - 1, B = ll{b} - 1;
        const ll rowLo = std::max<ll>(T - f, ry0_), rowHi = std::min<ll>(B + c, ry1_);
        for (ll y = rowLo; y < rowHi; ++y) {
            std::pair<ll, ll> iv[8];
            int n = 0;
            auto add = [&](ll a, ll z) {
                if (a < z)
                    iv[n++] = {a, z};
            };
            if ((y >= T - f && y < T + c) || (y >= B - f && y < B + c))
                add(L, R);
            if (y >= T && y < B) {
                add(L - f, L + c);
                add(R - f, R + c);
            }
            for (const ll cy : {T, B}) {
                if (y < cy - f || y >= cy - f + w)
                    continue;
                for (const ll cx : {L, R}) {
                    ll s, e;
                    if (ellipseRow(cx - f, cy - f, w, w, y, &s, &e))
                        add(s, e + 1);
                }
            }
            // The union of the pieces, left to right.
            for (int i = 1; i < n; ++i)  // a few pieces: insertion
                for (int k = i; k > 0 && iv[k].first < iv[k - 1].first; --k)
                    std::swap(iv[k], iv[k - 1]);
            for (int i = 0; i < n;) {
                const ll a = iv[i].first;
                ll z = iv[i].second;
                for (++i; i < n && iv[i].first <= z; ++i)
                    z = std::max(z, iv[i].second);
                span(static_cast<int>(y), static_cast<int>(std::clamp<ll>(a, -1, ll{w_} + 1)),
                     static_cast<int>(std::clamp<ll>(z, -1, ll{w_} + 1)), pen.color, pen.mode);
            }
        }
        return;
    }
    // Dashed outline, counterclockwise from the top-right corner, one
    // pattern.
    runs_.clear();
    ll pos = 0;
    segmentPixels(pen, r - 1, t, l, t, &pos);
    segmentPixels(pen, l, t, l, b - 1, &pos);
    segmentPixels(pen, l, b - 1, r - 1, b - 1, &pos);
    segmentPixels(pen, r - 1, b - 1, r - 1, t, &pos);
    normalizeRuns();
    emitRuns(pen);
    for (int y = std::max(y0, t + 1); y < std::min(y1, b - 1); ++y)
        brushSpan(brush, y, l + 1, r - 1);
}

void Raster::ellipseRingPixels(ll l, ll t, ll w, ll h, ll m) {
    px_.clear();
    // Only the rows and columns that can reach the surface (m: pen margin).
    const ll cx2 = 2 * l + w, cy2 = 2 * t + h;
    outlineRows(l, t, w, h, 1, -m, ll{h_} + m, [&](ll y, ll s, ll e, ll fs, ll fe) {
        outlineRuns(s, e, fs, fe, [&](ll from, ll to) {
            from = std::max<ll>(from, -m);
            to = std::min<ll>(to, ll{w_} + m);
            for (ll x = from; x <= to; ++x)
                px_.push_back({static_cast<int>(y), static_cast<int>(x),
                               diamondAngle(static_cast<double>(2 * x + 1 - cx2), static_cast<double>(cy2 - 2 * y - 1))});
        });
    });
}

void Raster::ellipse(const PenSpec& pen, const BrushSpec& brush, int l, int t, int r, int b) {
    if (!s_)
        return;
    orderBox(&l, &t, &r, &b);
    const ll W = ll{r} - l, H = ll{b} - t;
    if (W <= 0 || H <= 0 || W > kMaxExtent || H > kMaxExtent)
        return;
    auto clampX = [&](ll x) { return static_cast<int>(std::clamp<ll>(x, -1, ll{w_} + 1)); };
    if (pen.none) {
        // Without an outline the same pixels are filled as with one, but for
        // the thinnest, which fill their box less its right column and
        // bottom row.
        if (W <= 2 || H <= 2) {
            for (int y = std::max(t, ry0_); y < std::min(b - 1, ry1_); ++y)
                brushSpan(brush, y, l, r - 1);
            return;
        }
        for (ll y = std::max<ll>(t, ry0_); y < std::min<ll>(b, ry1_); ++y) {
            ll s, e;
            if (ellipseRow(l, t, W, H, y, &s, &e))
                brushSpan(brush, static_cast<int>(y), clampX(s), clampX(e + 1));
        }
        return;
    }
    if (W == 1 && H == 1)
        return;
    // In the modes that combine with what lies below, the inside is filled
    // first, the outline's own pixels too, and the outline drawn over it;
    // in the others the outline's pixels are simply not filled.
    BrushSpec inside = brush;
    if (!brush.none && !overwrites(pen.mode)) {
        for (ll y = std::max<ll>(t, ry0_); y < std::min<ll>(b, ry1_); ++y) {
            ll s, e;
            if (ellipseRow(l, t, W, H, y, &s, &e))
                brushSpan(brush, static_cast<int>(y), clampX(s), clampX(e + 1));
        }
        inside.none = true;
    }
    if (pen.width > 1 || !pen.dash) {
        outlineRows(l, t, W, H, pen.width, ry0_, ry1_, [&](ll y, ll s, ll e, ll fs, ll fe) {
            const int yi = static_cast<int>(y);
            if (fs <= fe) {
                span(yi, clampX(s), clampX(fs), pen.color, pen.mode);
                span(yi, clampX(fe + 1), clampX(e + 1), pen.color, pen.mode);
                brushSpan(inside, yi, clampX(fs), clampX(fe + 1));
            } else {
                span(yi, clampX(s), clampX(e + 1), pen.color, pen.mode);
            }
        });
        return;
    }
    // Dashed: the pattern runs round the ring counterclockwise from the right.
    ellipseRingPixels(l, t, W, H, pen.width + 1);
    std::sort(px_.begin(), px_.end(), [](const Px& p, const Px& q) { return p.angle < q.angle; });
    runs_.clear();
    for (std::size_t i = 0; i < px_.size(); ++i) {
        if (pen.dash[i % static_cast<std::size_t>(pen.dashLength)])
            runs_.push_back({px_[i].y, px_[i].x, px_[i].x + 1, 0});
        else if (pen.gapsOpaque)
            runs_.push_back({px_[i].y, px_[i].x, px_[i].x + 1, 1});
    }
    normalizeRuns();
    emitRuns(pen);
    const ll yEnd = std::min<ll>(b, ry1_);
    for (RingWalker rw(l, t, W, H, std::max<ll>(t, ry0_)); rw.y() < yEnd; rw.advance()) {
        RingRow rr;
        if (rw.get(&rr) && rr.fs <= rr.fe)
            brushSpan(inside, static_cast<int>(rw.y()), clampX(rr.fs), clampX(rr.fe + 1));
    }
}

namespace {

// Where a thin arc starts and stops on its ring. The rays leave from the
// whole-pixel centre (floor((l + r) / 2), floor((t + b) / 2)), y upwards; a
// ring pixel stands for the direction of its pixel-centre offset from the
// middle of the ring cut towards zero, so the pixels on either side of a
// middle line share a direction. A pixel whose direction lies on a ray
// counts as lying just past it above the middle line and on the left end,
// just before it below, and the pixel of the middle row at the right end
// both starts an arc on its ray and is the end pixel of one ending there.
struct ArcRing {
    ll lr, tb;   // l + r, t + b
    ll sx, sy;   // start ray
    ll ex, ey;   // end ray
    bool whole;  // the rays point the same way: the whole turn
    int endHalf; // 1 or 2: the half turn the end ray lies in

    static ll cross(ll ax, ll ay, ll bx, ll by) { return ax * by - ay * bx; }
    void dir(ll x, ll y, ll* rx, ll* ry) const {
        const ll dx2 = 2 * x + 1 - lr, dy2 = tb - 2 * y - 1;
        *rx = dx2 / 2;
        *ry = dy2 / 2;
        // Half a pixel off a middle line: the direction of that side.
        if (*rx == 0 && *ry == 0) {
            *rx = dx2;
            *ry = dy2;
        }
    }
    // +1: on a ray, the pixel lies past it; -1: before it; 0: both (the
    // right end of the middle row).
    int side(ll x, ll y, ll rx, ll ry) const {
        const ll dy2 = tb - 2 * y - 1;
        if (dy2 > 0)
            return 1;
        if (dy2 < 0)
            return ry == 0 && rx < 0 ? 1 : -1;
        return 2 * x + 1 > lr ? 0 : 1;
    }
    // Position counterclockwise from the start ray: 0 on it (a pixel
    // counting as past it), 1 in the half turn after it, 2 in the other
    // half, 3 on it but counting as before it (the very end of a whole
    // turn), 4 on the end ray and drawn up to it.
    int bucket(ll rx, ll ry, int sd) const {
        if (rx == 0 && ry == 0)
            return 0;
        const ll c = cross(sx, sy, rx, ry);
        if (c == 0 && sx * rx + sy * ry > 0)
            return sd >= 0 ? 0 : 3;
        return c > 0 ? 1 : 2;
    }
    // Whether the pixel lies in the sweep; `b` receives its bucket.
    bool inSweep(ll x, ll y, int* b) const {
        ll rx, ry;
        dir(x, y, &rx, &ry);
        const int sd = side(x, y, rx, ry);
        *b = bucket(rx, ry, sd);
        if (whole || *b == 0)
            return true;
        if ((rx != 0 || ry != 0) && cross(ex, ey, rx, ry) == 0 && ex * rx + ey * ry > 0) {
            *b = 4;
            return sd <= 0;
        }
        return *b < endHalf || (*b == endHalf && cross(rx, ry, ex, ey) > 0);
    }
    // Order along the sweep of two pixels with their buckets.
    bool before(ll x1, ll y1, int b1, ll x2, ll y2, int b2) const {
        if (b1 != b2)
            return b1 < b2;
        ll r1x, r1y, r2x, r2y;
        dir(x1, y1, &r1x, &r1y);
        dir(x2, y2, &r2x, &r2y);
        if (b1 == 1 || b1 == 2) {
            const ll c = cross(r1x, r1y, r2x, r2y);
            if (c != 0)
                return c > 0;
        }
        // The same direction: the order of the walk round the ring, by
        // the pixels' own directions; out along the middle row or column
        // to its end (the walk then comes back over the same pixels).
        const ll d1x = 2 * x1 + 1 - lr, d1y = tb - 2 * y1 - 1, d2x = 2 * x2 + 1 - lr, d2y = tb - 2 * y2 - 1;
        const ll c = cross(d1x, d1y, d2x, d2y);
        if (c != 0)
            return c > 0;
        return d1x * d1x + d1y * d1y < d2x * d2x + d2y * d2y;
    }
    // Which end of a middle line the pixel lies on: 0 right, 1 top, 2 left,
    // 3 bottom; -1 off the middle lines.
    int middleEnd(ll x, ll y) const {
        const ll dx2 = 2 * x + 1 - lr, dy2 = tb - 2 * y - 1;
        if (dy2 == 0 && dx2 != 0)
            return dx2 > 0 ? 0 : 2;
        if (dx2 == 0 && dy2 != 0)
            return dy2 > 0 ? 1 : 3;
        return -1;
    }
};

}  // namespace

void Raster::arc(const PenSpec& pen, int l, int t, int r, int b, int xs, int ys, int xe, int ye) {
    if (pen.none || !s_)
        return;
    orderBox(&l, &t, &r, &b);
    const ll W = ll{r} - l, H = ll{b} - t;
    if (W <= 0 || H <= 0 || W > kMaxExtent || H > kMaxExtent || (W == 1 && H == 1))
        return;
    // Rays from the middle of the box's pixels, doubled coordinates with y
    // upwards, so that counterclockwise on the screen is counterclockwise
    // here; a pixel's direction is that of the pixel itself.
    const ll cx2 = ll{l} + r - 1, cy2 = ll{t} + b - 1;
    const ll sx = 2 * ll{xs} - cx2, sy = cy2 - 2 * ll{ys}, ex = 2 * ll{xe} - cx2, ey = cy2 - 2 * ll{ye};
    // Directions ordered counterclockwise from the start ray: first the half
    // turn that begins at it, then the other half. A ray (below 2^34) times
    // a pixel's direction (below 2^23) fits 64 bits; two rays need 128.
    auto crossW = [](ll ax, ll ay, ll bx, ll by) { return Int128(ax) * by - Int128(ay) * bx; };
    auto cross = [](ll ax, ll ay, ll bx, ll by) { return ax * by - ay * bx; };
    auto half = [&](ll vx, ll vy) {
        const ll c = cross(sx, sy, vx, vy);
        if (c != 0)
            return c > 0 ? 0 : 1;
        return sx * vx + sy * vy >= 0 ? 0 : 1;
    };
    // before(v, w): v comes first counterclockwise from the start ray (w a
    // pixel's direction or the end ray).
    auto before = [&](ll vx, ll vy, int hv, ll wx, ll wy, int hw) {
        return hv != hw ? hv < hw : cross(vx, vy, wx, wy) > 0;
    };
    // The sweep runs up to the end ray, not onto it; equal rays sweep the
    // whole turn.
    const Int128 se = crossW(sx, sy, ex, ey), sDotE = Int128(sx) * ex + Int128(sy) * ey;
    bool endOnStart = se == 0 && sDotE >= 0;
    int he = endOnStart ? 2 : (se != 0 ? (se > 0 ? 0 : 1) : (sDotE >= 0 ? 0 : 1));
    auto inSweep = [&](ll vx, ll vy, int* hv) {
        *hv = half(vx, vy);
        return endOnStart || before(vx, vy, *hv, ex, ey, he);
    };
    const bool thin = pen.width <= 1;
    if (!thin) {
        // A wide pen: the outline's pixels inside the sweep.
        auto rayRow = [&](ll dx, ll dy) {
            if (dx == 0 && dy == 0)
                return static_cast<double>(cy2) / 2;
            const double fx = static_cast<double>(dx) / static_cast<double>(W), fy = static_cast<double>(dy) / static_cast<double>(H);
            const double k = 1 / std::sqrt(fx * fx + fy * fy);
            return (static_cast<double>(cy2) - k * static_cast<double>(dy)) / 2;
        };
        int hv = 0;
        const double ys0 = rayRow(sx, sy), ys1 = rayRow(ex, ey);
        const ll margin = 2 + pen.width;
        const ll rowLo = inSweep(0, 1, &hv) ? ll{t} - margin : static_cast<ll>(std::floor(std::min(ys0, ys1))) - margin;
        const ll rowHi = inSweep(0, -1, &hv) ? ll{b} + margin : static_cast<ll>(std::ceil(std::max(ys0, ys1))) + margin;
        const ll visLo = std::max<ll>(rowLo, ry0_), visHi = std::min<ll>(rowHi, ry1_);
        outlineRows(l, t, W, H, pen.width, visLo, visHi, [&](ll y, ll s, ll e, ll fs, ll fe) {
            outlineRuns(s, e, fs, fe, [&](ll from, ll to) {
                const ll vy = cy2 - 2 * y;
                from = std::max<ll>(from, 0);
                to = std::min<ll>(to, ll{w_} - 1);
                ll startX = -1;
                for (ll x = from; x <= to + 1; ++x) {
                    int h = 0;
                    const bool in = x <= to && inSweep(2 * x - cx2, vy, &h);
                    if (in && startX < 0)
                        startX = x;
                    if (!in && startX >= 0) {
                        span(static_cast<int>(y), static_cast<int>(startX), static_cast<int>(x), pen.color, pen.mode);
                        startX = -1;
                    }
                }
            });
        });
        return;
    }
    ArcRing ar{};
    ar.lr = ll{l} + r;
    ar.tb = ll{t} + b;
    const ll cx = floorDiv(ar.lr, 2), cy = floorDiv(ar.tb, 2);
    ar.sx = xs - cx;
    ar.sy = cy - ys;
    ar.ex = xe - cx;
    ar.ey = cy - ye;
    // A ray from the centre itself points along +x.
    if (ar.sx == 0 && ar.sy == 0)
        ar.sx = 1;
    if (ar.ex == 0 && ar.ey == 0)
        ar.ex = 1;
    // Rays fit 34 bits, a pixel's direction 23: their products fit 64
    // bits, the product of two rays needs 128.
    {
        const Int128 c = Int128(ar.sx) * ar.ey - Int128(ar.sy) * ar.ex;
        const Int128 d = Int128(ar.sx) * ar.ex + Int128(ar.sy) * ar.ey;
        ar.whole = c == 0 && d > 0;
        ar.endHalf = c > 0 ? 1 : 2;
    }
    // Every ring pixel in the sweep but the last, as a line leaves out its
    // end pixel; the last is found on the whole ring, so that every band
    // of rows drawing the arc leaves out the same one. A whole turn begun
    // on the right end of the middle row ends on that same pixel, which is
    // drawn: no gap. Where the middle row or column runs out two pixels or
    // more, the walk goes out to its end and back over the same pixels, so
    // that a sweep ending there leaves out a pixel it has already drawn;
    // one ending on the ray of that end stops at the end pixel.
    const bool dashed = pen.dash != nullptr;
    const ll visLo = std::max<ll>(ry0_, t), visHi = std::min<ll>(ry1_, b);
    px_.clear();
    bool haveLast = false, closes = false;
    ll lastX = 0, lastY = 0;
    int lastB = 0;
    int runLength[4] = {0, 0, 0, 0};
    auto collect = [&] {
        for (int& n : runLength)
            n = 0;
        outlineRows(l, t, W, H, 1, t, b, [&](ll y, ll s, ll e, ll fs, ll fe) {
            outlineRuns(s, e, fs, fe, [&](ll from, ll to) {
                for (ll x = from; x <= to; ++x) {
                    const int end = ar.middleEnd(x, y);
                    if (end >= 0)
                        ++runLength[end];
                    int bk = 0;
                    if (!ar.inSweep(x, y, &bk))
                        continue;
                    if (bk == 0 && ar.whole && end == 0)
                        closes = true;
                    if (!haveLast || ar.before(lastX, lastY, lastB, x, y, bk)) {
                        haveLast = true;
                        lastX = x;
                        lastY = y;
                        lastB = bk;
                    }
                    // Every pixel of a dashed arc counts for its pattern.
                    if (dashed || (y >= visLo && y < visHi && x >= 0 && x < w_))
                        px_.push_back({static_cast<int>(y), static_cast<int>(x), static_cast<double>(bk)});
                }
            });
        });
    };
    collect();
    if (!haveLast && !ar.whole) {
        // Two rays with no ring pixel between them: the whole turn from
        // the start ray.
        ar.whole = true;
        collect();
    }
    if (!haveLast)
        return;
    // The sweep's last step: the pixel itself, or a pixel drawn on the way
    // out along a middle line (nothing then stays undrawn).
    const int lastEnd = ar.middleEnd(lastX, lastY);
    const bool lastIsReturn = lastEnd >= 0 && lastB != 4 && runLength[lastEnd] >= 2;
    runs_.clear();
    if (!dashed) {
        for (const Px& p : px_)
            if (closes || lastIsReturn || p.x != lastX || p.y != lastY)
                runs_.push_back({p.y, p.x, p.x + 1, 0});
    } else {
        // The pattern starts at the start ray and runs counterclockwise,
        // out and back along a middle line; a pixel passed twice shows the
        // pattern of its second pass.
        std::sort(px_.begin(), px_.end(), [&](const Px& p, const Px& q) {
            return ar.before(p.x, p.y, static_cast<int>(p.angle), q.x, q.y, static_cast<int>(q.angle));
        });
        std::vector<std::pair<std::size_t, std::size_t>> passes;  // first pass, second pass
        std::size_t n = px_.size();
        for (std::size_t i = 0; i < n; ++i) {
            const int end = ar.middleEnd(px_[i].x, px_[i].y);
            if (end < 0 || static_cast<int>(px_[i].angle) == 4 || runLength[end] < 2)
                continue;
            std::size_t j = i;
            while (j + 1 < n && ar.middleEnd(px_[j + 1].x, px_[j + 1].y) == end && px_[j + 1].angle == px_[i].angle)
                ++j;
            // [i, j] out to the end, then back over [i, j).
            const std::vector<Px> back(px_.rbegin() + static_cast<std::ptrdiff_t>(n - j),
                                       px_.rbegin() + static_cast<std::ptrdiff_t>(n - i));
            px_.insert(px_.begin() + static_cast<std::ptrdiff_t>(j + 1), back.begin(), back.end());
            for (std::size_t m = i; m < j; ++m)
                passes.push_back({m, 2 * j - m});
            n = px_.size();
            i = j + back.size();
        }
        if (!closes)
            px_.pop_back();
        for (const auto& [first, second] : passes)
            if (second < px_.size())
                px_[first].angle = -1;
        for (std::size_t i = 0; i < px_.size(); ++i) {
            if (px_[i].angle < 0)
                continue;
            int kind = 0;
            if (!pen.dash[i % static_cast<std::size_t>(pen.dashLength)]) {
                if (!pen.gapsOpaque)
                    continue;
                kind = 1;
            }
            runs_.push_back({px_[i].y, px_[i].x, px_[i].x + 1, kind});
        }
    }
    normalizeRuns();
    emitRuns(pen);
}

void Raster::fill(const BrushSpec& brush, int l, int t, int r, int b) {
    if (!s_ || brush.none)
        return;
    t = std::max(t, ry0_);
    b = std::min(b, ry1_);
    if (!brush.hatch && brush.mode == pmCopy) {
        if (t < b)
            s_->fillRect(l, t, r, b, brush.color);
        return;
    }
    for (int y = t; y < b; ++y)
        brushSpan(brush, y, l, r);
}

}  // namespace cl::detail
