#include "engine/pgsql/pgdb.h"

#include <libpq-fe.h>

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>

#include "engine/errors.h"
#include "engine/pgsql/pgcopy.h"
#include "engine/sqlite/sqlshared.h"

namespace engine::pgsql {
namespace {

using sql::quoteIdent;

// Batches: a batch is one COPY statement, kept until the server has taken
// it, so that a refused row costs a resend of its batch only. A text batch
// keeps its rows as given (to report a refused one); a binary batch reads
// a refused row back from its bytes. Each COPY fills a small ring of
// buffers with fresh pages from the server's shared pool before it reuses
// them, so the same load in 2 MiB statements cost the server about twice
// the CPU of 64 MiB ones; longer ones gained nothing measurable and make a
// batch refused whole (the connection lost) a larger set of rows to hold.
// A binary batch keeps its last few MiB in memory and the rest in a
// temporary file (without one it ends at 32 MiB). After a refused row the
// batches start small again and double while none is refused, so faulty
// data is not resent in large pieces. Rows stream to the server in small
// chunks as they are made, so the server works while the client reads on.
std::atomic<std::size_t> g_batchRows{0};  // 0: the defaults below
constexpr std::size_t kTextBatchRows = 20000;
constexpr std::size_t kTextBatchBytes = 8u << 20;
constexpr std::size_t kBinaryBatchBytes = 64u << 20;   // with a spill file
constexpr std::size_t kSmallBatchBytes = 2u << 20;     // after a refused row
constexpr std::size_t kMemoryBatchBytes = 32u << 20;   // without one
constexpr std::size_t kSpillBytes = 4u << 20;          // memory kept before spilling
constexpr std::size_t kChunkBytes = 64u << 10;

struct ResultDeleter {
    void operator()(PGresult* r) const { PQclear(r); }
};
using Result = std::unique_ptr<PGresult, ResultDeleter>;

std::string trimmed(const char* s) {
    std::string m = s ? s : "";
    while (!m.empty() && (m.back() == '\n' || m.back() == ' ')) m.pop_back();
    return m;
}

// The server's message: its primary text and, when it gives one, the detail.
std::string errorText(const PGresult* r, PGconn* conn) {
    const char* primary = r ? PQresultErrorField(r, PG_DIAG_MESSAGE_PRIMARY) : nullptr;
    if (!primary) return trimmed(r && *PQresultErrorMessage(r) ? PQresultErrorMessage(r) : PQerrorMessage(conn));
    std::string m = primary;
    if (const char* detail = PQresultErrorField(r, PG_DIAG_MESSAGE_DETAIL)) m += " (" + std::string(detail) + ")";
    return m;
}

void noNotices(void*, const char*) {}

// A COPY loads faster when the client may run further ahead of the server
// than a local socket's default few hundred KiB (measured: about 15% on a
// busy machine). TCP sizes its own buffers, and setting one would stop it.
void widenLocalSendBuffer(PGconn* conn) {
    const int fd = PQsocket(conn);
    sockaddr_storage addr{};
    socklen_t len = sizeof addr;
    if (fd < 0 || getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0 || addr.ss_family != AF_UNIX) return;
    const int bytes = 4 << 20;  // held to net.core.wmem_max, on many systems no more than the default
    setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &bytes, sizeof bytes);
}

// A statement without parameters; raises ServerError with the server's
// message unless the result has the expected status.
Result run(PGconn* conn, const std::string& text, const std::string& where,
           ExecStatusType expected = PGRES_COMMAND_OK) {
    Result r(PQexec(conn, text.c_str()));
    if (!r || PQresultStatus(r.get()) != expected) sql::serverFail(where, errorText(r.get(), conn));
    return r;
}

Result runParams(PGconn* conn, const std::string& text, const std::vector<std::string>& params, const std::string& where) {
    std::vector<const char*> values;
    for (const auto& p : params) values.push_back(p.c_str());
    Result r(PQexecParams(conn, text.c_str(), static_cast<int>(values.size()), nullptr, values.data(), nullptr, nullptr, 0));
    if (!r || PQresultStatus(r.get()) != PGRES_TUPLES_OK) sql::serverFail(where, errorText(r.get(), conn));
    return r;
}

FieldDef fieldFromType(const std::string& name, unsigned oid, int typmod, bool notNull) {
    FieldDef f;
    f.name = name;
    f.required = notNull;
    switch (oid) {
    case kBool: f.type = FieldType::Logical; break;
    case kBytea: f.type = FieldType::Blob; break;
    case kChar: f.type = FieldType::Alpha; f.size = 1; break;
    case kName: f.type = FieldType::Alpha; f.size = 63; break;
    case kInt8: f.type = FieldType::BCD; break;  // 64 bits: kept exact as decimal text
    case kInt2: f.type = FieldType::Short; break;
    case kInt4: f.type = FieldType::Long; break;
    case kFloat4:
    case kFloat8: f.type = FieldType::Number; break;
    case kBpchar:
    case kVarchar:
        if (typmod >= 4) {
            f.type = FieldType::Alpha;
            f.size = typmod - 4;
        } else {
            f.type = oid == kBpchar ? FieldType::Alpha : FieldType::Memo;
            f.size = oid == kBpchar ? 1 : 0;
        }
        break;
    case kDate: f.type = FieldType::Date; break;
    case kTime: f.type = FieldType::Time; break;
    case kTimestamp:
    case kTimestamptz: f.type = FieldType::Timestamp; break;
    case kNumeric:
        if (typmod >= 4) {
            f.type = FieldType::BCD;
            f.size = (typmod - 4) & 0xFFFF;
            f.precision = ((typmod - 4) >> 16) & 0xFFFF;
        } else {
            f.type = FieldType::Money;
        }
        break;
    default: f.type = FieldType::Memo; break;  // read as its text
    }
    return f;
}

std::string columnType(const FieldDef& f) {
    switch (f.type) {
    case FieldType::Alpha: return "VARCHAR(" + std::to_string(f.size > 0 ? f.size : 255) + ")";
    case FieldType::Short: return "SMALLINT";
    case FieldType::Long:
    case FieldType::AutoInc: return "INTEGER";
    case FieldType::Number:
        if (const int p = sql::exactDigits(f)) return "NUMERIC(" + std::to_string(p) + "," + std::to_string(f.decimals) + ")";
        if (sql::integerWidth(f)) return "INTEGER";
        return "DOUBLE PRECISION";
    case FieldType::Money: return "NUMERIC";
    case FieldType::BCD: {
        const int precision = f.precision > 0 ? std::clamp(f.precision, 1, 1000) : 32;
        return "NUMERIC(" + std::to_string(precision) + "," + std::to_string(std::clamp(f.size, 0, precision)) + ")";
    }
    case FieldType::Date: return "DATE";
    case FieldType::Time: return "TIME";
    case FieldType::Timestamp: return "TIMESTAMP";
    case FieldType::Logical: return "BOOLEAN";
    case FieldType::Memo:
    case FieldType::FmtMemo: return "TEXT";
    case FieldType::Blob:
    case FieldType::OLE:
    case FieldType::Graphic:
    case FieldType::Bytes: return "BYTEA";
    }
    return "TEXT";
}

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool parseDouble(std::string_view s, double& out) {
    if (s == "Infinity") {
        out = HUGE_VAL;
        return true;
    }
    if (s == "-Infinity") {
        out = -HUGE_VAL;
        return true;
    }
    auto r = std::from_chars(s.data(), s.data() + s.size(), out);
    return r.ec == std::errc() && r.ptr == s.data() + s.size();
}

// A value in the server's text output, by the column's type.
Value readValue(const char* p, int len, unsigned oid, const FieldDef& f) {
    std::string_view s(p, static_cast<std::size_t>(len));
    switch (oid) {
    case kBool: return s == "t";
    case kBytea:
        if (s.size() >= 2 && s[0] == '\\' && s[1] == 'x') {
            Bytes b;
            b.data.reserve((s.size() - 2) / 2);
            for (std::size_t i = 2; i + 1 < s.size(); i += 2)
                b.data.push_back(static_cast<std::uint8_t>(hexDigit(s[i]) * 16 + hexDigit(s[i + 1])));
            return b;
        }
        break;
    case kInt2:
    case kInt4: {
        std::int64_t v = 0;
        auto r = std::from_chars(s.data(), s.data() + s.size(), v);
        if (r.ec == std::errc()) return v;
        break;
    }
    case kFloat4:
    case kFloat8: {
        double d = 0;
        if (parseDouble(s, d)) return d;
        break;
    }
    case kNumeric:
        if (f.type == FieldType::Money) {
            double d = 0;
            if (parseDouble(s, d)) return d;
        }
        break;
    case kDate: {
        Date d;
        if (sql::parseDate(s, d)) return d;
        break;
    }
    case kTime: {
        Time t;
        if (sql::parseTime(s, t)) return t;
        break;
    }
    case kTimestamp:
    case kTimestamptz: {
        Timestamp t;
        if (sql::parseTimestamp(s, t)) return t;
        break;
    }
    case kBpchar:
        while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
        break;
    default: break;
    }
    return std::string(s);
}

// A server connection shared by a database and its readers and writers.
// A writer keeps its COPY open between rows (so the server parses while the
// next rows are made) and names here how to end it: any other use of the
// connection ends it first.
struct PgConnection {
    PGconn* conn = nullptr;
    std::function<void()> endCopy;
    explicit PgConnection(PGconn* c) : conn(c) {}
    ~PgConnection() { PQfinish(conn); }
    PgConnection(const PgConnection&) = delete;
    PgConnection& operator=(const PgConnection&) = delete;
    // The connection, free for a statement.
    PGconn* ready() {
        if (endCopy) {
            auto end = std::move(endCopy);
            endCopy = nullptr;
            end();
        }
        return conn;
    }
};
using ConnPtr = std::shared_ptr<PgConnection>;

// ---------------------------------------------------------------- reading

std::atomic<unsigned> g_cursorCounter{0};

// Rows through a server-side cursor, a few thousand at a time. The cursor
// lives in a transaction: the connection's own when one is open, else one
// begun here and committed when the stream goes.
class PgStream : public RowStream {
public:
    PgStream(ConnPtr conn, const std::string& table, std::vector<FieldDef> fields, std::vector<unsigned> oids,
             std::size_t hint)
        : keep_(std::move(conn)), conn_(keep_->ready()), table_(table), fields_(std::move(fields)), oids_(std::move(oids)), hint_(hint),
          cursor_("corvane_cursor_" + std::to_string(++g_cursorCounter)) {
        if (PQtransactionStatus(conn_) == PQTRANS_IDLE) {
            run(conn_, "BEGIN", table_);
            ownTransaction_ = true;
        }
        try {
            run(conn_, "DECLARE " + cursor_ + " NO SCROLL CURSOR FOR SELECT * FROM " + quoteIdent(table_), table_);
        } catch (...) {
            if (ownTransaction_) Result(PQexec(conn_, "ROLLBACK"));
            throw;
        }
    }
    ~PgStream() override {
        try {
            keep_->ready();
        } catch (...) {
            // A writer's refused rows are reported by the writer itself.
        }
        if (PQstatus(conn_) != CONNECTION_OK) return;
        if (PQtransactionStatus(conn_) == PQTRANS_INTRANS) Result(PQexec(conn_, ("CLOSE " + cursor_).c_str()));
        if (ownTransaction_) {
            // Rows a writer appended on this connection meanwhile are kept.
            const bool failed = PQtransactionStatus(conn_) == PQTRANS_INERROR;
            Result(PQexec(conn_, failed ? "ROLLBACK" : "COMMIT"));
        }
    }
    const std::vector<FieldDef>& fields() const override { return fields_; }
    std::size_t rowCountHint() const override { return hint_; }
    int codePage() const override { return 65001; }

