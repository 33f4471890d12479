// The renderers on real canvases: what they call (through the canvas
// recorder) and what they leave on the pixels.
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QImage>
#include <stdexcept>

#include "classlib/graphics/canvas.h"
#include "classlib/graphics/color.h"
#include "diagram/figure.h"
#include "diagram/renderer.h"

using namespace diagram;

namespace {

void EnsureGuiApp() {
    if (QCoreApplication::instance()) return;
    static int argc = 1;
    static char name[] = "test_diagram_renderer";
    static char* argv[] = {name, nullptr};
    new QGuiApplication(argc, argv);   // lives until the process ends
}

const RenderVariant kVariants[] = {RenderVariant::Screen, RenderVariant::Bitmap, RenderVariant::Outline,
                                   RenderVariant::Library};

std::string Joined(const std::vector<int>& a, std::size_t n) {
    std::string s;
    for (std::size_t i = 0; i < n && i < a.size(); ++i) s += (i ? "," : "") + std::to_string(a[i]);
    return s;
}

// The recorded primitives in the notation of the figure tests.
std::string Recorded(const std::vector<cl::CanvasCall>& calls) {
    std::string s;
    for (const cl::CanvasCall& c : calls) {
        if (!s.empty()) s += ' ';
        if (c.op == "MoveTo") s += "M(" + Joined(c.args, 2) + ")";
        else if (c.op == "LineTo") s += "L(" + Joined(c.args, 2) + ")";
        else if (c.op == "Rectangle") s += "R(" + Joined(c.args, 4) + ")";
        else if (c.op == "Ellipse") s += "E(" + Joined(c.args, 4) + ")";
        else if (c.op == "Polygon") s += "P(" + Joined(c.args, 6) + ")";
        else if (c.op == "Arc") s += "A(" + Joined(c.args, 8) + ")";
        else s += c.op + "(" + Joined(c.args, c.args.size()) + ")";
    }
    return s;
}

std::string Described(int kind, ElementBox b, RenderVariant v) {
    std::string s;
    for (const FigureOp& op : DescribeFigure(kind, b, v)) {
        if (!s.empty()) s += ' ';
        auto args = [&](std::size_t n) { return Joined(std::vector<int>(op.v.begin(), op.v.end()), n); };
        switch (op.op) {
        case FigureOpCode::MoveTo: s += "M(" + args(2) + ")"; break;
        case FigureOpCode::LineTo: s += "L(" + args(2) + ")"; break;
        case FigureOpCode::Rectangle: s += "R(" + args(4) + ")"; break;
        case FigureOpCode::Ellipse: s += "E(" + args(4) + ")"; break;
        case FigureOpCode::Polygon: s += "P(" + args(6) + ")"; break;
        case FigureOpCode::Arc: s += "A(" + args(8) + ")"; break;
        case FigureOpCode::TextBox: s += "T(" + args(4) + ")"; break;
        }
    }
    return s;
}

void Render(cl::TCanvas& c, int kind, ElementBox b, RenderVariant v, const TextElementData* t = nullptr,
            double scale = 1.0) {
    switch (v) {
    case RenderVariant::Screen: DrawElement(c, kind, b, t); break;
    case RenderVariant::Bitmap: DrawElementToBitmap(c, kind, b, t, scale); break;
    case RenderVariant::Outline: DrawElementOutline(c, kind, b); break;
    case RenderVariant::Library: DrawLibraryElement(c, kind, b, t); break;
    }
}

class Renderer : public ::testing::Test {
protected:
    static void SetUpTestSuite() { EnsureGuiApp(); }
    void SetUp() override {
        bmp.SetSize(200, 160);
        canvas().SetRecorder(&calls);
    }
    cl::TCanvas& canvas() { return *bmp.Canvas(); }
    std::string recorded() const { return Recorded(calls); }
    cl::TBitmap bmp;
    std::vector<cl::CanvasCall> calls;
};

}  // namespace

TEST_F(Renderer, EveryVariantPlaysItsFigureCallForCall) {
    const ElementBox boxes[] = {{10, 20, 110, 80}, {111, 81, 10, 20}, {-35, -17, 14, 30}};
    for (RenderVariant v : kVariants) {
        for (const ElementBox& b : boxes) {
            for (int kind = -1; kind <= 70; ++kind) {
                if (kind == ekText && v != RenderVariant::Outline) continue;
                calls.clear();
                Render(canvas(), kind, b, v);
                EXPECT_EQ(recorded(), Described(kind, b, v)) << "kind " << kind << " variant " << int(v);
            }
        }
    }
}

