#pragma once
// Reads every record of a Paradox table through pxlib, as the benches' own
// scans do: integers are summed, texts (converted to UTF-8) are measured by
// `textLength`, so each bench counts texts the way its own reader does.
// Returns -1 when pxlib cannot open the file.
extern "C" {
#include <paradox.h>
}

#include <cstddef>
#include <vector>

namespace benchcommon {

template <typename TextLength>
long long scanPxlib(const char* path, TextLength textLength) {
    pxdoc_t* px = PX_new();
    if (!px || PX_open_file(px, path) < 0) {
        if (px) PX_delete(px);
        return -1;
    }
    PX_set_targetencoding(px, "UTF-8");
    const int n = PX_get_num_records(px);
    const int nf = PX_get_num_fields(px);
    pxfield_t* fields = PX_get_fields(px);
    std::vector<char> rec(static_cast<std::size_t>(PX_get_recordsize(px)));
    long long sum = 0;
    for (int r = 0; r < n; ++r) {
        if (!PX_get_record(px, r, rec.data())) break;
        int off = 0;
        for (int f = 0; f < nf; ++f) {
            const int len = fields[f].px_flen;
            if (fields[f].px_ftype == pxfLong) {
                long v = 0;
                if (PX_get_data_long(px, rec.data() + off, len, &v) > 0) sum += v;
            } else if (fields[f].px_ftype == pxfAlpha) {
                char* s = nullptr;
                if (PX_get_data_alpha(px, rec.data() + off, len, &s) > 0 && s) {
                    sum += static_cast<long long>(textLength(s));
                    px->free(px, s);
                }
            }
            off += len;
        }
    }
    PX_close(px);
    PX_delete(px);
    return sum;
}

}  // namespace benchcommon