    bool next(Row& r) override {
        if (pos_ >= count_) {
            if (done_) return false;
            batch_ = run(keep_->ready(), "FETCH FORWARD 2000 FROM " + cursor_, table_, PGRES_TUPLES_OK);
            count_ = PQntuples(batch_.get());
            pos_ = 0;
            if (count_ < 2000) done_ = true;
            if (count_ == 0) return false;
        }
        r.resize(fields_.size());
        PGresult* b = batch_.get();
        for (int i = 0; i < static_cast<int>(fields_.size()); ++i) {
            if (PQgetisnull(b, pos_, i))
                r[static_cast<std::size_t>(i)] = std::monostate{};
            else
                r[static_cast<std::size_t>(i)] = readValue(PQgetvalue(b, pos_, i), PQgetlength(b, pos_, i),
                                                           oids_[static_cast<std::size_t>(i)], fields_[static_cast<std::size_t>(i)]);
        }
        ++pos_;
        return true;
    }

private:
    ConnPtr keep_;  // the connection lives as long as its readers and writers
    PGconn* conn_;
    std::string table_;
    std::vector<FieldDef> fields_;
    std::vector<unsigned> oids_;
    std::size_t hint_;
    std::string cursor_;
    bool ownTransaction_ = false;
    Result batch_;
    int count_ = 0, pos_ = 0;
    bool done_ = false;
};

// ---------------------------------------------------------------- writing

// How a column takes a value in COPY's text format.
enum class Kind { Bool, Number, Bytea, Other };

Kind kindOf(unsigned oid) {
    switch (oid) {
    case kBool: return Kind::Bool;
    case kInt2:
    case kInt4:
    case kInt8:
    case kFloat4:
    case kFloat8:
    case kNumeric: return Kind::Number;
    case kBytea: return Kind::Bytea;
    default: return Kind::Other;
    }
}

// Text with COPY's escapes for backslash, tab, newline and carriage return.
void appendEscaped(std::string& out, std::string_view s) {
    std::size_t start = 0;
    for (std::size_t i = 0; i < s.size(); ++i) {
        const char c = s[i];
        // Every character that needs an escape but the backslash is below 0x20.
        if (static_cast<unsigned char>(c) >= 0x20 && c != '\\') continue;
        const char* esc = c == '\\' ? "\\\\" : c == '\t' ? "\\t" : c == '\n' ? "\\n" : c == '\r' ? "\\r" : nullptr;
        if (!esc) continue;
        out.append(s.substr(start, i - start));
        out += esc;
        start = i + 1;
    }
    out.append(s.substr(start));
}

void appendHex(std::string& out, const std::vector<std::uint8_t>& data) {
    static const char kHex[] = "0123456789abcdef";
    out += "\\\\x";  // "\x" with COPY's backslash escaped
    for (auto b : data) {
        out.push_back(kHex[b >> 4]);
        out.push_back(kHex[b & 15]);
    }
}

// Rows go to the server through COPY in batches. Each batch is kept until
// the server has taken it; when it refuses one, the batch is sent again
// without the refused row (found by the line the server names, else by
// halving), so the other rows still go in. Outside a transaction every
// batch commits on its own; inside one each batch runs in a savepoint, so a
// refused row never aborts the caller's transaction.
class PgWriter : public RowWriter {
public:
    PgWriter(ConnPtr conn, const std::string& table, std::vector<FieldDef> fields, std::vector<unsigned> oids)
        : keep_(std::move(conn)), conn_(keep_->conn), table_(table), fields_(std::move(fields)), oids_(std::move(oids)) {
        for (auto oid : oids_) kinds_.push_back(kindOf(oid));
        copyText_ = "COPY " + quoteIdent(table_) + " (";
        for (std::size_t i = 0; i < fields_.size(); ++i) copyText_ += (i ? "," : "") + quoteIdent(fields_[i].name);
        copyText_ += ") FROM STDIN";
        copyBinary_ = copyText_ + " (FORMAT binary)";
        // Binary where every column's type has a binary form here: the
        // server then takes numbers, dates and times without parsing them.
        binary_ = binaryCopyTakes(oids_);
        batchBinary_ = binary_;
        lineEnds_.push_back(0);
    }
    ~PgWriter() override {
        try {
            close();
        } catch (...) {
            // Closing from a destructor has nobody to tell; close() reports.
        }
        if (streaming_) {
            keep_->endCopy = nullptr;
            PQputCopyEnd(conn_, "the writer was abandoned");
            while (Result more{PQgetResult(conn_)}) {
            }
            if (savepoint_) Result(PQexec(conn_, "ROLLBACK TO SAVEPOINT corvane_copy; RELEASE SAVEPOINT corvane_copy"));
        }
        if (spill_ >= 0) ::close(spill_);
    }
    const std::vector<FieldDef>& fields() const override { return fields_; }

