#include "diagram/document/links.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

#include "engine/codepage.h"
#include "engine/error.h"

namespace diagram {

namespace {
const QString kUntitled = QStringLiteral("未命名");

QString FolderOf(const QString& docPath) {
    if (docPath.isEmpty() || docPath == kUntitled || !IsAbsoluteLink(docPath)) return {};
    return QFileInfo(docPath).absolutePath();
}
}  // namespace

int StoredTextBytes(const QString& text) {
    try {
        return static_cast<int>(engine::fromUtf8(936, text.toStdString()).size());
    } catch (const engine::EngineError&) {
        return -1;
    }
}

bool IsAbsoluteLink(const QString& path) {
    static const QRegularExpression drive(QStringLiteral("^[A-Za-z]:[\\\\/]"));
    return path.startsWith(QLatin1Char('/')) || path.startsWith(QStringLiteral("\\\\")) ||
           drive.match(path).hasMatch();
}

std::optional<QString> MakeStoredLink(const QString& linkingDocPath, const QString& target, QString* error) {
    const QString full = QDir::cleanPath(QFileInfo(target).absoluteFilePath());
    const int fullBytes = StoredTextBytes(full);
    if (fullBytes < 0) {
        if (error) *error = QStringLiteral("链接文件的路径含有不能保存的字符：%1").arg(full);
        return std::nullopt;
    }
    if (fullBytes <= kLinkFieldBytes) return full;
    const QString folder = FolderOf(linkingDocPath);
    if (!folder.isEmpty()) {
        const QString rel = QDir(folder).relativeFilePath(full);
        const int relBytes = StoredTextBytes(rel);
        if (relBytes >= 0 && relBytes <= kLinkFieldBytes) return rel;
    }
    if (error) {
        *error = QStringLiteral("链接文件的路径太长（%1 字节，最多 %2 字节），未建立链接：%3")
                     .arg(fullBytes)
                     .arg(kLinkFieldBytes)
                     .arg(full);
    }
    return std::nullopt;
}

QString ResolveStoredLink(const QString& linkingDocPath, const QString& stored) {
    if (stored.isEmpty() || IsAbsoluteLink(stored)) return stored;
    const QString folder = FolderOf(linkingDocPath);
    if (folder.isEmpty()) return stored;
    return QDir::cleanPath(QDir(folder).filePath(stored));
}

}  // namespace diagram