TEST_F(Renderer, WorkedExamplesReachTheCanvas) {
    DrawElement(canvas(), 4, {10, 10, 60, 110});
    EXPECT_EQ(recorded(), "M(35,10) L(35,50) M(10,58) L(60,58) M(10,66) L(60,66) M(35,70) L(35,110)");
    calls.clear();
    DrawElement(canvas(), 8, {0, 0, 100, 30});
    EXPECT_EQ(recorded(), "A(0,0,100,90,100,30,0,30)");
    calls.clear();
    DrawElement(canvas(), 34, {0, 0, 100, 30});
    EXPECT_EQ(recorded(), "A(0,-30,100,30,0,0,100,0)");
    calls.clear();
    TrianglePoints tri;
    DrawElement(canvas(), 6, {10, 20, 110, 80}, nullptr, &tri);
    EXPECT_EQ(recorded(), "P(60,20,10,80,110,80)");
    EXPECT_EQ(tri, (TrianglePoints{{60, 20}, {10, 80}, {110, 80}}));
}

TEST_F(Renderer, PenBrushAndCopyModeAreTheCallersForEveryKind) {
    cl::TPen& pen = *canvas().Pen();
    cl::TBrush& brush = *canvas().Brush();
    pen.SetColor(cl::clBlue);
    pen.SetWidth(3);
    pen.SetStyle(cl::psDash);
    pen.SetMode(cl::pmNotXor);
    brush.SetColor(cl::clYellow);
    brush.SetStyle(cl::bsDiagCross);
    for (RenderVariant v : kVariants) {
        for (int kind = 0; kind <= 69; ++kind) {
            if (kind == ekText && v != RenderVariant::Outline) continue;
            calls.clear();
            Render(canvas(), kind, {5, 5, 90, 70}, v);
            EXPECT_EQ(pen.Color(), cl::clBlue);
            EXPECT_EQ(pen.Width(), 3);
            EXPECT_EQ(pen.Style(), cl::psDash);
            EXPECT_EQ(pen.Mode(), cl::pmNotXor);
            EXPECT_EQ(brush.Color(), cl::clYellow);
            EXPECT_EQ(brush.Style(), cl::bsDiagCross);
            EXPECT_EQ(canvas().CopyMode(), cl::cmSrcCopy) << kind;
            for (const cl::CanvasCall& c : calls) {
                EXPECT_EQ(c.penColor, cl::clBlue);
                EXPECT_EQ(c.brushStyle, cl::bsDiagCross);
            }
        }
    }
}

TEST_F(Renderer, TextIsAndCopiedOverItsNormalisedBoxAndLeavesTheCopyMode) {
    const TextElementData text{QStringLiteral("clRed"), 10, QStringLiteral("变压器")};
    DrawElement(canvas(), ekText, {120, 90, 20, 40}, &text);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].op, "CopyRect");
    ASSERT_GE(calls[0].args.size(), 4u);
    EXPECT_EQ(Joined(calls[0].args, 4), "20,40,120,90");
    EXPECT_EQ(calls[0].copyMode, cl::cmSrcAnd);
    EXPECT_EQ(canvas().CopyMode(), cl::cmSrcAnd);

    // The print bitmap does the same.
    cl::TBitmap print(200, 160);
    std::vector<cl::CanvasCall> printCalls;
    print.Canvas()->SetRecorder(&printCalls);
    DrawElementToBitmap(*print.Canvas(), ekText, {20, 40, 120, 90}, &text, 0.5);
    ASSERT_EQ(printCalls.size(), 1u);
    EXPECT_EQ(printCalls[0].op, "CopyRect");
    EXPECT_EQ(print.Canvas()->CopyMode(), cl::cmSrcAnd);
}

