#include "diagram/figure.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>

namespace diagram {

namespace {

// 32-bit two's complement result of a wider computation.
constexpr int W(std::int64_t v) { return static_cast<int>(static_cast<std::uint32_t>(static_cast<std::uint64_t>(v))); }

// Box arithmetic: fractions are (k * signed span) div n with the product
// formed first; X' and Y' count from the second corner.
struct Box {
    int x1, y1, x2, y2, w, h;
    explicit Box(const ElementBox& b)
        : x1(b.x1), y1(b.y1), x2(b.x2), y2(b.y2),
          w(W(std::int64_t{b.x2} - b.x1)), h(W(std::int64_t{b.y2} - b.y1)) {}
    static int frac(int span, int k, int n) { return W(std::int64_t{k} * span) / n; }
    int X(int k, int n) const { return W(std::int64_t{x1} + frac(w, k, n)); }
    int Y(int k, int n) const { return W(std::int64_t{y1} + frac(h, k, n)); }
    int Xr(int k, int n) const { return W(std::int64_t{x2} - frac(w, k, n)); }
    int Yr(int k, int n) const { return W(std::int64_t{y2} - frac(h, k, n)); }
    int mx() const { return W(std::int64_t{x1} + x2) / 2; }
    int my() const { return W(std::int64_t{y1} + y2) / 2; }
};

// a*p - b*q in 32 bits (the extended arc boxes such as 3*y2 - 2*y1).
int Lin(int a, int p, int b, int q) { return W(W(std::int64_t{a} * p) - std::int64_t{W(std::int64_t{b} * q)}); }

struct Pt { int x, y; };

class Builder {
public:
    Builder(Figure& f, RenderVariant v) : f_(f), outline_(v == RenderVariant::Outline) {}

