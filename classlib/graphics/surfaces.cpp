#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QImageWriter>
#include <QPainter>
#include <QSaveFile>
#include <algorithm>
#include <cstring>
#include <mutex>

#include "classlib/graphics/batch.h"
#include "classlib/graphics/canvas.h"
#include "classlib/graphics/image_surface.h"
#include "classlib/graphics/jpeg_io.h"
#include "classlib/graphics/raster.h"

namespace cl {
namespace {

detail::ImageSurface* imageOf(const std::unique_ptr<PixelSurface>& s) {
    return static_cast<detail::ImageSurface*>(s.get());
}

// Pictures with transparency are laid on white, as a bitmap has no alpha.
QImage toOpaque(const QImage& img) {
    if (!img.hasAlphaChannel())
        return img.convertToFormat(QImage::Format_RGB32);
    QImage out(img.size(), QImage::Format_RGB32);
    out.fill(Qt::white);
    QPainter p(&out);
    p.drawImage(0, 0, img);
    p.end();
    return out;
}

}  // namespace

// ---- bitmap -----------------------------------------------------------------

TBitmap::TBitmap() : surface_(std::make_unique<detail::ImageSurface>()), canvas_(surface_.get()) {}

TBitmap::TBitmap(int width, int height) : TBitmap() { SetSize(width, height); }

TBitmap::~TBitmap() = default;

int TBitmap::Width() const { return surface_->width(); }
int TBitmap::Height() const { return surface_->height(); }

void TBitmap::SetSize(int width, int height) {
    canvas_.flushBatch();   // what was collected belongs to the picture as it was
    width = std::max(width, 0);
    height = std::max(height, 0);
    QImage& img = imageOf(surface_)->image;
    if (width == img.width() && height == img.height())
        return;
    QImage grown(width, height, QImage::Format_RGB32);
    if (width > 0 && height > 0 && grown.isNull())
        return;  // out of memory: keep the old picture
    grown.fill(0xFFFFFFFFu);
    const int w = std::min(width, img.width()), h = std::min(height, img.height());
    for (int y = 0; y < h; ++y)
        std::memcpy(grown.scanLine(y), img.constScanLine(y), static_cast<std::size_t>(w) * 4);
    img = grown;
}

void TBitmap::SetWidth(int w) { SetSize(w, Height()); }
void TBitmap::SetHeight(int h) { SetSize(Width(), h); }

const QImage& TBitmap::Image() const {
    canvas_.flushBatch();
    return imageOf(surface_)->image;
}

void TBitmap::Assign(const QImage& img) {
    canvas_.flushBatch();
    imageOf(surface_)->image = img.isNull() ? QImage() : toOpaque(img);
}

bool TBitmap::LoadFromFile(const QString& path) {
    canvas_.flushBatch();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray data = file.readAll();
    file.close();
    QImage img;
    if (detail::looksLikeJpeg(data)) {
        if (!detail::decodeJpeg(data, &img))
            return false;
    } else {
        if (!img.loadFromData(data) || img.isNull())
            return false;
        img = toOpaque(img);
    }
    imageOf(surface_)->image = img;
    return true;
}

bool TBitmap::SaveToFile(const QString& path) const {
    const QImage& img = Image();
    if (img.isNull())
        return false;
    const QString suffix = QFileInfo(path).suffix().toLower();
    QByteArray data;
    if (suffix == QLatin1String("jpg") || suffix == QLatin1String("jpeg")) {
        if (!detail::encodeJpeg(img, 90, &data))
            return false;
    }
    // Written beside the target and renamed over it: a failed write (a full
    // disk) leaves the previous file as it was.
    QSaveFile out(path);
    if (!out.open(QIODevice::WriteOnly))
        return false;
    if (!data.isEmpty()) {
        if (out.write(data) != data.size()) {
            out.cancelWriting();
            return false;
        }
    } else {
        QImageWriter writer(&out, suffix == QLatin1String("png") ? QByteArray("png") : QByteArray("bmp"));
        if (!writer.write(img)) {
            out.cancelWriting();
            return false;
        }
    }
    return out.commit();
}

// ---- any surface -----------------------------------------------------------

void PixelSurface::fillRect(int x0, int y0, int x1, int y1, std::uint32_t pixel) {
    x0 = std::max(x0, 0);
    y0 = std::max(y0, 0);
    x1 = std::min(x1, width());
    y1 = std::min(y1, height());
    for (int y = y0; y < y1; ++y) {
        int x = x0;
        while (x < x1) {
            int count = 0;
            std::uint32_t* p = rowForWrite(x, y, &count);
            if (!p || count <= 0)
                break;
            const int n = std::min(count, x1 - x);
            std::fill(p, p + n, pixel);
            x += n;
        }
    }
}

bool PixelSurface::tileGrid(TileGrid*) { return false; }

std::uint32_t* PixelSurface::makeTile(int, int) { return nullptr; }

void PixelSurface::noteWritten(int, int, int, int) {}

// ---- tiled surface ----------------------------------------------------------

namespace {
constexpr int kTileShift = 7;
constexpr int kTile = 1 << kTileShift;  // 128 x 128 pixels, 64 KB
static_assert(kTile == TiledSurface::kTileSide);
constexpr int kTileMask = kTile - 1;
constexpr std::size_t kTilePixels = std::size_t{kTile} * kTile;
constexpr std::size_t kTileBytes = kTilePixels * 4;
constexpr int kMaxSide = 1 << 16;
constexpr std::size_t kPoolLimit = 32;  // freed tiles kept for reuse (2 MB)
// Tiles checked against a fresh drawing per trim, so that a trim stays short.
constexpr int kVerifyPerTrim = 64;

// Tile flags. A stale tile keeps no pixels: the drawer draws it when it is
// next read or written. A fresh tile holds exactly what the drawer draws
// there; any other write makes it written. A written tile found to differ
// from the drawer's drawing is not checked again until it is written again.
// A stale tile with marks has had rectangles filled over it (selection
// handles, erase areas); they are applied, in order, when it is drawn.
// A recent tile was written since the last trim.
enum : std::uint8_t { kStale = 1, kFresh = 2, kDiffers = 4, kMarks = 8, kRecent = 16 };

// A rectangle filled over a stale tile, kept until the tile is drawn.
struct Mark {
    int x0, y0, x1, y1;
    std::uint32_t color;
    TPenMode mode;
};

void applyMark(std::uint32_t* tile, int tileX, int tileY, const Mark& m) {
    const int n = m.x1 - m.x0;
    for (int y = m.y0; y < m.y1; ++y)
        detail::applyRop2(tile + static_cast<std::size_t>(y - tileY) * kTile + (m.x0 - tileX), n, m.color, m.mode);
}

// An inverting figure kept for the tiles of one row that it meets, until
// each has taken it (drawn it onto its pixels) or dropped it (been made
// stale or covered).
struct KeptFigure {
    detail::Inversion figure;
    std::uint64_t hash = 0;
    int tx0 = 0, across = 0;   // the tiles of the row it meets
    // Bit tx - tx0 of `tiles` (of `wide` past 64 tiles): tile tx still has
    // to take it.
    std::uint64_t tiles = 0;
    std::vector<std::uint64_t> wide;
    std::uint32_t left = 0;   // tiles still to take it; none: a free slot
    std::uint32_t seen = 0;   // the last walk over the tiles that met it

