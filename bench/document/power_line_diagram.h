#pragma once
// The diagram the document benchmarks open and save: rows of poles, lines
// and devices with their texts, spread over a 2900 x 2900 sheet.
#include "frame/docfiles.h"

inline docfiles::ElementRows PowerLineDiagram(int count) {
    docfiles::ElementRows rows;
    rows.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        diagram::ElementRecord r;
        r.xz = 0; r.x1 = i % 2900; r.y1 = (i * 7) % 2900; r.x2 = r.x1 + 40; r.y2 = r.y1 + 30;
        r.hslx = 3; r.hsys = QStringLiteral("clWhite"); r.hblx = 1; r.cx = 1; r.hbys = QStringLiteral("clBlack");
        r.bing = i / 50; r.san = i % 10 ? QStringLiteral("0") : QStringLiteral("十里铺变电站");
        r.lx = 1 + i % 69; r.key = QStringLiteral("mc"); r.dqh = i + 1;
        r.equipment.xlmc = QStringLiteral("城南十号线");
        rows.push_back(r);
    }
    return rows;
}