TEST_F(Renderer, TextEdgeCases) {
    const TextElementData good{QStringLiteral("$00C08040"), 10, QStringLiteral("abc")};
    // Zero width or height: nothing drawn, but the copy mode is already set.
    for (ElementBox b : {ElementBox{30, 10, 30, 60}, ElementBox{10, 30, 60, 30}}) {
        cl::TBitmap t(100, 100);
        std::vector<cl::CanvasCall> rec;
        t.Canvas()->SetRecorder(&rec);
        DrawElement(*t.Canvas(), ekText, b, &good);
        EXPECT_TRUE(rec.empty());
        EXPECT_EQ(t.Canvas()->CopyMode(), cl::cmSrcAnd);
        DrawLibraryElement(*t.Canvas(), ekText, b, &good);
        EXPECT_TRUE(rec.empty());
    }
    // Unreadable colour text: the conversion error, nothing drawn.
    const TextElementData bad{QStringLiteral("notacolour"), 10, QStringLiteral("abc")};
    EXPECT_THROW(DrawElement(canvas(), ekText, {10, 10, 80, 40}, &bad), cl::EConvertError);
    EXPECT_THROW(DrawElementToBitmap(canvas(), ekText, {10, 10, 80, 40}, &bad, 1.0), cl::EConvertError);
    EXPECT_THROW(DrawLibraryElement(canvas(), ekText, {10, 10, 80, 40}, &bad), cl::EConvertError);
    EXPECT_TRUE(calls.empty());
    // The outline never reads the row: a frame, no copy-mode change.
    cl::TBitmap o(100, 100);
    std::vector<cl::CanvasCall> rec;
    o.Canvas()->SetRecorder(&rec);
    DrawElementOutline(*o.Canvas(), ekText, {50, 40, 10, 20});
    EXPECT_EQ(Recorded(rec), "R(50,40,10,20)");
    EXPECT_EQ(o.Canvas()->CopyMode(), cl::cmSrcCopy);
    // A text element without its row data is a programming error.
    EXPECT_THROW(DrawElement(canvas(), ekText, {10, 10, 80, 40}, nullptr), std::invalid_argument);
}

TEST_F(Renderer, LibraryTextIsDrawnOpaquelyAtTheNormalisedTopLeft) {
    const TextElementData text{QStringLiteral("clBlack"), 10, QStringLiteral("AB")};
    DrawLibraryElement(canvas(), ekText, {120, 90, 20, 40}, &text);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].op, "Draw");
    EXPECT_EQ(Joined(calls[0].args, 2), "20,40");
    EXPECT_EQ(canvas().CopyMode(), cl::cmSrcCopy);
}

namespace {

// A fresh white bitmap with a filled red rectangle and a hatched one.
void PaintBackground(cl::TBitmap& b) {
    cl::TCanvas& c = *b.Canvas();
    c.Brush()->SetColor(cl::clWhite);
    c.FillRect({0, 0, b.Width(), b.Height()});
    c.Brush()->SetColor(cl::clRed);
    c.Pen()->SetColor(cl::clGreen);
    c.Rectangle(10, 10, 150, 120);
    c.Brush()->SetColor(cl::clBlue);
    c.Brush()->SetStyle(cl::bsCross);
    c.Rectangle(60, 40, 190, 150);
    c.Brush()->SetStyle(cl::bsClear);
    c.Pen()->SetColor(cl::clBlack);
}

QImage Rgb(const cl::TBitmap& b) { return b.Image().convertToFormat(QImage::Format_RGB32); }

}  // namespace

TEST_F(Renderer, TextAndCopyKeepsTheShapeAroundTheGlyphs) {
    const TextElementData text{QStringLiteral("clBlack"), 14, QStringLiteral("电压表 Text")};
    const ElementBox box{20, 20, 180, 80};

    cl::TBitmap alone(200, 160);   // white: the text's own pixels
    DrawElement(*alone.Canvas(), ekText, box, &text);
    cl::TBitmap over(200, 160);
    PaintBackground(over);
    const QImage before = Rgb(over);
    DrawElement(*over.Canvas(), ekText, box, &text);

    const QImage t = Rgb(alone), after = Rgb(over);
    int glyphPixels = 0, darkened = 0;
    for (int y = 0; y < 160; ++y) {
        for (int x = 0; x < 200; ++x) {
            const QRgb expect = (before.pixel(x, y) & t.pixel(x, y)) | 0xFF000000u;
            ASSERT_EQ(after.pixel(x, y) | 0xFF000000u, expect) << x << "," << y;
            if ((t.pixel(x, y) & 0xFFFFFF) != 0xFFFFFF) ++glyphPixels;
            if (before.pixel(x, y) != after.pixel(x, y)) ++darkened;
        }
    }
    EXPECT_GT(glyphPixels, 50);   // the text really was drawn
    EXPECT_GT(darkened, 20);      // and it darkened the red rectangle
}