    bool has(int b) const {
        return across <= 64 ? (tiles >> b) & 1u : (wide[static_cast<std::size_t>(b) >> 6] >> (b & 63)) & 1u;
    }
    // Flips bit b; true when it is set now.
    bool flip(int b) {
        if (across <= 64)
            tiles ^= std::uint64_t{1} << b;
        else
            wide[static_cast<std::size_t>(b) >> 6] ^= std::uint64_t{1} << (b & 63);
        const bool now = has(b);
        left = now ? left + 1 : left - 1;
        return now;
    }
    template <typename F>
    void forEachBit(F&& f) const {
        if (across <= 64) {
            for (std::uint64_t bits = tiles; bits; bits &= bits - 1)
                f(__builtin_ctzll(bits));
            return;
        }
        for (std::size_t w = 0; w < wide.size(); ++w)
            for (std::uint64_t bits = wide[w]; bits; bits &= bits - 1)
                f(static_cast<int>(w * 64) + __builtin_ctzll(bits));
    }
};
constexpr std::uint32_t kNoFigure = 0xFFFFFFFFu;
// Past this many kept figures (a few hundred bytes each) every tile takes
// its own: figures that never cancel do not pile up.
constexpr std::size_t kKeptLimit = std::size_t{1} << 20;

// The figures kept for one row of tiles. A figure over several rows is kept
// by each for its own tiles: rows are independent, and keep figures on
// separate threads at once. `count` and `by` are the row's tiles' entries
// of how many figures each has to take and which were kept for it (some
// since taken or cancelled).
class KeptRow {
public:
    std::size_t live() const { return live_; }

    // Keeps f for tiles [tx0, tx0 + across) of the row: where the same
    // figure is kept already, the two cancel.
    void keep(const detail::Inversion& f, std::uint64_t h, int tx0, int across, std::uint32_t* count,
              std::vector<std::uint32_t>* by) {
        std::uint32_t id = find(f, h);
        if (id == kNoFigure) {
            id = add(f, h);
            KeptFigure& k = kept_[id];
            k.tx0 = tx0;
            k.across = across;
            k.tiles = 0;
            k.left = 0;
            if (across > 64)
                k.wide.assign((static_cast<std::size_t>(across) + 63) / 64, 0);
        }
        KeptFigure& k = kept_[id];
        for (int b = 0; b < across; ++b) {
            const int tx = tx0 + b;
            if (k.flip(b)) {
                ++count[tx];
                by[tx].push_back(id);
                if (by[tx].size() > 2 * std::size_t{count[tx]} + 16)
                    compact(tx, by[tx]);
            } else {
                --count[tx];
            }
        }
        if (!k.left)
            release(id);
    }

    // Tile tx drops what it kept.
    void drop(int tx, std::uint32_t* count, std::vector<std::uint32_t>* by) {
        for (std::uint32_t id : by[tx]) {
            KeptFigure& k = kept_[id];
            if (!k.left || tx < k.tx0 || tx >= k.tx0 + k.across || !k.has(tx - k.tx0))
                continue;
            k.flip(tx - k.tx0);
            --count[tx];
            if (!k.left)
                release(id);
        }
        by[tx].clear();
    }

    // The tiles `takers` of the row (those with `wanted`) take what they
    // kept: draw(figure, tiles) draws each figure once over the takers it
    // still has to reach.
    template <typename Draw>
    void take(const std::vector<int>& takers, const std::uint8_t* wanted, std::uint32_t* count,
              std::vector<std::uint32_t>* by, std::vector<int>& reach, Draw&& draw) {
        const std::uint32_t stamp = nextStamp();
        for (int tx : takers) {
            for (std::uint32_t id : by[tx]) {
                KeptFigure& k = kept_[id];
                if (!k.left || k.seen == stamp)
                    continue;
                k.seen = stamp;
                reach.clear();
                k.forEachBit([&](int b) {
                    if (wanted[k.tx0 + b])
                        reach.push_back(b);
                });
                if (reach.empty())
                    continue;
                for (int& b : reach) {
                    k.flip(b);
                    b += k.tx0;
                    --count[b];
                }
                draw(k.figure, reach);
                if (!k.left)
                    release(id);
            }
            by[tx].clear();
        }
    }

private:
    // Slot of the table: figure id (kNoFigure: empty) and the high half of
    // its hash, which also picks the slot: a probe reads a figure only when
    // the halves agree.
    static constexpr std::uint64_t kEmpty = kNoFigure;
    static std::uint32_t idOf(std::uint64_t slot) { return static_cast<std::uint32_t>(slot); }
    std::size_t home(std::uint64_t h) const { return static_cast<std::size_t>(h >> 32) & (table_.size() - 1); }

    std::uint32_t find(const detail::Inversion& f, std::uint64_t h) const {
        if (table_.empty())
            return kNoFigure;
        const std::size_t m = table_.size() - 1;
        for (std::size_t s = home(h);; s = (s + 1) & m) {
            const std::uint64_t slot = table_[s];
            if (slot == kEmpty)
                return kNoFigure;
            if ((slot >> 32) == (h >> 32) && kept_[idOf(slot)].hash == h && kept_[idOf(slot)].figure == f)
                return idOf(slot);
        }
    }

    void put(std::uint32_t id) {
        const std::size_t m = table_.size() - 1;
        std::size_t s = home(kept_[id].hash);
        while (table_[s] != kEmpty)
            s = (s + 1) & m;
        table_[s] = (kept_[id].hash & 0xFFFFFFFF00000000ull) | id;
    }

    void erase(std::uint32_t id) {
        const std::size_t m = table_.size() - 1;
        std::size_t i = home(kept_[id].hash);
        while (idOf(table_[i]) != id)
            i = (i + 1) & m;
        // Linear probing: the entries after the hole move back over it
        // when the hole lies between their home slot and them.
        table_[i] = kEmpty;
        for (std::size_t j = (i + 1) & m; table_[j] != kEmpty; j = (j + 1) & m) {
            const std::size_t at = home(table_[j]);
            if (i <= j ? (i < at && at <= j) : (i < at || at <= j))
                continue;
            table_[i] = table_[j];
            table_[j] = kEmpty;
            i = j;
        }
    }

    std::uint32_t add(const detail::Inversion& f, std::uint64_t h) {
        if ((live_ + 1) * 2 > table_.size()) {
            table_.assign(std::max<std::size_t>(64, table_.size() * 2), kEmpty);
            for (std::uint32_t id = 0; id < kept_.size(); ++id)
                if (kept_[id].left)
                    put(id);
        }
        std::uint32_t id;
        if (!free_.empty()) {
            id = free_.back();
            free_.pop_back();
        } else {
            id = static_cast<std::uint32_t>(kept_.size());
            kept_.emplace_back();
        }
        kept_[id].figure = f;
        kept_[id].hash = h;
        put(id);
        ++live_;
        return id;
    }

