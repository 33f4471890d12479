#include "diagram/document/element_rows.h"

#include <algorithm>
#include <climits>
#include <cstdint>

#include "diagram/records.h"

namespace diagram {

namespace {

struct Fields {
    explicit Fields(cl::TTable& t)
        : lx(t.FieldByName(QStringLiteral("lx"))), x1(t.FieldByName(QStringLiteral("x1"))),
          y1(t.FieldByName(QStringLiteral("y1"))), x2(t.FieldByName(QStringLiteral("x2"))),
          y2(t.FieldByName(QStringLiteral("y2"))), xz(t.FieldByName(QStringLiteral("xz"))),
          bing(t.FieldByName(QStringLiteral("bing"))), key(t.FieldByName(QStringLiteral("key"))) {}
    ElementRows::Row read(cl::TTable& t) const {
        return {t.RowId(),         lx.AsInteger(),   x1.AsInteger(), y1.AsInteger(), x2.AsInteger(),
                y2.AsInteger(),    xz.AsInteger(),   bing.AsInteger(), key.AsString() == kKeyCtrl};
    }
    cl::TField &lx, &x1, &y1, &x2, &y2, &xz, &bing, &key;
};

bool SameMark(const cl::TTable::TChangeMark& a, const cl::TTable::TChangeMark& b) {
    return a.table == b.table && a.serial == b.serial;
}

// Beyond this many changed rows one walk over the table is as quick.
constexpr std::size_t kMaxChanged = 4096;

}  // namespace

std::vector<ElementRows::Row>& ElementRows::Update(cl::TTable& t) {
    if (!t.Active() || t.RecordCount() == 0) {
        known_ = false;
        rows_.clear();
        return rows_;
    }
    const Fields f(t);
    // A filtered table shows its visible rows only, as a walk would see
    // them; what changed behind the filter cannot be followed by ids.
    const bool filtered = t.Filtered();
    if (known_ && !filtered && t.RowsInIdOrder() && t.ChangedRowsSince(mark_, changed_) && changed_.size() <= kMaxChanged) {
        mark_ = t.ChangeMark();
        for (const cl::TTable::TRowId id : changed_) {
            auto at = std::lower_bound(rows_.begin(), rows_.end(), id, [](const Row& r, cl::TTable::TRowId v) { return r.id < v; });
            const bool had = at != rows_.end() && at->id == id;
            if (!t.GotoRowId(id)) {
                if (had) rows_.erase(at);
                continue;
            }
            if (had)
                *at = f.read(t);
            else
                rows_.insert(at, f.read(t));
        }
        return rows_;
    }
    mark_ = t.ChangeMark();
    rows_.clear();
    rows_.reserve(static_cast<std::size_t>(t.RecordCount()));
    for (t.First(); !t.Eof(); t.Next()) rows_.push_back(f.read(t));
    // Kept in step by ids only while the table keeps its rows in id order.
    known_ = !filtered && t.RowsInIdOrder();
    return rows_;
}

void ElementRows::SetSelection(cl::TTable& t, std::size_t at, int xz, const QString* key) {
    Row& r = rows_.at(at);
    // What the row holds already is not written again (a click that keeps
    // a large selection would edit every row of it for nothing).
    if (r.xz == xz && (!key || (r.ctrl && *key == kKeyCtrl))) return;
    if (!t.GotoRowId(r.id)) throw cl::EDatabaseError(QStringLiteral("元件记录已不存在"));
    // Nothing changed since the list was read: after this write it is
    // still the table as it is, and the next Update need not read the row.
    const cl::TTable::TChangeMark before = t.ChangeMark();
    const bool inStep = known_ && SameMark(before, mark_);
    t.Edit();
    t.FieldByName(QStringLiteral("xz")).SetAsInteger(xz);
    if (key) t.FieldByName(QStringLiteral("key")).SetAsString(*key);
    t.Post();
    r.xz = xz;
    if (key) r.ctrl = *key == kKeyCtrl;
    const cl::TTable::TChangeMark after = t.ChangeMark();
    if (inStep) mark_ = after;
    if (listener_) listener_(before, after);
}

void ElementRows::NoteShift(const cl::TTable::TChangeMark& before, const cl::TTable::TChangeMark& after,
                            const std::vector<cl::TTable::TRowId>& ids, int dx, int dy) {
    if (!known_ || !SameMark(before, mark_)) return;
    // Every row is found first: one the list does not hold leaves the next
    // Update to read what changed, and nothing is touched here.
    std::vector<std::size_t> at;
    at.reserve(ids.size());
    auto from = rows_.begin();
    for (const cl::TTable::TRowId id : ids) {
        from = std::lower_bound(from, rows_.end(), id, [](const Row& r, cl::TTable::TRowId v) { return r.id < v; });
        if (from == rows_.end() || from->id != id) return;
        at.push_back(static_cast<std::size_t>(from - rows_.begin()));
    }
    auto shifted = [](int v, int d) {
        return static_cast<int>(std::clamp<std::int64_t>(std::int64_t{v} + d, INT_MIN, INT_MAX));
    };
    for (const std::size_t k : at) {
        Row& r = rows_[k];
        r.x1 = shifted(r.x1, dx), r.x2 = shifted(r.x2, dx);
        r.y1 = shifted(r.y1, dy), r.y2 = shifted(r.y2, dy);
    }
    mark_ = after;
}

void ElementRows::CursorToEnd(cl::TTable& t) {
    t.Last();
    t.Next();
}

}  // namespace diagram
