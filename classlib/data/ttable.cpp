#include "classlib/data/ttable.h"

#include <QByteArray>
#include <QDate>
#include <QDateTime>
#include <QTime>
#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <utility>

#include <iconv.h>

#include "classlib/data/filter.h"
#include "classlib/data/gap_vector.h"
#include "classlib/data/table_driver.h"
#include "engine/error.h"
#include "engine/table.h"

namespace cl {

// ---------------------------------------------------------------- driver

std::unique_ptr<engine::Table> TableDriver::open(const std::string& path, engine::TableType type,
                                                 const engine::OpenOptions& opts) {
    return engine::openTable(path, type, opts);
}
void TableDriver::create(const std::string& path, engine::TableType type,
                         const std::vector<engine::FieldDef>& fields, const engine::CreateOptions& opts) {
    engine::createTable(path, type, fields, opts);
}
bool TableDriver::exists(const std::string& path, engine::TableType type) { return engine::tableExists(path, type); }
void TableDriver::remove(const std::string& path, engine::TableType type) { engine::deleteTable(path, type); }

namespace {

TableDriver g_engineDriver;
TableDriver* g_driver = nullptr;

using engine::FieldType;

EDBEngineError mapError(const engine::EngineError& e) {
    return EDBEngineError(e.code(), QString::fromStdString(e.what()));
}

engine::TableType toEngine(TTableType t) {
    switch (t) {
    case ttParadox: return engine::TableType::Paradox;
    case ttDBase: return engine::TableType::DBase;
    case ttASCII: return engine::TableType::Ascii;
    case ttDefault: break;
    }
    return engine::TableType::Default;
}

FieldType toEngine(TFieldType t, const QString& name) {
    switch (t) {
    case ftString: return FieldType::Alpha;
    case ftSmallint: return FieldType::Short;
    case ftInteger: return FieldType::Long;
    case ftWord: return FieldType::Long;   // 0..65535 does not fit a Short
    case ftBoolean: return FieldType::Logical;
    case ftFloat: return FieldType::Number;
    case ftCurrency: return FieldType::Money;
    case ftBCD: return FieldType::BCD;
    case ftDate: return FieldType::Date;
    case ftTime: return FieldType::Time;
    case ftDateTime: return FieldType::Timestamp;
    case ftBytes: return FieldType::Bytes;
    case ftVarBytes: return FieldType::Bytes;
    case ftAutoInc: return FieldType::AutoInc;
    case ftBlob: return FieldType::Blob;
    case ftMemo: return FieldType::Memo;
    case ftGraphic: return FieldType::Graphic;
    case ftFmtMemo: return FieldType::FmtMemo;
    case ftParadoxOle: return FieldType::OLE;
    case ftUnknown: break;
    }
    throw EDatabaseError(QStringLiteral("Field \"%1\" has no data type").arg(name));
}

TFieldType fromEngine(FieldType t) {
    switch (t) {
    case FieldType::Alpha: return ftString;
    case FieldType::Date: return ftDate;
    case FieldType::Short: return ftSmallint;
    case FieldType::Long: return ftInteger;
    case FieldType::Money: return ftCurrency;
    case FieldType::Number: return ftFloat;
    case FieldType::Logical: return ftBoolean;
    case FieldType::Memo: return ftMemo;
    case FieldType::Blob: return ftBlob;
    case FieldType::FmtMemo: return ftFmtMemo;
    case FieldType::OLE: return ftParadoxOle;
    case FieldType::Graphic: return ftGraphic;
    case FieldType::Time: return ftTime;
    case FieldType::Timestamp: return ftDateTime;
    case FieldType::AutoInc: return ftAutoInc;
    case FieldType::BCD: return ftBCD;
    case FieldType::Bytes: return ftBytes;
    }
    return ftUnknown;
}

bool isIntegerType(FieldType t) { return t == FieldType::Short || t == FieldType::Long || t == FieldType::AutoInc; }
bool isFloatType(FieldType t) { return t == FieldType::Number || t == FieldType::Money || t == FieldType::BCD; }
bool isTextType(FieldType t) { return t == FieldType::Alpha || t == FieldType::Memo || t == FieldType::FmtMemo; }
bool isBytesType(FieldType t) {
    return t == FieldType::Blob || t == FieldType::Bytes || t == FieldType::Graphic || t == FieldType::OLE;
}

const QDate kDayOne(1, 1, 1);   // engine day 1
constexpr double kMsPerDay = 86400000.0;

QDate toQDate(engine::Date d) { return kDayOne.addDays(d.days - 1); }
engine::Date fromQDate(const QDate& d) { return {static_cast<std::int32_t>(kDayOne.daysTo(d) + 1)}; }
QDateTime toQDateTime(engine::Timestamp ts) {
    const double days = std::floor(ts.ms / kMsPerDay);
    const auto ms = static_cast<int>(ts.ms - days * kMsPerDay);
    return QDateTime(kDayOne.addDays(static_cast<qint64>(days) - 1), QTime::fromMSecsSinceStartOfDay(ms));
}
engine::Timestamp fromQDateTime(const QDateTime& dt) {
    return {static_cast<double>(kDayOne.daysTo(dt.date()) + 1) * kMsPerDay + dt.time().msecsSinceStartOfDay()};
}

[[noreturn]] void badValue(const engine::FieldDef& f, const QString& what) {
    throw EDatabaseError(QStringLiteral("%1 is not a valid value for field \"%2\"")
                             .arg(what, QString::fromStdString(f.name)));
}

// Integer value of a field's value; empty reads 0.
std::int64_t readInteger(const engine::Value& v, const engine::FieldDef& f) {
    if (engine::isNull(v)) return 0;
    if (const auto* i = std::get_if<std::int64_t>(&v)) return *i;
    if (const auto* d = std::get_if<double>(&v)) {
        // A number beyond the 64-bit range (or not a number at all) has no
        // integer value: converting it would be undefined.
        const double r = std::nearbyint(*d);
        if (!(r >= -9223372036854775808.0 && r < 9223372036854775808.0))
            badValue(f, QString::number(*d, 'g', 17) + QStringLiteral(" (as integer)"));
        return static_cast<std::int64_t>(r);
    }
    if (const auto* x = std::get_if<engine::Decimal>(&v)) {
        const auto r = x->withScale(0).toInt64();
        if (!r) badValue(f, QString::fromStdString(x->text) + QStringLiteral(" (as integer)"));
        return *r;
    }
    if (const auto* b = std::get_if<bool>(&v)) return *b ? 1 : 0;
    if (const auto* s = std::get_if<std::string>(&v)) {
        const QString t = QString::fromStdString(*s).trimmed();
        if (t.isEmpty()) return 0;
        bool ok = false;
        const qlonglong r = t.toLongLong(&ok);
        if (!ok) badValue(f, QStringLiteral("\"%1\"").arg(t) + QStringLiteral(" (as integer)"));
        return r;
    }
    if (const auto* dt = std::get_if<engine::Date>(&v)) return dt->days;
    if (const auto* tm = std::get_if<engine::Time>(&v)) return tm->ms;
    throw EDatabaseError(QStringLiteral("Field \"%1\" cannot be read as an integer").arg(QString::fromStdString(f.name)));
}

double readFloat(const engine::Value& v, const engine::FieldDef& f) {
    if (engine::isNull(v)) return 0;
    if (const auto* d = std::get_if<double>(&v)) return *d;
    if (const auto* x = std::get_if<engine::Decimal>(&v)) return x->toDouble();
    if (const auto* i = std::get_if<std::int64_t>(&v)) return static_cast<double>(*i);
    if (const auto* b = std::get_if<bool>(&v)) return *b ? 1 : 0;
    if (const auto* s = std::get_if<std::string>(&v)) {
        const QString t = QString::fromStdString(*s).trimmed();
        if (t.isEmpty()) return 0;
        bool ok = false;
        const double r = t.toDouble(&ok);
        if (!ok) badValue(f, QStringLiteral("\"%1\" (as number)").arg(t));
        return r;
    }
    if (const auto* dt = std::get_if<engine::Date>(&v)) return dt->days;
    if (const auto* tm = std::get_if<engine::Time>(&v)) return tm->ms;
    if (const auto* ts = std::get_if<engine::Timestamp>(&v)) return ts->ms;
    throw EDatabaseError(QStringLiteral("Field \"%1\" cannot be read as a number").arg(QString::fromStdString(f.name)));
}

QString readText(const engine::Value& v) {
    if (engine::isNull(v)) return {};
    if (const auto* s = std::get_if<std::string>(&v)) return QString::fromStdString(*s);
    if (const auto* i = std::get_if<std::int64_t>(&v)) return QString::number(*i);
    if (const auto* d = std::get_if<double>(&v)) return QString::number(*d, 'g', 15);
    if (const auto* x = std::get_if<engine::Decimal>(&v)) return QString::fromStdString(x->text);
    if (const auto* b = std::get_if<bool>(&v)) return *b ? QStringLiteral("True") : QStringLiteral("False");
    if (const auto* dt = std::get_if<engine::Date>(&v)) return toQDate(*dt).toString(Qt::ISODate);
    if (const auto* tm = std::get_if<engine::Time>(&v))
        return QTime::fromMSecsSinceStartOfDay(tm->ms).toString(Qt::ISODate);
    if (const auto* ts = std::get_if<engine::Timestamp>(&v)) return toQDateTime(*ts).toString(Qt::ISODate);
    if (const auto* by = std::get_if<engine::Bytes>(&v))
        return QString::fromLatin1(reinterpret_cast<const char*>(by->data.data()), static_cast<qsizetype>(by->data.size()));
    return {};
}

bool readBool(const engine::Value& v, const engine::FieldDef& f) {
    if (engine::isNull(v)) return false;
    if (const auto* b = std::get_if<bool>(&v)) return *b;
    if (const auto* s = std::get_if<std::string>(&v)) {
        const QString t = QString::fromStdString(*s).trimmed();
        if (t.compare(u"true", Qt::CaseInsensitive) == 0 || t.compare(u"t", Qt::CaseInsensitive) == 0 ||
            t == u"1")
            return true;
        if (t.isEmpty() || t.compare(u"false", Qt::CaseInsensitive) == 0 ||
            t.compare(u"f", Qt::CaseInsensitive) == 0 || t == u"0")
            return false;
        badValue(f, QStringLiteral("\"%1\" (as boolean)").arg(t));
    }
    return readFloat(v, f) != 0;
}

engine::Value checkedInteger(std::int64_t x, const engine::FieldDef& f) {
    if (f.type == FieldType::Short && (x < -32768 || x > 32767)) badValue(f, QString::number(x));
    if ((f.type == FieldType::Long || f.type == FieldType::AutoInc) &&
        (x < std::numeric_limits<std::int32_t>::min() || x > std::numeric_limits<std::int32_t>::max()))
        badValue(f, QString::number(x));
    return x;
}

engine::Value makeInteger(std::int64_t x, const engine::FieldDef& f) {
    if (isIntegerType(f.type)) return checkedInteger(x, f);
    if (isFloatType(f.type)) return static_cast<double>(x);
    if (f.type == FieldType::Logical) return x != 0;
    if (isTextType(f.type)) return std::to_string(x);
    if (f.type == FieldType::Date) return engine::Date{static_cast<std::int32_t>(x)};
    if (f.type == FieldType::Time) return engine::Time{static_cast<std::int32_t>(x)};
    if (f.type == FieldType::Timestamp) return engine::Timestamp{static_cast<double>(x)};
    throw EDatabaseError(QStringLiteral("Field \"%1\" cannot be written as an integer").arg(QString::fromStdString(f.name)));
}

engine::Value makeFloat(double x, const engine::FieldDef& f) {
    if (isFloatType(f.type)) return x;
    if (isIntegerType(f.type)) {
        if (!std::isfinite(x)) badValue(f, QString::number(x));
        return checkedInteger(static_cast<std::int64_t>(std::nearbyint(x)), f);
    }
    if (f.type == FieldType::Logical) return x != 0;
    if (isTextType(f.type)) return QString::number(x, 'g', 15).toStdString();
    if (f.type == FieldType::Timestamp) return engine::Timestamp{x};
    if (f.type == FieldType::Date) return engine::Date{static_cast<std::int32_t>(x)};
    if (f.type == FieldType::Time) return engine::Time{static_cast<std::int32_t>(x)};
    throw EDatabaseError(QStringLiteral("Field \"%1\" cannot be written as a number").arg(QString::fromStdString(f.name)));
}

// Text written into a field; an empty text leaves the field empty.
engine::Value makeText(const QString& s, const engine::FieldDef& f) {
    if (isTextType(f.type)) {
        if (s.isEmpty()) return {};
        return s.toStdString();
    }
    const QString t = s.trimmed();
    if (t.isEmpty()) return {};
    bool ok = false;
    if (isIntegerType(f.type)) {
        const qlonglong x = t.toLongLong(&ok);
        if (!ok) badValue(f, QStringLiteral("\"%1\"").arg(s));
        return checkedInteger(x, f);
    }
    if (isFloatType(f.type)) {
        const double x = t.toDouble(&ok);
        if (!ok) badValue(f, QStringLiteral("\"%1\"").arg(s));
        return x;
    }
    if (f.type == FieldType::Logical) {
        if (t.compare(u"true", Qt::CaseInsensitive) == 0 || t.compare(u"t", Qt::CaseInsensitive) == 0 || t == u"1")
            return true;
        if (t.compare(u"false", Qt::CaseInsensitive) == 0 || t.compare(u"f", Qt::CaseInsensitive) == 0 || t == u"0")
            return false;
        badValue(f, QStringLiteral("\"%1\"").arg(s));
    }
    if (f.type == FieldType::Date) {
        const QDate d = QDate::fromString(t, Qt::ISODate);
        if (!d.isValid()) badValue(f, QStringLiteral("\"%1\"").arg(s));
        return fromQDate(d);
    }
    if (f.type == FieldType::Time) {
        const QTime tm = QTime::fromString(t, Qt::ISODateWithMs);
        if (!tm.isValid()) badValue(f, QStringLiteral("\"%1\"").arg(s));
        return engine::Time{tm.msecsSinceStartOfDay()};
    }
    if (f.type == FieldType::Timestamp) {
        const QDateTime dt = QDateTime::fromString(t, Qt::ISODateWithMs);
        if (!dt.isValid()) badValue(f, QStringLiteral("\"%1\"").arg(s));
        return fromQDateTime(dt);
    }
    const QByteArray raw = s.toLatin1();
    return engine::Bytes{std::vector<std::uint8_t>(raw.begin(), raw.end())};
}

engine::Value makeVariant(const QVariant& v, const engine::FieldDef& f) {
    if (!v.isValid() || v.isNull()) return {};
    switch (v.typeId()) {
    case QMetaType::Bool: return f.type == FieldType::Logical ? engine::Value(v.toBool()) : makeInteger(v.toBool() ? 1 : 0, f);
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Long: return makeInteger(v.toLongLong(), f);
    case QMetaType::ULongLong: {
        const qulonglong u = v.toULongLong();
        if (u > static_cast<qulonglong>(std::numeric_limits<std::int64_t>::max())) badValue(f, v.toString());
        return makeInteger(static_cast<std::int64_t>(u), f);
    }
    case QMetaType::Double:
    case QMetaType::Float: return makeFloat(v.toDouble(), f);
    case QMetaType::QDate:
        if (f.type == FieldType::Date) return fromQDate(v.toDate());
        if (f.type == FieldType::Timestamp) return fromQDateTime(QDateTime(v.toDate(), QTime(0, 0)));
        return makeText(v.toDate().toString(Qt::ISODate), f);
    case QMetaType::QTime:
        if (f.type == FieldType::Time) return engine::Time{v.toTime().msecsSinceStartOfDay()};
        return makeText(v.toTime().toString(Qt::ISODateWithMs), f);
    case QMetaType::QDateTime:
        if (f.type == FieldType::Timestamp) return fromQDateTime(v.toDateTime());
        if (f.type == FieldType::Date) return fromQDate(v.toDateTime().date());
        return makeText(v.toDateTime().toString(Qt::ISODateWithMs), f);
    case QMetaType::QByteArray:
        if (isBytesType(f.type)) {
            const QByteArray b = v.toByteArray();
            return engine::Bytes{std::vector<std::uint8_t>(b.begin(), b.end())};
        }
        return makeText(QString::fromUtf8(v.toByteArray()), f);
    default: break;
    }
    return makeText(v.toString(), f);
}

QVariant toVariant(const engine::Value& v, const engine::FieldDef& f) {
    if (engine::isNull(v)) return {};
    if (const auto* i = std::get_if<std::int64_t>(&v)) {
        if (f.type == FieldType::Short || f.type == FieldType::Long || f.type == FieldType::AutoInc)
            return QVariant(static_cast<int>(*i));
        return QVariant(static_cast<qlonglong>(*i));
    }
    if (const auto* d = std::get_if<double>(&v)) return QVariant(*d);
    // Every digit of an exact decimal: its text.
    if (const auto* x = std::get_if<engine::Decimal>(&v)) return QVariant(QString::fromStdString(x->text));
    if (const auto* b = std::get_if<bool>(&v)) return QVariant(*b);
    if (const auto* s = std::get_if<std::string>(&v)) return QVariant(QString::fromStdString(*s));
    if (const auto* by = std::get_if<engine::Bytes>(&v))
        return QVariant(QByteArray(reinterpret_cast<const char*>(by->data.data()), static_cast<qsizetype>(by->data.size())));
    if (const auto* dt = std::get_if<engine::Date>(&v)) return QVariant(toQDate(*dt));
    if (const auto* tm = std::get_if<engine::Time>(&v)) return QVariant(QTime::fromMSecsSinceStartOfDay(tm->ms));
    if (const auto* ts = std::get_if<engine::Timestamp>(&v)) return QVariant(toQDateTime(*ts));
    return {};
}

// Length in bytes of UTF-8 text once converted to a table's code page.
class CodePageMeter {
public:
    explicit CodePageMeter(int codePage) {
        if (codePage == 0 || codePage == 65001) return;   // UTF-8: bytes are bytes
        const std::string name = "CP" + std::to_string(codePage);
        cd_ = iconv_open(name.c_str(), "UTF-8");
    }
    ~CodePageMeter() {
        if (cd_ != reinterpret_cast<iconv_t>(-1)) iconv_close(cd_);
    }
    CodePageMeter(const CodePageMeter&) = delete;
    CodePageMeter& operator=(const CodePageMeter&) = delete;