    void release(std::uint32_t id) {
        erase(id);
        KeptFigure& k = kept_[id];
        k.figure.more.clear();   // the rest is overwritten when the slot is used again
        k.tiles = 0;
        k.left = 0;
        if (!k.wide.empty())
            std::vector<std::uint64_t>().swap(k.wide);
        free_.push_back(id);
        --live_;
    }

    std::uint32_t nextStamp() {
        if (++stamp_ == 0) {
            for (KeptFigure& k : kept_)
                k.seen = 0;
            stamp_ = 1;
        }
        return stamp_;
    }

    // A tile's list without the figures it no longer has to take.
    void compact(int tx, std::vector<std::uint32_t>& list) {
        const std::uint32_t stamp = nextStamp();
        std::size_t out = 0;
        for (std::uint32_t id : list) {
            KeptFigure& k = kept_[id];
            if (!k.left || k.seen == stamp || tx < k.tx0 || tx >= k.tx0 + k.across || !k.has(tx - k.tx0))
                continue;
            k.seen = stamp;
            list[out++] = id;
        }
        list.resize(out);
    }

    std::vector<KeptFigure> kept_;
    std::vector<std::uint32_t> free_;
    std::vector<std::uint64_t> table_;
    std::size_t live_ = 0;
    std::uint32_t stamp_ = 0;
};

// The surface as the drawer sees it: the chosen tiles are real storage,
// everything else goes to scratch tiles (one per tile row, so that bands
// drawn on separate threads never share one) and is forgotten.
class TileWindow final : public PixelSurface {
public:
    TileWindow(int w, int h, int tilesX, int tilesY, std::uint32_t bg)
        : w_(w), h_(h), tilesX_(tilesX), bg_(bg), grid_(static_cast<std::size_t>(tilesX) * tilesY, nullptr),
          scratch_(static_cast<std::size_t>(tilesY)) {}

    void setTile(std::size_t i, std::uint32_t* storage) { grid_[i] = storage; }

    int width() const override { return w_; }
    int height() const override { return h_; }
    std::uint32_t* rowForWrite(int x0, int y, int* count) override {
        if (x0 < 0 || y < 0 || x0 >= w_ || y >= h_) {
            *count = 0;
            return nullptr;
        }
        *count = std::min(kTile - (x0 & kTileMask), w_ - x0);
        return tile(x0 >> kTileShift, y >> kTileShift) + static_cast<std::size_t>(y & kTileMask) * kTile +
               (x0 & kTileMask);
    }
    std::uint32_t pixel(int x, int y) const override {
        if (x < 0 || y < 0 || x >= w_ || y >= h_)
            return bg_;
        const std::uint32_t* t = grid_[index(x >> kTileShift, y >> kTileShift)];
        return t ? t[static_cast<std::size_t>(y & kTileMask) * kTile + (x & kTileMask)] : bg_;
    }
    QImage copy(int x, int y, int w, int h) const override {
        QImage out(std::max(w, 0), std::max(h, 0), QImage::Format_RGB32);
        for (int yy = 0; yy < out.height(); ++yy) {
            auto* row = reinterpret_cast<std::uint32_t*>(out.scanLine(yy));
            for (int xx = 0; xx < out.width(); ++xx)
                row[xx] = pixel(x + xx, y + yy);
        }
        return out;
    }
    void put(int x, int y, const QImage& img) override {
        const QImage src = img.format() == QImage::Format_RGB32 ? img : img.convertToFormat(QImage::Format_RGB32);
        const QRect part = QRect(x, y, src.width(), src.height()).intersected(QRect(0, 0, w_, h_));
        for (int yy = part.top(); yy <= part.bottom(); ++yy) {
            const auto* s = reinterpret_cast<const std::uint32_t*>(src.constScanLine(yy - y));
            for (int xx = part.left(); xx <= part.right(); ++xx) {
                int n = 0;
                if (std::uint32_t* p = rowForWrite(xx, yy, &n))
                    *p = s[xx - x] | 0xFF000000u;
            }
        }
    }
    bool tileGrid(TileGrid* out) override {
        out->tiles = grid_.data();
        out->shift = kTileShift;
        out->across = tilesX_;
        out->stride = kTile;
        out->rowAlign = kTile;
        return w_ > 0 && h_ > 0;
    }
    std::uint32_t* makeTile(int tx, int ty) override { return tile(tx, ty); }

private:
    std::size_t index(int tx, int ty) const {
        return static_cast<std::size_t>(ty) * static_cast<std::size_t>(tilesX_) + static_cast<std::size_t>(tx);
    }
    std::uint32_t* tile(int tx, int ty) {
        if (std::uint32_t* t = grid_[index(tx, ty)])
            return t;
        auto& s = scratch_[static_cast<std::size_t>(ty)];
        if (!s)
            s.reset(new std::uint32_t[kTilePixels]);
        return s.get();
    }

    int w_, h_, tilesX_;
    std::uint32_t bg_;
    std::vector<std::uint32_t*> grid_;
    std::vector<std::unique_ptr<std::uint32_t[]>> scratch_;
};

}  // namespace

// A tile without storage reads as its own colour: the background, or the
// colour of a fill that covered the whole tile; with a drawer, a stale tile
// reads as what the drawer draws there.
struct TiledSurface::Impl {
    int width = 0;
    int height = 0;
    int tilesX = 0;
    int tilesY = 0;
    TColor background = clWhite;
    std::uint32_t bgPixel = 0xFFFFFFFFu;
    std::vector<std::unique_ptr<std::uint32_t[]>> tiles;
    std::vector<std::uint32_t*> raw;   // tiles[i].get(), for the rasteriser
    std::vector<std::uint32_t> colors;
    std::vector<std::uint8_t> flags;
    std::vector<std::vector<Mark>> marks;   // by tile, for stale tiles with kMarks
    // Kept inverting figures: by row of tiles, and by tile how many it has
    // to take and which figures were kept for it.
    std::vector<KeptRow> keptRows;
    std::vector<std::uint32_t> keptCount;
    std::vector<std::vector<std::uint32_t>> keptBy;
    std::vector<std::uint8_t> keptWanted;
    std::vector<std::unique_ptr<std::uint32_t[]>> pool;
    std::size_t allocated = 0;
    Drawer drawer;
    ChangeListener changed;
    bool drawing = false;   // the drawer is at work: no tile is drawn inside it
    // Bands of tile rows are drawn from several threads at once: each
    // thread owns its tiles, the pool and the count are shared.
    std::mutex shared;

    void layout(int w, int h) {
        // Far beyond any document (21000 at the largest zoom); keeps the tile
        // table small whatever size is asked for.
        width = std::clamp(w, 0, kMaxSide);
        height = std::clamp(h, 0, kMaxSide);
        tilesX = (width + kTileMask) >> kTileShift;
        tilesY = (height + kTileMask) >> kTileShift;
        const std::size_t n = static_cast<std::size_t>(tilesX) * static_cast<std::size_t>(tilesY);
        tiles.clear();
        tiles.resize(n);
        raw.assign(n, nullptr);
        colors.assign(n, bgPixel);
        flags.assign(n, drawer ? kStale : 0);
        marks.clear();
        marks.resize(n);
        resetKept();
    }

