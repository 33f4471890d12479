#pragma once
// The picture library's rules, without a window: the pictures of "txgl.db"
// (one row per element, a picture is every row of one name), listing,
// previewing, storing a selection and deleting. Names are always compared as
// values; nothing typed ever becomes filter text.
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>
#include <vector>

#include "classlib/data/ttable.h"
#include "classlib/graphics/canvas.h"

namespace piclib {

// The list's first entry; choosing it clears the preview.
inline const QString kNone = QStringLiteral("none");
// The preview's size.
inline constexpr int kPreviewWidth = 209;
inline constexpr int kPreviewHeight = 169;

inline const QString kZoomedInsert = QStringLiteral("对不起，您现在处于放大模式下，不能进行编辑");
inline const QString kZoomedStore =
    QStringLiteral("你现在是处于放大模式下，不能建立\n请还原为正常模式下再进行建立");
inline const QString kNothingChosen = QStringLiteral("对不起，你未选中对象");
inline const QString kEmptyName = QStringLiteral("对不起，图象名不能为空");
inline const QString kNameTooLong = QStringLiteral("对不起，图象名太长，请换一个短一些的名称");
inline const QString kNoDocument = QStringLiteral("对不起，没有打开的图形窗口");
inline const QString kNoSelection = QStringLiteral("对不起，请先选中要建立为图象的元件");
// "对不起，已有名为“<name>”的图象，请换一个名称"
QString NameTakenMessage(const QString& name);

// One row of the picture table.
struct PictureRow {
    QString lxname;
    int lx = 0;
    int x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    int hslx = 0;
    QString hsys;
    int hblx = 0;
    QString hbys;
    int bing = 0;
    QString san;
    int lian = 0;
    int cx = 0;
    int lx1 = 0;
    bool operator==(const PictureRow&) const = default;
};

// The picture table of the program folder ("txgl.db"), opened once and shared
// by every library window, so that two windows never write over each other's
// rows. Raises cl::EDBEngineError when the table cannot be opened.
std::shared_ptr<cl::TTable> OpenPictureTable(const QString& path);

// Every row in table order (a filter is switched off first).
std::vector<PictureRow> ReadRows(cl::TTable& pictures);
// The rows of one picture, by value, in table order.
std::vector<PictureRow> PictureRows(cl::TTable& pictures, const QString& name);
bool PictureExists(cl::TTable& pictures, const QString& name);

// "none", then one entry per run of consecutive rows with one name.
QStringList ListEntries(cl::TTable& pictures);

// Where a picture's corners go in the preview. A picture that fits is
// centred unscaled; a larger one is scaled to the preview less 15 pixels,
// with no offset. An axis along which such a picture has no extent keeps
// scale 1 and is centred.
struct PreviewMapping {
    bool fits = true;
    int dx = 0, dy = 0;
    double sx = 1.0, sy = 1.0;
    int MapX(int x) const;
    int MapY(int y) const;
};
PreviewMapping MapPreview(const std::vector<PictureRow>& rows, int width = kPreviewWidth,
                          int height = kPreviewHeight);

// Draw a picture into the preview canvas: white first, then the texts, then
// every other element, each with its row's colours and styles.
void DrawPreview(cl::TCanvas& canvas, const std::vector<PictureRow>& rows, int width = kPreviewWidth,
                 int height = kPreviewHeight);

// Why a picture cannot be stored under `name`, or nothing when it can.
std::optional<QString> StoreRefusal(cl::TTable& pictures, const QString& name);

// Append the selected elements (xz = 1) of `elements` as the picture `name`,
// their corners made relative to the selection's smallest x and y. Returns
// the number of rows stored; the filter of `elements` is switched off again.
// The caller checks StoreRefusal first; the table is flushed to its file.
int StorePicture(cl::TTable& elements, cl::TTable& pictures, const QString& name, int currentKind);

// Delete every row of `name`; returns how many went. Flushed to the file.
int DeletePicture(cl::TTable& pictures, const QString& name);

}  // namespace piclib
