/*
 * Keeps, for each element, what a full redraw of the element table would draw, so tiles can be
 * redrawn from memory and a reload reports only the areas that changed. Load goes through
 * LoadTable. When the table can list the rows changed since the stored mark, LoadChanged patches
 * the item list and restyles the elements that follow. Otherwise LoadAll rereads every row and
 * compares the new list with the old one. NoteUnreadWrite and NoteShift move the stored mark
 * forward without a reread, and NoteShift's areas wait in shifted_ for the next Load. Draw and
 * ApplyEndState then replay the items and the canvas state a full redraw leaves.
 */
#include "diagram/document/drawing.h"

#include <QHash>
#include <algorithm>
#include <climits>
#include <cstdint>
#include <optional>
#include <unordered_map>

#include "classlib/data/ttable.h"
#include "classlib/graphics/color.h"
#include "diagram/records.h"

namespace diagram {

namespace {

// The colours the redraw's brush and pen hold before the first element. LoadAll reads the first
// non-text row over them, and ApplyEndState falls back to them when the document has no non-text
// element.
constexpr cl::TColor kRedrawBrush = 0x00FFFF;
constexpr cl::TColor kRedrawPen = 0x0000FF;
// Beyond this many differing items in the middle of the list, comparing
// them one by one costs more than taking everything as changed.
constexpr std::size_t kMaxCompared = 4096;

// Narrows a 64-bit coordinate to int by clamping, so the bounds of a figure near the ends of the
// int range saturate instead of wrapping.
int Fit(long long v) { return static_cast<int>(std::clamp<long long>(v, INT_MIN, INT_MAX)); }

// What the figure may write: its points, boxes and text box, and the pen
// around them (the same margin batched drawing allows).
cl::TRect FigureBounds(int kind, const ElementBox& box, int penWidth) {
    // The screen variant of the figure is measured. An empty figure gives a default-constructed
    // rectangle.
    const Figure fig = DescribeFigure(kind, box, RenderVariant::Screen);
    if (fig.empty()) return {};
    // The extremes start at the opposite ends of long long so the first point sets all four.
    // Working in long long keeps the margin added below from overflowing int.
    long long l = LLONG_MAX, t = LLONG_MAX, r = LLONG_MIN, b = LLONG_MIN;
    auto add = [&](long long x, long long y) {
        l = std::min(l, x), r = std::max(r, x);
        t = std::min(t, y), b = std::max(b, y);
    };
    for (const FigureOp& op : fig) {
        const auto& v = op.v;
        switch (op.op) {
        case FigureOpCode::MoveTo:
        case FigureOpCode::LineTo: add(v[0], v[1]); break;
        case FigureOpCode::Polygon:
            // A polygon contributes its first six values as three points.
            add(v[0], v[1]), add(v[2], v[3]), add(v[4], v[5]);
            break;
        case FigureOpCode::Rectangle:
        case FigureOpCode::Ellipse:
        case FigureOpCode::Arc:
        case FigureOpCode::TextBox: add(v[0], v[1]), add(v[2], v[3]); break;
        }
    }
    // The margin is the pen width (at least 1) plus 2 on every side, and Right/Bottom get one more
    // because the rectangle excludes them. Corners (10,20) and (30,40) with width 3 give m = 5 and
    // {5, 15, 36, 46}.
    const long long m = static_cast<long long>(std::max(penWidth, 1)) + 2;
    return {Fit(l - m), Fit(t - m), Fit(r + m + 1), Fit(b + m + 1)};
}

// Rectangles are treated as half-open: {0,0,10,10} and {10,0,20,10} share an edge but do not meet.
bool Meets(const cl::TRect& a, const cl::TRect& b) {
    return a.Left < b.Right && b.Left < a.Right && a.Top < b.Bottom && b.Top < a.Bottom;
}

// Hashes exactly the fields operator== compares, so equal items always share a hash, which the
// matching in LoadAll relies on. Each int goes through unsigned, so negative values convert
// without sign extension.
std::size_t HashOf(const DocumentDrawing::Item& i) {
    std::size_t h = static_cast<std::size_t>(i.kind);
    auto mix = [&h](std::size_t v) { h ^= v + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2); };
    for (int v : {i.box.x1, i.box.y1, i.box.x2, i.box.y2, static_cast<int>(i.brushColor),
                  static_cast<int>(i.penColor), static_cast<int>(i.brushStyle), static_cast<int>(i.penStyle),
                  i.penWidth, i.text.cx})
        mix(static_cast<std::size_t>(static_cast<unsigned>(v)));
    mix(qHash(i.text.san));
    mix(qHash(i.text.hbys));
    return h;
}

}  // namespace

