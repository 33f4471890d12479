#pragma once
// The drawing-surface panel: a widget with a classic canvas on a retained,
// tiled surface. Drawing happens on the canvas at any time; the widget's
// paint only copies the visible part of the surface to the screen. With a
// nonzero `marge` the panel also offers border zones to size it and a
// caption strip to move it inside its parent.
#include <QMenu>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

#include "classlib/graphics/canvas.h"




namespace diagram {

// Hit-test results of the panel's zones.
enum HitTestCode : int {
    HTCLIENT = 1,
    HTCAPTION = 2,
    HTLEFT = 10,
    HTRIGHT = 11,
    HTTOP = 12,
    HTTOPLEFT = 13,
    HTTOPRIGHT = 14,
    HTBOTTOM = 15,
    HTBOTTOMLEFT = 16,
    HTBOTTOMRIGHT = 17,
};

// The zone of client point (x, y) on a panel of the given size; nothing when
// the point is not in a zone and the parent decides (a client point).
std::optional<int> GMovPanHitTest(int x, int y, int width, int height, int marge);

enum TMouseButton { mbLeft, mbRight, mbMiddle };
using TShiftState = unsigned;
enum : unsigned { ssShift = 1, ssAlt = 2, ssCtrl = 4, ssLeft = 8, ssRight = 16, ssMiddle = 32 };

class TGMovPan : public QWidget {
    Q_OBJECT
public:
    using TNotifyEvent = std::function<void(TGMovPan* sender)>;
    using TMouseEvent = std::function<void(TGMovPan* sender, TMouseButton button, TShiftState shift, int x, int y)>;
    using TMouseMoveEvent = std::function<void(TGMovPan* sender, TShiftState shift, int x, int y)>;

    // The value a form stores only when it differs (a new panel holds 0).
    static constexpr int kDeclaredMargeDefault = 6;

    explicit TGMovPan(QWidget* parent = nullptr);
    ~TGMovPan() override;

    int marge() const { return marge_; }
    void setMarge(int m) { marge_ = m; }

    // The canvas everything is drawn on, and the surface under it.
    cl::TCanvas* Canvas() { return canvas_.get(); }
    cl::TiledSurface& Surface();

    // The surface colour (what erasing paints and absent tiles show).
    cl::TColor Color() const;
    void SetColor(cl::TColor c);

    // The panel's size is the drawing's size; the surface follows at once,
    // also while the panel is hidden.
    int Width() const { return width(); }
    int Height() const { return height(); }
    void SetWidth(int w);
    void SetHeight(int h);

    // The menu a right click shows. A new panel shows its own menu (font,
    // colour, hide); assigning another replaces it as the one shown, and the
    // own menu lives on with the panel. nullptr: no menu.
    QMenu* PopupMenu() const { return popup_; }
    void SetPopupMenu(QMenu* menu) { popup_ = menu; }
    QMenu* OwnPopupMenu() const { return ownPopup_; }

    // Drops stored tiles out of sight that hold only what the document
    // draws (after every paint; callers may ask at other times).
    void TrimSurface();
    // Tiles kept beyond twice those on screen.
    static constexpr std::size_t kSpareTiles = 32;

    // The full hit test of a client point: a zone, or HTCLIENT.
    int HitTest(int x, int y) const;

    // Events.
    TNotifyEvent OnPanelMove;   // on every move, before the widget's own handling
    TNotifyEvent OnPaint;       // after every paint
    TMouseEvent OnMouseDown;
    TMouseMoveEvent OnMouseMove;
    TMouseEvent OnMouseUp;

    // The own menu's items.
    void FontItemClick();
    void ColorItemClick();
    void HideItemClick();

protected:
    void paintEvent(QPaintEvent* e) override;
    void moveEvent(QMoveEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void contextMenuEvent(QContextMenuEvent* e) override;

private:
    class NotifyingSurface;
    void surfaceChanged(int x0, int y0, int x1, int y1);
    void flushDirty();
    void syncSurfaceSize();

    int marge_ = 0;
    std::unique_ptr<NotifyingSurface> surface_;
    std::unique_ptr<cl::TCanvas> canvas_;
    QMenu* ownPopup_ = nullptr;
    QPointer<QMenu> popup_;

    // Area drawn since the last screen update, or during a paint handler
    // (left, top inclusive, right, bottom exclusive; empty when left >= right).
    struct Area {
        int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
        bool empty() const { return x0 >= x1 || y0 >= y1; }
        void add(int ax0, int ay0, int ax1, int ay1);
        QRect rect() const { return empty() ? QRect() : QRect(x0, y0, x1 - x0, y1 - y0); }
    };
    Area dirty_;
    Area paintDirty_;
    bool flushQueued_ = false;
    bool inPaint_ = false;

    // A move or size drag by the panel's own zones.
    int dragZone_ = 0;
    QPoint dragStartGlobal_;
    QRect dragStartGeometry_;
};

}  // namespace diagram
