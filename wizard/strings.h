#pragma once
// The wizard's string table: every user text is looked up by number.
#include <QString>

namespace wizard {

// The text of string `id`; an unknown number gives an empty text.
QString Str(int id);

}  // namespace wizard
