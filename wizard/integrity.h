#pragma once
// Links between the selected tables: checked against each other, adapted to
// the target (links to tables left out dropped, paths pointed at the target,
// Paradox field keys and dBASE index keys rewritten), and added to desktop
// target tables by the run.
#include <QString>
#include <vector>

#include "wizard/mappings.h"

namespace wizard {

QString ResolveLinkedTableName(const QString& linkedPath);
int FindLinkToTable(const TableMapping& m, const QString& name, int after);
void DeleteRiDescriptor(TableMapping& m, int p);
void VerifyReferentialIntegrity(TableMapping& m);
void AdaptReferentialIntegrity(TableMapping& m);
bool LinkIndexToField(TableMapping& m, int p);
bool LinkFieldToIndex(TableMapping& m, int p);
bool MastersMoved(const TableMapping& m, const std::vector<bool>& created);
// Raises the engine error on failure.
void CreateReferentialIntegrity(TableMapping& m, int p);

}  // namespace wizard
