#pragma once
// Index twins of a table mapping: read with their names made valid for the
// target, expression keys turned into field lists, the key the index page
// builds, and the creation of one index on the target.
#include <QString>
#include <QStringList>

#include "wizard/mappings.h"

namespace wizard {

// Reads the source table's indexes into both index lists of m.
void ReadIndexes(TableMapping& m, svc::CursorHandle cur);

// The names of `b` standing where the identifiers of `expression` name an
// entry of `a` (without regard to case), in the order they appear.
QStringList ParseKeyExpression(const QString& expression, const QStringList& a, const QStringList& b);
void SetIndexKeyFields(TableMapping& m, int k, const QStringList& names);
void ConvertExpressionIndex(TableMapping& m, int k);
// A dBASE key over several fields as one expression.
void BuildDbaseKeyExpression(TableMapping& m, int k);
// Fixes index k up for the target in its descriptor (names, tags, key
// expression, flags) and gives the target table's name and driver; false
// when the index has no keys.
bool PrepareTargetIndex(TableMapping& m, int k, QString& table, QString& driver);
// Raises the engine error on failure.
void CreateTargetIndex(TableMapping& m, int k);

}  // namespace wizard
