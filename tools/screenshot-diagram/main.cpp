// screenshot_diagram out.png: draws a small distribution diagram on a
// document window with real mouse events (arm a kind, press, drag, release),
// selects part of it with a rubber band and a Ctrl+click, and saves a
// picture of the window.
#include <QApplication>
#include <QImage>
#include <QMdiArea>
#include <QTest>
#include <cstdio>

#include "classlib/ui/dialogs.h"
#include "diagram/records.h"
#include "tests/document/canvas_test_host.h"

namespace {

void Drag(CanvasHost& h, QPoint from, QPoint to, Qt::KeyboardModifiers m = {}) {
    h.Press(from, m);
    for (int i = 1; i <= 4; ++i) h.Move(from + (to - from) * i / 4, m);
    h.Release(to, m);
}

void Place(CanvasHost& h, int kind, QPoint from, QPoint to) {
    h.Arm(kind);
    Drag(h, from, to);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s out.png\n", argv[0]);
        return 2;
    }
    CanvasTestApplication();
    // The join question is answered Yes whenever a line ends near another.
    auto answers = std::make_shared<cl::ScriptedDialogs>();
    for (int i = 0; i < 20; ++i) answers->expectMessage(cl::IDYES);
    cl::DialogPortScope scope(answers);

    CanvasHost h;
    h.area->resize(820, 560);
    h.window->setGeometry(0, 0, 810, 550);
    h.window->SetCaption(QStringLiteral("画面1"));

    // A feeder: bus bar, switch, fuse, transformer circle, earth and a branch.
    Place(h, diagram::ekLine, {40, 80}, {700, 80});                 // bus bar
    Place(h, diagram::ekLine, {120, 80}, {120, 140});               // drop 1
    Place(h, diagram::ekSwitch, {100, 140}, {140, 200});
    Place(h, diagram::ekLine, {120, 200}, {120, 240});
    Place(h, diagram::ekFuse, {105, 240}, {135, 310});
    Place(h, diagram::ekVoltmeter, {95, 310}, {145, 360});
    Place(h, diagram::ekLine, {360, 80}, {360, 150});               // drop 2
    Place(h, diagram::ekTransistor, {330, 150}, {390, 210});
    Place(h, diagram::ekLine, {360, 210}, {360, 260});
    Place(h, diagram::ekEarth, {340, 260}, {380, 310});
    Place(h, diagram::ekCorner, {560, 80}, {660, 190});             // branch with one bend
    Place(h, diagram::ekCapacitor, {640, 190}, {680, 240});
    Place(h, diagram::ekRectangle, {230, 380}, {520, 470});
    Place(h, diagram::ekTriangle, {560, 380}, {640, 460});
    Place(h, diagram::ekEllipse, {660, 380}, {760, 460});
    h.Arm(diagram::ekLine);                                            // ends on the bus bar's end
    Drag(h, {700, 160}, {702, 82});

    // Select the left feeder with a rubber band, then add the transformer by Ctrl+click.
    Drag(h, {70, 120}, {200, 375});
    h.Click({360, 180}, Qt::ControlModifier);
    QApplication::processEvents();

    const QImage shot = h.area->grab().toImage();
    if (!shot.save(QString::fromLocal8Bit(argv[1]))) {
        std::fprintf(stderr, "cannot write %s\n", argv[1]);
        return 1;
    }
    std::printf("%s: %d elements, %d selected objects\n", argv[1], h.elements.RecordCount(),
                (h.window->CountSelection(), h.window->SelectedCount));
    return 0;
}