// Compares everything that decides the pixels except bounds, which is derived from the compared
// fields. The text fields of non-text items stay default, so they compare equal.
bool DocumentDrawing::Item::operator==(const Item& o) const {
    return kind == o.kind && box == o.box && brushColor == o.brushColor && penColor == o.penColor &&
           brushStyle == o.brushStyle && penStyle == o.penStyle && penWidth == o.penWidth &&
           text.cx == o.text.cx && text.san == o.text.san && text.hbys == o.text.hbys;
}

// Field references are looked up by name once per read pass instead of once per row.
struct DocumentDrawing::Fields {
    explicit Fields(cl::TTable& t)
        : lx(t.FieldByName(QStringLiteral("lx"))), x1(t.FieldByName(QStringLiteral("x1"))),
          y1(t.FieldByName(QStringLiteral("y1"))), x2(t.FieldByName(QStringLiteral("x2"))),
          y2(t.FieldByName(QStringLiteral("y2"))), hsys(t.FieldByName(QStringLiteral("hsys"))),
          hbys(t.FieldByName(QStringLiteral("hbys"))), cx(t.FieldByName(QStringLiteral("cx"))),
          hslx(t.FieldByName(QStringLiteral("hslx"))), hblx(t.FieldByName(QStringLiteral("hblx"))),
          san(t.FieldByName(QStringLiteral("san"))) {}
    cl::TField &lx, &x1, &y1, &x2, &y2, &hsys, &hbys, &cx, &hslx, &hblx, &san;
};

// Areas from NoteShift are added only when the result is not already everything, and empty ones
// are dropped. shifted_ is cleared either way, because this load already includes the shifted
// rows.
DocumentDrawing::Changes DocumentDrawing::Load(cl::TTable& t, cl::TBrushStyle brushStyle, cl::TPenStyle penStyle) {
    Changes ch = LoadTable(t, brushStyle, penStyle);
    if (!shifted_.empty()) {
        if (!ch.all)
            for (const cl::TRect& r : shifted_)
                if (r.Left < r.Right && r.Top < r.Bottom) ch.areas.push_back(r);
        shifted_.clear();
    }
    return ch;
}

void DocumentDrawing::NoteShift(const cl::TTable::TChangeMark& before, const cl::TTable::TChangeMark& after,
                                const std::vector<cl::TTable::TRowId>& ids, int dx, int dy) {
    // The shift is only applied when the drawing stands exactly at `before`. At any other mark
    // there are changes the drawing has not seen, and the next Load must read them from the table.
    if (!known_ || mark_.table != before.table || mark_.serial != before.serial) return;
    // Every row is found first: one the drawing does not hold leaves the
    // next Load to read what changed, and nothing is touched here.
    // Texts and the rest each follow the ids: one cursor in each.
    std::vector<std::size_t> at;
    at.reserve(ids.size());
    std::size_t text = 0, other = texts_;
    // Each section of sources_ is ascending by id, so two forward cursors find every id in one
    // pass. With texts_ = 2, ids [3,8 | 1,5,9] and ids {5,8}, id 5 is found at 3 and id 8 at 1.
    for (const cl::TTable::TRowId id : ids) {
        while (text < texts_ && sources_[text].id < id) ++text;
        while (other < sources_.size() && sources_[other].id < id) ++other;
        if (text < texts_ && sources_[text].id == id)
            at.push_back(text);
        else if (other < sources_.size() && sources_[other].id == id)
            at.push_back(other);
        else
            return;
    }
    // Each corner is moved by the offset and clamped to the int range, as the table does.
    auto shifted = [](int v, int d) {
        return static_cast<int>(std::clamp<std::int64_t>(std::int64_t{v} + d, INT_MIN, INT_MAX));
    };
    for (const std::size_t k : at) {
        Item& it = items_[k];
        const ElementBox box{shifted(it.box.x1, dx), shifted(it.box.y1, dy), shifted(it.box.x2, dx),
                             shifted(it.box.y2, dy)};
        // An item that does not move (zero offset, or already held at the limit) adds no area.
        if (box == it.box) continue;
        // Both the old and the new bounds are kept: the pixels the figure leaves and the pixels it
        // reaches.
        shifted_.push_back(it.bounds);
        it.box = box;
        // Texts are bounded with width 1, as every load bounds them, because their penWidth is
        // never read.
        it.bounds = FigureBounds(it.kind, it.box, it.kind == ekText ? 1 : it.penWidth);
        shifted_.push_back(it.bounds);
    }
    // The mark moves only after every item has moved. The early return above leaves it at
    // `before`, so the table still reports those rows as changed.
    mark_ = after;
}