    void line(Pt a, Pt b) { move(a); to(b); }
    void path(std::initializer_list<Pt> pts) {
        bool first = true;
        for (Pt p : pts) {
            if (first) move(p); else to(p);
            first = false;
        }
    }
    void rect(int a, int b, int c, int d) { f_.push({FigureOpCode::Rectangle, {a, b, c, d, 0, 0, 0, 0}}); }
    void ellipse(int a, int b, int c, int d) { f_.push({FigureOpCode::Ellipse, {a, b, c, d, 0, 0, 0, 0}}); }
    void arc(int a, int b, int c, int d, Pt from, Pt toPt) {
        f_.push({FigureOpCode::Arc, {a, b, c, d, from.x, from.y, toPt.x, toPt.y}});
    }
    // A filled triangle; the outline variant draws it as a closed path unless
    // the kind keeps its fill there too.
    void triangle(Pt a, Pt b, Pt c, bool pathInOutline = true) {
        if (outline_ && pathInOutline) {
            path({a, b, c, a});
        } else {
            f_.push({FigureOpCode::Polygon, {a.x, a.y, b.x, b.y, c.x, c.y, 0, 0}});
        }
    }
    void text(int l, int t, int r, int b) { f_.push({FigureOpCode::TextBox, {l, t, r, b, 0, 0, 0, 0}}); }

private:
    void move(Pt p) { f_.push({FigureOpCode::MoveTo, {p.x, p.y, 0, 0, 0, 0, 0, 0}}); }
    void to(Pt p) { f_.push({FigureOpCode::LineTo, {p.x, p.y, 0, 0, 0, 0, 0, 0}}); }
    Figure& f_;
    bool outline_;
};

int Abs32(int v) { return W(std::llabs(std::int64_t{v})); }

}  // namespace

int RoundHalfEven(double v) {
    // Out of the integer range (or not a number) there is nothing sensible
    // to round to; stay defined.
    if (!(v == v)) return 0;
    if (v >= 2147483647.0) return INT_MAX;
    if (v <= -2147483648.0) return INT_MIN;
    const double fl = std::floor(v);
    const double diff = v - fl;
    double r;
    if (diff > 0.5) r = fl + 1.0;
    else if (diff < 0.5) r = fl;
    else r = (std::fmod(fl, 2.0) == 0.0) ? fl : fl + 1.0;
    return static_cast<int>(r);
}

Figure DescribeFigure(ElementKind kind, const ElementBox& eb, RenderVariant variant) {
    Figure fig;
    if (!KindDraws(kind)) return fig;
    Builder g(fig, variant);
    const Box b(eb);
    const int x1 = b.x1, y1 = b.y1, x2 = b.x2, y2 = b.y2;
    const int mx = b.mx(), my = b.my();
    auto X = [&](int k, int n) { return b.X(k, n); };
    auto Y = [&](int k, int n) { return b.Y(k, n); };
    auto Xr = [&](int k, int n) { return b.Xr(k, n); };
    auto Yr = [&](int k, int n) { return b.Yr(k, n); };
    const bool outline = variant == RenderVariant::Outline;

    switch (kind) {
    case 1:
    case 10:
        g.ellipse(x1, y1, x2, y2);
        break;
    case 2:
        g.rect(x1, y1, x2, y2);
        break;
    case 3:
        g.line({x1, y1}, {x2, y2});
        break;
    case 30:
        g.path({{x1, my}, {mx, y1}, {x2, my}, {mx, y2}, {x1, my}});
        break;

    case 4:   // capacitor, leads vertical
        g.line({X(1, 2), y1}, {X(1, 2), Y(2, 5)});
        g.line({x1, Y(12, 25)}, {x2, Y(12, 25)});
        g.line({x1, Y(14, 25)}, {x2, Y(14, 25)});
        g.line({X(1, 2), Y(3, 5)}, {X(1, 2), y2});
        break;
    case 5:
        g.line({x1, my}, {X(2, 5), my});
        g.line({X(12, 25), y1}, {X(12, 25), y2});
        g.line({X(14, 25), y1}, {X(14, 25), y2});
        g.line({X(3, 5), my}, {x2, my});
        break;

    case 6: g.triangle({mx, y1}, {x1, y2}, {x2, y2}); break;
    case 7: g.triangle({x1, my}, {x2, y1}, {x2, y2}); break;
    case 32: g.triangle({mx, y2}, {x2, y1}, {x1, y1}); break;
    case 33: g.triangle({x2, my}, {x1, y1}, {x1, y2}); break;

    // Curve: the base kind reaches two box-heights below, its turned forms one.
    case 8: g.arc(x1, y1, x2, Lin(3, y2, 2, y1), {x2, y2}, {x1, y2}); break;
    case 9: g.arc(x1, y1, Lin(2, x2, 1, x1), y2, {x2, y1}, {x2, y2}); break;
    case 34: g.arc(x1, Lin(2, y1, 1, y2), x2, y2, {x1, y1}, {x2, y1}); break;
    case 35: g.arc(Lin(2, x1, 1, x2), y1, x2, y2, {x1, y2}, {x1, y1}); break;

    case 11:
        if (outline) {
            g.rect(x1, y1, x2, y2);
        } else {
            g.text(std::min(x1, x2), std::min(y1, y2), std::max(x1, x2), std::max(y1, y2));
        }
        break;

    case 12:
    case 13: {
        if (kind == 12 && outline && (x1 == x2 || y1 == y2)) break;
        const int dx = Abs32(b.w) / 5, dy = Abs32(b.h) / 5;
        g.ellipse(x1, y1, x2, y2);
        g.line({W(std::int64_t{mx} - dx), W(std::int64_t{my} - dy)}, {mx, my});
        g.path({{W(std::int64_t{mx} + dx), W(std::int64_t{my} - dy)}, {mx, my}, {mx, W(std::int64_t{my} + dy)}});
        break;
    }

    // Meter: circle with a triangle; 36 and 37 keep the filled triangle even
    // in the outline.
    case 14:
        g.ellipse(x1, y1, x2, y2);
        g.triangle({mx, Y(1, 3)}, {X(1, 3), Y(4, 6)}, {X(2, 3), Y(4, 6)});
        break;
    case 15:
        g.ellipse(x1, y1, x2, y2);
        g.triangle({X(1, 3), my}, {X(4, 6), Y(2, 6)}, {X(4, 6), Y(4, 6)});
        break;
    case 36:
        g.ellipse(x1, y1, x2, y2);
        g.triangle({mx, Yr(1, 3)}, {Xr(1, 3), Y(2, 6)}, {Xr(2, 3), Y(2, 6)}, false);
        break;
    case 37:
        g.ellipse(x1, y1, x2, y2);
        g.triangle({Xr(1, 3), my}, {X(1, 3), Y(1, 3)}, {X(1, 3), Y(2, 3)}, false);
        break;

    // Wave on the normalised box, so both corner orders give one figure.
    case 16:
    case 17: {
        const int L = std::min(x1, x2), R = std::max(x1, x2), T = std::min(y1, y2), B = std::max(y1, y2);
        if (kind == 16) {
            g.arc(L, T, mx, B, {mx, my}, {L, my});
            g.arc(mx, T, R, B, {mx, my}, {R, my});
        } else {
            g.arc(L, T, R, my, {mx, B}, {mx, T});
            g.arc(L, my, R, B, {mx, my}, {mx, B});
        }
        break;
    }

    case 18:
        g.ellipse(x1, y1, x2, y2);
        g.path({{X(3, 7), Y(1, 3)}, {X(1, 3), Y(4, 5)}, {X(2, 3), Y(4, 5)}, {X(4, 7), Y(1, 3)}});
        break;
    case 19:
        g.ellipse(x1, y1, x2, y2);
        g.path({{X(1, 3), Y(3, 7)}, {X(4, 5), Y(1, 3)}, {X(4, 5), Y(2, 3)}, {X(1, 3), Y(4, 7)}});
        break;
    case 38:
        g.ellipse(x1, y1, x2, y2);
        g.path({{X(3, 7), Yr(1, 3)}, {X(1, 3), Y(1, 5)}, {X(2, 3), Y(1, 5)}, {X(4, 7), Yr(1, 3)}});
        break;
    case 39:
        g.ellipse(x1, y1, x2, y2);
        g.path({{Xr(1, 3), Y(3, 7)}, {X(1, 5), Y(1, 3)}, {X(1, 5), Y(2, 3)}, {Xr(1, 3), Y(4, 7)}});
        break;

    // Voltmeter: the wave on an inner box of the stored corners.
    case 20:
    case 21: {
        const int L = X(1, 5), R = X(4, 5), T = Y(1, 5), B = Y(4, 5);
        const int MX = W(std::int64_t{L} + R) / 2, MY = W(std::int64_t{T} + B) / 2;
        g.ellipse(x1, y1, x2, y2);
        if (kind == 20) {
            g.arc(L, T, MX, B, {MX, MY}, {L, MY});
            g.arc(MX, T, R, B, {MX, MY}, {R, MY});
        } else {
            g.arc(L, T, R, MY, {MX, MY}, {MX, T});
            g.arc(L, MY, R, B, {MX, MY}, {MX, B});
        }
        break;
    }

    case 22:
        g.rect(x1, y1, x2, y2);
        g.line({X(1, 4), y1}, {X(1, 4), y2});
        g.line({X(1, 2), y1}, {X(1, 2), y2});
        g.line({X(3, 4), y1}, {X(3, 4), y2});
        break;
    case 23:
        g.rect(x1, y1, x2, y2);
        g.line({x1, Y(1, 4)}, {x2, Y(1, 4)});
        g.line({x1, Y(1, 2)}, {x2, Y(1, 2)});
        g.line({x1, Y(3, 4)}, {x2, Y(3, 4)});
        break;
    case 24:
        g.line({x1, my}, {X(1, 5), my});
        g.rect(X(1, 5), y1, X(4, 5), y2);
        g.line({X(4, 5), my}, {x2, my});
        break;
    case 25:
        g.line({mx, y1}, {mx, Y(1, 5)});
        g.rect(x1, Y(1, 5), x2, Y(4, 5));
        g.line({mx, Y(4, 5)}, {mx, y2});
        break;
    case 26:
        g.line({X(1, 5), Y(1, 5)}, {mx, my});
        g.path({{Xr(1, 5), Y(1, 5)}, {mx, my}, {mx, Yr(1, 5)}});
        break;
    case 27:
        g.line({X(1, 5), Y(1, 5)}, {mx, my});
        g.path({{X(1, 5), Yr(1, 5)}, {mx, my}, {Xr(1, 5), my}});
        break;

    case 28:
        g.line({mx, y1}, {mx, Y(1, 3)});
        g.line({X(1, 7), Y(1, 3)}, {X(6, 7), Y(1, 3)});
        g.line({X(2, 7), Y(2, 3)}, {X(5, 7), Y(2, 3)});
        g.line({X(3, 7), y2}, {X(4, 7), y2});
        break;
    case 29:
        g.line({x1, my}, {X(1, 3), my});
        g.line({X(1, 3), Y(1, 7)}, {X(1, 3), Y(6, 7)});
        g.line({X(2, 3), Y(2, 7)}, {X(2, 3), Y(5, 7)});
        g.line({x2, Y(3, 7)}, {x2, Y(4, 7)});
        break;
    case 55:
        g.line({mx, y2}, {mx, Yr(1, 3)});
        g.line({X(1, 7), Yr(1, 3)}, {X(6, 7), Yr(1, 3)});
        g.line({X(2, 7), Y(1, 3)}, {X(5, 7), Y(1, 3)});
        g.line({X(3, 7), y1}, {X(4, 7), y1});
        break;
    case 56:
        g.line({x2, my}, {Xr(1, 3), my});
        g.line({Xr(1, 3), Y(1, 7)}, {Xr(1, 3), Y(6, 7)});
        g.line({X(1, 3), Y(2, 7)}, {X(1, 3), Y(5, 7)});
        g.line({x1, Y(3, 7)}, {x1, Y(4, 7)});
        break;

    // Coil: four arcs; like the curve, the base kind reaches two heights below.
    case 31:
        for (int k = 0; k < 4; ++k)
            g.arc(X(k, 4), y1, X(k + 1, 4), Lin(3, y2, 2, y1), {X(k + 1, 4), y2}, {X(k, 4), y2});
        break;
    case 40:
        for (int k = 0; k < 4; ++k)
            g.arc(x1, Y(k, 4), Lin(2, x2, 1, x1), Y(k + 1, 4), {x2, Y(k, 4)}, {x2, Y(k + 1, 4)});
        break;
    case 41:
        for (int k = 0; k < 4; ++k)
            g.arc(X(k, 4), Lin(2, y1, 1, y2), X(k + 1, 4), y2, {X(k, 4), y1}, {X(k + 1, 4), y1});
        break;
    case 42:
        for (int k = 0; k < 4; ++k)
            g.arc(Lin(2, x1, 1, x2), Y(k, 4), x2, Y(k + 1, 4), {x1, Y(k + 1, 4)}, {x1, Y(k, 4)});
        break;

    case 43:
        g.line({x1, y1}, {x1, y2});
        g.triangle({x1, my}, {x2, y1}, {x2, y2});
        break;
    case 44:
        g.line({x1, y2}, {x2, y2});
        g.triangle({mx, y2}, {x2, y1}, {x1, y1});
        break;
    case 45:
        g.line({x2, y1}, {x2, y2});
        g.triangle({x2, my}, {x1, y1}, {x1, y2});
        break;
    case 46:
        g.line({x1, y1}, {x2, y1});
        g.triangle({mx, y1}, {x1, y2}, {x2, y2});
        break;

    case 47:
        g.ellipse(x1, my, X(1, 3), y2);
        g.ellipse(X(2, 3), my, x2, y2);
        g.line({X(1, 6), my}, {Xr(1, 6), y1});
        break;
    case 48:
        g.ellipse(mx, y1, x2, Y(1, 3));
        g.ellipse(mx, Y(2, 3), x2, y2);
        g.line({mx, Y(5, 6)}, {x1, Y(1, 6)});
        break;
    case 49:
        g.ellipse(x1, y1, X(1, 3), my);
        g.ellipse(X(2, 3), y1, x2, my);
        g.line({X(5, 6), my}, {X(1, 6), y2});
        break;
    case 50:
        g.ellipse(x1, y1, mx, Y(1, 3));
        g.ellipse(x1, Y(2, 3), mx, y2);
        g.line({mx, Y(5, 6)}, {x2, Y(1, 6)});
        break;

    case 51:
        g.line({x1, Y(1, 3)}, {x2, Y(1, 3)});
        g.line({x1, Y(2, 3)}, {x2, Y(2, 3)});
        g.line({X(1, 3), y1}, {X(1, 3), y2});
        break;
    case 52:
        g.line({X(1, 3), y1}, {X(1, 3), y2});
        g.line({X(2, 3), y1}, {X(2, 3), y2});
        g.line({x1, Y(2, 3)}, {x2, Y(2, 3)});
        break;
    case 53:
        g.line({x1, Y(1, 3)}, {x2, Y(1, 3)});
        g.line({x1, Y(2, 3)}, {x2, Y(2, 3)});
        g.line({X(2, 3), y1}, {X(2, 3), y2});
        break;
    case 54:
        g.line({X(1, 3), y1}, {X(1, 3), y2});
        g.line({X(2, 3), y1}, {X(2, 3), y2});
        g.line({x1, Y(1, 3)}, {x2, Y(1, 3)});
        break;

    case 57: g.path({{x1, y1}, {mx, y1}, {mx, y2}, {x2, y2}}); break;
    case 58: g.path({{x2, y1}, {x2, my}, {x1, my}, {x1, y2}}); break;
    case 59: g.path({{x1, y2}, {mx, y2}, {mx, y1}, {x2, y1}}); break;
    case 60: g.path({{x1, y1}, {x1, my}, {x2, my}, {x2, y2}}); break;
    case 61: g.path({{x1, y1}, {x2, y1}, {x2, y2}}); break;
    case 62: g.path({{x2, y1}, {x1, y1}, {x1, y2}}); break;
    case 63: g.path({{x1, y1}, {x1, y2}, {x2, y2}}); break;
    case 64: g.path({{x1, y2}, {x2, y2}, {x2, y1}}); break;

    case 66:
        g.line({mx, y1}, {mx, y2});
        g.line({x1, y2}, {x2, y2});
        break;
    case 67:
        g.line({x1, my}, {x2, my});
        g.line({x2, y1}, {x2, y2});
        break;
    case 68:
        g.line({x1, y1}, {x2, y1});
        g.line({mx, y1}, {mx, y2});
        break;
    case 69:
        g.line({x1, y1}, {x1, y2});
        g.line({x1, my}, {x2, my});
        break;

    default:
        break;
    }
    return fig;
}

}  // namespace diagram