    void append(const Row& r) override {
        if (closed_) fail(status::NotOpen, table_, "rows are appended after the writer was closed");
        if (r.size() != fields_.size())
            fail(status::InvalidArgument, table_,
                 "a row of " + std::to_string(r.size()) + " values for " + std::to_string(fields_.size()) + " fields");
        if (binary_ && !appendBinaryRow(text_, r, oids_)) {
            // A value not of its column's kind as given: the row goes alone
            // as text after the rows before it, and the server judges it.
            settleBatch();
            batchBinary_ = false;
            try {
                appendText(r);
                settleBatch();
            } catch (...) {
                batchBinary_ = true;
                throw;
            }
            batchBinary_ = true;
            throwRefused();
            return;
        }
        if (!binary_) appendText(r);
        else endRow(r);
        const std::size_t rows = g_batchRows.load();
        if ((rows && count_ >= rows) || (!binary_ && count_ >= kTextBatchRows) ||
            (binary_ ? base_ + text_.size() >= batchBytes_ || text_.size() >= kMemoryBatchBytes
                     : text_.size() >= kTextBatchBytes))
            flush();
        else
            throwRefused();  // rows of a batch another statement on the connection ended
    }

    void close() override {
        if (closed_) return;
        closed_ = true;
        flush();
    }

private:
    // The row as one line of COPY's text format.
    void appendText(const Row& r) {
        const std::size_t mark = text_.size();
        try {
            for (std::size_t i = 0; i < r.size(); ++i) {
                if (i) text_.push_back('\t');
                encode(i, r[i]);
            }
        } catch (...) {
            text_.resize(mark);
            throw;
        }
        text_.push_back('\n');
        endRow(r);
    }

    // The row just encoded is part of the batch; its first row opens the
    // batch's COPY, and what is made streams to the server in chunks.
    void endRow(const Row& r) {
        const std::size_t end = base_ + text_.size();
        lineEnds_.push_back(end);
        // A text batch's rows are kept in place from batch to batch, so
        // their texts reuse their room.
        if (!batchBinary_) {
            if (count_ < rows_.size())
                rows_[count_] = r;
            else
                rows_.push_back(r);
        }
        ++count_;
        if (count_ == 1 && !streaming_) startStream();
        if (streaming_ && end - sent_ >= kChunkBytes) {
            streamOk_ = sendBytes(sent_, end) && streamOk_;
            sent_ = end;
            // A connection gone ends the batch now rather than at its size.
            if (!streamOk_ && PQstatus(conn_) != CONNECTION_OK) settleBatch();
        }
        if (batchBinary_ && text_.size() >= kSpillBytes) spill();
    }

