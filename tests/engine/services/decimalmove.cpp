/*
 * Builds the amounts table and moves one table the way the wizard does, using only the service
 * entry points. moveAsWizard opens the source, reads its field descriptions, translates them for
 * the target driver, creates the target from them, opens it and runs batchMove, then returns the
 * result's counts. makeAmounts writes amountRows() into a dBASE file, then overwrites the number
 * fields of the last record with asterisks directly in the file's bytes.
 */
#include "tests/engine/services/decimalmove.h"

#include <gtest/gtest.h>

#include "tests/engine/testutil.h"

namespace servicestest {

using namespace engine::services;

BatchMoveResult moveAsWizard(DbHandle src, const std::string& srcName, const std::string& srcDriver, DbHandle dst,
                             const std::string& dstName, const std::string& dstDriver, std::vector<FieldDesc>* created) {
    const auto& e = api();
    // Each failing status is recorded as a non-fatal expectation, with the status in hex and the
    // last error message, so the helper goes on. The null checks after each open are what stop it.
    auto ok = [](engine::Status s) { EXPECT_EQ(s, 0) << std::hex << s << ": " << lastErrorMessage(); };
    BatchMoveResult res;
    CursorHandle from = nullptr, to = nullptr;
    ok(e.openTable(src, srcName.c_str(), srcDriver.c_str(), nullptr, 0, OpenMode::ReadOnly, ShareMode::Exclusive, false,
                   true, &from));
    // Without a source cursor the result stays default-constructed.
    if (!from) return res;
    CursorProps props;
    ok(e.getCursorProps(from, &props));
    std::vector<FieldDesc> fields(props.fieldCount);
    ok(e.getFieldDescs(from, fields.data()));
    TableCreateDesc desc;
    copyText(desc.tableName, sizeof desc.tableName, dstName);
    // Only "DBASE" and "PARADOX" get a table type and a driver name at open; SQL targets leave
    // both empty.
    const bool desktop = dstDriver == "DBASE" || dstDriver == "PARADOX";
    if (desktop) copyText(desc.tableType, sizeof desc.tableType, dstDriver);
    desc.fields.resize(fields.size());
    ok(e.translateRecordStructure(srcDriver.c_str(), static_cast<std::uint16_t>(fields.size()), fields.data(),
                                  dstDriver.c_str(), nullptr, desc.fields.data(), true));
    // Every translated field is marked as added.
    desc.fieldOps.assign(desc.fields.size(), CreateOp::Add);
    if (created) *created = desc.fields;
    ok(e.createTable(dst, true, &desc));
    ok(e.openTable(dst, dstName.c_str(), desktop ? dstDriver.c_str() : nullptr, nullptr, 0, OpenMode::ReadWrite,
                   ShareMode::Exclusive, false, true, &to));
    // If the target did not open, the move is skipped, but the source cursor is still closed.
    if (to) {
        BatchMoveOptions opts;
        ok(e.batchMove(from, to, &opts, &res));
        ok(e.closeCursor(&to));
    }
    ok(e.closeCursor(&from));
    return res;
}

}  // namespace servicestest

namespace servicestest {

const std::vector<AmountRow>& amountRows() {
    static const std::vector<AmountRow> rows{
        {1, "123456789012345.67", "9999999999999999999", "123456789.0123456789"},
        {2, "-9999999999999999.99", "-999999999999999999", "-0.0000000001"},
        {3, "0.00", "0", "0.0000000000"},
        {4, "12.50", "42", "0.2500000000"},
        {5, "", "", ""},
        {6, "", "", ""},
    };
    return rows;
}

void makeAmounts(const std::string& folder) {
    using namespace engine;
    const std::string path = folder + "/amounts.dbf";
    FieldDef amt{"AMT", FieldType::Number, 20};
    amt.decimals = 2;
    FieldDef big{"BIG", FieldType::Number, 19};
    FieldDef rate{"RATE", FieldType::Number, 20};
    rate.decimals = 10;
    rate.physical = 518;  // FLOAT
    createTable(path, TableType::DBase, {{"ID", FieldType::Number, 3}, amt, big, rate});
    auto w = appendToTable(path, TableType::DBase);
    auto dec = [](const char* t) -> Value {
        // Empty text becomes a null (monostate). Any other text is parsed, and the result is
        // dereferenced.
        if (!*t) return std::monostate{};
        return *Decimal::parse(t);
    };
    for (const auto& r : amountRows()) w->append({std::int64_t{r.id}, dec(r.amt), dec(r.big), dec(r.rate)});
    w->close();
    // Asterisks fill the number fields of the last record, as dBASE writes
    // a value that did not fit.
    std::vector<std::uint8_t> bytes = enginetest::readBytes(path);
    // The dBASE header stores the header length at bytes 8–9 and the record length at bytes 10–11,
    // little-endian. With six rows, the last record starts at headerSize + 5 * recordSize.
    const std::size_t headerSize = bytes[8] | (bytes[9] << 8), recordSize = bytes[10] | (bytes[11] << 8);
    const std::size_t last = headerSize + (amountRows().size() - 1) * recordSize;
    // Skipping 1 + 3 bytes passes the deletion flag and the 3-character ID. Everything from there
    // to the record's end, which is AMT, BIG and RATE, becomes asterisks.
    std::fill(bytes.begin() + static_cast<std::ptrdiff_t>(last + 1 + 3), bytes.begin() + static_cast<std::ptrdiff_t>(last + recordSize), '*');
    enginetest::writeBytes(path, bytes);
}

}  // namespace servicestest
