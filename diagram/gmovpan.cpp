#include "diagram/gmovpan.h"

#include <QAction>
#include <QContextMenuEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPaintEvent>
#include <algorithm>
#include <exception>

#include "classlib/ui/dialogs.h"

namespace diagram {

std::optional<int> GMovPanHitTest(int x, int y, int width, int height, int marge) {
    const int m = marge;
    // Differences in 64 bits: the panel's zones must not wrap for odd sizes.
    const long long right = static_cast<long long>(width) - x;
    const long long bottom = static_cast<long long>(height) - y;
    if (x < m && y < m) return HTTOPLEFT;
    if (x < m && bottom < m) return HTBOTTOMLEFT;
    if (x < m) return HTLEFT;
    if (right < m && y < m) return HTTOPRIGHT;
    if (right < m && bottom < m) return HTBOTTOMRIGHT;
    if (right < m) return HTRIGHT;
    if (y < m) return HTTOP;
    if (bottom < m) return HTBOTTOM;
    if (static_cast<long long>(y) < 4LL * m) return HTCAPTION;
    return std::nullopt;
}

// Forwards to the tiled surface and notes which area was written, so that
// drawing outside a paint event reaches the screen without the drawing code
// knowing about widgets.
class TGMovPan::NotifyingSurface : public cl::PixelSurface {
public:
    NotifyingSurface(TGMovPan* owner, int w, int h) : owner_(owner), tiles_(w, h, cl::clWhite) {
        // Tiles made stale or drawn over by the drawing they cache show
        // new pixels too.
        tiles_.setChangeListener([owner](int x0, int y0, int x1, int y1) { owner->surfaceChanged(x0, y0, x1, y1); });
    }
    cl::TiledSurface& tiles() { return tiles_; }