    // Moves the binary batch's bytes in memory to the end of the spill
    // file. When there is no file or it takes no more, they stay in memory
    // (the batch then ends sooner); nothing is dropped unwritten.
    void spill() {
        if (spillFailed_) return;
        if (spill_ < 0 && (spill_ = openSpill()) < 0) {
            spillFailed_ = true;
            return;
        }
        for (std::size_t done = 0; done < text_.size();) {
            const ssize_t n = pwrite(spill_, text_.data() + done, text_.size() - done, static_cast<off_t>(base_ + done));
            if (n <= 0) {
                spillFailed_ = true;
                return;
            }
            done += static_cast<std::size_t>(n);
        }
        base_ += text_.size();
        text_.clear();
    }

    // A file in TMPDIR (else /tmp) that no other program can open and that
    // goes when it is closed, even when this program ends abruptly.
    static int openSpill() {
        const char* env = std::getenv("TMPDIR");
        const std::string dir = env && *env ? env : "/tmp";
        int fd = ::open(dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
        if (fd >= 0) return fd;
        // A file system without unnamed files: a named one, removed at once.
        std::string name = dir + "/corvane-copy-XXXXXX";
        fd = mkostemp(name.data(), O_CLOEXEC);
        if (fd >= 0) ::unlink(name.c_str());
        return fd;
    }

    // Calls put with the batch's bytes [from, to), from the spill file and
    // from memory; false when put does.
    template <class F>
    bool eachPiece(std::size_t from, std::size_t to, F&& put) {
        std::string piece;
        while (from < to && from < base_) {
            const std::size_t want = std::min<std::size_t>({to, base_, from + (1u << 20)}) - from;
            piece.resize(want);
            const ssize_t n = pread(spill_, piece.data(), want, static_cast<off_t>(from));
            if (n <= 0)
                fail(status::ServerError, table_, "rows set aside for a resend could not be read back from the temporary file");
            if (!put(std::string_view(piece.data(), static_cast<std::size_t>(n)))) return false;
            from += static_cast<std::size_t>(n);
        }
        while (from < to) {
            const std::size_t n = std::min<std::size_t>(to - from, 1u << 20);
            if (!put(std::string_view(text_).substr(from - base_, n))) return false;
            from += n;
        }
        return true;
    }

    void encode(std::size_t i, const Value& v) {
        const Kind k = kinds_[i];
        const std::string& name = fields_[i].name;
        std::visit(
            [&](const auto& x) {
                using T = std::decay_t<decltype(x)>;
                if constexpr (std::is_same_v<T, std::monostate>) {
                    text_ += "\\N";
                } else if constexpr (std::is_same_v<T, std::int64_t>) {
                    char buf[24];
                    text_.append(buf, std::to_chars(buf, buf + sizeof buf, x).ptr);
                } else if constexpr (std::is_same_v<T, double>) {
                    text_ += sql::numberText(x);
                } else if constexpr (std::is_same_v<T, bool>) {
                    text_ += k == Kind::Number ? (x ? "1" : "0") : (x ? "t" : "f");
                } else if constexpr (std::is_same_v<T, std::string>) {
                    appendEscaped(text_, x);
                } else if constexpr (std::is_same_v<T, Bytes>) {
                    if (k == Kind::Bytea)
                        appendHex(text_, x.data);
                    else
                        appendEscaped(text_, std::string_view(reinterpret_cast<const char*>(x.data.data()), x.data.size()));
                } else if constexpr (std::is_same_v<T, Date>) {
                    text_ += sql::dateText(x, true);
                } else if constexpr (std::is_same_v<T, Time>) {
                    if (x.ms < 0 || x.ms >= 86400000) fail(status::InvalidArgument, table_, name + ": time of day out of range");
                    text_ += sql::timeText(x);
                } else if constexpr (std::is_same_v<T, Timestamp>) {
                    if (!std::isfinite(x.ms)) fail(status::InvalidArgument, table_, name + ": timestamp out of range");
                    text_ += sql::timestampText(x, true);
                } else if constexpr (std::is_same_v<T, Decimal>) {
                    text_ += x.text;  // the server reads it by the column's own rules
                }
            },
            v);
    }

    struct CopyFailure {
        std::string message;
        long line = 0;        // 1-based line of this COPY the server names; 0 none
        bool rowLevel = false;  // caused by a row's values, not by the table or connection
        Status code = status::ServerError;
    };

    // Opens a COPY, in a savepoint when the connection is in a transaction.
    std::optional<CopyFailure> openCopy(bool& savepoint) {
        PGconn* c = keep_->ready();
        savepoint = false;
        const auto tx = PQtransactionStatus(c);
        if (tx == PQTRANS_INERROR)
            return CopyFailure{"the transaction was aborted by an earlier error; roll it back first", 0, false};
        if (tx == PQTRANS_INTRANS) {
            Result sp(PQexec(c, "SAVEPOINT corvane_copy"));
            if (PQresultStatus(sp.get()) != PGRES_COMMAND_OK) return CopyFailure{errorText(sp.get(), c), 0, false};
            savepoint = true;
        }
        Result start(PQexec(c, (batchBinary_ ? copyBinary_ : copyText_).c_str()));
        if (PQresultStatus(start.get()) != PGRES_COPY_IN) {
            CopyFailure f{errorText(start.get(), c), 0, false};
            if (savepoint) Result(PQexec(c, "ROLLBACK TO SAVEPOINT corvane_copy; RELEASE SAVEPOINT corvane_copy"));
            savepoint = false;
            return f;
        }
        if (batchBinary_) {
            const auto h = binaryCopyHeader();
            if (PQputCopyData(c, h.data(), static_cast<int>(h.size())) != 1) {
                CopyFailure f{trimmed(PQerrorMessage(c)), 0, false};
                PQputCopyEnd(c, "the header could not be sent");
                while (Result more{PQgetResult(c)}) {
                }
                if (savepoint) Result(PQexec(c, "ROLLBACK TO SAVEPOINT corvane_copy; RELEASE SAVEPOINT corvane_copy"));
                savepoint = false;
                return f;
            }
        }
        return std::nullopt;
    }

    // Sends bytes [from, to) of the batch into the open COPY.
    bool sendBytes(std::size_t from, std::size_t to) {
        return eachPiece(from, to, [&](std::string_view p) { return PQputCopyData(conn_, p.data(), static_cast<int>(p.size())) == 1; });
    }

    // Ends the open COPY; the failure when the server refused it.
    std::optional<CopyFailure> closeCopy(bool savepoint, bool sentOk) {
        std::optional<CopyFailure> failure;
        if (sentOk && batchBinary_) {
            const auto t = binaryCopyTrailer();
            sentOk = PQputCopyData(conn_, t.data(), static_cast<int>(t.size())) == 1;
        }
        if (!sentOk || PQputCopyEnd(conn_, nullptr) != 1) failure = CopyFailure{trimmed(PQerrorMessage(conn_)), 0, false};
        Result end(PQgetResult(conn_));
        if (!failure && (!end || PQresultStatus(end.get()) != PGRES_COMMAND_OK)) {
            CopyFailure f{errorText(end.get(), conn_), 0, false};
            const char* state = end ? PQresultErrorField(end.get(), PG_DIAG_SQLSTATE) : nullptr;
            if (const char* ctx = end ? PQresultErrorField(end.get(), PG_DIAG_CONTEXT) : nullptr) {
                if (const char* l = std::strstr(ctx, ", line ")) f.line = std::atol(l + 7);
            }
            // Data exceptions (22) and integrity violations (23) belong to rows.
            f.rowLevel = f.line > 0 || (state && (std::strncmp(state, "22", 2) == 0 || std::strncmp(state, "23", 2) == 0));
            if (state && std::strcmp(state, "23505") == 0) f.code = status::KeyViolation;
            failure = f;
        }
        while (Result more{PQgetResult(conn_)}) {
        }
        if (savepoint) {
            Result(PQexec(conn_, failure ? "ROLLBACK TO SAVEPOINT corvane_copy" : "RELEASE SAVEPOINT corvane_copy"));
            if (failure) Result(PQexec(conn_, "RELEASE SAVEPOINT corvane_copy"));
        }
        if (failure && PQstatus(conn_) != CONNECTION_OK) failure->rowLevel = false;
        return failure;
    }

    // Sends lines [a, b) in one COPY; the failure when the server refuses.
    std::optional<CopyFailure> copyRange(std::size_t a, std::size_t b) {
        bool savepoint = false;
        if (auto f = openCopy(savepoint)) return f;
        const bool sent = sendBytes(lineEnds_[a], lineEnds_[b]);
        return closeCopy(savepoint, sent);
    }

    // A batch's first row opens its COPY; later rows stream into it.
    void startStream() {
        if (openCopy(savepoint_)) return;  // the batch is sent whole at its end, which reports why
        streaming_ = true;
        streamOk_ = true;
        sent_ = 0;
        keep_->endCopy = [this] { settleBatch(); };
    }

    void refuse(std::size_t i, const CopyFailure& f) {
        Row row;
        if (batchBinary_) {
            std::string bytes;
            eachPiece(lineEnds_[i], lineEnds_[i + 1], [&](std::string_view p) {
                bytes += p;
                return true;
            });
            row = decodeBinaryRow(bytes, oids_);
        } else {
            row = rows_[i];
        }
        refused_.push_back({std::move(row), f.message, f.code});
    }

    void process(std::size_t a, std::size_t b) {
        if (a >= b) return;
        if (auto failure = copyRange(a, b)) recover(*failure, a, b);
        else taken(b - a);
    }

    // Rows the server took in one COPY: committed at once outside a
    // transaction, with the caller's transaction inside one.
    void taken(std::size_t n) {
        stored_ += n;
        if (PQtransactionStatus(conn_) != PQTRANS_IDLE) inTransaction_ = true;
    }

    // Lines [a, b) were refused as one COPY: send again what the server
    // takes, and set aside what it does not with its reason. A failure
    // that is no row's (the connection lost, the table gone, no
    // permission) stops the writer: no later row would fare better.
    void recover(const CopyFailure& f, std::size_t a, std::size_t b) {
        const CopyFailure* failure = &f;
        if (!failure->rowLevel) targetFailed(*failure);
        if (b - a == 1) {
            refuse(a, *failure);
            return;
        }
        std::size_t from = a;
        if (failure->line >= 1 && static_cast<std::size_t>(failure->line) <= b - a) {
            const std::size_t k = a + static_cast<std::size_t>(failure->line) - 1;
            process(a, k);      // the rows the server had taken before it
            process(k, k + 1);  // the named row alone, with its own reason
            from = k + 1;
        }
        // The rest in halves, so many refused rows cost few round trips.
        const std::size_t mid = from + (b - from) / 2;
        process(from, mid);
        process(mid, b);
    }

    // Ends the batch: the server has taken its rows or refused them.
    void settleBatch() {
        const std::size_t refusedBefore = refused_.size();
        const bool sized = batchBinary_ && count_ > 0;
        if (streaming_) {
            streaming_ = false;
            keep_->endCopy = nullptr;
            const bool sent = streamOk_ && sendBytes(sent_, base_ + text_.size());
            const bool inSavepoint = savepoint_;
            if (auto failure = closeCopy(savepoint_, sent)) recover(*failure, 0, count_);
            else {
                taken(count_);
                if (inSavepoint) inTransaction_ = true;
            }
        } else if (count_ > 0) {
            process(0, count_);
        }
        savepoint_ = false;
        count_ = 0;
        text_.clear();
        lineEnds_.assign(1, 0);
        sent_ = 0;
        if (base_ > 0 && ftruncate(spill_, 0) != 0) spillFailed_ = true;
        base_ = 0;
        if (sized) batchBytes_ = refused_.size() > refusedBefore ? kSmallBatchBytes : std::min(2 * batchBytes_, kBinaryBatchBytes);
    }

    void flush() {
        settleBatch();
        throwRefused();
    }

    [[noreturn]] void targetFailed(const CopyFailure& f) {
        closed_ = true;
        const bool lost = PQstatus(conn_) != CONNECTION_OK;
        // Rows of batches committed before stay; inside the caller's
        // transaction a lost connection takes them all.
        const std::uint64_t kept = lost && inTransaction_ ? 0 : stored_;
        std::string message = table_ + ": " + (lost ? "the connection to the server was lost: " : "") + f.message +
                              "; the table keeps " + std::to_string(kept) + " of the rows given";
        std::vector<RowsRefused::Refused> refused;
        refused.swap(refused_);
        throw TargetFailed(lost ? status::WriteFailed : f.code, message, kept, std::move(refused));
    }

    void throwRefused() {
        if (refused_.empty()) return;
        std::vector<RowsRefused::Refused> refused;
        refused.swap(refused_);
        std::string message = refused.front().message;
        if (refused.size() > 1) message += " (and " + std::to_string(refused.size() - 1) + " more refused rows)";
        throw RowsRefused(status::ServerError, table_ + ": " + message, std::move(refused));
    }

    ConnPtr keep_;
    PGconn* conn_;
    std::string table_;
    std::vector<FieldDef> fields_;
    std::vector<unsigned> oids_;
    std::vector<Kind> kinds_;
    bool binary_ = false;      // rows go in COPY's binary format
    bool batchBinary_ = false; // ... and so does the batch being made
    std::string copyBinary_;
    bool streaming_ = false;   // the batch's COPY is open
    bool savepoint_ = false;   // ... inside a savepoint
    bool streamOk_ = true;     // every chunk of it was sent
    std::size_t sent_ = 0;     // bytes of the batch sent so far
    std::string copyText_;
    std::string text_;                   // the batch as COPY lines or binary rows, from base_ on
    std::size_t base_ = 0;               // bytes of the batch before text_, in spill_
    int spill_ = -1;                     // a binary batch's older bytes (a temporary file without a name)
    bool spillFailed_ = false;           // ... which could not be made or written: batches stay in memory
    std::size_t batchBytes_ = kBinaryBatchBytes;  // where the next binary batch ends
    std::vector<std::size_t> lineEnds_;  // offsets in the batch: row i is [lineEnds_[i], lineEnds_[i+1])
    std::vector<Row> rows_;              // a text batch's rows, for reporting refused ones
    std::size_t count_ = 0;              // ... how many of rows_ are this batch's
    std::vector<RowsRefused::Refused> refused_;
    std::uint64_t stored_ = 0;     // rows the server took
    bool inTransaction_ = false;   // ... inside a transaction not committed by the writer
    bool closed_ = false;
};

// ---------------------------------------------------------------- database

class PgDatabase : public Database {
public:
    explicit PgDatabase(PGconn* conn, std::string name)
        : keep_(std::make_shared<PgConnection>(conn)), conn_(conn), name_(std::move(name)) {
        PQsetNoticeProcessor(conn_, noNotices, nullptr);
        widenLocalSendBuffer(conn_);
    }