DocumentDrawing::Changes DocumentDrawing::LoadTable(cl::TTable& t, cl::TBrushStyle brushStyle,
                                                    cl::TPenStyle penStyle) {
    // Nothing is marked or read before this call, so the edit it posts falls before the mark taken
    // below.
    t.SetFiltered(false);   // first: it posts a pending edit
    // Stays true unless the incremental path below succeeds.
    lastFull_ = true;
    // The incremental path needs all of the following: a drawing that is current, an open table,
    // rows in id order (the merge keeps ids ascending), a table that can list the rows changed
    // since mark_, and no more than kMaxCompared such rows.
    if (known_ && t.Active() && t.RowsInIdOrder() && t.ChangedRowsSince(mark_, changedRows_) &&
        changedRows_.size() <= kMaxCompared) {
        Changes ch;
        // The mark is taken before LoadChanged moves the cursor, and it is stored only if that
        // succeeds. On failure mark_ stays put and LoadAll takes its own mark.
        const cl::TTable::TChangeMark mark = t.ChangeMark();
        const bool sameStart = brushStyle == startBrush_ && penStyle == startPen_;
        // With no changed rows and the same start styles, nothing is read and no area is reported.
        // A change of start styles alone still goes through LoadChanged, which restyles from the
        // first element.
        if ((changedRows_.empty() && sameStart) || LoadChanged(t, changedRows_, brushStyle, penStyle, ch)) {
            mark_ = mark;
            lastFull_ = false;
            ch.areas.erase(std::remove_if(ch.areas.begin(), ch.areas.end(),
                                          [](const cl::TRect& r) { return r.Left >= r.Right || r.Top >= r.Bottom; }),
                           ch.areas.end());
            return ch;
        }
    }
    return LoadAll(t, brushStyle, penStyle);
}