    // ---- kept inverting figures ----

    void resetKept() {
        const std::size_t n = flags.size();
        std::vector<KeptRow>(static_cast<std::size_t>(tilesY)).swap(keptRows);
        keptCount.assign(n, 0);
        if (keptBy.size() != n) {
            keptBy.clear();
            keptBy.resize(n);
        } else {
            for (auto& list : keptBy)
                if (list.capacity())
                    std::vector<std::uint32_t>().swap(list);
        }
        keptWanted.assign(n, 0);
    }

    std::size_t keptLive() const {
        std::size_t n = 0;
        for (const KeptRow& r : keptRows)
            n += r.live();
        return n;
    }

    // The rows of tiles [ty0, ty1] and columns [tx0, tx0 + across) that
    // figure f may write; false when none lies on the surface.
    bool keptBlock(const detail::Inversion& f, int* tx0, int* across, int* ty0, int* ty1) const {
        const int x0 = std::max(f.bounds.Left, 0), y0 = std::max(f.bounds.Top, 0);
        const int x1 = std::min(f.bounds.Right, width), y1 = std::min(f.bounds.Bottom, height);
        if (x0 >= x1 || y0 >= y1)
            return false;
        *tx0 = x0 >> kTileShift;
        *across = ((x1 - 1) >> kTileShift) - *tx0 + 1;
        *ty0 = y0 >> kTileShift;
        *ty1 = (y1 - 1) >> kTileShift;
        return true;
    }

    // Row ty keeps f over its tiles.
    void keepInRow(int ty, const detail::Inversion& f, std::uint64_t h, int tx0, int across) {
        const std::size_t first = index(0, ty);
        keptRows[static_cast<std::size_t>(ty)].keep(f, h, tx0, across, keptCount.data() + first, keptBy.data() + first);
    }

    // Tile i drops what it kept: its pixels are made again without it.
    void dropKept(std::size_t i) {
        if (keptBy[i].empty())
            return;
        const int ty = static_cast<int>(i / static_cast<std::size_t>(tilesX));
        const std::size_t first = index(0, ty);
        keptRows[static_cast<std::size_t>(ty)].drop(static_cast<int>(i - first), keptCount.data() + first,
                                                    keptBy.data() + first);
    }

    // The tiles `which` that are not stale take what they kept: each
    // figure is drawn once over those of a row that it still has to reach,
    // through a window where every other tile is scratch.
    void takeKept(const std::vector<std::size_t>& which) {
        std::vector<std::size_t> takers;
        for (std::size_t i : which)
            if (keptCount[i] && !(flags[i] & kStale) && !keptWanted[i]) {
                keptWanted[i] = 1;
                takers.push_back(i);
            }
        if (takers.empty())
            return;
        struct Unwant {
            Impl* d;
            const std::vector<std::size_t>& tiles;
            ~Unwant() {
                for (std::size_t i : tiles)
                    d->keptWanted[i] = 0;
            }
        } unwant{this, takers};
        std::sort(takers.begin(), takers.end());
        for (std::size_t i : takers)
            storage(i);
        TileWindow window(width, height, tilesX, tilesY, bgPixel);
        PixelSurface::TileGrid grid;
        window.tileGrid(&grid);
        std::vector<int> row, reach;
        for (std::size_t k = 0; k < takers.size();) {
            const int ty = static_cast<int>(takers[k] / static_cast<std::size_t>(tilesX));
            const std::size_t first = index(0, ty);
            row.clear();
            for (; k < takers.size() && takers[k] - first < static_cast<std::size_t>(tilesX); ++k)
                row.push_back(static_cast<int>(takers[k] - first));
            const int lo = ty * kTile, hi = std::min(lo + kTile, height);
            keptRows[static_cast<std::size_t>(ty)].take(
                row, keptWanted.data() + first, keptCount.data() + first, keptBy.data() + first, reach,
                [&](const detail::Inversion& f, const std::vector<int>& tiles) {
                    for (int tx : tiles)
                        window.setTile(first + static_cast<std::size_t>(tx), raw[first + static_cast<std::size_t>(tx)]);
                    {
                        detail::Raster r(&window, lo, hi, false, &grid);
                        f.draw(r);
                    }
                    for (int tx : tiles)
                        window.setTile(first + static_cast<std::size_t>(tx), nullptr);
                });
        }
        for (std::size_t i : takers)
            written(i);
    }

    // Every tile takes what it kept, the stale ones drawn first.
    void takeAllKept() {
        std::vector<std::size_t> stale, stored;
        for (std::size_t i = 0; i < keptCount.size(); ++i)
            if (keptCount[i])
                (flags[i] & kStale ? stale : stored).push_back(i);
        drawStale(stale);
        takeKept(stored);
    }

    std::size_t index(int tx, int ty) const {
        return static_cast<std::size_t>(ty) * static_cast<std::size_t>(tilesX) + static_cast<std::size_t>(tx);
    }
    // Calls `f` with the index of every tile that meets `a` on the surface.
    template <typename F>
    void forTilesOf(const TRect& a, F&& f) const {
        const int x0 = std::max(a.Left, 0), y0 = std::max(a.Top, 0);
        const int x1 = std::min(a.Right, width), y1 = std::min(a.Bottom, height);
        if (x0 >= x1 || y0 >= y1)
            return;
        for (int ty = y0 >> kTileShift; ty <= (y1 - 1) >> kTileShift; ++ty)
            for (int tx = x0 >> kTileShift; tx <= (x1 - 1) >> kTileShift; ++tx)
                f(index(tx, ty));
    }
    TRect tileRect(std::size_t i) const {
        const int tx = static_cast<int>(i % static_cast<std::size_t>(tilesX));
        const int ty = static_cast<int>(i / static_cast<std::size_t>(tilesX));
        return {tx * kTile, ty * kTile, std::min((tx + 1) * kTile, width), std::min((ty + 1) * kTile, height)};
    }

    // (Never on a band's thread: a batch prepares its areas first.)
    std::uint32_t* tileForWrite(int tx, int ty) {
        const std::size_t i = index(tx, ty);
        if (flags[i] & kStale)
            drawStale({i});
        if (keptCount[i])
            takeKept({i});
        return storage(i);
    }

    std::uint32_t* storage(std::size_t i) {
        auto& t = tiles[i];
        if (!t) {
            {
                std::lock_guard<std::mutex> lock(shared);
                if (!pool.empty()) {
                    t = std::move(pool.back());
                    pool.pop_back();
                }
            }
            if (!t)
                t.reset(new std::uint32_t[kTilePixels]);
            {
                std::lock_guard<std::mutex> lock(shared);
                ++allocated;
            }
            std::fill(t.get(), t.get() + kTilePixels, colors[i]);
            raw[i] = t.get();
        }
        return t.get();
    }

