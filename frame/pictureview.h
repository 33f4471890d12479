#pragma once
// A fixed-size image on a form, backed by a bitmap whose canvas the form's
// code draws on; painting only copies the bitmap to the screen.
#include <QPainter>
#include <QWidget>

#include "classlib/graphics/canvas.h"

class TPictureView : public QWidget {
public:
    TPictureView(int width, int height, QWidget* parent = nullptr)
        : QWidget(parent), picture_(width, height) {
        setFixedSize(width, height);
    }
    cl::TBitmap& Picture() { return picture_; }
    cl::TCanvas* Canvas() { return picture_.Canvas(); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.drawImage(0, 0, picture_.Image());
    }

private:
    cl::TBitmap picture_;
};