    std::string driverName() const override { return "PGSQL"; }
    DriverCategory category() const override { return DriverCategory::SqlServer; }
    std::string languageDriver() const override {
        const char* e = PQparameterStatus(conn_, "server_encoding");
        return e ? e : "";
    }

    std::vector<std::string> tableNames() override {
        auto r = run(c(),
                     "SELECT c.relname FROM pg_catalog.pg_class c JOIN pg_catalog.pg_namespace n ON n.oid = c.relnamespace "
                     "WHERE c.relkind IN ('r', 'p') AND n.nspname NOT IN ('pg_catalog', 'information_schema') "
                     "AND n.nspname NOT LIKE 'pg\\_toast%' AND pg_catalog.pg_table_is_visible(c.oid) ORDER BY 1",
                     name_, PGRES_TUPLES_OK);
        std::vector<std::string> out;
        for (int i = 0; i < PQntuples(r.get()); ++i) out.emplace_back(PQgetvalue(r.get(), i, 0));
        return out;
    }

    bool tableExists(const std::string& name) override { return !resolve(name).oid.empty(); }

    std::vector<FieldDef> tableFields(const std::string& name) override {
        std::vector<unsigned> oids;
        return columns(existing(name), oids);
    }

    std::vector<IndexDef> tableIndexes(const std::string& name) override {
        const Table t = existing(name);
        auto r = runParams(c(),
                           "SELECT i.relname, x.indisunique, x.indisprimary, "
                           "(SELECT string_agg(pg_catalog.pg_get_indexdef(x.indexrelid, k, true), E'\\x1f' ORDER BY k) "
                           "   FROM generate_series(1, x.indnkeyatts) k), "
                           "(SELECT string_agg(CASE WHEN (x.indoption[k - 1] & 1) = 1 THEN '1' ELSE '0' END, '' ORDER BY k) "
                           "   FROM generate_series(1, x.indnkeyatts) k) "
                           "FROM pg_catalog.pg_index x JOIN pg_catalog.pg_class i ON i.oid = x.indexrelid "
                           "WHERE x.indrelid = $1::oid ORDER BY x.indisprimary DESC, i.relname",
                           {t.oid}, t.name);
        std::vector<IndexDef> out;
        for (int i = 0; i < PQntuples(r.get()); ++i) {
            IndexDef ix;
            ix.name = PQgetvalue(r.get(), i, 0);
            ix.unique = std::string(PQgetvalue(r.get(), i, 1)) == "t";
            ix.primary = std::string(PQgetvalue(r.get(), i, 2)) == "t";
            std::string keys = PQgetvalue(r.get(), i, 3);
            ix.descending = std::string(PQgetvalue(r.get(), i, 4)).find('1') != std::string::npos;
            std::size_t start = 0;
            while (start <= keys.size()) {
                std::size_t end = keys.find('\x1f', start);
                if (end == std::string::npos) end = keys.size();
                std::string key = keys.substr(start, end - start);
                if (key.size() >= 2 && key.front() == '"' && key.back() == '"') {
                    key = key.substr(1, key.size() - 2);
                    for (std::size_t q = key.find("\"\""); q != std::string::npos; q = key.find("\"\"", q + 1)) key.erase(q, 1);
                } else if (key.find_first_of("( ") != std::string::npos) {
                    ix.expression = ix.expression.empty() ? key : ix.expression + ", " + key;
                }
                if (ix.expression.empty()) ix.fields.push_back(key);
                start = end + 1;
            }
            if (!ix.expression.empty()) ix.fields.clear();
            out.push_back(ix);
        }
        return out;
    }

