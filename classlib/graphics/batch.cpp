/*
 * Records drawing primitives as commands and later draws them onto a pixel surface, either on the
 * calling thread or split into horizontal bands of rows that a small persistent thread pool draws
 * in parallel. Each recording method stores a Command with a half-open row and column bound,
 * padded by the pen margin; path points, text runs and pictures go into side vectors that the
 * command reaches through first and count. run first offers the whole batch to a surface that
 * keeps inverting figures (keep, inversions). Otherwise it prepares tiles, lists the commands that
 * reach each band and has forEachBand draw each band through a row-limited Raster, then reports
 * the written rectangles. The batch is emptied on every exit from run, including an exception.
 */
#include "classlib/graphics/batch.h"

#include <QByteArray>
#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdint>
#include <condition_variable>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>

#include "classlib/graphics/blit.h"

namespace cl {
namespace {

// A parsable environment value is clamped to [1, 64]; otherwise the core count is clamped to [1,
// 8], so a reported 0 cores gives 1 and 16 cores give 8.
int defaultThreads() {
    bool ok = false;
    const int asked = qEnvironmentVariableIntValue("CORVANE_DRAW_THREADS", &ok);
    if (ok)
        return std::clamp(asked, 1, 64);
    const unsigned cores = std::thread::hardware_concurrency();
    return std::clamp(static_cast<int>(cores), 1, 8);
}

// 0 means no count chosen yet; DrawingThreads fills in the default on first read.
std::atomic<int> gThreads{0};

// Threads kept for batched drawing: run(job) has every thread, the caller
// included, call job once, and returns when all have finished.
class Workers {
public:
    // Built on first use; its destructor runs at program exit and joins every pool thread.
    static Workers& instance() {
        static Workers w;
        return w;
    }

    // The pool only grows, to threads - 1 workers. For threads = 4 it makes 3 workers and sets
    // wanted_ = pending_ = 3, so the job runs 3 times on workers and once here, 4 calls in all.
    void run(int threads, const std::function<void()>& job) {
        std::unique_lock<std::mutex> lock(m_);
        while (static_cast<int>(pool_.size()) < threads - 1)
            pool_.emplace_back([this, k = pool_.size()] { loop(k); });
        job_ = &job;
        wanted_ = threads - 1;
        pending_ = wanted_;
        // Workers wake on a changed generation, not on a flag, so a spurious wakeup cannot run the
        // same job twice.
        ++generation_;
        // The lock is released before the job runs so that workers can take it, read job_ and run
        // alongside the caller.
        lock.unlock();
        wake_.notify_all();
        job();
        lock.lock();
        // job is a reference to the caller's function; waiting for pending_ to reach 0 keeps it
        // alive until the last worker has finished with it.
        done_.wait(lock, [this] { return pending_ == 0; });
        job_ = nullptr;
    }

    ~Workers() {
        {
            std::lock_guard<std::mutex> lock(m_);
            // stop_ is tested before the generation in loop, so a worker woken here exits even if
            // a new generation was published.
            stop_ = true;
        }
        wake_.notify_all();
        for (std::thread& t : pool_)
            t.join();
    }

private:
    Workers() = default;

    // seen starts at 0 and every run raises generation_ above it, so a worker created during a run
    // always takes part in that run.
    void loop(std::size_t index) {
        unsigned long long seen = 0;
        std::unique_lock<std::mutex> lock(m_);
        for (;;) {
            wake_.wait(lock, [&] { return stop_ || generation_ != seen; });
            if (stop_)
                return;
            seen = generation_;
            // An idle worker still records the generation, and pending_ counts only the wanted_
            // workers, so skipping does not hold up the caller.
            if (static_cast<int>(index) >= wanted_)
                continue;   // fewer threads asked for this time
            // The pointer is read under the lock; it stays valid because run clears job_ only
            // after pending_ reaches 0.
            const std::function<void()>* job = job_;
            lock.unlock();
            (*job)();
            lock.lock();
            // Only the last worker to finish wakes the waiting caller.
            if (--pending_ == 0)
                done_.notify_one();
        }
    }

