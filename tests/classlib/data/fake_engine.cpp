#include "tests/classlib/data/fake_engine.h"

#include "engine/error.h"

namespace fake {
namespace {

// Keeps text within its field's bytes on a UTF-8 character boundary.
void fit(engine::Row& r, const std::vector<engine::FieldDef>& fields, engine::OverlongText mode) {
    for (std::size_t i = 0; i < fields.size() && i < r.size(); ++i) {
        auto* s = std::get_if<std::string>(&r[i]);
        if (!s || fields[i].type != engine::FieldType::Alpha) continue;
        const auto size = static_cast<std::size_t>(fields[i].size);
        if (s->size() <= size) continue;
        if (mode == engine::OverlongText::Refuse)
            throw engine::EngineError(engine::status::ValueTooLong, "Field " + fields[i].name + ": text too long");
        std::size_t cut = size;
        while (cut > 0 && (static_cast<unsigned char>((*s)[cut]) & 0xC0) == 0x80) --cut;
        s->resize(cut);
    }
}

void checkRow(engine::Row& r, const std::vector<engine::FieldDef>& fields, engine::OverlongText mode) {
    if (r.size() != fields.size()) throw engine::EngineError(engine::status::InvalidArgument, "row has the wrong width");
    for (std::size_t i = 0; i < fields.size(); ++i)
        if (fields[i].required && engine::isNull(r[i]))
            throw engine::EngineError(engine::status::RequiredMissing, "Field " + fields[i].name + " must have a value");
    fit(r, fields, mode);
}

class Table : public engine::Table {
public:
    Table(Store& store, std::string path, const engine::OpenOptions& opts)
        : store_(store), path_(std::move(path)), opts_(opts) {
        const File& f = store_.files.at(path_);
        fields_ = f.fields;
        rows_ = f.rows;
        codePage_ = f.codePage;
    }
    const std::vector<engine::FieldDef>& fields() const override { return fields_; }
    std::size_t rowCount() const override { return rows_.size(); }
    const engine::Row& row(std::size_t i) const override { return rows_.at(i); }
    std::size_t append(engine::Row r) override {
        writable();
        checkRow(r, fields_, opts_.overlong);
        rows_.push_back(std::move(r));
        dirty_ = true;
        return rows_.size() - 1;
    }
    std::size_t update(std::size_t i, engine::Row r) override {
        writable();
        checkRow(r, fields_, opts_.overlong);
        rows_.at(i) = std::move(r);
        dirty_ = true;
        return i;
    }
    void remove(std::size_t i) override {
        writable();
        rows_.erase(rows_.begin() + static_cast<std::ptrdiff_t>(i));
        dirty_ = true;
    }
    void removeAll() override {
        writable();
        rows_.clear();
        dirty_ = true;
    }
    void flush() override {
        if (!dirty_) return;
        if (store_.failFlush) throw engine::EngineError(engine::status::WriteFailed, "cannot write " + path_ + ": disk full");
        store_.files[path_].rows = rows_;
        ++store_.flushes;
        dirty_ = false;
    }
    void close() override { flush(); }
    std::string path() const override { return path_; }
    engine::TableType type() const override { return engine::TableType::Paradox; }
    int codePage() const override { return codePage_; }

private:
    void writable() const {
        if (opts_.readOnly) throw engine::EngineError(engine::status::InvalidArgument, path_ + " is open read-only");
    }
    Store& store_;
    std::string path_;
    engine::OpenOptions opts_;
    std::vector<engine::FieldDef> fields_;
    std::vector<engine::Row> rows_;
    int codePage_ = 936;
    bool dirty_ = false;
};

}  // namespace

std::unique_ptr<engine::Table> Store::open(const std::string& path, const engine::OpenOptions& opts) {
    if (!exists(path)) throw engine::EngineError(engine::status::NotFound, "table not found: " + path);
    return std::make_unique<Table>(*this, path, opts);
}

void Store::create(const std::string& path, const std::vector<engine::FieldDef>& fields,
                   const engine::CreateOptions&) {
    if (fields.empty()) throw engine::EngineError(engine::status::InvalidArgument, "no fields");
    for (const auto& f : fields)
        if (f.type == engine::FieldType::Alpha && (f.size < 1 || f.size > 255))
            throw engine::EngineError(engine::status::InvalidArgument, "bad size for field " + f.name);
    // The fake keeps and measures text as UTF-8 whatever page was asked for.
    files[path] = File{fields, {}, 65001};
}

void Store::remove(const std::string& path) {
    if (files.erase(path) == 0) throw engine::EngineError(engine::status::NotFound, "table not found: " + path);
}

Store& defaultStore() {
    static Store store;
    return store;
}

}  // namespace fake