    std::unique_ptr<RowStream> readTable(const std::string& name) override {
        const Table t = existing(name);
        std::vector<unsigned> oids;
        auto fields = columns(t, oids);
        auto r = runParams(c(), "SELECT greatest(reltuples, 0)::bigint FROM pg_catalog.pg_class WHERE oid = $1::oid", {t.oid}, t.name);
        std::size_t hint = PQntuples(r.get()) ? std::strtoull(PQgetvalue(r.get(), 0, 0), nullptr, 10) : 0;
        return std::make_unique<PgStream>(keep_, t.name, std::move(fields), std::move(oids), hint);
    }

    std::unique_ptr<RowWriter> appendTo(const std::string& name) override {
        const Table t = existing(name);
        std::vector<unsigned> oids;
        auto fields = columns(t, oids);
        return std::make_unique<PgWriter>(keep_, t.name, std::move(fields), std::move(oids));
    }

    void createTable(const std::string& name, const std::vector<FieldDef>& fields, const CreateOptions& opts) override {
        if (fields.empty()) fail(status::InvalidArgument, name, "a table needs at least one field");
        std::string text = "CREATE TABLE " + quoteIdent(name) + " (";
        for (std::size_t i = 0; i < fields.size(); ++i) {
            if (i) text += ", ";
            text += quoteIdent(fields[i].name) + " " + columnType(fields[i]);
            if (fields[i].required) text += " NOT NULL";
        }
        if (opts.keyFieldCount > 0) {
            if (static_cast<std::size_t>(opts.keyFieldCount) > fields.size())
                fail(status::InvalidArgument, name, "more key fields than fields");
            text += ", PRIMARY KEY (";
            for (int i = 0; i < opts.keyFieldCount; ++i) text += (i ? "," : "") + quoteIdent(fields[static_cast<std::size_t>(i)].name);
            text += ")";
        }
        text += ")";
        // Replacing a table is one step: the old one stays when the new one fails.
        inSavepoint(name, [&] {
            run(c(), "DROP TABLE IF EXISTS " + quoteIdent(name), name);
            run(c(), text, name);
        });
    }