    std::mutex m_;
    std::condition_variable wake_;
    std::condition_variable done_;
    std::vector<std::thread> pool_;
    const std::function<void()>* job_ = nullptr;
    unsigned long long generation_ = 0;
    int wanted_ = 0;
    int pending_ = 0;
    bool stop_ = false;
};

// Below this many primitives a batch is drawn on the calling thread.
constexpr std::size_t kParallelMinimum = 64;
// Rows per band: small enough to share a redraw among the threads, large
// enough that few figures are clipped more than twice.
constexpr int kBandRows = 128;

}  // namespace

int DrawingThreads() {
    int n = gThreads.load();
    if (n == 0) {
        n = defaultThreads();
        gThreads.store(n);
    }
    return n;
}

// Values of 0 or less become 1, so once a count is set the default is never computed.
void SetDrawingThreads(int n) { gThreads.store(std::clamp(n, 1, 64)); }

namespace detail {
namespace {

// Padding added around a figure's coordinates for its bounds: width + 2 pixels with a pen, so a
// width of 3 gives 5, and 1 with no pen.
long long margin(const PenSpec& pen) { return pen.none ? 1 : static_cast<long long>(pen.width) + 2; }

}  // namespace

// With count 0 or 1, or one drawing thread, threads is at most 1 and the bands run in order on the
// caller; an exception then propagates directly.
void forEachBand(int count, const std::function<void(int)>& job, bool spread) {
    const int threads = spread ? std::min(DrawingThreads(), count) : 1;
    if (threads <= 1) {
        for (int k = 0; k < count; ++k)
            job(k);
        return;
    }
    std::atomic<int> next{0};
    std::mutex failedMutex;
    std::exception_ptr failed;
    const std::function<void()> work = [&] {
        try {
            // Threads pull band indexes from a shared counter, so a thread that finishes early
            // takes more bands.
            for (int k = next++; k < count; k = next++)
                job(k);
        } catch (...) {
            std::lock_guard<std::mutex> lock(failedMutex);
            if (!failed)
                failed = std::current_exception();
            // Setting next to count stops all threads from taking new bands; bands already running
            // still finish before run returns.
            next = count;
        }
    };
    Workers::instance().run(threads, work);
    if (failed)
        std::rethrow_exception(failed);
}

bool invertingMode(TPenMode mode) { return mode == pmNot || mode == pmXor || mode == pmNotXor; }

namespace {

// Bounds are computed in 64 bits because the margin can push them past int; for example INT_MAX +
// 6 becomes INT_MAX.
int fit(long long v) { return static_cast<int>(std::clamp<long long>(v, INT_MIN, INT_MAX)); }

// Order-sensitive combine: each value is folded into h and then multiplied, so swapping two inputs
// changes the result.
std::uint64_t mix(std::uint64_t h, std::uint64_t v) {
    h ^= v + 0x9E3779B97F4A7C15ull + (h << 6) + (h >> 2);
    return h * 0xFF51AFD7ED558CCDull;
}

// dash is compared by address, so equal patterns held at different addresses make two pens differ;
// hatch is compared the same way in sameBrush.
bool samePen(const PenSpec& a, const PenSpec& b) {
    return a.none == b.none && a.color == b.color && a.gapColor == b.gapColor && a.gapsOpaque == b.gapsOpaque &&
           a.mode == b.mode && a.width == b.width && a.dash == b.dash && a.dashLength == b.dashLength;
}

bool sameBrush(const BrushSpec& a, const BrushSpec& b) {
    return a.none == b.none && a.color == b.color && a.backColor == b.backColor && a.backOpaque == b.backOpaque &&
           a.hatch == b.hatch && a.mode == b.mode;
}

}  // namespace

// All eight v entries are compared, so entries a figure does not use must match; inversions leaves
// them zero. bounds is not compared.
bool Inversion::operator==(const Inversion& o) const {
    return kind == o.kind && count == o.count && std::equal(v, v + 8, o.v) && samePen(pen, o.pen) &&
           sameBrush(brush, o.brush) && more == o.more;
}

// Each hashed value is built only from fields that operator== compares, and bounds is left out of
// both, so figures that compare equal get equal hashes.
std::uint64_t Inversion::hash() const {
    std::uint64_t h = static_cast<std::uint64_t>(kind) + (std::uint64_t{count} << 8);
    for (int x : v)
        h = mix(h, static_cast<std::uint32_t>(x));
    h = mix(h, pen.color ^ (std::uint64_t{pen.gapColor} << 32));
    h = mix(h, static_cast<std::uint64_t>(pen.mode) | (std::uint64_t{static_cast<std::uint32_t>(pen.width)} << 8) |
                   (std::uint64_t{pen.none} << 40) | (std::uint64_t{pen.gapsOpaque} << 41) |
                   (std::uint64_t{static_cast<std::uint32_t>(pen.dashLength) & 0xFFFFu} << 42));
    h = mix(h, reinterpret_cast<std::uintptr_t>(pen.dash));
    h = mix(h, brush.color ^ (std::uint64_t{brush.backColor} << 32));
    h = mix(h, static_cast<std::uint64_t>(brush.mode) | (std::uint64_t{brush.none} << 8) |
                   (std::uint64_t{brush.backOpaque} << 9));
    h = mix(h, reinterpret_cast<std::uintptr_t>(brush.hatch));
    for (const TPoint& p : more)
        h = mix(h, static_cast<std::uint32_t>(p.x) | (std::uint64_t{static_cast<std::uint32_t>(p.y)} << 32));
    return h;
}

void Inversion::draw(Raster& r) const {
    switch (kind) {
    case Kind::Line: r.line(pen, v[0], v[1], v[2], v[3]); break;
    case Kind::Rectangle: r.rectangle(pen, brush, v[0], v[1], v[2], v[3]); break;
    case Kind::Ellipse: r.ellipse(pen, brush, v[0], v[1], v[2], v[3]); break;
    case Kind::Arc: r.arc(pen, v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7]); break;
    case Kind::Polygon:
    case Kind::Polyline: {
        // A per-thread buffer, reused so that figures drawn on several threads do not allocate for
        // each path.
        thread_local std::vector<TPoint> pts;
        pts.clear();
        // A path with fewer than four points holds only count of them in v.
        for (std::uint32_t i = 0; i < count && i < 4; ++i)
            pts.push_back({v[2 * i], v[2 * i + 1]});
        pts.insert(pts.end(), more.begin(), more.end());
        if (kind == Kind::Polygon)
            r.polygon(pen, brush, pts);
        else
            r.polyline(pen, pts, false);
        break;
    }
    }
}

// The first pass rejects any command that is not an inverting figure: a pen that is none or
// inverting, plus a none or inverting brush for filled shapes; fills, spans and pictures always
// reject. out is cleared only once every command passes, so on false it is unchanged, and an empty
// batch gives true with an empty out.
bool Batch::inversions(std::vector<Inversion>* out) const {
    for (const Command& c : ops_) {
        const bool penInverts = c.pen.none || invertingMode(c.pen.mode);
        switch (c.op) {
        case Op::Line:
        case Op::Polyline:
        case Op::Arc:
            if (!penInverts)
                return false;
            break;
        case Op::Rectangle:
        case Op::Ellipse:
        case Op::Polygon:
            if (!penInverts || !(c.brush.none || invertingMode(c.brush.mode)))
                return false;
            break;
        default: return false;
        }
    }
    out->clear();
    out->reserve(ops_.size());
    for (const Command& c : ops_) {
        // A default Inversion, so v entries past used stay zero for the comparison.
        Inversion& f = out->emplace_back();
        f.pen = c.pen;
        f.brush = c.brush;
        f.bounds = {fit(c.left), fit(c.top), fit(c.right), fit(c.bottom)};
        int used = 4;
        switch (c.op) {
        // Lines and arcs, like polylines below, reset the brush so that whatever the command held
        // does not affect equality or the hash.
        case Op::Line: f.kind = Inversion::Kind::Line; f.brush = BrushSpec{}; break;
        case Op::Rectangle: f.kind = Inversion::Kind::Rectangle; break;
        case Op::Ellipse: f.kind = Inversion::Kind::Ellipse; break;
        case Op::Arc: f.kind = Inversion::Kind::Arc; f.brush = BrushSpec{}; used = 8; break;
        case Op::Polygon:
        case Op::Polyline: {
            f.kind = c.op == Op::Polygon ? Inversion::Kind::Polygon : Inversion::Kind::Polyline;
            if (c.op == Op::Polyline)
                f.brush = BrushSpec{};
            f.count = c.count;
            // used = 0 stops the copy below from overwriting the path points with c.v, which paths
            // do not set.
            used = 0;
            for (std::uint32_t i = 0; i < c.count; ++i) {
                const TPoint& p = points_[c.first + i];
                if (i < 4) {
                    f.v[2 * i] = p.x;
                    f.v[2 * i + 1] = p.y;
                } else {
                    f.more.push_back(p);
                }
            }
            break;
        }
        default: break;
        }
        for (int i = 0; i < used; ++i)
            f.v[i] = c.v[i];
        // What the raster never reads is left out of the comparison: the
        // colours of an inverting pen or brush, a solid pen's gaps.
        if (!f.pen.dash) {
            f.pen.gapsOpaque = false;
            f.pen.gapColor = 0;
            f.pen.dashLength = 0;
        }
        if (f.pen.mode == pmNot)
            f.pen.color = f.pen.gapColor = 0;
        if (f.brush.mode == pmNot)
            f.brush.color = f.brush.backColor = 0;
    }
    return true;
}

// The returned reference is invalidated by the next push when ops_ grows, so callers fill it
// before recording anything else.
Batch::Command& Batch::push(Op op, long long left, long long top, long long right, long long bottom) {
    Command& c = ops_.emplace_back();
    c.op = op;
    c.top = top;
    c.bottom = bottom;
    c.left = left;
    c.right = right;
    c.first = 0;
    c.count = 0;
    return c;
}

// With no pen there is nothing to draw, so no command is kept. For (10,20)-(30,5) at width 1 the
// margin is 3, giving bounds left 7, top 2, right 34, bottom 24.
void Batch::line(const PenSpec& pen, int x0, int y0, int x1, int y1) {
    if (pen.none)
        return;
    const long long m = margin(pen);
    Command& c = push(Op::Line, std::min(x0, x1) - m, std::min(y0, y1) - m, std::max<long long>(x0, x1) + m + 1,
                      std::max<long long>(y0, y1) + m + 1);
    c.pen = pen;
    c.v[0] = x0;
    c.v[1] = y0;
    c.v[2] = x1;
    c.v[3] = y1;
}

// min and max give valid bounds for reversed corners, while v keeps the corners as given; a shape
// with no pen is still recorded with a margin of 1 for its brush.
Batch::Command& Batch::box(Op op, const PenSpec& pen, const BrushSpec& brush, int l, int t, int r, int b) {
    const long long m = margin(pen);
    Command& c = push(op, std::min(l, r) - m, std::min(t, b) - m, std::max<long long>(l, r) + m + 1,
                      std::max<long long>(t, b) + m + 1);
    c.pen = pen;
    c.brush = brush;
    c.v[0] = l;
    c.v[1] = t;
    c.v[2] = r;
    c.v[3] = b;
    return c;
}

void Batch::rectangle(const PenSpec& pen, const BrushSpec& brush, int l, int t, int r, int b) {
    box(Op::Rectangle, pen, brush, l, t, r, b);
}

void Batch::ellipse(const PenSpec& pen, const BrushSpec& brush, int l, int t, int r, int b) {
    box(Op::Ellipse, pen, brush, l, t, r, b);
}

// Precondition: pts is not empty, which the callers ensure by requiring two points. The points are
// appended to points_ and the command keeps their offset and count.
void Batch::points(Op op, const PenSpec& pen, const BrushSpec& brush, const std::vector<TPoint>& pts) {
    long long lo = pts[0].y, hi = pts[0].y, left = pts[0].x, right = pts[0].x;
    for (const TPoint& p : pts) {
        lo = std::min<long long>(lo, p.y);
        hi = std::max<long long>(hi, p.y);
        left = std::min<long long>(left, p.x);
        right = std::max<long long>(right, p.x);
    }
    const long long m = margin(pen);
    Command& c = push(op, left - m, lo - m, right + m + 1, hi + m + 1);
    c.pen = pen;
    c.brush = brush;
    c.first = static_cast<std::uint32_t>(points_.size());
    c.count = static_cast<std::uint32_t>(pts.size());
    points_.insert(points_.end(), pts.begin(), pts.end());
}

// Paths with fewer than two points are dropped; a polygon without a pen is kept for its brush.
void Batch::polygon(const PenSpec& pen, const BrushSpec& brush, const std::vector<TPoint>& pts) {
    if (pts.size() >= 2)
        points(Op::Polygon, pen, brush, pts);
}

void Batch::polyline(const PenSpec& pen, const std::vector<TPoint>& pts) {
    if (!pen.none && pts.size() >= 2)
        points(Op::Polyline, pen, BrushSpec{}, pts);
}

// The bounds come from the whole ellipse rectangle, whatever part the start and end points select.
void Batch::arc(const PenSpec& pen, int l, int t, int r, int b, int xs, int ys, int xe, int ye) {
    if (pen.none)
        return;
    Command& c = box(Op::Arc, pen, BrushSpec{}, l, t, r, b);
    c.v[4] = xs;
    c.v[5] = ys;
    c.v[6] = xe;
    c.v[7] = ye;
}

// Only an empty or inverted row range is rejected; a fill's bounds are its exact rectangle, with
// no margin.
void Batch::fill(const BrushSpec& brush, int l, int t, int r, int b) {
    if (brush.none || t >= b)
        return;
    Command& c = push(Op::Fill, l, t, r, b);
    c.brush = brush;
    c.v[0] = l;
    c.v[1] = t;
    c.v[2] = r;
    c.v[3] = b;
}

void Batch::span(int y, int x0, int x1, std::uint32_t color) {
    if (x0 >= x1)
        return;
    // Runs of one text join one command while they come in order.
    if (!ops_.empty() && ops_.back().op == Op::Spans && ops_.back().first + ops_.back().count == spans_.size()) {
        Command& c = ops_.back();
        c.top = std::min<long long>(c.top, y);
        c.bottom = std::max<long long>(c.bottom, y + 1LL);
        c.left = std::min<long long>(c.left, x0);
        c.right = std::max<long long>(c.right, x1);
        ++c.count;
    } else {
        Command& c = push(Op::Spans, x0, y, x1, y + 1LL);
        c.first = static_cast<std::uint32_t>(spans_.size());
        c.count = 1;
    }
    spans_.push_back({y, x0, x1, color});
}

void Batch::picture(const QImage& image, int dx, int dy, int dw, int dh, int sx, int sy, int sw, int sh, bool mirrorX,
                    bool mirrorY, std::uint32_t rop, std::uint32_t brush) {
    if (dw <= 0 || dh <= 0)
        return;
    // The bounds are exactly the destination rectangle. The QImage is stored by value, and Qt
    // shares its pixel data between copies.
    Command& c = push(Op::Picture, dx, dy, static_cast<long long>(dx) + dw, static_cast<long long>(dy) + dh);
    c.first = static_cast<std::uint32_t>(pictures_.size());
    c.count = 1;
    pictures_.push_back({image, dx, dy, dw, dh, sx, sy, sw, sh, mirrorX, mirrorY, rop, brush});
}

// Pictures skip the raster and are blitted straight to s, clipped to [rowLo, rowHi); the serial
// path passes INT_MIN and INT_MAX for no row limit.
void Batch::draw(const Command& c, Raster& r, PixelSurface* s, int rowLo, int rowHi) const {
    if (c.op == Op::Picture) {
        const Picture& p = pictures_[c.first];
        blit(s, p.dx, p.dy, p.dw, p.dh, imageRows(p.image), p.sx, p.sy, p.sw, p.sh, p.mirrorX, p.mirrorY, p.rop,
             p.brush, rowLo, rowHi);
        return;
    }
    const int* v = c.v;
    switch (c.op) {
    case Op::Line: r.line(c.pen, v[0], v[1], v[2], v[3]); break;
    case Op::Rectangle: r.rectangle(c.pen, c.brush, v[0], v[1], v[2], v[3]); break;
    case Op::Ellipse: r.ellipse(c.pen, c.brush, v[0], v[1], v[2], v[3]); break;
    case Op::Arc: r.arc(c.pen, v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7]); break;
    case Op::Fill: r.fill(c.brush, v[0], v[1], v[2], v[3]); break;
    case Op::Polygon:
    case Op::Polyline: {
        thread_local std::vector<TPoint> pts;
        // The raster takes a vector, so the command's slice of points_ is copied into a per-thread
        // buffer.
        pts.assign(points_.begin() + c.first, points_.begin() + c.first + c.count);
        if (c.op == Op::Polygon)
            r.polygon(c.pen, c.brush, pts);
        else
            r.polyline(c.pen, pts, false);
        break;
    }
    case Op::Spans:
        for (std::uint32_t i = c.first; i < c.first + c.count; ++i)
            r.span(spans_[i].y, spans_[i].x0, spans_[i].x1, spans_[i].color, pmCopy);
        break;
    case Op::Picture: break;
    }
}