    // Bytes of one UTF-8 character (given as its bytes); -1 when the code
    // page has no such character.
    int charBytes(const char* p, std::size_t n) {
        if (cd_ == reinterpret_cast<iconv_t>(-1)) return static_cast<int>(n);
        char out[16];
        char* in = const_cast<char*>(p);
        std::size_t inLeft = n;
        char* o = out;
        std::size_t outLeft = sizeof out;
        iconv(cd_, nullptr, nullptr, nullptr, nullptr);
        if (iconv(cd_, &in, &inLeft, &o, &outLeft) == static_cast<std::size_t>(-1)) return -1;
        return static_cast<int>(sizeof out - outLeft);
    }

private:
    iconv_t cd_ = reinterpret_cast<iconv_t>(-1);
};

std::size_t utf8Length(unsigned char c) {
    if (c < 0x80) return 1;
    if ((c >> 5) == 0x6) return 2;
    if ((c >> 4) == 0xE) return 3;
    if ((c >> 3) == 0x1E) return 4;
    return 1;
}

struct BookmarkData {
    const void* owner;
    std::uint64_t id;
};

const engine::Value kNoValue;   // what a field reads where there is no row

// The last few texts a field gave, each with the bytes it came from: a walk
// reads the same few colour and key texts row after row, and comparing bytes
// is much cheaper than converting them and allocating. Keyed by content, it
// cannot go stale whatever happens to the rows.
class TextMemo {
public:
    QString get(const std::string& raw) {
        for (int k = 0; k < used_; ++k)
            if (raw_[k].size() == raw.size() && std::memcmp(raw_[k].data(), raw.data(), raw.size()) == 0)
                return text_[k];
        return add(raw);
    }
    // The same memo the other way: the stored form of a text written.
    std::string raw(const QString& text) {
        for (int k = 0; k < used_; ++k)
            if (text_[k] == text) return raw_[k];
        const std::string r = text.toStdString();
        add(r);
        return r;
    }

private:
    static constexpr int kSlots = 4;

