#include "wizard/mappings.h"

#include "classlib/ui/dialogs.h"
#include "wizard/databases.h"

namespace wizard {

std::vector<TableMapping>& TableMappings() {
    static std::vector<TableMapping> list;
    return list;
}

void FreeTableMappings() { TableMappings().clear(); }

bool FieldNamesChanged(const TableMapping& m) {
    if (m.SourceFields.size() != m.TargetFields.size()) return true;
    for (std::size_t i = 0; i < m.SourceFields.size(); ++i)
        if (m.SourceFields[i].name != m.TargetFields[i].name) return true;
    return false;
}

bool AnalyzeSelectedTables(QWidget* parent, const QStringList& tables, QStringList& typeItems) {
    FreeTableMappings();
    typeItems.clear();
    DatabaseState& d = Db();
    if (!d.SourceDatabase) return false;
    std::vector<TableMapping> list;
    try {
        for (const QString& name : tables) {
            TableMapping m;
            m.SourceName = name;
            m.TargetName = name;
            m.SourceFields = d.SourceDatabase->tableFields(name.toStdString());
            m.TargetFields = m.SourceFields;
            m.Indexes = d.SourceDatabase->tableIndexes(name.toStdString());
            list.push_back(std::move(m));
        }
    } catch (const std::exception& e) {
        cl::MessageBox(parent, QString::fromUtf8(e.what()), cl::ApplicationTitle(), cl::MB_OK | cl::MB_ICONWARNING);
        return false;
    }
    TableMappings() = std::move(list);
    return true;
}

}  // namespace wizard