// Returns false only from the read loop, before any member has been changed, so LoadTable can fall
// back to LoadAll on untouched state. Rows are expected in ascending id order.
bool DocumentDrawing::LoadChanged(cl::TTable& t, const std::vector<cl::TTable::TRowId>& rows,
                                  cl::TBrushStyle startBrush, cl::TPenStyle startPen, Changes& ch) {
    // Every changed row is read before anything is touched: a colour that
    // cannot be read leaves it to the full read to say where drawing stops.
    struct Read {
        bool exists = false;
        Item item;
        Source source;
    };
    std::vector<Read> reads(rows.size());
    Fields f(t);
    cl::TBrush brush;
    cl::TPen pen;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        Read& r = reads[i];
        r.source.id = rows[i];
        // A row that can no longer be found was deleted. Its read keeps exists false, and its item
        // is removed below.
        if (!t.GotoRowId(rows[i])) continue;
        r.exists = true;
        Item& it = r.item;
        it.kind = f.lx.AsInteger();
        it.box = {f.x1.AsInteger(), f.y1.AsInteger(), f.x2.AsInteger(), f.y2.AsInteger()};
        try {
            if (it.kind == ekText) {
                it.text = {f.hbys.AsString(), f.cx.AsInteger(), f.san.AsString()};
                // The result is discarded. The call only checks that the text colour can be read,
                // which would otherwise stop the text pass.
                cl::StringToColor(it.text.hbys);
                it.bounds = FigureBounds(it.kind, it.box, 1);
                continue;
            }
            // The colours and the width come from the row alone; the
            // styles may come from the element before (set below).
            brush.SetStyle(cl::bsSolid);
            brush.SetColor(cl::StringToColor(f.hsys.AsString()));
            r.source.brushCode = f.hslx.AsInteger();
            ApplyBrushStyleCode(brush, r.source.brushCode);
            pen.SetColor(cl::StringToColor(f.hbys.AsString()));
            pen.SetWidth(f.cx.AsInteger());
            r.source.penCode = f.hblx.AsInteger();
            it.brushColor = brush.Color();
            it.penColor = pen.Color();
            it.penWidth = pen.Width();
            it.bounds = FigureBounds(it.kind, it.box, it.penWidth);
        } catch (const cl::EConvertError&) {
            return false;
        }
    }

    // Binary search for an id within [from, to) of sources_. It returns the insertion point when
    // the id is absent, which relies on each section staying ascending by id.
    auto byId = [](const Source& s, cl::TTable::TRowId id) { return s.id < id; };
    auto place = [&](std::size_t from, std::size_t to, cl::TTable::TRowId id) {
        return static_cast<std::size_t>(
            std::lower_bound(sources_.begin() + static_cast<std::ptrdiff_t>(from),
                             sources_.begin() + static_cast<std::ptrdiff_t>(to), id, byId) -
            sources_.begin());
    };
    // An unchanged item adds nothing. A changed item adds its old bounds (when it had any) and its
    // new bounds.
    auto changedArea = [&ch](const Item* old, const Item& now) {
        if (old && *old == now) return;
        if (old) ch.areas.push_back(old->bounds);
        ch.areas.push_back(now.bounds);
    };

    // A changed row that stays among the texts or among the rest keeps its
    // place (the order follows the ids). Rows that leave, come or move
    // between the two are merged in one pass afterwards. The rest get their
    // styles below, from the first of them that changed on.
    struct Before {
        cl::TTable::TRowId id;
        std::optional<Item> item;
    };
    std::vector<Before> changedOthers;           // ascending ids
    std::vector<cl::TTable::TRowId> leftOthers;   // rows no longer among the rest
    std::vector<std::size_t> leaving;             // positions in items_
    std::vector<std::size_t> comingTexts, comingOthers;   // into reads, ascending ids
    for (std::size_t i = 0; i < reads.size(); ++i) {
        Read& r = reads[i];
        const cl::TTable::TRowId id = r.source.id;
        const bool nowText = r.exists && r.item.kind == ekText;
        std::optional<Item> old;
        // The texts are searched first, then the rest. A row sits in at most one of the two.
        if (std::size_t k = place(0, texts_, id); k < texts_ && sources_[k].id == id) {
            if (nowText) {
                changedArea(&items_[k], r.item);
                items_[k] = std::move(r.item);
                sources_[k] = r.source;
                continue;
            }
            old = std::move(items_[k]);
            leaving.push_back(k);
        } else if (k = place(texts_, items_.size(), id); k < items_.size() && sources_[k].id == id) {
            // sources_[k] is not rewritten here because its id and both codes are already equal.
            if (r.exists && !nowText && sources_[k].brushCode == r.source.brushCode &&
                sources_[k].penCode == r.source.penCode) {
                // The same codes over the same styles before it: the same
                // styles, for this element and the ones after it.
                r.item.brushStyle = items_[k].brushStyle;
                r.item.penStyle = items_[k].penStyle;
                changedArea(&items_[k], r.item);
                items_[k] = std::move(r.item);
                continue;
            }
            // Changed codes may change this element's styles and those after it. The old item is
            // kept for the area comparison, and the new item's styles stay at their defaults until
            // the restyle pass sets them.
            if (r.exists && !nowText) {
                changedOthers.push_back({id, std::move(items_[k])});
                items_[k] = std::move(r.item);
                sources_[k] = r.source;
                continue;
            }
            // Deleted, or turned into a text: the item is dropped in the merge. Its id is kept so
            // the element that followed it gets restyled.
            old = std::move(items_[k]);
            leaving.push_back(k);
            leftOthers.push_back(id);
        }
        // A row that exists in neither list and no longer exists (added and deleted since the
        // mark) reports nothing.
        if (!r.exists) {
            if (old) ch.areas.push_back(old->bounds);
        } else if (nowText) {
            changedArea(old ? &*old : nullptr, r.item);
            comingTexts.push_back(i);
        } else {
            // old is empty for a new row or holds a former text. The comparison waits until the
            // styles are known.
            changedOthers.push_back({id, std::move(old)});
            comingOthers.push_back(i);
        }
    }
    // The lists are rebuilt only when items leave or arrive. Replacements in place were already
    // done.
    if (!leaving.empty() || !comingTexts.empty() || !comingOthers.empty()) {
        std::sort(leaving.begin(), leaving.end());
        // Spare vectors are filled and then swapped in, so the previous lists become the spares
        // for the next load.
        std::vector<Item>& items = spareItems_;
        std::vector<Source>& sources = spareSources_;
        items.clear();
        sources.clear();
        items.reserve(items_.size() + comingTexts.size() + comingOthers.size());
        sources.reserve(items.capacity());
        // One cursor over leaving serves both merges because leaving is sorted and every text
        // position precedes every other position.
        auto leave = leaving.begin();
        auto merge = [&](std::size_t from, std::size_t to, const std::vector<std::size_t>& coming) {
            auto c = coming.begin();
            for (std::size_t k = from; k < to; ++k) {
                if (leave != leaving.end() && *leave == k) {
                    ++leave;
                    continue;
                }
                // Arriving reads go in before the first kept item with a larger id, keeping ids
                // ascending. Kept ids 2, 7 and arriving 5, 9 give 2, 5, 7, 9.
                for (; c != coming.end() && reads[*c].source.id < sources_[k].id; ++c) {
                    items.push_back(std::move(reads[*c].item));
                    sources.push_back(reads[*c].source);
                }
                items.push_back(std::move(items_[k]));
                sources.push_back(sources_[k]);
            }
            for (; c != coming.end(); ++c) {
                items.push_back(std::move(reads[*c].item));
                sources.push_back(reads[*c].source);
            }
        };
        merge(0, texts_, comingTexts);
        const std::size_t texts = items.size();
        merge(texts_, items_.size(), comingOthers);
        // texts_ is updated only after both merges, because the second merge still indexes the old
        // items_ with the old texts_.
        texts_ = texts;
        items_.swap(items);
        sources_.swap(sources);
    }

    // Styles are worked out again from the first of the rest that changed
    // or follows one that left, up to the last such one; past it, as soon
    // as an element keeps its styles, the rest keep theirs.
    constexpr std::size_t kNone = SIZE_MAX;
    std::size_t firstOther = kNone, lastChanged = 0;
    auto reach = [&](cl::TTable::TRowId id) {
        // j is the position among the rest after the merge. For an id that left, lower_bound lands
        // on the element that followed it, which now inherits from a different element.
        const std::size_t j = place(texts_, items_.size(), id) - texts_;
        firstOther = std::min(firstOther, j);
        lastChanged = std::max(lastChanged, j);
    };
    for (const Before& b : changedOthers) reach(b.id);
    for (const cl::TTable::TRowId id : leftOthers) reach(id);
    // The lookup in the restyle loop below needs changedOthers ascending by id.
    std::sort(changedOthers.begin(), changedOthers.end(), [](const Before& x, const Before& y) { return x.id < y.id; });
    // Other styles to start from reach the elements up to the first whose
    // codes set both styles.
    if (startBrush != startBrush_ || startPen != startPen_) {
        startBrush_ = startBrush;
        startPen_ = startPen;
        firstOther = 0;
    }
    // Nothing is restyled when no element of the rest changed or left, or when only trailing
    // elements left and none follows them.
    if (firstOther == kNone || texts_ + firstOther >= items_.size()) return true;

    // Seeded from the element before the first one restyled. That element's styles did not change,
    // because it precedes every change.
    cl::TBrushStyle brushStyle = firstOther == 0 ? startBrush_ : items_[texts_ + firstOther - 1].brushStyle;
    cl::TPenStyle penStyle = firstOther == 0 ? startPen_ : items_[texts_ + firstOther - 1].penStyle;
    for (std::size_t j = firstOther; texts_ + j < items_.size(); ++j) {
        Item& it = items_[texts_ + j];
        const Source& src = sources_[texts_ + j];
        // The redraw's steps: the style before, the row's colour (which
        // turns a clear brush solid), the row's style codes.
        brush.SetStyle(brushStyle);
        brush.SetColor(it.brushColor);
        ApplyBrushStyleCode(brush, src.brushCode);
        pen.SetStyle(penStyle);
        ApplyPenStyleCode(pen, src.penCode);
        brushStyle = brush.Style();
        penStyle = pen.Style();
        const auto b = std::lower_bound(changedOthers.begin(), changedOthers.end(), src.id,
                                        [](const Before& x, cl::TTable::TRowId id) { return x.id < id; });
        // A changed row is compared with its old item, styles included, so it reports areas only
        // if something drawn differs.
        if (b != changedOthers.end() && b->id == src.id) {
            it.brushStyle = brushStyle;
            it.penStyle = penStyle;
            changedArea(b->item ? &*b->item : nullptr, it);
        } else if (it.brushStyle != brushStyle || it.penStyle != penStyle) {
            it.brushStyle = brushStyle;
            it.penStyle = penStyle;
            ch.areas.push_back(it.bounds);
        } else if (j > lastChanged) {
            break;   // the same styles carry on from here as before
        }
    }
    return true;
}