    void dropTable(const std::string& name) override {
        const Table t = existing(name);
        run(c(), "DROP TABLE " + quoteIdent(t.name), t.name);
    }

    void addIndex(const std::string& table, const IndexDef& index) override {
        const Table t = existing(table);
        if (index.fields.empty())
            fail(status::InvalidArgument, t.name, "an index by expression cannot be built on an SQL server; name its fields");
        std::vector<unsigned> oids;
        const auto fields = columns(t, oids);
        std::string cols;
        for (std::size_t i = 0; i < index.fields.size(); ++i) {
            // Names written unquoted into SQL text were folded to lower case.
            std::string col = index.fields[i];
            auto exact = std::find_if(fields.begin(), fields.end(), [&](const FieldDef& f) { return f.name == col; });
            if (exact == fields.end()) {
                auto folded = std::find_if(fields.begin(), fields.end(), [&](const FieldDef& f) { return sameNoCase(f.name, col); });
                if (folded != fields.end()) col = folded->name;
            }
            cols += (i ? ", " : "") + quoteIdent(col) + (index.descending && !index.primary ? " DESC" : "");
        }
        std::string text;
        if (index.primary) {
            text = "ALTER TABLE " + quoteIdent(t.name) + " ADD " +
                   (index.name.empty() ? std::string() : "CONSTRAINT " + quoteIdent(index.name) + " ") + "PRIMARY KEY (" + cols + ")";
        } else {
            const std::string name = index.name.empty() ? t.name + "_idx" : index.name;
            text = std::string("CREATE ") + (index.unique ? "UNIQUE " : "") + "INDEX " + quoteIdent(name) + " ON " +
                   quoteIdent(t.name) + " (" + cols + ")";
        }
        run(c(), text, t.name);
    }

    void execute(const std::string& text) override {
        Result r(PQexec(c(), text.c_str()));
        const auto st = r ? PQresultStatus(r.get()) : PGRES_FATAL_ERROR;
        if (st == PGRES_COPY_IN || st == PGRES_COPY_OUT) {
            // COPY needs its data stream; the batch move is the way in.
            if (st == PGRES_COPY_IN) PQputCopyEnd(conn_, "COPY is not run as direct SQL");
            char* buf = nullptr;
            while (st == PGRES_COPY_OUT && PQgetCopyData(conn_, &buf, 0) > 0) PQfreemem(buf);
            while (Result more{PQgetResult(conn_)}) {
            }
            fail(status::InvalidArgument, name_, "COPY cannot be run as direct SQL");
        }
        if (st != PGRES_COMMAND_OK && st != PGRES_TUPLES_OK && st != PGRES_EMPTY_QUERY)
            sql::serverFail(name_, errorText(r.get(), conn_));
    }

    void begin(Isolation level) override {
        const char* text = level == Isolation::DirtyRead        ? "BEGIN ISOLATION LEVEL READ UNCOMMITTED"
                           : level == Isolation::RepeatableRead ? "BEGIN ISOLATION LEVEL REPEATABLE READ"
                                                                : "BEGIN ISOLATION LEVEL READ COMMITTED";
        run(c(), text, name_);
    }
    void commit() override {
        auto r = run(c(), "COMMIT", name_);
        // The server answers a COMMIT of a failed transaction with a rollback.
        if (std::string(PQcmdStatus(r.get())) == "ROLLBACK")
            sql::serverFail(name_, "the transaction was rolled back because a statement in it failed");
    }
    void rollback() override { run(c(), "ROLLBACK", name_); }

private:
    struct Table {
        std::string oid, name;
    };

    // The table by its name as given, else by the same name in another
    // letter case (names written unquoted into SQL text are folded to lower
    // case by the server).
    Table resolve(const std::string& name) {
        auto r = runParams(c(),
                           "SELECT c.oid::text, c.relname FROM pg_catalog.pg_class c "
                           "WHERE c.relkind IN ('r', 'p') AND pg_catalog.pg_table_is_visible(c.oid) "
                           "AND lower(c.relname) = lower($1) ORDER BY (c.relname = $1) DESC, (c.relname = lower($1)) DESC LIMIT 1",
                           {name}, name);
        if (PQntuples(r.get()) == 0) return {};
        return {PQgetvalue(r.get(), 0, 0), PQgetvalue(r.get(), 0, 1)};
    }
    Table existing(const std::string& name) {
        Table t = resolve(name);
        if (t.oid.empty()) fail(status::NotFound, name_ + ": " + name, "no such table");
        return t;
    }