TEST_F(Renderer, PrintFontSizeIsScaledHalfToEven) {
    // Drawn at half scale, size 9 prints as 4 and size 11 as 6.
    auto draw = [](int cx, double scale) {
        cl::TBitmap b(160, 60);
        const TextElementData t{QStringLiteral("clBlack"), cx, QStringLiteral("测试ABC")};
        DrawElementToBitmap(*b.Canvas(), ekText, {0, 0, 160, 60}, &t, scale);
        return Rgb(b);
    };
    EXPECT_EQ(draw(9, 0.5), draw(4, 1.0));
    EXPECT_NE(draw(9, 0.5), draw(5, 1.0));
    EXPECT_EQ(draw(11, 0.5), draw(6, 1.0));
    EXPECT_NE(draw(11, 0.5), draw(5, 1.0));
}

TEST_F(Renderer, LibraryTextHidesWhatLiesUnderItsBox) {
    cl::TBitmap b(200, 160);
    PaintBackground(b);
    const TextElementData t{QStringLiteral("clBlack"), 10, QStringLiteral(".")};
    DrawLibraryElement(*b.Canvas(), ekText, {30, 30, 100, 90}, &t);
    const QImage img = Rgb(b);
    // Far from the glyph the box is white where the red rectangle was.
    EXPECT_EQ(img.pixel(90, 80) & 0xFFFFFF, 0xFFFFFFu);
    EXPECT_EQ(img.pixel(120, 100) & 0xFFFFFF, 0xFF0000u);   // outside the box: still red
}

TEST_F(Renderer, OutlineGhostDrawnTwiceRestoresTheSurfaceForEveryKind) {
    struct Ghost { cl::TPenMode mode; cl::TPenStyle style; int width; };
    const Ghost ghosts[] = {{cl::pmNotXor, cl::psDot, 1}, {cl::pmNot, cl::psSolid, 1}, {cl::pmNotXor, cl::psSolid, 3}};
    const ElementBox boxes[] = {{15, 12, 170, 140}, {170, 140, 15, 12}, {40, 30, 41, 90}};
    cl::TBitmap b(200, 160);
    PaintBackground(b);
    const QImage before = b.Image().copy();
    cl::TCanvas& c = *b.Canvas();
    for (const Ghost& g : ghosts) {
        c.Pen()->SetMode(g.mode);
        c.Pen()->SetStyle(g.style);
        c.Pen()->SetWidth(g.width);
        c.Brush()->SetStyle(cl::bsClear);
        for (const ElementBox& box : boxes) {
            for (int kind = -1; kind <= 70; ++kind) {
                DrawElementOutline(c, kind, box);
                if (KindDraws(kind) && box.x2 - box.x1 != 1) {
                    EXPECT_FALSE(b.Image() == before) << "kind " << kind << " drew nothing";
                }
                DrawElementOutline(c, kind, box);
                ASSERT_TRUE(b.Image() == before) << "kind " << kind << " mode " << g.mode;
            }
        }
    }
}

TEST_F(Renderer, TriangleOutlineNeverInvertsItsInterior) {
    cl::TBitmap b(200, 160);
    PaintBackground(b);
    const QImage before = Rgb(b);
    cl::TCanvas& c = *b.Canvas();
    c.Pen()->SetMode(cl::pmNot);
    c.Brush()->SetColor(cl::clBlack);   // a solid brush: an outline must still not fill
    for (int kind : {6, 7, 32, 33, 43, 44, 45, 46}) {
        DrawElementOutline(c, kind, {20, 20, 180, 140});
        const QImage once = Rgb(b);
        EXPECT_EQ(once.pixel(100, 100), before.pixel(100, 100)) << kind;
        EXPECT_NE(once, before) << kind;
        DrawElementOutline(c, kind, {20, 20, 180, 140});
    }
    // Kind 36 keeps its filled triangle in the outline.
    std::vector<cl::CanvasCall> rec;
    c.SetRecorder(&rec);
    DrawElementOutline(c, 36, {20, 20, 180, 140});
    EXPECT_EQ(rec.back().op, "Polygon");
}
