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