    std::vector<FieldDef> columns(const Table& t, std::vector<unsigned>& oids) {
        auto r = runParams(c(),
                           "SELECT a.attname, a.atttypid::int8, a.atttypmod, a.attnotnull FROM pg_catalog.pg_attribute a "
                           "WHERE a.attrelid = $1::oid AND a.attnum > 0 AND NOT a.attisdropped ORDER BY a.attnum",
                           {t.oid}, t.name);
        std::vector<FieldDef> out;
        oids.clear();
        for (int i = 0; i < PQntuples(r.get()); ++i) {
            const auto oid = static_cast<unsigned>(std::strtoul(PQgetvalue(r.get(), i, 1), nullptr, 10));
            oids.push_back(oid);
            out.push_back(fieldFromType(PQgetvalue(r.get(), i, 0), oid, std::atoi(PQgetvalue(r.get(), i, 2)),
                                        std::string(PQgetvalue(r.get(), i, 3)) == "t"));
        }
        return out;
    }

    template <class F>
    void inSavepoint(const std::string& where, F&& body) {
        const bool own = PQtransactionStatus(c()) == PQTRANS_IDLE;
        run(c(), own ? "BEGIN" : "SAVEPOINT corvane_step", where);
        try {
            body();
        } catch (...) {
            Result(PQexec(c(), own ? "ROLLBACK" : "ROLLBACK TO SAVEPOINT corvane_step; RELEASE SAVEPOINT corvane_step"));
            throw;
        }
        run(c(), own ? "COMMIT" : "RELEASE SAVEPOINT corvane_step", where);
    }

    // The connection, free for a statement (a writer's open COPY ended).
    PGconn* c() { return keep_->ready(); }

    ConnPtr keep_;
    PGconn* conn_;
    std::string name_;
};

}  // namespace

void setCopyBatchRows(std::size_t rows) { g_batchRows = rows; }

std::vector<SqlFieldTypeInfo> pgsqlFieldTypes() {
    using sql::sqlFieldType;
    return {
        sqlFieldType("VARCHAR", FieldType::Alpha, 1, 1, 1, 10485760, "VARCHAR"),
        sqlFieldType("SMALLINT", FieldType::Short, 2, 5, 0, 0, "SMALLINT"),
        sqlFieldType("INTEGER", FieldType::Long, 3, 6, 0, 0, "INTEGER"),
        sqlFieldType("DOUBLE PRECISION", FieldType::Number, 4, 7, 0, 0, "DOUBLE PRECISION"),
        sqlFieldType("NUMERIC", FieldType::Money, 5, 7, 0, 0, "NUMERIC"),
        sqlFieldType("DECIMAL", FieldType::BCD, 6, 8, 1, 1000, "DECIMAL", 0, 1000),
        sqlFieldType("DATE", FieldType::Date, 7, 2, 0, 0, "DATE"),
        sqlFieldType("TIME", FieldType::Time, 8, 10, 0, 0, "TIME"),
        sqlFieldType("TIMESTAMP", FieldType::Timestamp, 9, 11, 0, 0, "TIMESTAMP"),
        sqlFieldType("BOOLEAN", FieldType::Logical, 10, 4, 0, 0, "BOOLEAN"),
        sqlFieldType("TEXT", FieldType::Memo, 11, 3, 0, 0, "TEXT", 0, 0, false),
        sqlFieldType("BYTEA", FieldType::Blob, 12, 3, 0, 0, "BYTEA", 0, 0, false),
        sqlFieldType("BYTES", FieldType::Bytes, 13, 9, 0, 0, "BYTEA", 0, 0, false),
    };
}

ServerDriverInfo pgsqlDriverInfo() {
    ServerDriverInfo d;
    d.name = "PGSQL";
    d.tableType = "PGSQL";
    d.fieldTypes = pgsqlFieldTypes();
    d.maxNameBytes = 63;
    return d;
}

DatabaseFactory pgsqlDatabaseFactory() {
    return [](const DatabaseParams& params, const PasswordPrompt& prompt) -> std::unique_ptr<Database> {
        auto get = [&](const char* key) {
            auto it = params.find(key);
            return it == params.end() ? std::string() : it->second;
        };
        std::string host = get("SERVER NAME");
        if (host.empty()) host = get("HOST");
        const std::string port = get("PORT"), dbname = get("DATABASE NAME"), user = get("USER NAME");
        std::string alias = get("ALIAS NAME");
        if (alias.empty()) alias = dbname.empty() ? "PGSQL" : dbname;

        std::string password;
        bool havePassword = false;
        if (!user.empty() && prompt) {
            auto answer = prompt(alias, user);
            if (!answer) fail(status::OpenFailed, alias, "the login was cancelled; the database was not opened");
            password = std::move(*answer);
            std::fill(answer->begin(), answer->end(), '\0');
            havePassword = true;
        }

        std::vector<const char*> keys, values;
        auto add = [&](const char* k, const std::string& v) {
            if (v.empty()) return;
            keys.push_back(k);
            values.push_back(v.c_str());  // v outlives the connect below
        };
        const std::string encoding = "UTF8", appName = "corvane", timeout = "20";
        // Texts the driver parses: ISO dates, UTC times, shortest exact floats, hex bytea.
        const std::string options = "-c DateStyle=ISO,YMD -c TimeZone=UTC -c extra_float_digits=1 -c bytea_output=hex";
        add("host", host);
        add("port", port);
        add("dbname", dbname);
        add("user", user);
        if (havePassword) add("password", password);
        add("client_encoding", encoding);
        add("options", options);
        add("application_name", appName);
        add("connect_timeout", timeout);
        keys.push_back(nullptr);
        values.push_back(nullptr);
        // expand_dbname 0: a database name is only ever a name, never a connection string.
        PGconn* conn = PQconnectdbParams(keys.data(), values.data(), 0);
        std::fill(password.begin(), password.end(), '\0');
        if (!conn) fail(status::ServerError, alias, "out of memory while connecting");
        if (PQstatus(conn) != CONNECTION_OK) {
            std::string m = trimmed(PQerrorMessage(conn));
            PQfinish(conn);
            sql::serverFail(alias, m);
        }
        return std::make_unique<PgDatabase>(conn, alias);
    };
}

}  // namespace engine::pgsql