// Rereads every row in table order, then reports the differences by comparing the new list with
// the old one.
DocumentDrawing::Changes DocumentDrawing::LoadAll(cl::TTable& t, cl::TBrushStyle brushStyle, cl::TPenStyle penStyle) {
    // The lists of the last load but one keep their storage for this one.
    std::vector<Item>& texts = spareTexts_;
    std::vector<Item>& others = spareOthers_;
    std::vector<Source>& textSources = spareTextSources_;
    std::vector<Source>& otherSources = spareOtherSources_;
    texts.clear();
    others.clear();
    textSources.clear();
    otherSources.clear();
    error_ = nullptr;
    // Cleared until the read completes without error.
    known_ = false;
    startBrush_ = brushStyle;
    startPen_ = penStyle;
    // The mark is taken before reading. When the table is closed, mark_ is left as it was, but
    // known_ ends false anyway.
    if (t.Active()) mark_ = t.ChangeMark();
    if (t.Active() && t.RecordCount() > 0) {
        others.reserve(static_cast<std::size_t>(t.RecordCount()));
        otherSources.reserve(static_cast<std::size_t>(t.RecordCount()));
        Fields f(t);
        // The pen and brush carry over from one element to the next (a
        // style code outside the table keeps the style before it), so they
        // are followed here as the redraw sets them.
        cl::TBrush brush;
        cl::TPen pen;
        brush.SetStyle(brushStyle);
        pen.SetStyle(penStyle);
        brush.SetColor(kRedrawBrush);
        pen.SetColor(kRedrawPen);
        bool stopped = false;
        for (t.First(); !t.Eof(); t.Next()) {
            Item it;
            Source src;
            src.id = t.RowId();
            it.kind = f.lx.AsInteger();
            it.box = {f.x1.AsInteger(), f.y1.AsInteger(), f.x2.AsInteger(), f.y2.AsInteger()};
            try {
                // Texts are collected even after a non-text error, because the redraw's text pass
                // runs over all rows before the rest are drawn.
                if (it.kind == ekText) {
                    it.text = {f.hbys.AsString(), f.cx.AsInteger(), f.san.AsString()};
                    cl::StringToColor(it.text.hbys);   // the text pass stops here when unreadable
                    it.bounds = FigureBounds(it.kind, it.box, 1);
                    texts.push_back(std::move(it));
                    textSources.push_back(src);
                } else if (!stopped) {
                    brush.SetColor(cl::StringToColor(f.hsys.AsString()));
                    pen.SetColor(cl::StringToColor(f.hbys.AsString()));
                    pen.SetWidth(f.cx.AsInteger());
                    src.brushCode = f.hslx.AsInteger();
                    src.penCode = f.hblx.AsInteger();
                    ApplyBrushStyleCode(brush, src.brushCode);
                    ApplyPenStyleCode(pen, src.penCode);
                    it.brushColor = brush.Color(), it.brushStyle = brush.Style();
                    it.penColor = pen.Color(), it.penStyle = pen.Style(), it.penWidth = pen.Width();
                    it.bounds = FigureBounds(it.kind, it.box, it.penWidth);
                    others.push_back(std::move(it));
                    otherSources.push_back(src);
                }
            } catch (const cl::EConvertError&) {
                // A text error replaces any earlier non-text error: the text pass fails first, so
                // the redraw draws no non-text element at all.
                if (it.kind == ekText) {
                    // The text pass comes first: it stopped here, and the
                    // second pass never ran.
                    error_ = std::current_exception();
                    others.clear();
                    otherSources.clear();
                    break;
                }
                // Only the first non-text error is kept, since the redraw stops at it.
                if (!error_) error_ = std::current_exception();
                // Every later non-text row is skipped, but the loop goes on to collect texts.
                stopped = true;
            }
        }
    }
    // A drawing cut short by an error is read in full again next time.
    known_ = t.Active() && !error_;

    // Sources are built in the same order as the items: texts, then the rest.
    std::vector<Source>& nextSources = spareSources_;
    nextSources.clear();
    nextSources.reserve(textSources.size() + otherSources.size());
    nextSources.insert(nextSources.end(), textSources.begin(), textSources.end());
    nextSources.insert(nextSources.end(), otherSources.begin(), otherSources.end());
    sources_.swap(nextSources);

    std::vector<Item>& next = spareItems_;
    next.clear();
    next.reserve(texts.size() + others.size());
    next.insert(next.end(), std::make_move_iterator(texts.begin()), std::make_move_iterator(texts.end()));
    next.insert(next.end(), std::make_move_iterator(others.begin()), std::make_move_iterator(others.end()));
    texts_ = texts.size();

    // What differs: the common start and end are passed over; of the middle,
    // items found on one side only changed their area, and items on both
    // sides must keep their order.
    Changes ch;
    const std::vector<Item>& old = items_;
    std::size_t head = 0;
    while (head < old.size() && head < next.size() && old[head] == next[head]) ++head;
    std::size_t tail = 0;
    // The suffix is bounded so it never overlaps the prefix. Old [A,B] against new [A,B,B] gives
    // head 2 and tail 0, leaving the new B as the only difference.
    while (tail < old.size() - head && tail < next.size() - head &&
           old[old.size() - 1 - tail] == next[next.size() - 1 - tail])
        ++tail;
    const std::size_t oldEnd = old.size() - tail, newEnd = next.size() - tail;
    // A middle too long to compare counts as everything changed.
    if (oldEnd - head > kMaxCompared || newEnd - head > kMaxCompared) {
        ch.all = true;
    } else if (head < oldEnd || head < newEnd) {
        std::unordered_multimap<std::size_t, std::size_t> byHash;
        for (std::size_t j = head; j < newEnd; ++j) byHash.emplace(HashOf(next[j]), j);
        std::vector<char> used(newEnd - head, 0);
        std::size_t lastMatch = 0;
        bool ordered = true, any = false;
        for (std::size_t i = head; i < oldEnd; ++i) {
            // Each old item takes the smallest unused equal new item, so duplicates pair up in
            // order.
            const auto [from, to] = byHash.equal_range(HashOf(old[i]));
            std::size_t found = SIZE_MAX;
            for (auto k = from; k != to; ++k) {
                const std::size_t j = k->second;
                if (!used[j - head] && next[j] == old[i] && (found == SIZE_MAX || j < found)) found = j;
            }
            if (found == SIZE_MAX) {
                ch.areas.push_back(old[i].bounds);
                continue;
            }
            used[found - head] = 1;
            // Items that survive in a different order can change overlapping pixels anywhere. Old
            // [A,B,C] against new [A,C,B] matches B at 2 and then C at 1, so everything counts as
            // changed.
            if (any && found < lastMatch) ordered = false;
            lastMatch = found;
            any = true;
        }
        for (std::size_t j = head; j < newEnd; ++j)
            if (!used[j - head]) ch.areas.push_back(next[j].bounds);
        if (!ordered) ch.all = true;
    }
    // When everything changed, individual areas carry no information.
    if (ch.all) ch.areas.clear();
    ch.areas.erase(std::remove_if(ch.areas.begin(), ch.areas.end(),
                                  [](const cl::TRect& r) { return r.Left >= r.Right || r.Top >= r.Bottom; }),
                   ch.areas.end());
    // The old list becomes spareItems_ for the next load.
    items_.swap(next);
    return ch;
}

