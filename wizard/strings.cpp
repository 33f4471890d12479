/*
 * Maps each number to a fixed UTF-8 text and hands the text back as a QString; the table is built
 * on the first call to Str and kept for the rest of the run. Numbers are grouped in hundreds: 1000
 * to 1008 are the window's title and its page titles, 1100 onward the buttons, one block per
 * wizard page after that, and 5100 onward messages, report labels, file filters and names. Each
 * text that has placeholders uses one of two kinds, printf-style %s and %d or numbered %1 and %2,
 * so callers must fill it the matching way. A number missing from the table yields an empty text,
 * not an error.
 */
#include "wizard/strings.h"

#include <unordered_map>

namespace wizard {
namespace {

// The map sits inside a function as a local static, so it is built once, on the first lookup.
// C++11 makes that first construction thread-safe, and it cannot run before other static objects
// that call Str during start-up.
const std::unordered_map<int, const char*>& table() {
    // The page titles 1001 to 1008 are in the same order as the wizard's pages, because the window
    // builds its title as Str(1000 + 1 + page). Some texts are stored twice under different
    // numbers, such as the arrow labels 1403 to 1406 and 1804 to 1807, and " for table " at 5404
    // and 5406. Each page or report line then keeps its own number.
    static const std::unordered_map<int, const char*> t = {
        {1000, "Tarvesk"},
        {1001, "Select Source Alias"},
        {1002, "Select Target Alias"},
        {1003, "Select Tables to Move"},
        {1004, "Inspect or Modify Items"},
        {1005, "Modify Fields"},
        {1006, "Modify an Index on Table:"},
        {1007, "Progress"},
        {1008, "Report"},
        {1100, "&Help"},
        {1101, "< &Back"},
        {1102, "&Next >"},
        {1103, "&Exit"},
        {1104, "&Upsize"},
        {1105, "&Done"},
        {1200, "You can select the source for the data to move by indicating either a directory or an alias. "
               "Choose a selection method below:"},
        {1201, "Select by &alias name"},
        {1202, "Select by &directory"},
        {1203, "Select an alias from the Source Alias Names list for the source of the data to move, then click "
               "'Next' to continue. Click 'Help' for an overview of how the Tarvesk works."},
        {1204, "Select a directory using the list on the right, then click 'Next' to continue. You can change "
               "drives using the drop-down list on the lower right. Click 'Help' for an overview of how the "
               "Tarvesk works."},
        {1205, "Source Alias Names"},
        {1300, "Select an alias from the Target Alias Names list for the target to move the data. Click 'Back' "
               "to return to the previous screen or 'Next' to continue."},
        {1301, "Target Alias Names"},
        {1400, "Select from the list of tables to upsize by moving them from the Available Tables list to the "
               "Selected Tables list. Single arrow buttons move the selected table and double arrow buttons move "
               "all tables."},
        {1401, "Available Tables:"},
        {1402, "Selected Tables:"},
        {1403, ">"},
        {1404, ">>"},
        {1405, "<"},
        {1406, "<<"},
        {1500, "To modify table information for acceptable translation to a target, select status cells that "
               "indicate 'Modified' or 'Has Problem' and click 'Modify...Item'. When all the necessary "
               "information is modified, click 'Upsize' to continue."},
        {1501, "&Modify Table Name or Field Mapping Information For Selected Item"},
        {1600, "View or modify the names and values that the Tarvesk has selected for the tables that will be "
               "created on the target database. Select a field name in the list box on the left and view or "
               "modify the values displayed."},
        {1601, "Table Name:"},
        {1602, "Source Field Names"},
        {1603, "Field Name:"},
        {1604, "Field Type:"},
        {1605, "Is Required:"},
        {1606, "Min Value:"},
        {1607, "Max Value:"},
        {1608, "Default:"},
        {1609, "Source"},
        {1610, "Target"},
        {1800, "Index Name:"},
        {1801, "Original Index Expression:"},
        {1802, "Available Fields For Indexing:"},
        {1803, "Selected Fields For Indexing:"},
        {1804, ">"},
        {1805, ">>"},
        {1806, "<"},
        {1807, "<<"},
        {1900, "Moving data to target database. Please wait."},
        {2000, "Report of upsizing activities:"},
        {2001, "Write a copy of this report to file"},
        {5100, "N/A"},
        {5101, "True"},
        {5102, "False"},
        {5104, " - "},
        {5200, "Are you sure you want to exit the Tarvesk?"},
        {5201, "Table exists, overwrite?"},
        {5202, "&Overwrite"},
        {5203, "&Append"},
        {5204, "&Cancel"},
        {5300, "Cannot select the same alias for source and target"},
        {5301, " tables contain circular referential integrity constraints"},
        {5302, "No referential integrity problems have been detected for this table"},
        {5303, "Number of fields exceeds maximum allowed for key"},
        {5304, "Dependent table %s is not selected"},
        {5305, "Master table %s is not selected"},
        {5306, "Table %s does not have a link to this table"},
        {5307, "Table %s has wrong number of fields in linking key"},
        {5308, "Table %s has wrong fields in linking key"},
        {5309, "No aliases were found"},
        {5310, "A name cannot be empty."},
        {5311, "The name \"%s\" is too long: at most %d bytes are kept."},
        {5400, "Creating "},
        {5401, "Altering "},
        {5402, "Copying data to "},
        {5403, "Creating index #"},
        {5404, " for table "},
        {5405, "Creating referential integrity #"},
        {5406, " for table "},
        {5500, "Fields"},
        {5501, "Indexes"},
        {5502, "Referential Integrity"},
        {5600, "Unchanged"},
        {5601, "Modified Names"},
        {5602, ", Unchanged"},
        {5603, ", Modified"},
        {5604, "Verified OK"},
        {5605, "Has Problem"},
        {5700, "Object"},
        {5701, "Operation"},
        {5702, "OldName"},
        {5703, "OldType"},
        {5704, "NewName"},
        {5705, "NewType"},
        {5706, "Status"},
        {5800, "Success"},
        {5801, "Table contains circular referential integrity constraints"},
        {5802, "Create Table"},
        {5803, "Create Foreign Key"},
        {5804, "Create Index"},
        {5805, "Move Data"},
        {5806, "Table"},
        {5807, "Index"},
        {5808, "Field"},
        {5809, "Expression"},
        {5810, "Normal"},
        {5811, ":"},
        {5812, "dBASE Tables|*.dbf"},
        {5813, "Paradox Tables|*.db"},
        {5814, "Text Files|*.txt"},
        {5815, "~USiz001"},
        {5816, "Table by this name already exists, overwrite not specified"},
        {5817, "Not all data could be moved."},
        {5818, "Referential Integrity"},
        {5819, "Create Referential Integrity"},
        {5830, "%1 rows arrived"},
        {5831, "%1 rows set aside in %2"},
        {5832, "%1 rows with a repeated key set aside in %2"},
        {5833, "%1 changed rows kept in %2"},
        {5834, "the tables are in %1"},
        {5835, "first problem: %1"},
        {5836, "Success; the name was cut to %1 bytes, the longest the target keeps"},
        {5900, "keyviol"},
        {5901, "problems"},
        {5902, "changed"},
    };
    // The map holds pointers to string literals, which last for the whole program. Handing out
    // references to the entries is therefore fine.
    return t;
}

}  // namespace

// One hash lookup per call; a new QString is made from the stored bytes each time, so callers may
// change the result freely.
QString Str(int id) {
    const auto& t = table();
    // The key is searched only as it is given; no nearby or default number is tried in its place.
    auto it = t.find(id);
    // An unknown id gives a null QString, which acts as an empty text when joined, so a missing
    // number leaves a blank in titles and labels rather than failing. The stored bytes are read as
    // UTF-8.
    return it == t.end() ? QString() : QString::fromUtf8(it->second);
}

}  // namespace wizard
