#include "frame/piclib.h"

#include <QFileInfo>
#include <algorithm>
#include <climits>
#include <map>

#include "classlib/graphics/color.h"
#include "diagram/figure.h"
#include "diagram/records.h"
#include "diagram/renderer.h"
#include "frame/docfiles.h"

namespace piclib {

namespace {

const QString kName = QStringLiteral("lxname");

struct Fields {
    explicit Fields(cl::TTable& t)
        : lxname(t.FieldByName(kName)), lx(t.FieldByName(QStringLiteral("lx"))),
          x1(t.FieldByName(QStringLiteral("x1"))), y1(t.FieldByName(QStringLiteral("y1"))),
          x2(t.FieldByName(QStringLiteral("x2"))), y2(t.FieldByName(QStringLiteral("y2"))),
          hslx(t.FieldByName(QStringLiteral("hslx"))), hsys(t.FieldByName(QStringLiteral("hsys"))),
          hblx(t.FieldByName(QStringLiteral("hblx"))), hbys(t.FieldByName(QStringLiteral("hbys"))),
          bing(t.FieldByName(QStringLiteral("bing"))), san(t.FieldByName(QStringLiteral("san"))),
          lian(t.FieldByName(QStringLiteral("lian"))), cx(t.FieldByName(QStringLiteral("cx"))),
          lx1(t.FieldByName(QStringLiteral("lx1"))) {}
    cl::TField &lxname, &lx, &x1, &y1, &x2, &y2, &hslx, &hsys, &hblx, &hbys, &bing, &san, &lian, &cx, &lx1;