// Returns false, and run draws normally, when the target does not keep inversions, the batch holds
// any other primitive, or the target refuses the figures.
bool Batch::keep(PixelSurface* surface, PixelSurface* target) {
    thread_local std::vector<Inversion> figures;
    if (!target->keepsInversions() || !inversions(&figures))
        return false;
    const bool kept = target->keepInversions(figures);
    if (kept) {
        // The surface is told what changed as if the figures were drawn:
        // the bounds of those in each band of rows.
        const int width = target->width(), height = target->height();
        // For a height of 1000 this gives 8 bands; a figure on rows [100, 300) adds to band 0 rows
        // 100–128, band 1 rows 128–256 and band 2 rows 256–300.
        std::vector<TRect> bands(static_cast<std::size_t>((height + kBandRows - 1) / kBandRows), TRect{0, 0, 0, 0});
        for (const Inversion& f : figures) {
            const int l = std::max(f.bounds.Left, 0), r = std::min(f.bounds.Right, width);
            const int t = std::max(f.bounds.Top, 0), b = std::min(f.bounds.Bottom, height);
            if (l >= r || t >= b)
                continue;
            for (int k = t / kBandRows; k <= (b - 1) / kBandRows; ++k) {
                TRect& u = bands[static_cast<std::size_t>(k)];
                const int bt = std::max(t, k * kBandRows), bb = std::min(b, (k + 1) * kBandRows);
                // An empty band is marked by Left >= Right, so the first figure that reaches it
                // sets it outright.
                if (u.Left >= u.Right) {
                    u = {l, bt, r, bb};
                } else {
                    u = {std::min(u.Left, l), std::min(u.Top, bt), std::max(u.Right, r), std::max(u.Bottom, bb)};
                }
            }
        }
        for (const TRect& u : bands)
            if (u.Left < u.Right)
                surface->noteWritten(u.Left, u.Top, u.Right, u.Bottom);
    }
    // Emptied for the next call on this thread; the capacity is kept.
    figures.clear();
    return kept;
}

