// Renders every element kind (each palette kind followed by its turned
// forms) into one labelled PNG, so the symbols can be looked at.
//   render_kinds out.png [outline]
// With "outline" the figures are drawn as the inverting drag ghosts are.
#include <QGuiApplication>
#include <cstdio>

#include "classlib/graphics/canvas.h"
#include "diagram/records.h"
#include "diagram/renderer.h"

namespace {

constexpr int kCellW = 150, kCellH = 120;
constexpr int kColumns = 8;   // two palette kinds per row, four cells each

bool gOutline = false;

void DrawCell(cl::TCanvas& c, int col, int row, int kind, const char* caption) {
    const int x = col * kCellW, y = row * kCellH;
    const diagram::ElementBox box{x + 25, y + 30, x + 125, y + 105};

    // The element box, faint, so each figure can be judged against it.
    c.Pen()->SetColor(cl::clSilver);
    c.Pen()->SetStyle(cl::psDot);
    c.Pen()->SetWidth(1);
    c.Brush()->SetStyle(cl::bsClear);
    c.Rectangle(box.x1 - 1, box.y1 - 1, box.x2 + 2, box.y2 + 2);

    c.Font()->SetName(QStringLiteral("宋体"));
    c.Font()->SetSize(9);
    c.Font()->SetColor(cl::clNavy);
    QString label = QStringLiteral("%1").arg(kind);
    if (caption) label += QStringLiteral(" ") + QString::fromUtf8(caption);
    c.TextOut(x + 6, y + 6, label);

    // As a stored element is redrawn: brush from hsys, pen from hbys and cx.
    c.Brush()->SetColor(cl::clYellow);
    c.Brush()->SetStyle(cl::bsSolid);
    c.Pen()->SetColor(cl::clRed);
    c.Pen()->SetStyle(cl::psSolid);
    c.Pen()->SetWidth(1);
    const diagram::TextElementData text{QStringLiteral("clBlue"), 10, QStringLiteral("文本 Text")};
    if (gOutline) {
        c.Brush()->SetStyle(cl::bsClear);
        c.Pen()->SetStyle(cl::psDot);
        c.Pen()->SetMode(cl::pmNotXor);
        diagram::DrawElementOutline(c, kind, box);
        c.Pen()->SetMode(cl::pmCopy);
    } else {
        diagram::DrawElement(c, kind, box, &text);
    }
    c.SetCopyMode(cl::cmSrcCopy);
}

}  // namespace

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    gOutline = argc == 3 && QByteArray(argv[2]) == "outline";
    if (argc != 2 && !gOutline) {
        std::fprintf(stderr, "usage: %s out.png [outline]\n", argv[0]);
        return 2;
    }
    const auto kinds = diagram::BaseKinds();
    const int rows = static_cast<int>((kinds.size() + 1) / 2) + 1;
    cl::TBitmap bmp(kColumns * kCellW, rows * kCellH);
    cl::TCanvas& c = *bmp.Canvas();
    c.Brush()->SetColor(cl::clWhite);
    c.FillRect({0, 0, bmp.Width(), bmp.Height()});

    int index = 0;
    for (const diagram::BaseKindInfo& b : kinds) {
        const int row = index / 2, col0 = (index % 2) * 4;
        DrawCell(c, col0, row, b.kind, b.caption ? b.caption : "");
        int col = col0 + 1;
        for (int t : b.turned)
            if (t != 0) DrawCell(c, col++, row, t, nullptr);
        ++index;
    }
    // The connection node, which no palette button arms.
    DrawCell(c, 0, rows - 1, diagram::ekNode, "node");

    if (!bmp.SaveToFile(QString::fromLocal8Bit(argv[1]))) {
        std::fprintf(stderr, "cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