    int width() const override { return tiles_.width(); }
    int height() const override { return tiles_.height(); }
    std::uint32_t* rowForWrite(int x0, int y, int* count) override {
        std::uint32_t* row = tiles_.rowForWrite(x0, y, count);
        if (row && *count > 0) owner_->surfaceChanged(x0, y, x0 + *count, y + 1);
        return row;
    }
    // The rasteriser writes straight into the tiles and reports the bounds
    // of each figure once.
    bool tileGrid(TileGrid* out) override { return tiles_.tileGrid(out); }
    std::uint32_t* makeTile(int tx, int ty) override { return tiles_.makeTile(tx, ty); }
    void noteWritten(int x0, int y0, int x1, int y1) override {
        tiles_.noteWritten(x0, y0, x1, y1);
        owner_->surfaceChanged(x0, y0, x1, y1);
    }
    // Batched drawing writes the tiles from several threads and reports
    // here once afterwards.
    cl::PixelSurface* storage() override { return &tiles_; }
    void prepare(int x0, int y0, int x1, int y1) override { tiles_.prepare(x0, y0, x1, y1); }
    std::uint32_t pixel(int x, int y) const override { return tiles_.pixel(x, y); }
    QImage copy(int x, int y, int w, int h) const override { return tiles_.copy(x, y, w, h); }
    void put(int x, int y, const QImage& img) override {
        tiles_.put(x, y, img);
        owner_->surfaceChanged(x, y, x + img.width(), y + img.height());
    }
    // Forwarded so a full clear keeps tiles as one-colour tiles instead of
    // allocating every one of them.
    void fillRect(int x0, int y0, int x1, int y1, std::uint32_t pixel) override {
        tiles_.fillRect(x0, y0, x1, y1, pixel);
        owner_->surfaceChanged(x0, y0, x1, y1);
    }

private:
    TGMovPan* owner_;
    cl::TiledSurface tiles_;
};

TGMovPan::TGMovPan(QWidget* parent)
    : QWidget(parent),
      surface_(std::make_unique<NotifyingSurface>(this, std::max(width(), 0), std::max(height(), 0))),
      canvas_(std::make_unique<cl::TCanvas>(surface_.get())) {
    setMouseTracking(true);
    setAttribute(Qt::WA_OpaquePaintEvent);
    setContextMenuPolicy(Qt::DefaultContextMenu);

    ownPopup_ = new QMenu(this);
    ownPopup_->setObjectName(QStringLiteral("PopMenu1"));
    struct Item { const char* caption; const char* name; int help; void (TGMovPan::*slot)(); };
    const Item items[] = {
        {"Font...", "menu1", 1, &TGMovPan::FontItemClick},
        {"Color...", "menu2", 2, &TGMovPan::ColorItemClick},
        {"Hide", "menu3", 3, &TGMovPan::HideItemClick},
    };
    for (const Item& it : items) {
        QAction* a = ownPopup_->addAction(QString::fromLatin1(it.caption));
        a->setObjectName(QString::fromLatin1(it.name));
        a->setProperty("HelpContext", it.help);
        a->setCheckable(false);
        a->setEnabled(true);
        auto slot = it.slot;
        connect(a, &QAction::triggered, this, [this, slot] { cl::Guard([this, slot] { (this->*slot)(); }); });
    }
    popup_ = ownPopup_;
}

TGMovPan::~TGMovPan() = default;

cl::TiledSurface& TGMovPan::Surface() { return surface_->tiles(); }

cl::TColor TGMovPan::Color() const { return surface_->tiles().background(); }

void TGMovPan::SetColor(cl::TColor c) {
    surface_->tiles().setBackground(c);
    update();
}

void TGMovPan::SetWidth(int w) {
    resize(w, height());
    syncSurfaceSize();
}

void TGMovPan::SetHeight(int h) {
    resize(width(), h);
    syncSurfaceSize();
}

void TGMovPan::syncSurfaceSize() {
    const int w = std::max(width(), 0), h = std::max(height(), 0);
    if (surface_->tiles().width() != w || surface_->tiles().height() != h) surface_->tiles().resize(w, h);
}

int TGMovPan::HitTest(int x, int y) const {
    return GMovPanHitTest(x, y, width(), height(), marge_).value_or(HTCLIENT);
}

void TGMovPan::FontItemClick() {
    if (auto f = cl::FontDialog(this, font())) setFont(*f);
}

void TGMovPan::ColorItemClick() {
    if (auto c = cl::ColorDialog(this, cl::ToQColor(Color()))) SetColor(cl::FromQColor(*c));
}

void TGMovPan::HideItemClick() { setVisible(false); }

void TGMovPan::Area::add(int ax0, int ay0, int ax1, int ay1) {
    if (empty()) {
        x0 = ax0, y0 = ay0, x1 = ax1, y1 = ay1;
        return;
    }
    x0 = std::min(x0, ax0);
    y0 = std::min(y0, ay0);
    x1 = std::max(x1, ax1);
    y1 = std::max(y1, ay1);
}

void TGMovPan::surfaceChanged(int x0, int y0, int x1, int y1) {
    // Figures report their bounds unclipped, and an element may reach to the
    // ends of the integer range: only the part on the surface was written.
    x0 = std::max(x0, 0), y0 = std::max(y0, 0);
    x1 = std::min(x1, surface_->width()), y1 = std::min(y1, surface_->height());
    if (x0 >= x1 || y0 >= y1) return;
    if (inPaint_) {
        paintDirty_.add(x0, y0, x1, y1);
        return;
    }
    dirty_.add(x0, y0, x1, y1);
    if (!flushQueued_) {
        flushQueued_ = true;
        QMetaObject::invokeMethod(this, [this] { flushDirty(); }, Qt::QueuedConnection);
    }
}

void TGMovPan::flushDirty() {
    flushQueued_ = false;
    if (!dirty_.empty()) update(dirty_.rect());
    dirty_ = Area();
}

void TGMovPan::paintEvent(QPaintEvent* e) {
    QPainter p(this);
    auto present = [&](const QRect& area) {
        const QRect r = area & QRect(0, 0, surface_->width(), surface_->height());
        if (r.isEmpty()) return;
        p.drawImage(r.topLeft(), surface_->copy(r.x(), r.y(), r.width(), r.height()));
    };
    present(e->rect());
    if (OnPaint) {
        // What the handler draws is shown within this paint; it must not
        // schedule another one, or a handler that redraws would never stop.
        inPaint_ = true;
        paintDirty_ = Area();
        std::exception_ptr failure;
        try {
            OnPaint(this);
        } catch (...) {
            failure = std::current_exception();
        }
        inPaint_ = false;
        // The error box must not open inside a paint event (its own event
        // loop would paint this widget again); show it right after.
        if (failure) {
            QMetaObject::invokeMethod(
                this, [failure] { cl::Guard([failure] { std::rethrow_exception(failure); }); }, Qt::QueuedConnection);
        }
        if (!paintDirty_.empty()) present(paintDirty_.rect() & e->rect());
    }
    TrimSurface();
}

void TGMovPan::TrimSurface() {
    // Memory follows what is on screen: tiles out of sight that hold only
    // the drawing go, to be drawn again when they are shown or read.
    const QRect seen = visibleRegion().boundingRect();
    constexpr int kTile = cl::TiledSurface::kTileSide;
    const std::size_t visible = static_cast<std::size_t>((seen.width() / kTile + 2) * (seen.height() / kTile + 2));
    const cl::TRect keep{seen.left() - kTile, seen.top() - kTile, seen.right() + 1 + kTile, seen.bottom() + 1 + kTile};
    surface_->tiles().trim(keep, visible * 2 + kSpareTiles);
}

void TGMovPan::moveEvent(QMoveEvent* e) {
    if (OnPanelMove) cl::Guard([this] { OnPanelMove(this); });
    QWidget::moveEvent(e);
}

void TGMovPan::resizeEvent(QResizeEvent* e) {
    syncSurfaceSize();
    QWidget::resizeEvent(e);
}

namespace {

TShiftState ShiftOf(const QMouseEvent* e) {
    TShiftState s = 0;
    const Qt::KeyboardModifiers m = e->modifiers();
    if (m & Qt::ShiftModifier) s |= ssShift;
    if (m & Qt::AltModifier) s |= ssAlt;
    if (m & Qt::ControlModifier) s |= ssCtrl;
    const Qt::MouseButtons b = e->buttons();
    if (b & Qt::LeftButton) s |= ssLeft;
    if (b & Qt::RightButton) s |= ssRight;
    if (b & Qt::MiddleButton) s |= ssMiddle;
    return s;
}

std::optional<TMouseButton> ButtonOf(Qt::MouseButton b) {
    switch (b) {
    case Qt::LeftButton: return mbLeft;
    case Qt::RightButton: return mbRight;
    case Qt::MiddleButton: return mbMiddle;
    default: return std::nullopt;
    }
}

}  // namespace

void TGMovPan::mousePressEvent(QMouseEvent* e) {
    const QPoint pos = e->position().toPoint();
    const int zone = HitTest(pos.x(), pos.y());
    if (zone != HTCLIENT) {
        // A zone belongs to the frame: the press starts a move or size drag.
        if (e->button() == Qt::LeftButton) {
            dragZone_ = zone;
            dragStartGlobal_ = e->globalPosition().toPoint();
            dragStartGeometry_ = geometry();
        }
        return;
    }
    const auto button = ButtonOf(e->button());
    if (button && OnMouseDown) {
        const TShiftState shift = ShiftOf(e);
        cl::Guard([&] { OnMouseDown(this, *button, shift, pos.x(), pos.y()); });
    }
}

void TGMovPan::mouseMoveEvent(QMouseEvent* e) {
    if (dragZone_ != 0) {
        const QPoint d = e->globalPosition().toPoint() - dragStartGlobal_;
        QRect g = dragStartGeometry_;
        switch (dragZone_) {
        case HTCAPTION: g.translate(d); break;
        case HTLEFT: g.setLeft(g.left() + d.x()); break;
        case HTRIGHT: g.setRight(g.right() + d.x()); break;
        case HTTOP: g.setTop(g.top() + d.y()); break;
        case HTBOTTOM: g.setBottom(g.bottom() + d.y()); break;
        case HTTOPLEFT: g.setTopLeft(g.topLeft() + d); break;
        case HTTOPRIGHT: g.setTopRight(g.topRight() + d); break;
        case HTBOTTOMLEFT: g.setBottomLeft(g.bottomLeft() + d); break;
        case HTBOTTOMRIGHT: g.setBottomRight(g.bottomRight() + d); break;
        default: break;
        }
        if (g.width() > 0 && g.height() > 0) setGeometry(g);
        return;
    }
    if (OnMouseMove) {
        const QPoint pos = e->position().toPoint();
        const TShiftState shift = ShiftOf(e);
        cl::Guard([&] { OnMouseMove(this, shift, pos.x(), pos.y()); });
    }
}

void TGMovPan::mouseReleaseEvent(QMouseEvent* e) {
    if (dragZone_ != 0) {
        if (e->button() == Qt::LeftButton) dragZone_ = 0;
        return;
    }
    const auto button = ButtonOf(e->button());
    if (button && OnMouseUp) {
        const QPoint pos = e->position().toPoint();
        const TShiftState shift = ShiftOf(e);
        cl::Guard([&] { OnMouseUp(this, *button, shift, pos.x(), pos.y()); });
    }
}

void TGMovPan::contextMenuEvent(QContextMenuEvent* e) {
    if (popup_) {
        popup_->popup(e->globalPos());
        e->accept();
    } else {
        QWidget::contextMenuEvent(e);
    }
}

}  // namespace diagram