void Batch::run(PixelSurface* surface) {
    // Empties every list on any return or exception, so a failed batch is not drawn again.
    struct Clear {
        Batch* b;
        ~Clear() {
            b->ops_.clear();
            b->points_.clear();
            b->spans_.clear();
            b->pictures_.clear();
        }
    } clear{this};
    PixelSurface* target = surface->storage();
    if (keep(surface, target))
        return;
    {
        // Tiles the surface draws on demand are drawn now, together, on
        // this thread: none may start drawing inside a band's drawing.
        std::vector<TRect> areas;
        areas.reserve(ops_.size());
        for (const Command& c : ops_)
            areas.push_back({fit(c.left), fit(c.top), fit(c.right), fit(c.bottom)});
        target->prepareAreas(areas);
    }
    PixelSurface::TileGrid grid;
    const int threads = DrawingThreads();
    const int height = target->height();
    // The batch is drawn serially with one thread, fewer than kParallelMinimum commands, no tile
    // grid, or no more than one band of rows.
    if (threads <= 1 || ops_.size() < kParallelMinimum || !target->tileGrid(&grid) || height <= kBandRows) {
        for (const Command& c : ops_) {
            // A fresh raster for each command, limited only by the surface.
            Raster r(surface);
            draw(c, r, surface, INT_MIN, INT_MAX);
        }
        return;
    }
    // Bands of whole tile rows, so that no two threads make the same tile.
    const int align = std::max(grid.rowAlign, 1);
    // The band height is rounded up to whole tile rows: with rowAlign 48, 128 becomes 144, and a
    // height of 1000 gives 7 bands.
    const int bandRows = ((kBandRows + align - 1) / align) * align;
    const int bands = (height + bandRows - 1) / bandRows;
    std::vector<std::vector<std::uint32_t>> members(static_cast<std::size_t>(bands));
    // Indexes are added in recording order, so each band draws its commands in the original order;
    // a command that reaches several bands is listed in each, and one wholly above or below the
    // surface is skipped.
    for (std::size_t i = 0; i < ops_.size(); ++i) {
        const Command& c = ops_[i];
        const long long a = std::max<long long>(c.top, 0), b = std::min<long long>(c.bottom, height);
        if (a >= b)
            continue;
        for (long long k = a / bandRows; k <= (b - 1) / bandRows; ++k)
            members[static_cast<std::size_t>(k)].push_back(static_cast<std::uint32_t>(i));
    }
    // What each band wrote, told to the surface afterwards.
    std::vector<TRect> written(static_cast<std::size_t>(bands), TRect{0, 0, 0, 0});
    std::exception_ptr failed;   // out of memory for a tile: what was drawn is still told
    try {
        forEachBand(bands, [&](int k) {
            const int lo = k * bandRows, hi = std::min(lo + bandRows, height);
            Raster r(target, lo, hi, false, &grid);
            for (std::uint32_t i : members[static_cast<std::size_t>(k)])
                draw(ops_[i], r, target, lo, hi);
            // Each band writes only its own slot, so the bands need no lock here.
            r.writtenBounds(&written[static_cast<std::size_t>(k)]);
        });
    } catch (...) {
        failed = std::current_exception();
    }
    // The bands' notes are sent on this thread after every band has finished.
    for (const TRect& w : written)
        if (w.Left < w.Right && w.Top < w.Bottom)
            surface->noteWritten(w.Left, w.Top, w.Right, w.Bottom);
    // Plain fills and pictures are written past the raster's notes.
    for (const Command& c : ops_) {
        if (c.op != Op::Fill && c.op != Op::Picture)
            continue;
        // These bounds are clipped to the surface width and the target height.
        const long long l = std::max<long long>(c.left, 0), r = std::min<long long>(c.right, surface->width());
        const long long t = std::max<long long>(c.top, 0), b = std::min<long long>(c.bottom, height);
        if (l < r && t < b)
            surface->noteWritten(static_cast<int>(l), static_cast<int>(t), static_cast<int>(r), static_cast<int>(b));
    }
    // The exception is rethrown only after every write has been reported.
    if (failed)
        std::rethrow_exception(failed);
}

}  // namespace detail
}  // namespace cl