    [[gnu::noinline]] QString add(const std::string& raw) {
        const int k = used_ < kSlots ? used_++ : next_;
        next_ = (k + 1) % kSlots;
        text_[k] = QString::fromStdString(raw);
        raw_[k] = raw;
        return text_[k];
    }

    std::string raw_[kSlots];
    QString text_[kSlots];
    int used_ = 0;
    int next_ = 0;
};

// Reading an integer that is not simply a stored integer: other types,
// empty fields, and values beyond int.
[[gnu::noinline]] int convertedInteger(const engine::Value& v, const engine::FieldDef& f) {
    const std::int64_t x = readInteger(v, f);
    if (x < std::numeric_limits<int>::min() || x > std::numeric_limits<int>::max())
        throw EDatabaseError(
            QStringLiteral("Field \"%1\": %2 does not fit an integer").arg(QString::fromStdString(f.name)).arg(x));
    return static_cast<int>(x);
}

}  // namespace

void SetTableDriver(TableDriver* driver) { g_driver = driver; }
TableDriver& CurrentTableDriver() { return g_driver ? *g_driver : g_engineDriver; }

// ---------------------------------------------------------------- TTable::Impl

struct TTable::Impl {
    // Settings, kept across Open/Close.
    QString tableName;
    TTableType tableType = ttDefault;
    int codePage = 936;
    bool refuseOverlong = false;
    bool cachedUpdates = false;
    bool heldInMemory = false;
    QString filterText;
    std::unique_ptr<filter::Node> filterTree;
    bool filtered = false;

    // Open state.
    bool active = false;
    TDataSetState state = dsInactive;
    std::unique_ptr<engine::Table> table;   // write-through mode
    bool cachedOpen = false;                // rows live in `cache` only
    // Held in memory: the rows live in `cache` and go back to the file on
    // flush and close, when they changed since they were read or written.
    bool heldOpen = false;
    bool dirty = false;
    int keyFieldCount = 0;
    detail::GapVector<engine::Row> cache;
    std::vector<engine::FieldDef> fdefs;
    int tableCodePage = 0;
    // Opened on the first text that may be too long, kept for the next.
    mutable std::unique_ptr<CodePageMeter> meter;
    mutable int meterCodePage = 0;
    std::vector<TField> fields;
    std::vector<QString> names;   // field names as stored, by index
    bool filterResolved = false;

    // Row identity: ids[i] names the row at position i. Ids only grow, so an
    // unkeyed table keeps them sorted, and a bookmark is just an id.
    detail::GapVector<std::uint64_t> ids;
    bool idsSorted = true;
    std::uint64_t nextId = 1;   // never reset: bookmarks of an earlier open stay invalid

    // Cursor. `pos` may stand on a row the filter hides (one just edited out
    // of it); moving goes on from there by position, so a walk neither
    // skips nor repeats rows.
    bool hasRow = false;
    std::size_t pos = 0;
    bool bof = true;
    bool eof = true;

    engine::Row buf;   // the row being inserted, or edited in a table written through
    // Rows deleted from the held rows, kept for the next appends: a journal
    // that drops its oldest step and takes a new one as large would
    // otherwise give back and ask again for as many row buffers each time.
    std::vector<engine::Row> spare;
    std::vector<std::uint8_t> copyScratch;   // AppendCopy's fields written
    static constexpr std::size_t kSpareBytes = std::size_t{24} << 20;
    void letGo(engine::Row&& r) {
        const std::size_t rowBytes = std::max<std::size_t>(1, r.capacity()) * sizeof(engine::Value);
        if (r.capacity() < fdefs.size() || (spare.size() + 1) * rowBytes > kSpareBytes) return;
        spare.push_back(std::move(r));
    }
    // The row buffer for a new row: a spare one when it has none.
    void takeSpare() {
        if (buf.capacity() >= fdefs.size() || spare.empty()) return;
        buf = std::move(spare.back());
        spare.pop_back();
        // The spare rows were let go long ago and left the cache: the one
        // after next is asked for now, to be written over.
        if (spare.size() >= 2) {
            const engine::Row& next = spare[spare.size() - 2];
            const char* p = reinterpret_cast<const char*>(next.data());
            for (std::size_t b = 0; b < next.size() * sizeof(engine::Value); b += 64) __builtin_prefetch(p + b, 1);
        }
    }
    // Whether every held row would pass Post's checks as it stands (found
    // out when first asked). Post lets in only rows that pass, so it stays
    // true until the rows are read again.
    enum class Sound { Unknown, Yes, No };
    Sound rowsSound = Sound::Unknown;
    // A held row is edited where it stands: each field's value before its
    // first change waits in `before`, for Cancel, and for the index and the
    // filter map, which know the row as it was until Post.
    bool inPlace = false;
    std::size_t beforeSize = 0;
    std::vector<std::pair<std::size_t, engine::Value>> before;
    std::uint64_t beforeMask = 0;   // fields in `before`, by index modulo 64
    struct Saved {
        bool hasRow;
        std::size_t pos;
        bool bof, eof;
    } saved{};

    // Where field reads come from: the edit buffer, the current row or
    // nothing. Worked out on the first read after anything that may move the
    // cursor, switch the state or change the rows (each of those calls
    // touch() before it starts), so a walk pays for it once per row.
    mutable const engine::Row* row = nullptr;
    mutable bool rowSettled = false;
    // Fields read on this row (by index modulo 64). A walk reads the same
    // ones on the rows ahead, and drawing between two rows pushes the table
    // out of the cache, so Next asks for those fields of a row ahead.
    mutable std::uint64_t readMask = 0;

    // For each row position, 1 when the filter lets the row through, and
    // how many do. Built on the first filtered move or count, then kept in
    // step by Post and Delete, also while the filter is off (so switching
    // the same filter on again costs nothing); a new filter text, emptying,
    // Open and Close drop it.
    mutable detail::GapVector<std::uint8_t> shown;
    mutable std::size_t shownCount = 0;
    mutable bool shownBuilt = false;

    std::vector<TextMemo> texts;   // by field index, while open

    // The log of row changes, kept once a mark was taken: the serial and row
    // id of every post and delete. A change of the rows as a whole starts a
    // new history, so no mark of the old one is taken for valid. Any way of
    // changing rows must do one or the other (logRow for each row it writes
    // or removes, or restartLog), or a reader's picture goes stale.
    static constexpr std::size_t kLogKept = std::size_t{1} << 16;
    mutable bool logging = false;
    std::uint64_t history = newHistory();
    std::uint64_t serial = 0;
    std::uint64_t logFloor = 0;   // changes up to this serial are no longer logged
    std::vector<std::pair<std::uint64_t, std::uint64_t>> changeLog;

    static std::uint64_t newHistory() {
        static std::atomic<std::uint64_t> next{1};
        return next.fetch_add(1, std::memory_order_relaxed);
    }
    void logRow(std::uint64_t id) {
        if (!logging) return;
        changeLog.emplace_back(++serial, id);
        if (changeLog.size() > kLogKept) {
            const auto drop = static_cast<std::ptrdiff_t>(kLogKept / 2);
            logFloor = changeLog[static_cast<std::size_t>(drop - 1)].first;
            changeLog.erase(changeLog.begin(), changeLog.begin() + drop);
        }
    }
    void restartLog() {
        history = newHistory();
        serial = 0;
        logFloor = 0;
        changeLog.clear();
    }

    std::string path() const {
        QString p = tableName;
        const int slash = std::max(p.lastIndexOf(u'/'), p.lastIndexOf(u'\\'));
        if (p.indexOf(u'.', slash + 1) < 0 && !p.isEmpty()) {
            switch (tableType) {
            case ttDBase: p += QStringLiteral(".dbf"); break;
            case ttASCII: p += QStringLiteral(".txt"); break;
            default: p += QStringLiteral(".db"); break;
            }
        }
        return p.toStdString();
    }

    QString label() const { return tableName.isEmpty() ? QStringLiteral("Table") : tableName; }

    void requireActive() const {
        if (!active) [[unlikely]]
            closedError();
    }
    [[noreturn, gnu::noinline]] void closedError() const {
        throw EDatabaseError(QStringLiteral("%1: cannot perform this operation on a closed dataset").arg(label()));
    }
    void requireInactive() const {
        if (active)
            throw EDatabaseError(QStringLiteral("%1: cannot perform this operation on an open dataset").arg(label()));
    }

    std::size_t count() const { return cachedOpen ? cache.size() : table->rowCount(); }
    const engine::Row& rowAt(std::size_t i) const { return cachedOpen ? cache[i] : table->row(i); }

