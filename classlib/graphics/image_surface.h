#pragma once
// The pixels of a bitmap: one QImage in RGB32 (internal to the graphics layer).
#include <QImage>
#include <algorithm>
#include <cstring>

#include "classlib/graphics/canvas.h"

namespace cl::detail {

// A bitmap's own pixels: one QImage in RGB32.
class ImageSurface final : public PixelSurface {
public:
    QImage image;

    int width() const override { return image.width(); }
    int height() const override { return image.height(); }

    std::uint32_t* rowForWrite(int x0, int y, int* count) override {
        if (x0 < 0 || y < 0 || x0 >= image.width() || y >= image.height()) {
            *count = 0;
            return nullptr;
        }
        *count = image.width() - x0;
        return reinterpret_cast<std::uint32_t*>(image.scanLine(y)) + x0;
    }

    // One tile as large as any image can be.
    bool tileGrid(TileGrid* out) override {
        if (image.isNull())
            return false;
        origin_ = reinterpret_cast<std::uint32_t*>(image.scanLine(0));  // detaches a shared picture
        out->tiles = &origin_;
        out->shift = 30;
        out->across = 1;
        out->stride = image.bytesPerLine() / 4;
        return true;
    }
    std::uint32_t* makeTile(int, int) override { return origin_; }

    std::uint32_t pixel(int x, int y) const override {
        if (x < 0 || y < 0 || x >= image.width() || y >= image.height())
            return 0xFFFFFFFFu;
        return reinterpret_cast<const std::uint32_t*>(image.constScanLine(y))[x];
    }

    QImage copy(int x, int y, int w, int h) const override {
        QImage out(std::max(w, 0), std::max(h, 0), QImage::Format_RGB32);
        out.fill(0xFFFFFFFFu);
        const QRect part = QRect(x, y, w, h).intersected(image.rect());
        for (int yy = part.top(); yy <= part.bottom(); ++yy)
            std::memcpy(reinterpret_cast<std::uint32_t*>(out.scanLine(yy - y)) + (part.left() - x),
                        reinterpret_cast<const std::uint32_t*>(image.constScanLine(yy)) + part.left(),
                        static_cast<std::size_t>(part.width()) * 4);
        return out;
    }

    void put(int x, int y, const QImage& img) override {
        const QImage src = img.format() == QImage::Format_RGB32 ? img : img.convertToFormat(QImage::Format_RGB32);
        const QRect part = QRect(x, y, src.width(), src.height()).intersected(image.rect());
        for (int yy = part.top(); yy <= part.bottom(); ++yy)
            std::memcpy(reinterpret_cast<std::uint32_t*>(image.scanLine(yy)) + part.left(),
                        reinterpret_cast<const std::uint32_t*>(src.constScanLine(yy - y)) + (part.left() - x),
                        static_cast<std::size_t>(part.width()) * 4);
    }

private:
    std::uint32_t* origin_ = nullptr;
};

}  // namespace cl::detail
