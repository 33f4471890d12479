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
        if (std::string_view(m.SourceFields[i].name) != std::string_view(m.TargetFields[i].name)) return true;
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
            std::uint16_t n = 0;
            for (const auto& f : d.SourceDatabase->tableFields(name.toStdString())) {
                svc::FieldDesc fd;
                fd.fieldNum = ++n;
                svc::copyText(fd.name, sizeof fd.name, f.name);
                m.SourceFields.push_back(fd);
            }
            m.TargetFields = m.SourceFields;
            for (const auto& ix : d.SourceDatabase->tableIndexes(name.toStdString())) {
                svc::IndexDesc id;
                svc::copyText(id.name, sizeof id.name, ix.name);
                m.SourceIndexes.push_back(id);
            }
            m.TargetIndexes = m.SourceIndexes;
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