    bool filtering() const { return filtered && filterTree; }
    bool matches(std::size_t i) const {
        if (inPlace && i == pos) [[unlikely]]
            return filter::matches(*filterTree, rowBefore(), fdefs);
        return filter::matches(*filterTree, rowAt(i), fdefs);
    }
    bool visible(std::size_t i) const { return !filtering() || matches(i); }

    // The map, built when missing (or, as a safeguard, when it no longer
    // has a place for every row).
    const detail::GapVector<std::uint8_t>& shownMap() const {
        const std::size_t n = count();
        if (!shownBuilt || shown.size() != n) {
            shown.assign(n, 0);
            shownCount = 0;
            for (std::size_t i = 0; i < n; ++i) {
                shown[i] = matches(i) ? 1 : 0;
                shownCount += shown[i];
            }
            shownBuilt = true;
        }
        return shown;
    }

    // First visible position at or after `from`; count() when none.
    std::size_t nextVisible(std::size_t from) const {
        const std::size_t n = count();
        if (from >= n) return n;
        if (!filtering()) return from;
        const auto& m = shownMap();
        // The map in its two runs: the one before its hole, the one after.
        const std::span<const std::uint8_t> a = m.front(), b = m.back();
        if (from < a.size()) {
            if (const void* hit = std::memchr(a.data() + from, 1, a.size() - from))
                return static_cast<std::size_t>(static_cast<const std::uint8_t*>(hit) - a.data());
            from = a.size();
        }
        const std::size_t off = from - a.size();
        const void* hit = off < b.size() ? std::memchr(b.data() + off, 1, b.size() - off) : nullptr;
        return hit ? a.size() + static_cast<std::size_t>(static_cast<const std::uint8_t*>(hit) - b.data()) : n;
    }
    // Last visible position before `before`; npos when none.
    std::size_t priorVisible(std::size_t before) const {
        if (!filtering()) return before > 0 ? before - 1 : npos;
        const auto& m = shownMap();
        for (std::size_t i = std::min(before, m.size()); i > 0; --i)
            if (m[i - 1]) return i - 1;
        return npos;
    }
    static constexpr std::size_t npos = static_cast<std::size_t>(-1);

    // Keeping the map in step with one row's change, when it is built.
    void shownRemoved(std::size_t at) {   // the row at `at` is gone
        if (!shownBuilt) return;
        shownCount -= shown[at];
        shown.erase(at);
    }
    void shownInserted(std::size_t at) {   // a row now stands at `at`
        if (!shownBuilt) return;
        const std::uint8_t m = matches(at) ? 1 : 0;
        shown.insert(at, m);
        shownCount += m;
    }
    void shownUpdated(std::size_t at) {   // the row at `at` has new values
        if (!shownBuilt) return;
        const std::uint8_t m = matches(at) ? 1 : 0;
        shownCount = shownCount - shown[at] + m;
        shown[at] = m;
    }

    std::size_t find(std::uint64_t id) const {
        const std::size_t n = ids.size();
        if (idsSorted) {
            std::size_t lo = 0, hi = n;
            while (lo < hi) {
                const std::size_t mid = lo + (hi - lo) / 2;
                if (ids[mid] < id) lo = mid + 1;
                else hi = mid;
            }
            return lo < n && ids[lo] == id ? lo : npos;
        }
        for (std::size_t i = 0; i < n; ++i)
            if (ids[i] == id) return i;
        return npos;
    }

    // Rows or filter changed as a whole.
    void changed() { shownBuilt = false; }

    // Exact lookups on an integer field (a document's element numbers): the
    // ids of the rows holding each value. Built by the first Locate on the
    // field, kept in step by Post and Delete, dropped with the rows. A field
    // where many rows share a value (a selection state) is not worth one:
    // it is marked so and searched by a scan, and costs its changes nothing.
    struct ValueIndex {
        std::size_t field;
        std::unordered_multimap<std::int64_t, std::uint64_t> ids;
        bool useless = false;
    };
    static constexpr std::size_t kIndexCandidates = 16;

    static void giveUp(ValueIndex& ix) {
        ix.useless = true;
        ix.ids = {};
    }
    std::vector<ValueIndex> indexes;

    static const std::int64_t* indexed(const engine::Row& r, std::size_t field) {
        return field < r.size() ? std::get_if<std::int64_t>(&r[field]) : nullptr;
    }
    ValueIndex& indexOn(std::size_t field) {
        for (ValueIndex& ix : indexes)
            if (ix.field == field) return ix;
        ValueIndex ix{field, {}, false};
        const std::size_t n = count();
        ix.ids.reserve(n);
        for (std::size_t i = 0; i < n && !ix.useless; ++i)
            if (const std::int64_t* v = indexed(rowAt(i), field)) {
                ix.ids.emplace(*v, ids[i]);
                if (ix.ids.count(*v) > kIndexCandidates) giveUp(ix);
            }
        indexes.push_back(std::move(ix));
        return indexes.back();
    }
    void indexAdd(const engine::Row& r, std::uint64_t id) {
        for (ValueIndex& ix : indexes) {
            const std::int64_t* v = ix.useless ? nullptr : indexed(r, ix.field);
            if (!v) continue;
            ix.ids.emplace(*v, id);
            if (ix.ids.count(*v) > kIndexCandidates) giveUp(ix);
        }
    }
    // Whether the row being edited may have changed a field an index keeps:
    // always for a copy being edited, else when one of them was written.
    bool indexedFieldsTouched() const {
        if (!inPlace) return true;
        for (const ValueIndex& ix : indexes)
            for (const auto& b : before)
                if (!ix.useless && b.first == ix.field) return true;
        return false;
    }
    void indexRemove(const engine::Row& r, std::uint64_t id) {
        for (ValueIndex& ix : indexes) {
            const std::int64_t* v = ix.useless ? nullptr : indexed(r, ix.field);
            if (!v) continue;
            auto [it, end] = ix.ids.equal_range(*v);
            for (; it != end; ++it)
                if (it->second == id) {
                    ix.ids.erase(it);
                    break;
                }
        }
    }
    // First visible position whose field holds `value`, through the index;
    // nullopt when the field has none worth keeping.
    std::optional<std::size_t> locateIndexed(std::size_t field, std::int64_t value) {
        const ValueIndex& ix = indexOn(field);
        if (ix.useless) return std::nullopt;
        auto [it, end] = ix.ids.equal_range(value);
        std::size_t best = npos;
        for (; it != end; ++it) {
            const std::size_t at = find(it->second);
            if (at != npos && at < best && visible(at)) best = at;
        }
        return best;
    }

    // The rows go back to the file as they stand now: a new table of the same
    // fields replaces the old one. A working file that a crash loses anyway
    // is not forced to the disk.
    void writeBack() {
        const engine::TableType type = toEngine(tableType);
        engine::CreateOptions c;
        c.codePage = tableCodePage;
        c.keyFieldCount = keyFieldCount;
        c.durable = false;
        engine::OpenOptions o;
        o.overlong = refuseOverlong ? engine::OverlongText::Refuse : engine::OverlongText::Truncate;
        o.durable = false;
        try {
            CurrentTableDriver().create(path(), type, fdefs, c);
            auto t = CurrentTableDriver().open(path(), type, o);
            const std::size_t n = cache.size();
            for (std::size_t i = 0; i < n; ++i) t->append(cache[i]);
            t->close();
        } catch (const engine::EngineError& e) {
            throw mapError(e);
        }
        dirty = false;
    }

    void touch() { rowSettled = false; }

    const engine::FieldDef& def(int index) const { return fdefs[static_cast<std::size_t>(index)]; }

    void resolveFilter() {
        filterResolved = false;
        if (filterTree) filter::resolve(*filterTree, fdefs);
        filterResolved = true;
    }

    [[gnu::noinline]] void settle() const {
        if (state == dsInsert || (state == dsEdit && !inPlace)) row = &buf;
        else if (active && hasRow) row = &rowAt(pos);
        else row = nullptr;
        rowSettled = true;
    }

    const engine::Value& current(int index) const {
        if (!rowSettled) settle();
        const auto i = static_cast<std::size_t>(index);
        readMask |= std::uint64_t{1} << (i & 63);
        return row && i < row->size() ? (*row)[i] : kNoValue;
    }

    static constexpr std::size_t kAhead = 2;   // rows

    void prefetch(std::size_t at, std::uint64_t mask) const {
        const engine::Row& r = rowAt(at);
        const engine::Value* v = r.data();
        const std::size_t n = r.size();
        for (; mask != 0; mask &= mask - 1) {
            const auto f = static_cast<std::size_t>(std::countr_zero(mask));
            if (f < n) __builtin_prefetch(v + f);
        }
    }

    // Leaves edit or insert by posting, as a dataset does before it moves.
    void toBrowse(TTable& t) {
        requireActive();
        if (state != dsBrowse) t.Post();
    }

    QString text(int index, const std::string& raw) { return texts[static_cast<std::size_t>(index)].get(raw); }

    engine::Value& writable(int index) {
        if (state != dsEdit && state != dsInsert)
            throw EDatabaseError(QStringLiteral("%1: dataset not in edit or insert mode").arg(label()));
        const auto i = static_cast<std::size_t>(index);
        if (!inPlace) return buf.at(i);
        engine::Row& r = cache[pos];
        const std::uint64_t bit = std::uint64_t{1} << (i & 63);
        const auto recorded = [&] {
            for (const auto& b : before)
                if (b.first == i) return true;
            return false;
        };
        if ((beforeMask & bit) == 0 || !recorded()) {
            before.emplace_back(i, r.at(i));
            beforeMask |= bit;
        }
        return r[i];
    }

