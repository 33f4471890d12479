#pragma once
// Exact decimals on the wizard's road: a dBASE table of amounts at the
// limits of their fields, and one table's move through the engine services
// alone (the source's field descriptions translated for the target driver,
// the target created from them, then the batch move).
#include <string>
#include <vector>

#include "engine/services/services.h"
#include "engine/table.h"

namespace servicestest {

// amounts.dbf in folder: ID N(3,0), AMT N(20,2), BIG N(19,0), RATE F(20,10).
// Rows by ID: 1 the most digits, 2 negatives at the limits, 3 zeros, 4 a
// double's friends (12.5, 42, 0.25), 5 blank, 6 asterisks in every number
// field but ID (a value that overflowed when written).
void makeAmounts(const std::string& folder);
// The texts of AMT, BIG, RATE by ID ("" for empty); each keeps the field's
// decimals.
struct AmountRow {
    int id;
    const char* amt;
    const char* big;
    const char* rate;
};
const std::vector<AmountRow>& amountRows();

// Moves srcName of src (a table of srcDriver) into a new dstName of dst
// (driver dstDriver: "DBASE", "PARADOX", "SQLITE", "PGSQL"); the field
// descriptions the target was created from go to created when given.
engine::services::BatchMoveResult moveAsWizard(engine::services::DbHandle src, const std::string& srcName,
                                               const std::string& srcDriver, engine::services::DbHandle dst,
                                               const std::string& dstName, const std::string& dstDriver,
                                               std::vector<engine::services::FieldDesc>* created = nullptr);

}  // namespace servicestest
