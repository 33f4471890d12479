#pragma once
// The element table of a diagram document as the benches build it through
// classlib alone: the same 28 fields in the same order and widths.
#include <QString>

#include "classlib/data/ttable.h"

namespace benchdata {

inline const char* const kEquipment[] = {"yjm", "mpcs", "xlmc", "gx", "gh", "kjdq", "byqjscs", "pdbyqfh", "pdbyqty", "jxjl"};

inline void defineElementTable(cl::TTable& t) {
    t.FieldDefs.Clear();
    auto text = [&](const char* n, int size) { t.FieldDefs.Add(QString::fromLatin1(n), cl::ftString, size, true); };
    auto integer = [&](const char* n) { t.FieldDefs.Add(QString::fromLatin1(n), cl::ftInteger, 0, true); };
    text("lj", 30);
    for (const char* n : {"xz", "x1", "y1", "x2", "y2", "hslx"}) integer(n);
    text("hsys", 20);
    integer("hblx");
    integer("cx");
    text("hbys", 20);
    integer("bing");
    text("san", 30);
    integer("lian");
    integer("lx");
    text("key", 20);
    integer("dqh");
    integer("sd");
    for (const char* n : kEquipment) text(n, 30);
}

}  // namespace benchdata
