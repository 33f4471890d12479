#pragma once
// The link of an element to another diagram file (field lj, 30 bytes in the
// tables' code page). A path that does not fit is refused, never cut: a cut
// path would open some other file or none.
#include <QString>
#include <optional>

namespace diagram {

inline constexpr int kLinkFieldBytes = 30;

// Bytes `text` takes in the tables' code page (GBK); -1 when it has a
// character that code page lacks.
int StoredTextBytes(const QString& text);

// The lj text for a link from the document saved at `linkingDocPath` (empty or
// "未命名" while untitled) to the diagram file `target`: the full path when it
// fits, else the path relative to the linking document's folder when that
// fits. Nothing, with `error` set to a message for the operator, otherwise.
std::optional<QString> MakeStoredLink(const QString& linkingDocPath, const QString& target, QString* error);

// The file a stored link names: a full path as it is (also an old
// drive-letter path), a relative one against the linking document's folder.
QString ResolveStoredLink(const QString& linkingDocPath, const QString& stored);

bool IsAbsoluteLink(const QString& path);

}  // namespace diagram