void DocumentDrawing::Draw(cl::TCanvas& c, const std::vector<cl::TRect>& areas, cl::TPenMode mode) const {
    if (areas.empty()) return;
    // The union of all areas is a cheap first test. With a single area it is the only test.
    cl::TRect all = areas[0];
    for (const cl::TRect& a : areas) {
        all.Left = std::min(all.Left, a.Left), all.Top = std::min(all.Top, a.Top);
        all.Right = std::max(all.Right, a.Right), all.Bottom = std::max(all.Bottom, a.Bottom);
    }
    auto reaches = [&](const Item& it) {
        if (!Meets(it.bounds, all)) return false;
        if (areas.size() == 1) return true;
        for (const cl::TRect& a : areas)
            if (Meets(it.bounds, a)) return true;
        return false;
    };
    // The pen mode is set once. Items are drawn in items_ order, so overlapping pixels end as a
    // full redraw leaves them.
    c.Pen()->SetMode(mode);
    for (std::size_t i = 0; i < items_.size(); ++i) {
        const Item& it = items_[i];
        if (!reaches(it)) continue;
        // Texts are drawn from their own text data, without setting the canvas pen or brush.
        if (i < texts_) {
            DrawElement(c, it.kind, it.box, &it.text);
            continue;
        }
        c.Brush()->SetColor(it.brushColor);
        c.Brush()->SetStyle(it.brushStyle);
        c.Pen()->SetColor(it.penColor);
        c.Pen()->SetStyle(it.penStyle);
        c.Pen()->SetWidth(it.penWidth);
        DrawElement(c, it.kind, it.box);
    }
}

// Rebuilds the canvas state a full redraw leaves: the starting colours, or the last non-text
// element's colours and styles when there is one.
void DocumentDrawing::ApplyEndState(cl::TCanvas& c) const {
    c.Brush()->SetColor(kRedrawBrush);
    c.Pen()->SetColor(kRedrawPen);
    if (items_.size() > texts_) {
        const Item& last = items_.back();
        c.Brush()->SetColor(last.brushColor);
        c.Brush()->SetStyle(last.brushStyle);
        c.Pen()->SetColor(last.penColor);
        c.Pen()->SetStyle(last.penStyle);
    }
    // The copy mode changes only when the document has a text.
    if (texts_ > 0) c.SetCopyMode(cl::cmSrcAnd);
    // The brush always ends clear and the pen width 1, whatever the last element used.
    c.Brush()->SetStyle(cl::bsClear);
    c.Pen()->SetWidth(1);
}

}  // namespace diagram