    // The row edited in place as it was before the edit: its old values
    // swapped in, and out again by a second call.
    void swapBefore() {
        engine::Row& r = cache[pos];
        for (auto& [i, v] : before) std::swap(r[i], v);
    }
    engine::Row rowBefore() const {
        engine::Row r = cache[pos];
        for (const auto& [i, v] : before) r[i] = v;
        r.resize(beforeSize);
        return r;
    }
    void endInPlace() {
        inPlace = false;
        before.clear();
        beforeMask = 0;
    }

    // Cuts (or refuses) texts longer than their field on a character
    // boundary of the table's code page, as the engine does.
    // True when a text was (or, `cut` false, would be) cut; `cut` false
    // leaves the row as it is.
    bool fitTexts(engine::Row& r, bool cut = true) const {
        bool cutSome = false;
        for (std::size_t i = 0; i < r.size() && i < fdefs.size(); ++i) {
            const engine::FieldDef& f = fdefs[i];
            auto* s = std::get_if<std::string>(&r[i]);
            if (f.type != FieldType::Alpha || !s || f.size <= 0) continue;
            if (s->size() <= static_cast<std::size_t>(f.size)) continue;   // no code page is longer than UTF-8 here
            if (!meter || meterCodePage != tableCodePage) {
                meter = std::make_unique<CodePageMeter>(tableCodePage);
                meterCodePage = tableCodePage;
            }
            std::size_t at = 0;
            int used = 0;
            while (at < s->size()) {
                const std::size_t len = std::min(utf8Length(static_cast<unsigned char>((*s)[at])), s->size() - at);
                const int b = meter->charBytes(s->data() + at, len);
                if (b < 0)
                    throw EDBEngineError(engine::status::CodePage,
                                         QStringLiteral("Field \"%1\": the text cannot be written in code page %2")
                                             .arg(QString::fromStdString(f.name))
                                             .arg(tableCodePage));
                if (used + b > f.size) break;
                used += b;
                at += len;
            }
            if (at < s->size()) {
                if (refuseOverlong)
                    throw EDBEngineError(engine::status::ValueTooLong,
                                         QStringLiteral("Field \"%1\": the text is longer than %2 bytes")
                                             .arg(QString::fromStdString(f.name))
                                             .arg(f.size));
                if (!cut) return true;
                s->resize(at);
                cutSome = true;
            }
        }
        return cutSome;
    }

    // True when fitTexts would leave every text of `r` as it is.
    bool textsFit(const engine::Row& r) const {
        for (const std::size_t i : sizedTexts) {
            if (i >= r.size()) break;
            const auto* s = std::get_if<std::string>(&r[i]);
            if (s && s->size() > static_cast<std::size_t>(fdefs[i].size)) return false;
        }
        return true;
    }

    // The fields Post checks, found once when the table opens: a table of
    // many fields and many posts checks only the few that can fail.
    std::vector<std::size_t> sizedTexts;       // Alpha fields with a size, ascending
    std::vector<std::size_t> requiredFields;   // Required, but not AutoInc
    void noteCheckedFields() {
        sizedTexts.clear();
        requiredFields.clear();
        for (std::size_t i = 0; i < fdefs.size(); ++i) {
            const engine::FieldDef& f = fdefs[i];
            if (f.type == FieldType::Alpha && f.size > 0) sizedTexts.push_back(i);
            if (f.required && f.type != FieldType::AutoInc) requiredFields.push_back(i);
        }
    }

    void checkRequired(const engine::Row& r) const {
        for (const std::size_t i : requiredFields) {
            const engine::FieldDef& f = fdefs[i];
            const bool empty = i >= r.size() || engine::isNull(r[i]) ||
                               (std::holds_alternative<std::string>(r[i]) && std::get<std::string>(r[i]).empty());
            if (empty)
                throw EDBEngineError(engine::status::RequiredMissing,
                                     QStringLiteral("Field \"%1\" must have a value").arg(QString::fromStdString(f.name)));
        }
    }