    void drop(std::size_t i, std::uint32_t color) {
        if (tiles[i]) {
            std::lock_guard<std::mutex> lock(shared);
            if (pool.size() < kPoolLimit)
                pool.push_back(std::move(tiles[i]));
            tiles[i].reset();
            raw[i] = nullptr;
            --allocated;
        }
        colors[i] = color;
    }

    void makeStale(std::size_t i) {
        discardMarks(i);
        dropKept(i);
        drop(i, bgPixel);
        flags[i] = kStale;
    }

    void discardMarks(std::size_t i) {
        if (flags[i] & kMarks) {
            std::vector<Mark>().swap(marks[i]);
            flags[i] &= static_cast<std::uint8_t>(~kMarks);
        }
    }

    // Applies the marks kept for tile i onto its storage: the tile is
    // written from then on.
    void applyMarks(std::size_t i, std::vector<Mark>& list) {
        if (list.empty())
            return;
        const TRect t = tileRect(i);
        std::uint32_t* p = storage(i);
        for (const Mark& m : list)
            applyMark(p, t.Left, t.Top, m);
        flags[i] = 0;
    }

    // A rectangle filled over tile i, clipped to it: kept while the tile is
    // stale, applied to its storage otherwise.
    void fillTile(std::size_t i, int x0, int y0, int x1, int y1, std::uint32_t color, TPenMode mode) {
        if (keptCount[i] && !detail::invertingMode(mode)) {
            // Kept figures come before this fill, which does not commute
            // with them: the tile takes them first.
            drawStale({i});
            takeKept({i});
        }
        if (flags[i] & kStale) {
            marks[i].push_back({x0, y0, x1, y1, color, mode});
            flags[i] |= kMarks;
            return;
        }
        const TRect t = tileRect(i);
        applyMark(storage(i), t.Left, t.Top, {x0, y0, x1, y1, color, mode});
        written(i);
    }

    void written(std::size_t i) {
        if (!(flags[i] & kStale))
            flags[i] = kRecent;
    }

    // Lets the drawer draw the tiles `which` (stored, or stale when
    // `afresh`): afresh, each starts as background and ends fresh;
    // otherwise the drawer draws over what they hold.
    void runDrawer(const std::vector<std::size_t>& which, bool afresh) {
        if (which.empty() || !drawer)
            return;
        TileWindow window(width, height, tilesX, tilesY, bgPixel);
        std::vector<TRect> rects;
        rects.reserve(which.size());
        // Drawn over, the tiles take their kept figures first; drawn
        // afresh, they take them with the marks, over the drawing.
        if (!afresh)
            takeKept(which);
        // Marks waiting on the tiles go over the drawing afterwards.
        std::vector<std::pair<std::size_t, std::vector<Mark>>> waiting;
        for (std::size_t i : which) {
            if (flags[i] & kMarks)
                waiting.emplace_back(i, std::move(marks[i]));
            marks[i].clear();
            if (afresh) {
                drop(i, bgPixel);
                flags[i] = kFresh;
            } else {
                flags[i] = 0;
            }
            window.setTile(i, storage(i));
            rects.push_back(tileRect(i));
        }
        {
            struct Busy {
                bool& b;
                explicit Busy(bool& f) : b(f) { b = true; }
                ~Busy() { b = false; }
            } busy(drawing);
            drawer(window, rects, afresh);
        }
        for (auto& [i, list] : waiting)
            applyMarks(i, list);
        if (afresh)
            takeKept(which);
    }

    void drawStale(const std::vector<std::size_t>& which) {
        if (drawing) {
            // Asked for from inside the drawer itself: the tile stays plain
            // background rather than recursing.
            for (std::size_t i : which) {
                if (!(flags[i] & kStale))
                    continue;
                std::vector<Mark> list = std::move(marks[i]);
                marks[i].clear();
                flags[i] = 0;
                applyMarks(i, list);
                takeKept({i});
            }
            return;
        }
        std::vector<std::size_t> stale;
        for (std::size_t i : which)
            if (flags[i] & kStale)
                stale.push_back(i);
        runDrawer(stale, true);
    }

    // Stale tiles meeting [x0, x1) x [y0, y1) are drawn.
    void ensure(int x0, int y0, int x1, int y1) {
        x0 = std::max(x0, 0), y0 = std::max(y0, 0);
        x1 = std::min(x1, width), y1 = std::min(y1, height);
        if (x0 >= x1 || y0 >= y1)
            return;
        std::vector<std::size_t> stale, kept;
        for (int ty = y0 >> kTileShift; ty <= (y1 - 1) >> kTileShift; ++ty)
            for (int tx = x0 >> kTileShift; tx <= (x1 - 1) >> kTileShift; ++tx) {
                const std::size_t i = index(tx, ty);
                if (flags[i] & kStale)
                    stale.push_back(i);
                else if (keptCount[i])
                    kept.push_back(i);
            }
        drawStale(stale);
        takeKept(kept);
    }

