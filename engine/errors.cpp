#include "engine/errors.h"

namespace engine {

const char* statusName(Status code) {
    switch (code) {
    case status::Ok: return "Ok";
    case status::NotFound: return "NotFound";
    case status::OpenFailed: return "OpenFailed";
    case status::ReadFailed: return "ReadFailed";
    case status::WriteFailed: return "WriteFailed";
    case status::Corrupt: return "Corrupt";
    case status::UnsupportedFormat: return "UnsupportedFormat";
    case status::RequiredMissing: return "RequiredMissing";
    case status::ValueTooLong: return "ValueTooLong";
    case status::KeyViolation: return "KeyViolation";
    case status::InvalidArgument: return "InvalidArgument";
    case status::CodePage: return "CodePage";
    case status::NotOpen: return "NotOpen";
    case status::ReadOnly: return "ReadOnly";
    case status::NeedPassword: return "NeedPassword";
    case status::ServerError: return "ServerError";
    default: return "Error";
    }
}

std::string shownControls(std::string_view text) {
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (const char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        if (c >= 0x20 && c != 0x7F) out.push_back(ch);
        else if (c == '\t') out += "\\t";
        else if (c == '\n') out += "\\n";
        else if (c == '\r') out += "\\r";
        else out += std::string("\\x") + hex[c >> 4] + hex[c & 15];
    }
    return out;
}

void fail(Status code, std::string_view path, std::string_view what) {
    std::string msg;
    if (!path.empty()) {
        msg.append(path);
        msg.append(": ");
    }
    msg.append(what);
    throw EngineError(code, msg);
}

}  // namespace engine