    // Sets `slot`, field `to` of this table, to what field `from` of `src`
    // reads now: as SetAsInteger(AsInteger()) or SetAsString(AsString())
    // would for two integer or two text fields of one type, but without
    // converting the value; other pairs go through a QVariant. A text lands
    // in the room the slot's old text leaves.
    void assign(std::size_t to, engine::Value& slot, Impl& src, std::size_t from) {
        const engine::FieldDef& t = fdefs[to];
        const engine::FieldDef& f = src.fdefs[from];
        const engine::Value& v = src.current(static_cast<int>(from));
        if (t.type == f.type && isIntegerType(t.type)) {
            // A stored integer of the same type already fits; empty reads 0.
            if (const auto* i = std::get_if<std::int64_t>(&v)) slot = std::int64_t{*i};
            else if (engine::isNull(v)) slot = std::int64_t{0};
            else slot = makeInteger(readAsInt(v, f), t);
            return;
        }
        if (t.type == f.type && t.type == FieldType::Alpha) {
            const auto* s = std::get_if<std::string>(&v);
            if (engine::isNull(v) || (s && s->empty())) slot = engine::Value{};   // as an empty text is written
            else if (s && std::holds_alternative<std::string>(slot)) std::get<std::string>(slot).assign(*s);
            else if (s) slot.emplace<std::string>(*s);
            else writeText(to, slot, src.readAsText(from, v));
            return;
        }
        slot = makeVariant(toVariant(v, f), t);
    }
    static int readAsInt(const engine::Value& v, const engine::FieldDef& f) {
        if (const auto* i = std::get_if<std::int64_t>(&v))
            if (*i >= std::numeric_limits<int>::min() && *i <= std::numeric_limits<int>::max()) return static_cast<int>(*i);
        return convertedInteger(v, f);
    }
    QString readAsText(std::size_t index, const engine::Value& v) {
        if (const auto* s = std::get_if<std::string>(&v)) return text(static_cast<int>(index), *s);
        return readText(v);
    }
    void writeText(std::size_t index, engine::Value& slot, const QString& v) {
        const engine::FieldDef& f = fdefs[index];
        if (isTextType(f.type) && !v.isEmpty()) slot = texts[index].raw(v);
        else slot = makeText(v, f);
    }
};

// ---------------------------------------------------------------- TField
// A TField lives only while its table is open, so its index always names a
// field of `fdefs`.

QString TField::FieldName() const { return QString::fromStdString(table_->d->def(index_).name); }
TFieldType TField::DataType() const { return fromEngine(table_->d->def(index_).type); }
int TField::Size() const { return table_->d->def(index_).size; }
bool TField::IsNull() const {
    const engine::Value& v = table_->d->current(index_);
    if (const auto* s = std::get_if<std::string>(&v)) return s->empty();
    return engine::isNull(v);
}

int TField::AsInteger() const {
    const TTable::Impl& d = *table_->d;
    return TTable::Impl::readAsInt(d.current(index_), d.def(index_));
}
void TField::SetAsInteger(int v) {
    engine::Value& slot = table_->d->writable(index_);
    slot = makeInteger(v, table_->d->def(index_));
}
QString TField::AsString() const {
    TTable::Impl& d = *table_->d;
    return d.readAsText(static_cast<std::size_t>(index_), d.current(index_));
}
void TField::SetAsString(const QString& v) {
    TTable::Impl& d = *table_->d;
    d.writeText(static_cast<std::size_t>(index_), d.writable(index_), v);
}
double TField::AsFloat() const { return readFloat(table_->d->current(index_), table_->d->def(index_)); }
void TField::SetAsFloat(double v) {
    engine::Value& slot = table_->d->writable(index_);
    slot = makeFloat(v, table_->d->def(index_));
}
bool TField::AsBoolean() const { return readBool(table_->d->current(index_), table_->d->def(index_)); }
void TField::SetAsBoolean(bool v) {
    engine::Value& slot = table_->d->writable(index_);
    const auto& f = table_->d->def(index_);
    if (f.type == FieldType::Logical) slot = v;
    else if (isTextType(f.type)) slot = std::string(v ? "True" : "False");
    else slot = makeInteger(v ? 1 : 0, f);
}
QVariant TField::Value() const { return toVariant(table_->d->current(index_), table_->d->def(index_)); }
void TField::SetValue(const QVariant& v) {
    engine::Value& slot = table_->d->writable(index_);
    slot = makeVariant(v, table_->d->def(index_));
}
void TField::Clear() { table_->d->writable(index_) = engine::Value{}; }

void TField::Assign(const TField& source) {
    engine::Value& slot = table_->d->writable(index_);
    table_->d->assign(static_cast<std::size_t>(index_), slot, *source.table_->d, static_cast<std::size_t>(source.index_));
}

// ---------------------------------------------------------------- TTable

TTable::TTable() : d(std::make_unique<Impl>()) {}

TTable::~TTable() {
    if (!d->active) return;
    try {
        Close();
    } catch (...) {
        // A destructor cannot report; the engine table closes itself below.
    }
    if (d->table) {
        try {
            d->table->close();
        } catch (...) {
        }
    }
}

QString TTable::TableName() const { return d->tableName; }
void TTable::SetTableName(const QString& name) {
    d->requireInactive();
    d->tableName = name;
}
TTableType TTable::TableType() const { return d->tableType; }
void TTable::SetTableType(TTableType t) {
    d->requireInactive();
    d->tableType = t;
}
void TTable::SetCodePage(int codePage) { d->codePage = codePage; }
void TTable::SetRefuseOverlongText(bool refuse) { d->refuseOverlong = refuse; }

void TTable::CreateTable() {
    d->requireInactive();
    if (d->tableName.isEmpty()) throw EDatabaseError(QStringLiteral("Table name is missing"));
    if (FieldDefs.Count() == 0)
        throw EDatabaseError(QStringLiteral("%1: no field definitions to create the table from").arg(d->label()));
    std::vector<engine::FieldDef> defs;
    defs.reserve(static_cast<std::size_t>(FieldDefs.Count()));
    for (const TFieldDef& fd : FieldDefs.Items()) {
        if (fd.Name.trimmed().isEmpty()) throw EDatabaseError(QStringLiteral("%1: a field has no name").arg(d->label()));
        engine::FieldDef e;
        e.name = fd.Name.toStdString();
        e.type = toEngine(fd.DataType, fd.Name);
        e.size = fd.Size;
        e.required = fd.Required;
        defs.push_back(std::move(e));
    }
    engine::CreateOptions opts;
    opts.codePage = d->codePage;
    try {
        CurrentTableDriver().create(d->path(), toEngine(d->tableType), defs, opts);
    } catch (const engine::EngineError& e) {
        throw mapError(e);
    }
}

void TTable::DeleteTable() {
    d->requireInactive();
    try {
        CurrentTableDriver().remove(d->path(), toEngine(d->tableType));
    } catch (const engine::EngineError& e) {
        throw mapError(e);
    }
}

bool TTable::Exists() const {
    if (d->active) return true;
    try {
        return CurrentTableDriver().exists(d->path(), toEngine(d->tableType));
    } catch (const engine::EngineError& e) {
        throw mapError(e);
    }
}

void TTable::EmptyTable() {
    if (d->active) {
        if (d->state != dsBrowse) Cancel();
        d->touch();
        try {
            if (d->cachedOpen) d->cache.clear();
            else d->table->removeAll();
        } catch (const engine::EngineError& e) {
            throw mapError(e);
        }
        d->dirty = true;
        d->indexes.clear();
        d->ids.clear();
        d->idsSorted = true;
        d->changed();
        d->restartLog();
        First();
        return;
    }
    try {
        engine::OpenOptions opts;
        auto t = CurrentTableDriver().open(d->path(), toEngine(d->tableType), opts);
        t->removeAll();
        t->close();
    } catch (const engine::EngineError& e) {
        throw mapError(e);
    }
}

void TTable::Open() {
    if (d->active) return;
    d->touch();
    if (d->tableName.isEmpty()) throw EDatabaseError(QStringLiteral("Table name is missing"));
    engine::OpenOptions opts;
    opts.overlong = d->refuseOverlong ? engine::OverlongText::Refuse : engine::OverlongText::Truncate;
    // Cached changes never reach the file; held rows reach it by a new write.
    const bool inMemory = d->cachedUpdates || d->heldInMemory;
    opts.readOnly = inMemory;
    std::unique_ptr<engine::Table> t;
    try {
        t = CurrentTableDriver().open(d->path(), toEngine(d->tableType), opts);
        d->fdefs = t->fields();
        d->noteCheckedFields();
        d->tableCodePage = t->codePage();
        d->keyFieldCount = t->keyFieldCount();
        if (inMemory) {
            d->cache.clear();
            d->cache.reserve(t->rowCount());
            for (std::size_t i = 0; i < t->rowCount(); ++i) d->cache.push_back(t->row(i));
            t->close();
            t.reset();
        }
    } catch (const engine::EngineError& e) {
        d->cache.clear();
        throw mapError(e);
    }
    d->cachedOpen = inMemory;
    d->heldOpen = d->heldInMemory && !d->cachedUpdates;
    d->dirty = false;
    d->indexes.clear();
    d->table = std::move(t);
    d->fields.clear();
    d->names.clear();
    d->texts.assign(d->fdefs.size(), TextMemo{});
    FieldDefs.Clear();
    for (std::size_t i = 0; i < d->fdefs.size(); ++i) {
        const engine::FieldDef& f = d->fdefs[i];
        d->fields.push_back(TField(this, static_cast<int>(i)));
        const QString name = QString::fromStdString(f.name);
        d->names.push_back(name);
        FieldDefs.Add(name, fromEngine(f.type), f.size, f.required);
    }
    const std::size_t n = d->count();
    d->ids.resize(n);
    for (std::size_t i = 0; i < n; ++i) d->ids[i] = d->nextId++;
    d->idsSorted = true;
    d->active = true;
    d->rowsSound = Impl::Sound::Unknown;
    d->state = dsBrowse;
    d->changed();
    d->restartLog();
    try {
        d->resolveFilter();
    } catch (const EDatabaseError&) {
        if (d->filtered) {
            Close();
            throw;
        }
        // Unfiltered: the text is checked again when the filter is switched on.
    }
    First();
}

void TTable::Close() {
    if (!d->active) return;
    if (d->state == dsEdit || d->state == dsInsert) Cancel();
    d->touch();
    if (d->heldOpen && d->dirty) d->writeBack();   // on failure the rows stay with us
    if (d->table) {
        try {
            d->table->close();   // writes back; on failure the rows stay with us
        } catch (const engine::EngineError& e) {
            throw mapError(e);
        }
        d->table.reset();
    }
    d->cache.clear();
    d->cache.shrink_to_fit();
    d->spare = {};
    d->cachedOpen = false;
    d->heldOpen = false;
    d->dirty = false;
    d->indexes.clear();
    d->fields.clear();
    d->names.clear();
    d->texts.clear();
    d->ids.clear();
    d->buf.clear();
    d->active = false;
    d->rowsSound = Impl::Sound::Unknown;
    d->state = dsInactive;
    d->hasRow = false;
    d->bof = d->eof = true;
    d->filterResolved = false;
    d->changed();
    d->restartLog();
}

bool TTable::Active() const { return d->active; }
void TTable::SetActive(bool active) {
    if (active) Open();
    else Close();
}
TDataSetState TTable::State() const { return d->state; }

void TTable::First() {
    d->toBrowse(*this);
    d->touch();
    const std::size_t i = d->nextVisible(0);
    if (i < d->count()) {
        d->hasRow = true;
        d->pos = i;
        d->bof = true;
        d->eof = false;
    } else {
        d->hasRow = false;
        d->bof = d->eof = true;
    }
}

void TTable::Next() {
    d->toBrowse(*this);
    d->touch();
    if (!d->hasRow) {
        d->eof = true;
        return;
    }
    if (d->eof) return;
    const std::size_t n = d->count();
    const bool filtering = d->filtering();
    const std::size_t i = filtering ? d->nextVisible(d->pos + 1) : d->pos + 1;
    if (i < n) {
        d->pos = i;
        d->bof = false;
        const std::uint64_t mask = std::exchange(d->readMask, 0);
        if (mask != 0 && !filtering && n - i > Impl::kAhead) d->prefetch(i + Impl::kAhead, mask);
    } else {
        d->eof = true;
    }
}

void TTable::Prior() {
    d->toBrowse(*this);
    d->touch();
    if (!d->hasRow) {
        d->bof = true;
        return;
    }
    if (d->bof) return;
    const std::size_t i = d->priorVisible(d->pos);
    if (i != Impl::npos) {
        d->pos = i;
        d->eof = false;
    } else {
        d->bof = true;
    }
}

void TTable::Last() {
    d->toBrowse(*this);
    d->touch();
    const std::size_t i = d->priorVisible(d->count());
    if (i != Impl::npos) {
        d->hasRow = true;
        d->pos = i;
        d->bof = false;
        d->eof = true;
    } else {
        d->hasRow = false;
        d->bof = d->eof = true;
    }
}

bool TTable::Eof() const { return !d->active || d->eof; }
bool TTable::Bof() const { return !d->active || d->bof; }

int TTable::RecordCount() const {
    d->requireActive();
    if (!d->filtering()) return static_cast<int>(d->count());
    d->shownMap();
    return static_cast<int>(d->shownCount);
}

int TTable::RecNo() const {
    d->requireActive();
    if (d->state == dsInsert || !d->hasRow) return 0;
    if (!d->filtering()) return static_cast<int>(d->pos) + 1;
    const auto& m = d->shownMap();
    if (d->pos >= m.size() || !m[d->pos]) return 0;
    const std::span<const std::uint8_t> a = m.front(), b = m.back();
    const std::size_t inA = std::min(d->pos + 1, a.size());
    const std::size_t inB = d->pos + 1 - inA;
    return static_cast<int>(std::count(a.begin(), a.begin() + static_cast<std::ptrdiff_t>(inA), 1) +
                            std::count(b.begin(), b.begin() + static_cast<std::ptrdiff_t>(inB), 1));
}

void TTable::Append() {
    d->toBrowse(*this);
    d->touch();
    d->saved = {d->hasRow, d->pos, d->bof, d->eof};
    d->takeSpare();
    // Emptied and made anew in place: cheaper than assigning an empty value
    // over each old one.
    d->buf.clear();
    d->buf.resize(d->fdefs.size());
    d->state = dsInsert;
}

void TTable::AppendCopy(const TTable& source, std::span<const TFieldCopy> fields) {
    d->toBrowse(*this);
    source.d->requireActive();
    const std::size_t n = d->fdefs.size(), sourceFields = source.d->fdefs.size();
    for (const TFieldCopy& c : fields)
        if (c.to < 0 || static_cast<std::size_t>(c.to) >= n || c.from < 0 || static_cast<std::size_t>(c.from) >= sourceFields)
            throw EDatabaseError(QStringLiteral("%1: no field %2 to copy to or %3 to copy from")
                                     .arg(d->label())
                                     .arg(c.to)
                                     .arg(c.from));
    d->touch();
    d->saved = {d->hasRow, d->pos, d->bof, d->eof};
    d->takeSpare();
    engine::Row& row = d->buf;
    // The old values stay until written over, so a text takes the room of
    // the one it replaces; fields not copied are emptied.
    row.resize(n);
    std::vector<std::uint8_t>& copied = d->copyScratch;
    copied.assign(n, 0);
    for (const TFieldCopy& c : fields) copied[static_cast<std::size_t>(c.to)] = 1;
    for (std::size_t i = 0; i < n; ++i)
        if (!copied[i]) row[i] = engine::Value{};
    try {
        // Read while this table still browses, so a copy of its own current
        // row reads that row and not the new one.
        for (const TFieldCopy& c : fields) {
            const auto to = static_cast<std::size_t>(c.to);
            d->assign(to, row[to], *source.d, static_cast<std::size_t>(c.from));
        }
    } catch (...) {
        row.clear();
        row.resize(n);
        d->state = dsInsert;
        throw;
    }
    d->state = dsInsert;
}

void TTable::Insert() { Append(); }

void TTable::Edit() {
    d->requireActive();
    if (d->state == dsEdit || d->state == dsInsert) return;
    d->touch();
    if (!d->hasRow) {   // nothing to edit: start a new row, as a dataset does
        Append();
        return;
    }
    if (d->cachedOpen) {
        engine::Row& r = d->cache[d->pos];
        d->beforeSize = r.size();
        if (r.size() < d->fdefs.size()) r.resize(d->fdefs.size());
        d->endInPlace();
        d->inPlace = true;
    } else {
        d->buf = d->rowAt(d->pos);
        d->buf.resize(d->fdefs.size());
    }
    d->state = dsEdit;
}

void TTable::Post() {
    d->requireActive();
    if (d->state != dsEdit && d->state != dsInsert) return;
    d->touch();
    engine::Row& edited = d->inPlace ? d->cache[d->pos] : d->buf;
    d->checkRequired(edited);
    // Fitting texts here too (the engine would) makes SetRefuseOverlongText
    // count from the moment it is called, also on an open table. A write
    // that fails leaves the row in edit as it was, so texts are cut in a
    // copy, and a table written through gets a copy; a held row whose
    // texts fit needs neither.
    engine::Row r;
    const bool fits = !d->cachedOpen || d->textsFit(edited) || !d->fitTexts(edited, false);
    if (!d->cachedOpen || !fits) {
        r = edited;
        d->fitTexts(r);
    } else if (d->state == dsInsert) {
        r = std::move(d->buf);
    }
    std::size_t at = 0;
    // An edit in place that left every indexed field alone keeps the row's
    // index entries: moving a selection edits many rows, their numbers never.
    const bool reindex = !d->indexes.empty() && (d->state != dsEdit || d->indexedFieldsTouched());
    if (d->state == dsEdit && reindex) {
        if (d->inPlace) d->swapBefore();
        d->indexRemove(d->rowAt(d->pos), d->ids[d->pos]);
        if (d->inPlace) d->swapBefore();
    }
    try {
        if (d->cachedOpen) {
            if (d->state == dsInsert) {
                d->cache.push_back(std::move(r));
                at = d->cache.size() - 1;
            } else {
                if (!fits) d->cache[d->pos] = std::move(r);
                d->endInPlace();
                at = d->pos;
            }
        } else if (d->state == dsInsert) {
            at = d->table->append(std::move(r));
        } else {
            at = d->table->update(d->pos, std::move(r));
        }
    } catch (const engine::EngineError& e) {
        d->changed();        // the engine may have got part way
        d->restartLog();
        d->indexes.clear();
        throw mapError(e);   // the row stays in edit for the caller to mend or cancel
    }
    d->dirty = true;
    if (reindex) d->indexAdd(d->rowAt(at), d->state == dsInsert ? d->nextId : d->ids[d->pos]);
    d->logRow(d->state == dsInsert ? d->nextId : d->ids[d->pos]);
    if (d->state == dsInsert) {
        const std::uint64_t id = d->nextId++;
        if (at >= d->ids.size()) {
            d->ids.push_back(id);
        } else {
            d->ids.insert(at, id);
            d->idsSorted = false;
        }
        d->shownInserted(at);
    } else if (at != d->pos) {   // a keyed table moved the row
        const std::uint64_t id = d->ids[d->pos];
        d->ids.erase(d->pos);
        d->ids.insert(at, id);
        d->idsSorted = false;
        d->shownRemoved(d->pos);
        d->shownInserted(at);
    } else {
        d->shownUpdated(at);
    }
    d->buf.clear();
    d->state = dsBrowse;
    d->hasRow = true;
    d->pos = at;
    d->bof = d->eof = false;
}

void TTable::Cancel() {
    d->requireActive();
    d->touch();
    if (d->state == dsInsert) {
        d->hasRow = d->saved.hasRow;
        d->pos = d->saved.pos;
        d->bof = d->saved.bof;
        d->eof = d->saved.eof;
    }
    if (d->inPlace) {
        d->swapBefore();
        d->cache[d->pos].resize(d->beforeSize);
        d->endInPlace();
    }
    d->buf.clear();
    d->state = dsBrowse;
}

void TTable::Delete() {
    d->requireActive();
    if (d->state == dsInsert) {   // the new row never existed
        Cancel();
        return;
    }
    if (d->state == dsEdit) Cancel();
    if (!d->hasRow) throw EDatabaseError(QStringLiteral("%1: cannot delete from an empty dataset").arg(d->label()));
    d->touch();
    const std::size_t at = d->pos;
    if (!d->indexes.empty()) d->indexRemove(d->rowAt(at), d->ids[at]);
    try {
        if (d->cachedOpen) {
            d->letGo(std::move(d->cache[at]));
            d->cache.erase(at);
        } else {
            d->table->remove(at);
        }
    } catch (const engine::EngineError& e) {
        d->changed();   // the engine may have got part way
        d->restartLog();
        d->indexes.clear();
        throw mapError(e);
    }
    d->dirty = true;
    d->logRow(d->ids[at]);
    d->ids.erase(at);
    d->shownRemoved(at);
    // The next visible row takes the place of the deleted one; after the
    // last one the cursor falls back to the previous row, at EOF.
    const std::size_t next = d->nextVisible(at);
    if (next < d->count()) {
        d->pos = next;
        d->eof = false;
        d->bof = d->priorVisible(next) == Impl::npos;
        return;
    }
    const std::size_t prev = d->priorVisible(at);
    if (prev != Impl::npos) {
        d->pos = prev;
        d->eof = true;
        d->bof = false;
    } else {
        d->hasRow = false;
        d->bof = d->eof = true;
    }
}

int TTable::FieldCount() const { return static_cast<int>(d->fields.size()); }

TField& TTable::Fields(int index) {
    if (index < 0 || index >= FieldCount())
        throw EDatabaseError(QStringLiteral("%1: field index %2 out of range").arg(d->label()).arg(index));
    return d->fields[static_cast<std::size_t>(index)];
}

TField* TTable::FindField(const QString& name) {
    // A few dozen short names: a scan beats hashing, and the spelling as
    // stored is by far the most common.
    const std::size_t n = d->names.size();
    const qsizetype len = name.size();
    const QChar* want = name.constData();
    for (std::size_t i = 0; i < n; ++i) {
        const QString& have = d->names[i];
        if (have.size() == len && len > 0 && have.constData()[0] == want[0] &&
            std::memcmp(have.constData(), want, static_cast<std::size_t>(len) * sizeof(QChar)) == 0)
            return &d->fields[i];
    }
    const QString folded = name.trimmed();
    for (std::size_t i = 0; i < n; ++i)
        if (d->names[i].compare(folded, Qt::CaseInsensitive) == 0) return &d->fields[i];
    return nullptr;
}

TField& TTable::FieldByName(const QString& name) {
    if (TField* f = FindField(name)) return *f;
    throw EDatabaseError(QStringLiteral("%1: field \"%2\" not found").arg(d->label(), name));
}

QString TTable::Filter() const { return d->filterText; }

void TTable::SetFilter(const QString& text) {
    std::unique_ptr<filter::Node> tree = filter::parse(text);   // throws before anything changes
    if (d->active && tree) filter::resolve(*tree, d->fdefs);
    if (d->active && d->filtered && (d->state == dsEdit || d->state == dsInsert)) Post();
    // The same text again (as the selection code sets it on every click)
    // keeps the map of the rows it lets through.
    const bool same = d->active && d->filterResolved && text == d->filterText;
    d->filterText = text;
    d->filterTree = std::move(tree);
    d->filterResolved = d->active;
    if (!same) d->changed();
    if (d->active && d->filtered) First();
}

void TTable::SetFilterValue(const QString& fieldName, const QVariant& value, TLocateOptions options) {
    std::unique_ptr<filter::Node> tree =
        filter::equals(fieldName, value, (options & loCaseInsensitive) != 0, (options & loPartialKey) != 0);
    if (d->active) filter::resolve(*tree, d->fdefs);
    if (d->active && d->filtered && (d->state == dsEdit || d->state == dsInsert)) Post();
    d->filterText = filter::toText(*tree);
    d->filterTree = std::move(tree);
    d->filterResolved = d->active;
    d->changed();
    if (d->active && d->filtered) First();
}

bool TTable::Filtered() const { return d->filtered; }

void TTable::SetFiltered(bool on) {
    if (d->active) {
        if (d->state == dsEdit || d->state == dsInsert) Post();
        if (on && !d->filterResolved) d->resolveFilter();
    }
    d->filtered = on;
    if (d->active) First();
}

bool TTable::Locate(const QString& fieldName, const QVariant& value, TLocateOptions options) {
    d->toBrowse(*this);
    d->touch();
    const TField& field = FieldByName(fieldName);
    const auto fi = static_cast<std::size_t>(field.index_);
    const engine::FieldDef& f = d->fdefs[fi];
    const bool caseless = (options & loCaseInsensitive) != 0;
    const bool partial = (options & loPartialKey) != 0;

    const bool wantNull = !value.isValid() || value.isNull() ||
                          (value.typeId() == QMetaType::QString && value.toString().isEmpty());
    engine::Value want;
    QString wantText;
    if (!wantNull) {
        if (isTextType(f.type)) {
            wantText = value.toString();
            want = wantText.toStdString();
        } else {
            if (isIntegerType(f.type) && (value.typeId() == QMetaType::Double || value.typeId() == QMetaType::Float)) {
                const double x = value.toDouble();
                if (x != std::trunc(x)) return false;   // integers match exactly
            }
            try {
                want = makeVariant(value, f);
            } catch (const EDatabaseError&) {
                return false;   // no row can hold such a value
            }
        }
    }

    auto hit = [&](const engine::Value& v) -> bool {
        const auto* s = std::get_if<std::string>(&v);
        if (wantNull) return engine::isNull(v) || (s && s->empty());
        if (!isTextType(f.type)) return v == want;
        if (!s) return false;
        if (!caseless) {
            const std::string& w = std::get<std::string>(want);
            return partial ? s->compare(0, w.size(), w) == 0 : *s == w;
        }
        const QString t = QString::fromStdString(*s);
        return partial ? t.startsWith(wantText, Qt::CaseInsensitive) : t.compare(wantText, Qt::CaseInsensitive) == 0;
    };

    if (!wantNull && isIntegerType(f.type)) {
        if (const auto* w = std::get_if<std::int64_t>(&want)) {
            if (const auto at = d->locateIndexed(fi, *w)) {
                if (*at == Impl::npos) return false;
                d->hasRow = true;
                d->pos = *at;
                d->bof = d->eof = false;
                return true;
            }
        }
    }
    const std::size_t n = d->count();
    for (std::size_t i = 0; i < n; ++i) {
        const engine::Row& r = d->rowAt(i);
        if (fi >= r.size()) continue;
        if (!hit(r[fi]) || !d->visible(i)) continue;
        d->hasRow = true;
        d->pos = i;
        d->bof = d->eof = false;
        return true;
    }
    return false;
}

TBookmark TTable::GetBookmark() const {
    if (!d->active || !d->hasRow) return {};
    return std::make_shared<BookmarkData>(BookmarkData{d.get(), d->ids[d->pos]});
}

void TTable::GotoBookmark(const TBookmark& bm) {
    d->toBrowse(*this);
    d->touch();
    if (!bm) throw EDatabaseError(QStringLiteral("%1: invalid bookmark").arg(d->label()));
    const auto* b = static_cast<const BookmarkData*>(bm.get());
    const std::size_t at = b->owner == d.get() ? d->find(b->id) : Impl::npos;
    if (at == Impl::npos)
        throw EDatabaseError(QStringLiteral("%1: record not found: the bookmarked row no longer exists").arg(d->label()));
    d->hasRow = true;
    d->pos = at;
    d->bof = d->eof = false;
}

bool TTable::BookmarkValid(const TBookmark& bm) const {
    if (!bm || !d->active) return false;
    const auto* b = static_cast<const BookmarkData*>(bm.get());
    return b->owner == d.get() && d->find(b->id) != Impl::npos;
}

bool TTable::CachedUpdates() const { return d->cachedUpdates; }

bool TTable::HeldInMemory() const { return d->heldInMemory; }

void TTable::SetHeldInMemory(bool on) {
    d->requireInactive();
    d->heldInMemory = on;
}

bool TTable::Modified() const { return d->active && d->dirty; }

void TTable::CloseDiscarding() {
    if (d->heldOpen) d->dirty = false;
    Close();
}

void TTable::Swap(TTable& other) {
    if (this == &other) return;
    std::swap(d, other.d);
    std::swap(FieldDefs, other.FieldDefs);
    // Fields (and references callers keep to them) stay with their rows.
    for (TField& f : d->fields) f.table_ = this;
    for (TField& f : other.d->fields) f.table_ = &other;
}

void TTable::SetCachedUpdates(bool on) {
    if (on == d->cachedUpdates) return;
    if (!d->active) {
        d->cachedUpdates = on;
        return;
    }
    // Switching on an open table: write what is pending, then keep the rows
    // in memory. Switching off drops the cached changes (they are never
    // applied) and reads the file again.
    Close();
    d->cachedUpdates = on;
    Open();
}

bool TTable::CountDownInteger(const QString& fieldName, int oldest) {
    d->requireActive();
    d->toBrowse(*this);
    TField* field = FindField(fieldName);
    if (!field) return false;
    const auto f = static_cast<std::size_t>(field->index_);
    const FieldType type = d->fdefs[f].type;
    if (type != FieldType::Short && type != FieldType::Long) return false;
    d->touch();

    // The value as AsInteger reads it: empty reads 0.
    const auto valueOf = [f](const engine::Row& r) -> std::optional<std::int64_t> {
        if (f >= r.size() || std::holds_alternative<std::monostate>(r[f])) return 0;
        if (const auto* i = std::get_if<std::int64_t>(&r[f])) return *i;
        return std::nullopt;
    };
    // One pass is only the walk's equal where a post cannot refuse a row:
    // rows held here that all pass Post's checks as they stand, every value
    // a plain integer, and one less still fits.
    bool onePass = d->cachedOpen && (type == FieldType::Long || oldest >= std::numeric_limits<std::int16_t>::min());
    const std::size_t n = d->count();
    if (onePass && d->rowsSound == Impl::Sound::Unknown) {
        d->rowsSound = Impl::Sound::Yes;
        for (std::size_t i = 0; i < n; ++i) {
            engine::Row& r = d->cache[i];
            try {
                d->checkRequired(r);
                if (!d->textsFit(r) && d->fitTexts(r, false)) d->rowsSound = Impl::Sound::No;
            } catch (const EDBEngineError&) {
                d->rowsSound = Impl::Sound::No;
            }
            if (d->rowsSound == Impl::Sound::No) break;
        }
    }
    if (d->rowsSound != Impl::Sound::Yes) onePass = false;

    // One pass over the rows, which stand apart in memory, with the rows a
    // few ahead already asked for: a journal is many rows. A value that is
    // not a plain integer sends the table back to the walk, and the rows
    // counted down so far are given their values back first.
    std::vector<bool> kept(onePass ? n : 0, true);
    std::vector<std::size_t> wereEmpty;
    std::size_t dropped = 0;
    bool any = false;
    constexpr std::size_t kAhead = 32;
    for (std::size_t i = 0; onePass && i < n; ++i) {
        if (i + kAhead < n) d->prefetch(i + kAhead, std::uint64_t{1} << (f % 64));
        engine::Row& r = d->cache[i];
        const std::optional<std::int64_t> v = valueOf(r);
        if (!v) {
            for (std::size_t k = 0; k < i; ++k) {
                engine::Row& back = d->cache[k];
                if (kept[k] && *valueOf(back) >= oldest) back[f] = *valueOf(back) + 1;
            }
            for (std::size_t k : wereEmpty) d->cache[k][f] = engine::Value{};
            onePass = false;
            break;
        }
        if (*v == oldest) {
            kept[i] = false;
            ++dropped;
        } else if (*v > oldest) {
            if (r.size() < d->fdefs.size()) r.resize(d->fdefs.size());
            if (std::holds_alternative<std::monostate>(r[f])) wereEmpty.push_back(i);
            r[f] = *v - 1;
        } else {
            continue;
        }
        d->logRow(d->ids[i]);
        any = true;
    }
    if (!onePass) {
        const bool filtered = Filtered();
        SetFiltered(false);
        for (First(); !Eof();) {
            const int v = field->AsInteger();
            if (v == oldest) {
                Delete();
                continue;
            }
            if (v > oldest) {
                Edit();
                field->SetAsInteger(v - 1);
                Post();
            }
            Next();
        }
        if (filtered) {
            SetFiltered(true);
            Last();
        }
        return true;
    }

    if (dropped > 0) {
        const auto keep = [&kept](std::size_t i) { return static_cast<bool>(kept[i]); };
        d->cache.keepIf(keep, [this](engine::Row&& r) { d->letGo(std::move(r)); });
        d->ids.keepIf(keep);
    }
    if (any) {
        d->dirty = true;
        d->indexes.clear();   // rebuilt by the next search that wants one
        d->changed();
    }
    Last();
    return true;
}

void TTable::FlushBuffers() {
    if (!d->active) return;
    if (d->state == dsEdit || d->state == dsInsert) Post();
    if (d->heldOpen && d->dirty) {
        d->touch();
        d->writeBack();
        return;
    }
    if (d->cachedOpen || !d->table) return;
    d->touch();
    try {
        d->table->flush();
    } catch (const engine::EngineError& e) {
        throw mapError(e);
    }
}

TTable::TChangeMark TTable::ChangeMark() const {
    d->logging = true;
    return {d->history, d->serial};
}

bool TTable::ChangedRowsSince(const TChangeMark& mark, std::vector<TRowId>& rows) const {
    rows.clear();
    if (!d->logging || mark.table != d->history || mark.serial < d->logFloor || mark.serial > d->serial) return false;
    const auto& log = d->changeLog;
    auto it = std::upper_bound(log.begin(), log.end(), mark.serial,
                               [](std::uint64_t s, const auto& entry) { return s < entry.first; });
    for (; it != log.end(); ++it) rows.push_back(it->second);
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    return true;
}

TTable::TRowId TTable::RowId() const { return d->active && d->hasRow ? d->ids[d->pos] : 0; }

bool TTable::GotoRowId(TRowId id) {
    d->toBrowse(*this);
    const std::size_t at = d->find(id);
    if (at == Impl::npos) return false;
    d->touch();
    d->hasRow = true;
    d->pos = at;
    d->bof = d->eof = false;
    return true;
}

bool TTable::RowsInIdOrder() const { return d->idsSorted; }

}  // namespace cl
