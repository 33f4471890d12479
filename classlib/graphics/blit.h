#pragma once
// Copying pictures onto a surface with a raster operation (internal).
#include <QImage>
#include <climits>
#include <cstdint>
#include <functional>

#include "classlib/graphics/canvas.h"

namespace cl::detail {

// Where a copy's pixels come from: row sy, columns [sx0, sx0 + n), with
// everything outside the source reading white.
using RowSource = std::function<void(int sy, int sx0, int n, std::uint32_t* out)>;

RowSource imageRows(const QImage& image);

// Copies the source rectangle (sx, sy, sw, sh) onto the destination box
// (dx, dy, dw, dh) with a ternary raster operation, stretching by nearest
// pixel and mirroring as asked, on destination rows [rowLo, rowHi) only.
void blit(PixelSurface* dst, int dx, int dy, int dw, int dh, const RowSource& src, int sx, int sy, int sw, int sh,
          bool mirrorX, bool mirrorY, std::uint32_t rop, std::uint32_t brush, int rowLo = INT_MIN,
          int rowHi = INT_MAX);

}  // namespace cl::detail
