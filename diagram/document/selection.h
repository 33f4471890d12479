#pragma once
// Hit testing of one element against a point, as a click selects.

namespace diagram {

// Lines: horizontal and vertical ones within 2 pixels and strictly between
// their ends; oblique ones when |(y-y1)(x2-x1) - (x-x1)(y2-y1)| < 1000 and the
// point lies strictly inside their box. Every other kind: its box, edges
// included.
bool HitsElement(int lx, int x1, int y1, int x2, int y2, int x, int y);

}  // namespace diagram
