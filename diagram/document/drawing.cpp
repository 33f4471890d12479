#include "diagram/document/drawing.h"

#include <QHash>
#include <algorithm>
#include <climits>
#include <unordered_map>

#include "classlib/data/ttable.h"
#include "classlib/graphics/color.h"
#include "diagram/records.h"

namespace diagram {

namespace {

constexpr cl::TColor kRedrawBrush = 0x00FFFF;
constexpr cl::TColor kRedrawPen = 0x0000FF;
// Beyond this many differing items in the middle of the list, comparing
// them one by one costs more than taking everything as changed.
constexpr std::size_t kMaxCompared = 4096;

int Fit(long long v) { return static_cast<int>(std::clamp<long long>(v, INT_MIN, INT_MAX)); }

// What the figure may write: its points, boxes and text box, and the pen
// around them (the same margin batched drawing allows).
cl::TRect FigureBounds(int kind, const ElementBox& box, int penWidth) {
    const Figure fig = DescribeFigure(kind, box, RenderVariant::Screen);
    if (fig.empty()) return {};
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
            add(v[0], v[1]), add(v[2], v[3]), add(v[4], v[5]);
            break;
        case FigureOpCode::Rectangle:
        case FigureOpCode::Ellipse:
        case FigureOpCode::Arc:
        case FigureOpCode::TextBox: add(v[0], v[1]), add(v[2], v[3]); break;
        }
    }
    const long long m = static_cast<long long>(std::max(penWidth, 1)) + 2;
    return {Fit(l - m), Fit(t - m), Fit(r + m + 1), Fit(b + m + 1)};
}

bool Meets(const cl::TRect& a, const cl::TRect& b) {
    return a.Left < b.Right && b.Left < a.Right && a.Top < b.Bottom && b.Top < a.Bottom;
}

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

bool DocumentDrawing::Item::operator==(const Item& o) const {
    return kind == o.kind && box == o.box && brushColor == o.brushColor && penColor == o.penColor &&
           brushStyle == o.brushStyle && penStyle == o.penStyle && penWidth == o.penWidth &&
           text.cx == o.text.cx && text.san == o.text.san && text.hbys == o.text.hbys;
}

DocumentDrawing::Changes DocumentDrawing::Load(cl::TTable& t, cl::TBrushStyle brushStyle, cl::TPenStyle penStyle) {
    // The lists of the last load but one keep their storage for this one.
    std::vector<Item>& texts = spareTexts_;
    std::vector<Item>& others = spareOthers_;
    texts.clear();
    others.clear();
    error_ = nullptr;
    t.SetFiltered(false);
    if (t.Active() && t.RecordCount() > 0) {
        others.reserve(static_cast<std::size_t>(t.RecordCount()));
        cl::TField& lx = t.FieldByName(QStringLiteral("lx"));
        cl::TField& x1 = t.FieldByName(QStringLiteral("x1"));
        cl::TField& y1 = t.FieldByName(QStringLiteral("y1"));
        cl::TField& x2 = t.FieldByName(QStringLiteral("x2"));
        cl::TField& y2 = t.FieldByName(QStringLiteral("y2"));
        cl::TField& hsys = t.FieldByName(QStringLiteral("hsys"));
        cl::TField& hbys = t.FieldByName(QStringLiteral("hbys"));
        cl::TField& cx = t.FieldByName(QStringLiteral("cx"));
        cl::TField& hslx = t.FieldByName(QStringLiteral("hslx"));
        cl::TField& hblx = t.FieldByName(QStringLiteral("hblx"));
        cl::TField& san = t.FieldByName(QStringLiteral("san"));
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
            it.kind = lx.AsInteger();
            it.box = {x1.AsInteger(), y1.AsInteger(), x2.AsInteger(), y2.AsInteger()};
            try {
                if (it.kind == ekText) {
                    it.text = {hbys.AsString(), cx.AsInteger(), san.AsString()};
                    cl::StringToColor(it.text.hbys);   // the text pass stops here when unreadable
                    it.bounds = FigureBounds(it.kind, it.box, 1);
                    texts.push_back(std::move(it));
                } else if (!stopped) {
                    brush.SetColor(cl::StringToColor(hsys.AsString()));
                    pen.SetColor(cl::StringToColor(hbys.AsString()));
                    pen.SetWidth(cx.AsInteger());
                    ApplyBrushStyleCode(brush, hslx.AsInteger());
                    ApplyPenStyleCode(pen, hblx.AsInteger());
                    it.brushColor = brush.Color(), it.brushStyle = brush.Style();
                    it.penColor = pen.Color(), it.penStyle = pen.Style(), it.penWidth = pen.Width();
                    it.bounds = FigureBounds(it.kind, it.box, it.penWidth);
                    others.push_back(std::move(it));
                }
            } catch (const cl::EConvertError&) {
                if (it.kind == ekText) {
                    // The text pass comes first: it stopped here, and the
                    // second pass never ran.
                    error_ = std::current_exception();
                    others.clear();
                    break;
                }
                if (!error_) error_ = std::current_exception();
                stopped = true;
            }
        }
    }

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
    while (tail < old.size() - head && tail < next.size() - head &&
           old[old.size() - 1 - tail] == next[next.size() - 1 - tail])
        ++tail;
    const std::size_t oldEnd = old.size() - tail, newEnd = next.size() - tail;
    if (oldEnd - head > kMaxCompared || newEnd - head > kMaxCompared) {
        ch.all = true;
    } else if (head < oldEnd || head < newEnd) {
        std::unordered_multimap<std::size_t, std::size_t> byHash;
        for (std::size_t j = head; j < newEnd; ++j) byHash.emplace(HashOf(next[j]), j);
        std::vector<char> used(newEnd - head, 0);
        std::size_t lastMatch = 0;
        bool ordered = true, any = false;
        for (std::size_t i = head; i < oldEnd; ++i) {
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
            if (any && found < lastMatch) ordered = false;
            lastMatch = found;
            any = true;
        }
        for (std::size_t j = head; j < newEnd; ++j)
            if (!used[j - head]) ch.areas.push_back(next[j].bounds);
        if (!ordered) ch.all = true;
    }
    if (ch.all) ch.areas.clear();
    ch.areas.erase(std::remove_if(ch.areas.begin(), ch.areas.end(),
                                  [](const cl::TRect& r) { return r.Left >= r.Right || r.Top >= r.Bottom; }),
                   ch.areas.end());
    items_.swap(next);
    return ch;
}

void DocumentDrawing::Draw(cl::TCanvas& c, const std::vector<cl::TRect>& areas, cl::TPenMode mode) const {
    if (areas.empty()) return;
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
    c.Pen()->SetMode(mode);
    for (std::size_t i = 0; i < items_.size(); ++i) {
        const Item& it = items_[i];
        if (!reaches(it)) continue;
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
    if (texts_ > 0) c.SetCopyMode(cl::cmSrcAnd);
    c.Brush()->SetStyle(cl::bsClear);
    c.Pen()->SetWidth(1);
}

}  // namespace diagram