    void notify(const TRect& r) {
        if (changed && r.Left < r.Right && r.Top < r.Bottom)
            changed(r.Left, r.Top, r.Right, r.Bottom);
    }
};

TiledSurface::TiledSurface(int width, int height, TColor background) : d(std::make_unique<Impl>()) {
    d->background = background;
    d->bgPixel = ToPixel(background);
    d->layout(width, height);
}

TiledSurface::~TiledSurface() = default;

void TiledSurface::resize(int width, int height) {
    if (d->drawer) {
        // What a drawing shows depends on the surface's size (a document is
        // zoomed by resizing it): every tile is drawn afresh.
        for (std::size_t i = 0; i < d->tiles.size(); ++i)
            d->drop(i, d->bgPixel);
        d->layout(width, height);
        d->notify({0, 0, d->width, d->height});
        return;
    }
    Impl fresh;
    fresh.background = d->background;
    fresh.bgPixel = d->bgPixel;
    fresh.drawer = d->drawer;
    fresh.layout(width, height);
    for (int ty = 0; ty < std::min(d->tilesY, fresh.tilesY); ++ty) {
        for (int tx = 0; tx < std::min(d->tilesX, fresh.tilesX); ++tx) {
            const std::size_t oi = d->index(tx, ty), ni = fresh.index(tx, ty);
            const int x0 = tx * kTile, y0 = ty * kTile;
            const int keepW = std::clamp(fresh.width - x0, 0, kTile), keepH = std::clamp(fresh.height - y0, 0, kTile);
            const int oldW = std::clamp(d->width - x0, 0, kTile), oldH = std::clamp(d->height - y0, 0, kTile);
            if (d->flags[oi] & kStale)
                continue;   // still to be drawn, at the new size
            // What a tile keeps is no longer known to be the drawing.
            fresh.flags[ni] = 0;
            auto& old = d->tiles[oi];
            if (!old) {
                // A one-colour tile that now reaches further than before
                // needs storage: its new part is background.
                if (d->colors[oi] == fresh.bgPixel || (keepW <= oldW && keepH <= oldH)) {
                    fresh.colors[ni] = d->colors[oi];
                    continue;
                }
                fresh.colors[ni] = d->colors[oi];
                std::uint32_t* t = fresh.storage(ni);
                for (int y = 0; y < kTile; ++y)
                    for (int x = 0; x < kTile; ++x)
                        if (x >= oldW || y >= oldH)
                            t[static_cast<std::size_t>(y) * kTile + x] = fresh.bgPixel;
                continue;
            }
            // Pixels outside the old or the new size are reset, so that a
            // later growth shows the background there, not old drawing.
            std::uint32_t* t = old.get();
            const int w = std::min(keepW, oldW), h = std::min(keepH, oldH);
            for (int y = 0; y < kTile; ++y) {
                std::uint32_t* row = t + static_cast<std::size_t>(y) * kTile;
                if (y >= h)
                    std::fill(row, row + kTile, fresh.bgPixel);
                else if (w < kTile)
                    std::fill(row + w, row + kTile, fresh.bgPixel);
            }
            fresh.tiles[ni] = std::move(old);
            fresh.raw[ni] = fresh.tiles[ni].get();
            ++fresh.allocated;
        }
    }
    fresh.pool = std::move(d->pool);
    d->width = fresh.width;
    d->height = fresh.height;
    d->tilesX = fresh.tilesX;
    d->tilesY = fresh.tilesY;
    d->tiles = std::move(fresh.tiles);
    d->raw = std::move(fresh.raw);
    d->colors = std::move(fresh.colors);
    d->flags = std::move(fresh.flags);
    d->pool = std::move(fresh.pool);
    d->allocated = fresh.allocated;
    d->marks = std::move(fresh.marks);
    d->resetKept();
}

void TiledSurface::clear() {
    d->resetKept();
    for (std::size_t i = 0; i < d->tiles.size(); ++i) {
        d->discardMarks(i);
        d->drop(i, d->bgPixel);
        d->flags[i] = d->drawer ? kStale : 0;
    }
}

TColor TiledSurface::background() const { return d->background; }

void TiledSurface::setBackground(TColor c) {
    const std::uint32_t old = d->bgPixel;
    d->background = c;
    d->bgPixel = ToPixel(c);
    for (std::size_t i = 0; i < d->colors.size(); ++i)
        if (!d->tiles[i] && d->colors[i] == old)
            d->colors[i] = d->bgPixel;
}

std::size_t TiledSurface::allocatedBytes() const { return d->allocated * kTileBytes; }

void TiledSurface::setDrawer(Drawer drawer) {
    // Kept figures stay on the tiles that hold pixels; stale ones lose
    // them with their marks.
    std::vector<std::size_t> stored;
    for (std::size_t i = 0; i < d->keptCount.size(); ++i)
        if (d->keptCount[i] && !(d->flags[i] & kStale))
            stored.push_back(i);
    d->takeKept(stored);
    d->resetKept();
    d->drawer = std::move(drawer);
    // What the surface holds now was drawn without it.
    for (std::size_t i = 0; i < d->flags.size(); ++i) {
        d->discardMarks(i);
        d->flags[i] = d->drawer ? (d->tiles[i] || d->colors[i] != d->bgPixel ? 0 : kStale) : 0;
    }
}

void TiledSurface::setChangeListener(ChangeListener listener) { d->changed = std::move(listener); }

void TiledSurface::invalidate(const TRect& area) {
    if (!d->drawer)
        return;
    const int x0 = std::max(area.Left, 0), y0 = std::max(area.Top, 0);
    const int x1 = std::min(area.Right, d->width), y1 = std::min(area.Bottom, d->height);
    if (x0 >= x1 || y0 >= y1)
        return;
    const int tx0 = x0 >> kTileShift, ty0 = y0 >> kTileShift;
    const int tx1 = (x1 - 1) >> kTileShift, ty1 = (y1 - 1) >> kTileShift;
    for (int ty = ty0; ty <= ty1; ++ty)
        for (int tx = tx0; tx <= tx1; ++tx)
            d->makeStale(d->index(tx, ty));
    d->notify({tx0 * kTile, ty0 * kTile, std::min((tx1 + 1) * kTile, d->width), std::min((ty1 + 1) * kTile, d->height)});
}

void TiledSurface::invalidateWritten() {
    if (!d->drawer)
        return;
    // Every tile with kept figures is made stale or drops them: they all go at once.
    std::vector<std::uint8_t> kept(d->flags.size(), 0);
    if (d->keptLive()) {
        for (std::size_t i = 0; i < kept.size(); ++i)
            kept[i] = d->keptCount[i] ? 1 : 0;
        d->resetKept();
    }
    for (std::size_t i = 0; i < d->flags.size(); ++i) {
        if ((d->flags[i] & kStale) && ((d->flags[i] & kMarks) || kept[i])) {
            // Stale already: only its marks and kept figures go.
            d->discardMarks(i);
            d->notify(d->tileRect(i));
            continue;
        }
        if ((d->flags[i] & (kStale | kFresh)) && !kept[i])
            continue;
        d->makeStale(i);
        d->notify(d->tileRect(i));
    }
}

void TiledSurface::drawOver(const std::vector<TRect>& areas, bool written) {
    if (!d->drawer)
        return;
    // Stale tiles with marks were drawn over: they are drawn first, so
    // that the drawing goes over the marks as over any other write.
    // So are stale tiles with kept figures.
    std::vector<std::uint8_t> chosen(d->flags.size(), 0);
    std::vector<std::size_t> marked;
    auto carries = [&](std::size_t i) { return (d->flags[i] & kMarks) || ((d->flags[i] & kStale) && d->keptCount[i]); };
    if (written)
        for (std::size_t i = 0; i < d->flags.size(); ++i)
            if (carries(i))
                marked.push_back(i);
    for (const TRect& a : areas)
        d->forTilesOf(a, [&](std::size_t i) {
            if (!(d->flags[i] & kStale))
                chosen[i] = 1;
            else if (carries(i) && !written)
                marked.push_back(i);
        });
    if (!marked.empty()) {
        std::sort(marked.begin(), marked.end());
        marked.erase(std::unique(marked.begin(), marked.end()), marked.end());
        d->drawStale(marked);
        for (std::size_t i : marked)
            chosen[i] = 1;
    }
    if (written)
        for (std::size_t i = 0; i < d->flags.size(); ++i)
            if (!(d->flags[i] & kStale) && (!(d->flags[i] & kFresh) || d->keptCount[i]))
                chosen[i] = 1;
    std::vector<std::size_t> which;
    for (std::size_t i = 0; i < chosen.size(); ++i)
        if (chosen[i])
            which.push_back(i);
    d->runDrawer(which, false);
    for (std::size_t i : which)
        d->notify(d->tileRect(i));
}

void TiledSurface::redrawArea(const TRect& area) {
    if (!d->drawer)
        return;
    const int x0 = std::max(area.Left, 0), y0 = std::max(area.Top, 0);
    const int x1 = std::min(area.Right, d->width), y1 = std::min(area.Bottom, d->height);
    if (x0 >= x1 || y0 >= y1)
        return;
    for (int ty = y0 >> kTileShift; ty <= (y1 - 1) >> kTileShift; ++ty) {
        for (int tx = x0 >> kTileShift; tx <= (x1 - 1) >> kTileShift; ++tx) {
            const std::size_t i = d->index(tx, ty);
            const TRect t = d->tileRect(i);
            const int fx0 = std::max(x0, t.Left), fx1 = std::min(x1, t.Right);
            const int fy0 = std::max(y0, t.Top), fy1 = std::min(y1, t.Bottom);
            if (fx0 == t.Left && fx1 == t.Right && fy0 == t.Top && fy1 == t.Bottom) {
                d->makeStale(i);
                continue;
            }
            // Marks and kept figures outside the area stay: the tile takes
            // them first.
            if ((d->flags[i] & kMarks) || ((d->flags[i] & kStale) && d->keptCount[i]))
                d->drawStale({i});
            if (d->flags[i] & kStale)
                continue;   // drawn afresh whenever it is needed anyway
            d->takeKept({i});
            // Part of the tile: drawn afresh aside, and that part copied in.
            std::unique_ptr<std::uint32_t[]> probe(new std::uint32_t[kTilePixels]);
            std::fill(probe.get(), probe.get() + kTilePixels, d->bgPixel);
            {
                TileWindow window(d->width, d->height, d->tilesX, d->tilesY, d->bgPixel);
                window.setTile(i, probe.get());
                d->drawing = true;
                try {
                    d->drawer(window, {t}, true);
                } catch (...) {
                    d->drawing = false;
                    throw;
                }
                d->drawing = false;
            }
            std::uint32_t* dst = d->storage(i);
            for (int y = fy0; y < fy1; ++y) {
                const std::size_t off = static_cast<std::size_t>(y & kTileMask) * kTile + (fx0 & kTileMask);
                std::memcpy(dst + off, probe.get() + off, static_cast<std::size_t>(fx1 - fx0) * 4);
            }
            d->written(i);
        }
    }
    d->notify({x0, y0, x1, y1});
}

void TiledSurface::ensure(const TRect& area) { d->ensure(area.Left, area.Top, area.Right, area.Bottom); }

void TiledSurface::prepareAreas(const std::vector<TRect>& areas) {
    // The stale tiles of every area, drawn together (spread over the
    // drawing threads) instead of a few at a time.
    // Tiles with kept figures take them: the batch may not commute with them.
    std::vector<std::size_t> stale, kept;
    for (const TRect& a : areas)
        d->forTilesOf(a, [&](std::size_t i) {
            if (d->flags[i] & kStale)
                stale.push_back(i);
            else if (d->keptCount[i])
                kept.push_back(i);
        });
    if (!stale.empty()) {
        std::sort(stale.begin(), stale.end());
        stale.erase(std::unique(stale.begin(), stale.end()), stale.end());
        d->drawStale(stale);
    }
    d->takeKept(kept);
}

bool TiledSurface::keepsInversions() const { return d->drawer && !d->drawing; }

bool TiledSurface::keepInversions(const std::vector<detail::Inversion>& figures) {
    if (!keepsInversions())
        return false;
    // The figures by row of tiles, each row kept on its own thread.
    struct Entry {
        std::uint32_t figure;
        int tx0, across;
        std::uint64_t hash;
    };
    std::vector<std::vector<Entry>> rows(static_cast<std::size_t>(d->tilesY));
    for (std::size_t i = 0; i < figures.size(); ++i) {
        int tx0 = 0, across = 0, ty0 = 0, ty1 = 0;
        if (!d->keptBlock(figures[i], &tx0, &across, &ty0, &ty1))
            continue;   // nothing of it lands on the surface
        const std::uint64_t h = figures[i].hash();
        for (int ty = ty0; ty <= ty1; ++ty)
            rows[static_cast<std::size_t>(ty)].push_back({static_cast<std::uint32_t>(i), tx0, across, h});
    }
    detail::forEachBand(
        d->tilesY,
        [&](int ty) {
            for (const Entry& e : rows[static_cast<std::size_t>(ty)])
                d->keepInRow(ty, figures[e.figure], e.hash, e.tx0, e.across);
        },
        figures.size() >= 64);
    if (d->keptLive() > kKeptLimit)
        d->takeAllKept();
    return true;
}

std::size_t TiledSurface::keptInversions() const { return d->keptLive(); }

void TiledSurface::trim(const TRect& keep, std::size_t maxTiles) {
    if (!d->drawer || d->allocated <= maxTiles)
        return;
    // Written tiles to compare with a fresh drawing, compared together
    // afterwards (one drawing of them all, spread over the threads).
    std::vector<std::size_t> compare;
    for (std::size_t i = 0; i < d->tiles.size() && d->allocated > maxTiles; ++i) {
        if (!d->tiles[i])
            continue;
        const TRect t = d->tileRect(i);
        if (t.Left < keep.Right && keep.Left < t.Right && t.Top < keep.Bottom && keep.Top < t.Bottom)
            continue;
        if (d->keptCount[i])
            continue;   // it has figures to take yet
        const std::uint8_t f = d->flags[i];
        if (f & kFresh) {
            d->makeStale(i);
            continue;
        }
        if (f & kRecent) {
            // Written since the last trim: drag feedback drawn at every
            // step would be compared with a fresh drawing at every paint.
            d->flags[i] = f & static_cast<std::uint8_t>(~kRecent);
            continue;
        }
        if ((f & kDiffers) || compare.size() >= static_cast<std::size_t>(kVerifyPerTrim))
            continue;
        compare.push_back(i);
    }
    if (compare.empty())
        return;
    // A tile that was written may hold marks drawn over the document
    // (handles, drag feedback): it goes only when it holds none.
    std::vector<std::unique_ptr<std::uint32_t[]>> probes;
    std::vector<TRect> rects;
    TileWindow window(d->width, d->height, d->tilesX, d->tilesY, d->bgPixel);
    for (std::size_t i : compare) {
        probes.emplace_back(new std::uint32_t[kTilePixels]);
        std::fill(probes.back().get(), probes.back().get() + kTilePixels, d->bgPixel);
        window.setTile(i, probes.back().get());
        rects.push_back(d->tileRect(i));
    }
    {
        struct Busy {
            bool& b;
            explicit Busy(bool& f) : b(f) { b = true; }
            ~Busy() { b = false; }
        } busy(d->drawing);
        d->drawer(window, rects, true);
    }
    for (std::size_t k = 0; k < compare.size(); ++k) {
        const std::size_t i = compare[k];
        if (std::memcmp(probes[k].get(), d->tiles[i].get(), kTileBytes) == 0)
            d->makeStale(i);
        else
            d->flags[i] = kDiffers;
    }
}

std::size_t TiledSurface::storedTiles() const { return d->allocated; }

int TiledSurface::width() const { return d->width; }
int TiledSurface::height() const { return d->height; }

std::uint32_t* TiledSurface::rowForWrite(int x0, int y, int* count) {
    if (x0 < 0 || y < 0 || x0 >= d->width || y >= d->height) {
        *count = 0;
        return nullptr;
    }
    std::uint32_t* t = d->tileForWrite(x0 >> kTileShift, y >> kTileShift);
    d->written(d->index(x0 >> kTileShift, y >> kTileShift));
    *count = std::min(kTile - (x0 & kTileMask), d->width - x0);
    return t + static_cast<std::size_t>(y & kTileMask) * kTile + (x0 & kTileMask);
}

bool TiledSurface::tileGrid(TileGrid* out) {
    out->tiles = d->raw.data();
    out->shift = kTileShift;
    out->across = d->tilesX;
    out->stride = kTile;
    out->rowAlign = kTile;
    return d->width > 0 && d->height > 0;
}

std::uint32_t* TiledSurface::makeTile(int tx, int ty) {
    std::uint32_t* t = d->tileForWrite(tx, ty);
    d->written(d->index(tx, ty));
    return t;
}

void TiledSurface::noteWritten(int x0, int y0, int x1, int y1) {
    x0 = std::max(x0, 0), y0 = std::max(y0, 0);
    x1 = std::min(x1, d->width), y1 = std::min(y1, d->height);
    if (x0 >= x1 || y0 >= y1)
        return;
    for (int ty = y0 >> kTileShift; ty <= (y1 - 1) >> kTileShift; ++ty)
        for (int tx = x0 >> kTileShift; tx <= (x1 - 1) >> kTileShift; ++tx)
            d->written(d->index(tx, ty));
}

std::uint32_t TiledSurface::pixel(int x, int y) const {
    if (x < 0 || y < 0 || x >= d->width || y >= d->height)
        return d->bgPixel;
    const std::size_t i = d->index(x >> kTileShift, y >> kTileShift);
    if (d->flags[i] & kStale)
        d->drawStale({i});
    if (d->keptCount[i])
        d->takeKept({i});
    const std::uint32_t* t = d->tiles[i].get();
    return t ? t[static_cast<std::size_t>(y & kTileMask) * kTile + (x & kTileMask)] : d->colors[i];
}

QImage TiledSurface::copy(int x, int y, int w, int h) const {
    QImage out(std::max(w, 0), std::max(h, 0), QImage::Format_RGB32);
    if (out.isNull())
        return out;
    out.fill(d->bgPixel);
    const QRect part = QRect(x, y, w, h).intersected(QRect(0, 0, d->width, d->height));
    if (part.isEmpty())
        return out;
    d->ensure(part.left(), part.top(), part.right() + 1, part.bottom() + 1);
    for (int yy = part.top(); yy <= part.bottom(); ++yy) {
        auto* dst = reinterpret_cast<std::uint32_t*>(out.scanLine(yy - y));
        int xx = part.left();
        while (xx <= part.right()) {
            const int n = std::min(kTile - (xx & kTileMask), part.right() + 1 - xx);
            const std::size_t i = d->index(xx >> kTileShift, yy >> kTileShift);
            if (const std::uint32_t* t = d->tiles[i].get())
                std::memcpy(dst + (xx - x), t + static_cast<std::size_t>(yy & kTileMask) * kTile + (xx & kTileMask),
                            static_cast<std::size_t>(n) * 4);
            else if (d->colors[i] != d->bgPixel)
                std::fill(dst + (xx - x), dst + (xx - x) + n, d->colors[i]);
            xx += n;
        }
    }
    return out;
}

void TiledSurface::put(int x, int y, const QImage& img) {
    const QImage src = img.format() == QImage::Format_RGB32 ? img : img.convertToFormat(QImage::Format_RGB32);
    const QRect part = QRect(x, y, src.width(), src.height()).intersected(QRect(0, 0, d->width, d->height));
    for (int yy = part.top(); yy <= part.bottom(); ++yy) {
        const auto* s = reinterpret_cast<const std::uint32_t*>(src.constScanLine(yy - y));
        int xx = part.left();
        while (xx <= part.right()) {
            int count = 0;
            std::uint32_t* p = rowForWrite(xx, yy, &count);
            const int n = std::min(count, part.right() + 1 - xx);
            for (int i = 0; i < n; ++i)
                p[i] = s[xx - x + i] | 0xFF000000u;
            xx += n;
        }
    }
}

void TiledSurface::fillRect(int x0, int y0, int x1, int y1, std::uint32_t pixel) {
    x0 = std::max(x0, 0);
    y0 = std::max(y0, 0);
    x1 = std::min(x1, d->width);
    y1 = std::min(y1, d->height);
    if (x0 >= x1 || y0 >= y1)
        return;
    pixel |= 0xFF000000u;
    for (int ty = y0 >> kTileShift; ty <= (y1 - 1) >> kTileShift; ++ty) {
        const int ty0 = ty * kTile, ty1 = std::min(ty0 + kTile, d->height);
        for (int tx = x0 >> kTileShift; tx <= (x1 - 1) >> kTileShift; ++tx) {
            const int tx0 = tx * kTile, tx1 = std::min(tx0 + kTile, d->width);
            const int fx0 = std::max(x0, tx0), fx1 = std::min(x1, tx1);
            const int fy0 = std::max(y0, ty0), fy1 = std::min(y1, ty1);
            const std::size_t i = d->index(tx, ty);
            if (fx0 == tx0 && fx1 == tx1 && fy0 == ty0 && fy1 == ty1) {
                d->discardMarks(i);
                d->dropKept(i);
                d->drop(i, pixel);  // the whole tile: one colour, no storage
                d->flags[i] = 0;
                continue;
            }
            if (!d->tiles[i] && !(d->flags[i] & kStale) && d->colors[i] == pixel && !d->keptCount[i])
                continue;
            if (d->flags[i] & kStale) {
                // Kept until the tile is drawn: a fill over a tile out of
                // sight costs no drawing now.
                d->fillTile(i, fx0, fy0, fx1, fy1, pixel, pmCopy);
                continue;
            }
            std::uint32_t* t = d->tileForWrite(tx, ty);
            d->written(i);
            for (int y = fy0; y < fy1; ++y) {
                std::uint32_t* row = t + static_cast<std::size_t>(y & kTileMask) * kTile;
                std::fill(row + (fx0 & kTileMask), row + (fx0 & kTileMask) + (fx1 - fx0), pixel);
            }
        }
    }
}

bool TiledSurface::fillMode(int x0, int y0, int x1, int y1, std::uint32_t color, TPenMode mode) {
    if (mode == pmCopy) {
        fillRect(x0, y0, x1, y1, color);
        return true;
    }
    x0 = std::max(x0, 0);
    y0 = std::max(y0, 0);
    x1 = std::min(x1, d->width);
    y1 = std::min(y1, d->height);
    if (x0 >= x1 || y0 >= y1 || mode == pmNop)
        return true;
    for (int ty = y0 >> kTileShift; ty <= (y1 - 1) >> kTileShift; ++ty) {
        const int ty0 = ty * kTile, ty1 = std::min(ty0 + kTile, d->height);
        for (int tx = x0 >> kTileShift; tx <= (x1 - 1) >> kTileShift; ++tx) {
            const int tx0 = tx * kTile, tx1 = std::min(tx0 + kTile, d->width);
            d->fillTile(d->index(tx, ty), std::max(x0, tx0), std::max(y0, ty0), std::min(x1, tx1), std::min(y1, ty1),
                        color, mode);
        }
    }
    return true;
}

}  // namespace cl
