#pragma once
// Settings of printing one picture over several pages (pages across and
// down, margins, page labels, a per-page event). No printing code: the
// document window carries one and nothing reads it yet.
#include <QString>
#include <functional>

namespace diagram {

// Settings for printing one picture over several pages. Holds settings only.
class TPosterPrint {
public:
    using TPosterPageEvent = std::function<void(TPosterPrint* sender, int pageX, int pageY)>;

    QString Image() const { return image_; }
    void SetImage(const QString& v) { image_ = v; }
    int HorzPages() const { return horzPages_; }
    void SetHorzPages(int v) { if (v >= 1 && v <= 9) horzPages_ = v; }
    int VertPages() const { return vertPages_; }
    void SetVertPages(int v) { if (v >= 1 && v <= 9) vertPages_ = v; }
    int HorzMarge() const { return horzMarge_; }
    void SetHorzMarge(int v) { if (v > 0) horzMarge_ = v; }
    int VertMarge() const { return vertMarge_; }
    void SetVertMarge(int v) { if (v > 0) vertMarge_ = v; }
    bool LabelPages() const { return labelPages_; }
    void SetLabelPages(bool v) { labelPages_ = v; }

    TPosterPageEvent OnPagePrinted;

private:
    QString image_;
    int horzPages_ = 2;
    int vertPages_ = 2;
    int horzMarge_ = 100;
    int vertMarge_ = 100;
    bool labelPages_ = true;
};

}  // namespace diagram
