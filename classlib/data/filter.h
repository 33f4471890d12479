#pragma once
// Filter texts of the dataset ("xz=1", "key='ctrl'", "a=1 and (b>2 or not c<>0)")
// parsed into a predicate tree. User text is only ever parsed, never run.
#include <QString>
#include <QVariant>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/table.h"

namespace cl::filter {

enum class Op { Eq, Ne, Lt, Gt, Le, Ge };

struct Literal {
    enum Kind { Integer, Number, Text, Boolean, Null } kind = Null;
    std::int64_t i = 0;
    double d = 0;
    std::string text;   // UTF-8, as the engine keeps text
    bool b = false;
};

struct Node {
    enum Kind { Compare, And, Or, Not } kind = Compare;
    // Compare
    QString field;   // as written
    int fieldIndex = -1;   // resolved against the open table
    Op op = Op::Eq;
    Literal value;
    bool caseless = false;   // texts: compare without regard to case
    bool prefix = false;     // texts: the field starts with the value (Eq only)
    // And / Or / Not
    std::unique_ptr<Node> left, right;
};

// Parses the text; throws cl::EDatabaseError naming the fault and its place.
// An empty (or blank) text gives nullptr: every row matches.
std::unique_ptr<Node> parse(const QString& text);

// One comparison "field = value" built from a value, never from text.
// Throws cl::EDatabaseError for values that have no literal form.
std::unique_ptr<Node> equals(const QString& field, const QVariant& value, bool caseless, bool prefix);

// The comparison as filter text (quotes doubled), for display.
QString toText(const Node& node);

// Binds field names to positions (case-insensitive) and checks that each
// literal can be compared with its field; throws cl::EDatabaseError.
void resolve(Node& node, const std::vector<engine::FieldDef>& fields);

// True when the row matches. A resolved tree is required.
bool matches(const Node& node, const engine::Row& row, const std::vector<engine::FieldDef>& fields);

}  // namespace cl::filter