    PictureRow read() const {
        PictureRow r;
        r.lxname = lxname.AsString();
        r.lx = lx.AsInteger();
        r.x1 = x1.AsInteger(), r.y1 = y1.AsInteger(), r.x2 = x2.AsInteger(), r.y2 = y2.AsInteger();
        r.hslx = hslx.AsInteger();
        r.hsys = hsys.AsString();
        r.hblx = hblx.AsInteger();
        r.hbys = hbys.AsString();
        r.bing = bing.AsInteger();
        r.san = san.AsString();
        r.lian = lian.AsInteger();
        r.cx = cx.AsInteger();
        r.lx1 = lx1.AsInteger();
        return r;
    }
    void write(const PictureRow& r) {
        lxname.SetAsString(r.lxname);
        lx.SetAsInteger(r.lx);
        x1.SetAsInteger(r.x1), y1.SetAsInteger(r.y1), x2.SetAsInteger(r.x2), y2.SetAsInteger(r.y2);
        hslx.SetAsInteger(r.hslx);
        hsys.SetAsString(r.hsys);
        hblx.SetAsInteger(r.hblx);
        hbys.SetAsString(r.hbys);
        bing.SetAsInteger(r.bing);
        san.SetAsString(r.san);
        lian.SetAsInteger(r.lian);
        cx.SetAsInteger(r.cx);
        lx1.SetAsInteger(r.lx1);
    }
};

// Offset that centres an extent of `extent` pixels in `side` (truncating).
int centre(int side, int extent) { return (side - extent) / 2; }

}  // namespace

QString NameTakenMessage(const QString& name) {
    return QStringLiteral("对不起，已有名为“%1”的图象，请换一个名称").arg(name);
}

std::shared_ptr<cl::TTable> OpenPictureTable(const QString& path) {
    // One table per file for the run: each TTable keeps its rows in memory,
    // so two on one file would write over each other.
    static std::map<QString, std::weak_ptr<cl::TTable>> open;
    const QString key = QFileInfo(path).absoluteFilePath();
    if (auto existing = open[key].lock()) {
        if (!existing->Active()) existing->Open();
        return existing;
    }
    auto table = std::make_shared<cl::TTable>();
    table->SetTableName(path);
    table->SetTableType(cl::ttParadox);
    // A name or text cut to fit would no longer match what the user sees.
    table->SetRefuseOverlongText(true);
    table->Open();
    open[key] = table;
    return table;
}

std::vector<PictureRow> ReadRows(cl::TTable& pictures) {
    std::vector<PictureRow> rows;
    pictures.SetFiltered(false);
    if (pictures.RecordCount() == 0) return rows;
    Fields f(pictures);
    for (pictures.First(); !pictures.Eof(); pictures.Next()) rows.push_back(f.read());
    pictures.First();
    return rows;
}

std::vector<PictureRow> PictureRows(cl::TTable& pictures, const QString& name) {
    std::vector<PictureRow> rows;
    for (PictureRow& r : ReadRows(pictures))
        if (r.lxname == name) rows.push_back(std::move(r));
    return rows;
}

bool PictureExists(cl::TTable& pictures, const QString& name) {
    pictures.SetFiltered(false);
    if (pictures.RecordCount() == 0) return false;
    cl::TField& lxname = pictures.FieldByName(kName);
    for (pictures.First(); !pictures.Eof(); pictures.Next())
        if (lxname.AsString() == name) return true;
    return false;
}

QStringList ListEntries(cl::TTable& pictures) {
    QStringList entries{kNone};
    pictures.SetFiltered(false);
    if (pictures.RecordCount() == 0) return entries;
    cl::TField& lxname = pictures.FieldByName(kName);
    QString last;
    bool first = true;
    for (pictures.First(); !pictures.Eof(); pictures.Next()) {
        const QString name = lxname.AsString();
        if (first || name != last) entries << name;
        last = name;
        first = false;
    }
    pictures.First();
    return entries;
}

int PreviewMapping::MapX(int x) const { return fits ? x + dx : diagram::RoundHalfEven(x * sx) + dx; }
int PreviewMapping::MapY(int y) const { return fits ? y + dy : diagram::RoundHalfEven(y * sy) + dy; }

PreviewMapping MapPreview(const std::vector<PictureRow>& rows, int width, int height) {
    PreviewMapping m;
    if (rows.empty()) return m;
    int minX = INT_MAX, maxX = INT_MIN, minY = INT_MAX, maxY = INT_MIN;
    for (const PictureRow& r : rows) {
        minX = std::min({minX, r.x1, r.x2}), maxX = std::max({maxX, r.x1, r.x2});
        minY = std::min({minY, r.y1, r.y2}), maxY = std::max({maxY, r.y1, r.y2});
    }
    // In 64 bits: corners far apart must not overflow the extent.
    const long long w = static_cast<long long>(maxX) - minX;
    const long long h = static_cast<long long>(maxY) - minY;
    if (w <= width && h <= height) {
        m.fits = true;
        m.dx = centre(width, static_cast<int>(w));
        m.dy = centre(height, static_cast<int>(h));
        return m;
    }
    m.fits = false;
    // A flat picture (a long straight line) has nothing to scale along its
    // flat axis: scale 1 there, centred, instead of a division by zero.
    if (w == 0) m.dx = centre(width, 0);
    else m.sx = static_cast<double>(width - 15) / static_cast<double>(w);
    if (h == 0) m.dy = centre(height, 0);
    else m.sy = static_cast<double>(height - 15) / static_cast<double>(h);
    return m;
}

void DrawPreview(cl::TCanvas& canvas, const std::vector<PictureRow>& rows, int width, int height) {
    canvas.Brush()->SetStyle(cl::bsClear);
    canvas.Pen()->SetStyle(cl::psSolid);
    canvas.Brush()->SetColor(cl::clWhite);
    canvas.FillRect({0, 0, width, height});
    canvas.Brush()->SetStyle(cl::bsClear);
    if (rows.empty()) return;
    const PreviewMapping m = MapPreview(rows, width, height);
    diagram::TrianglePoints triangle;
    auto draw = [&](const PictureRow& r) {
        canvas.Pen()->SetColor(cl::StringToColor(r.hbys));
        canvas.Brush()->SetColor(cl::StringToColor(r.hsys));
        diagram::ApplyPenStyleCode(*canvas.Pen(), r.hblx);
        diagram::ApplyBrushStyleCode(*canvas.Brush(), r.hslx);
        const diagram::TextElementData text{r.hbys, r.cx, r.san};
        diagram::DrawLibraryElement(canvas, r.lx, {m.MapX(r.x1), m.MapY(r.y1), m.MapX(r.x2), m.MapY(r.y2)},
                                    r.lx == diagram::ekText ? &text : nullptr, &triangle);
    };
    // Texts first, so that shapes lie over them.
    for (const PictureRow& r : rows)
        if (r.lx == diagram::ekText) draw(r);
    for (const PictureRow& r : rows)
        if (r.lx != diagram::ekText) draw(r);
}

std::optional<QString> StoreRefusal(cl::TTable& pictures, const QString& name) {
    if (name.trimmed().isEmpty()) return kEmptyName;
    if (name == kNone) return NameTakenMessage(name);
    if (!docfiles::FitsField(pictures, kName, name)) return kNameTooLong;
    if (PictureExists(pictures, name)) return NameTakenMessage(name);
    return std::nullopt;
}

int StorePicture(cl::TTable& elements, cl::TTable& pictures, const QString& name, int currentKind) {
    std::vector<diagram::ElementRecord> selected;
    elements.SetFilter(QStringLiteral("xz=1"));
    elements.SetFiltered(true);
    try {
        for (elements.First(); !elements.Eof(); elements.Next())
            selected.push_back(diagram::ReadElementRecord(elements));
    } catch (...) {
        elements.SetFiltered(false);
        throw;
    }
    elements.SetFiltered(false);
    if (selected.empty()) return 0;

    int minX = INT_MAX, minY = INT_MAX;
    for (const diagram::ElementRecord& e : selected) {
        minX = std::min({minX, e.x1, e.x2});
        minY = std::min({minY, e.y1, e.y2});
    }
    pictures.SetFiltered(false);
    Fields f(pictures);
    int stored = 0;
    try {
        for (const diagram::ElementRecord& e : selected) {
            PictureRow r;
            r.lxname = name;
            r.lx = e.lx;
            r.x1 = e.x1 - minX, r.y1 = e.y1 - minY, r.x2 = e.x2 - minX, r.y2 = e.y2 - minY;
            r.hslx = e.hslx;
            r.hsys = e.hsys;
            r.hblx = e.hblx;
            r.hbys = e.hbys;
            r.bing = e.bing;
            r.san = e.san;
            r.lian = e.lian;
            r.cx = e.cx;
            r.lx1 = currentKind;
            pictures.Append();
            f.write(r);
            pictures.Post();
            ++stored;
        }
    } catch (...) {
        // Half a picture is no picture: take back what was stored.
        if (pictures.State() != cl::dsBrowse) pictures.Cancel();
        DeletePicture(pictures, name);
        throw;
    }
    pictures.FlushBuffers();
    return stored;
}

int DeletePicture(cl::TTable& pictures, const QString& name) {
    pictures.SetFiltered(false);
    if (pictures.RecordCount() == 0) return 0;
    cl::TField& lxname = pictures.FieldByName(kName);
    int deleted = 0;
    pictures.First();
    while (!pictures.Eof()) {
        if (lxname.AsString() == name) {
            pictures.Delete();   // the cursor stands on the next row
            ++deleted;
        } else {
            pictures.Next();
        }
    }
    pictures.FlushBuffers();
    pictures.First();
    return deleted;
}

}  // namespace piclib
