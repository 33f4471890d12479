#pragma once
// A power-line diagram as drawn in practice, as element rows: mostly feeder
// lines (long, nearly all horizontal or vertical) and their connectors,
// symbols of 20 to 80 pixels, a label beside many of them, a few station
// frames and many small connection nodes; thin pens, few filled shapes.
// Spread over a square of `side` pixels, the same rows for the same seed.
#include <QString>
#include <iterator>
#include <random>
#include <vector>

#include "diagram/records.h"

inline std::vector<diagram::ElementRecord> PowerLineDiagram(int n, int side = 3000, unsigned seed = 20261215) {
    std::mt19937 rng(seed);
    auto in = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    const QString colours[] = {QStringLiteral("clRed"), QStringLiteral("clBlack"), QStringLiteral("clBlue"),
                               QStringLiteral("$00C08040"), QStringLiteral("clGreen"), QStringLiteral("clYellow")};
    const QString labels[] = {QStringLiteral("10kV 线路"), QStringLiteral("1#主变"), QStringLiteral("城东变电站"),
                              QStringLiteral("QF12"), QStringLiteral("35kV II段母线"), QStringLiteral("2#电容器"),
                              QStringLiteral("出线 105"), QStringLiteral("PT"), QStringLiteral("接地刀闸 1QS"),
                              QStringLiteral("站用变")};
    const int symbols[] = {4, 5, 6, 7, 8, 9, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27,
                           28, 29, 31, 32, 33, 40, 41, 42, 43, 44, 45, 46, 47, 48, 49, 50, 51, 52, 53, 54, 55, 56};
    std::vector<diagram::ElementRecord> rows;
    rows.reserve(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) {
        diagram::ElementRecord r;
        const int pick = in(0, 99);
        int w = 0, h = 0;
        r.hslx = 3;
        r.hblx = in(0, 19) == 0 ? 3 : 1;
        r.cx = in(0, 4) == 0 ? 2 : 1;
        if (pick < 45) {   // feeder line
            r.lx = diagram::ekLine;
            const int len = in(40, 400);
            const int kind = in(0, 9);
            w = kind < 5 ? len : kind < 9 ? 0 : in(20, 200);
            h = kind < 5 ? 0 : kind < 9 ? len : in(20, 200);
        } else if (pick < 60) {   // connector
            r.lx = in(0, 1) ? in(57, 64) : in(66, 69);
            w = in(20, 80);
            h = in(20, 80);
        } else if (pick < 80) {   // symbol
            r.lx = symbols[in(0, static_cast<int>(std::size(symbols)) - 1)];
            w = in(20, 80);
            h = in(20, 80);
            if (in(0, 4) == 0) r.hslx = 1;
        } else if (pick < 92) {   // label
            r.lx = diagram::ekText;
            w = in(40, 120);
            h = in(16, 24);
            r.cx = in(9, 10);
        } else if (pick < 95) {   // station frame
            r.lx = diagram::ekRectangle;
            w = in(150, 400);
            h = in(100, 300);
            if (in(0, 4) == 0) r.hslx = 1;
        } else {   // connection node
            r.lx = diagram::ekNode;
            w = h = in(6, 10);
            r.hslx = 1;
        }
        r.x1 = in(0, side - w - 1);
        r.y1 = in(0, side - h - 1);
        r.x2 = r.x1 + w;
        r.y2 = r.y1 + h;
        r.hsys = colours[in(0, 5)];
        r.hbys = colours[in(0, 5)];
        r.san = labels[in(0, static_cast<int>(std::size(labels)) - 1)];
        r.xz = diagram::ssNotSelected;
        r.key = diagram::kKeyMc;
        r.dqh = i + 1;
        rows.push_back(r);
    }
    return rows;
}
