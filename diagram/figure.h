#pragma once
// The figure of every element kind as an ordered list of canvas primitives
// with exact coordinates. All four renderers (screen, print bitmap, outline
// ghost, picture-library preview) play this one description, so the symbols
// cannot drift apart.
#include <array>
#include <cstdint>

#include "diagram/records.h"

namespace diagram {

// An element box as stored: (x1, y1) and (x2, y2); only a line (kind 3)
// keeps its ends in drawing order, but the figures use the values as given.
struct ElementBox {
    int x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    bool operator==(const ElementBox&) const = default;
};

enum class RenderVariant : std::uint8_t {
    Screen,    // the document's drawing surface
    Bitmap,    // the print bitmap
    Outline,   // inverting ghosts and erasing: triangles as closed paths
    Library,   // picture-library preview
};

enum class FigureOpCode : std::uint8_t {
    MoveTo,     // v0, v1
    LineTo,     // v0, v1
    Rectangle,  // v0..v3
    Ellipse,    // v0..v3
    Polygon,    // three points v0..v5
    Arc,        // box v0..v3, from (v4, v5), to (v6, v7)
    TextBox,    // the normalised box L, T, R, B of a text element
};

struct FigureOp {
    FigureOpCode op = FigureOpCode::MoveTo;
    std::array<int, 8> v{};
    bool operator==(const FigureOp&) const = default;
};

// At most a handful of primitives per kind; kept inline so that describing
// a figure never allocates.
class Figure {
public:
    static constexpr int kCapacity = 12;
    int size() const { return count_; }
    bool empty() const { return count_ == 0; }
    const FigureOp& operator[](int i) const { return ops_[static_cast<std::size_t>(i)]; }
    const FigureOp* begin() const { return ops_.data(); }
    const FigureOp* end() const { return ops_.data() + count_; }
    void push(const FigureOp& op) { ops_[static_cast<std::size_t>(count_++)] = op; }

private:
    std::array<FigureOp, kCapacity> ops_{};
    int count_ = 0;
};

// The primitives that draw `kind` on `box` for a renderer variant. Kinds 0,
// 65 and anything outside 0..69 give an empty figure. Arithmetic is 32-bit
// two's complement throughout (products formed before the truncating
// division), so even absurd stored coordinates give a defined answer.
Figure DescribeFigure(ElementKind kind, const ElementBox& box, RenderVariant variant = RenderVariant::Screen);

// Round to the nearest integer, a half going to the even neighbour.
int RoundHalfEven(double v);

}  // namespace diagram
