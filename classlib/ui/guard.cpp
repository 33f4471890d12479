// The default error display: an exception nobody caught in a handler is
// shown as a plain box with its message, and the program goes on.
#include <exception>

#include "classlib/data/ttable.h"
#include "classlib/graphics/color.h"
#include "classlib/ui/dialogs.h"

namespace cl {

void Guard(const std::function<void()>& handler) {
    if (!handler) return;
    QString message;
    try {
        handler();
        return;
    } catch (const EAbort&) {
        return;
    } catch (const EDBEngineError& e) {
        message = e.Message();
    } catch (const EDatabaseError& e) {
        message = e.Message();
    } catch (const EConvertError& e) {
        message = e.Message();
    } catch (const std::exception& e) {
        message = QString::fromUtf8(e.what());
    } catch (...) {
        message = QStringLiteral("未知的错误");
    }
    // Shown outside the catch blocks: the box runs its own event loop and the
    // exception object need not live that long.
    ShowMessage(message);
}

void Abort() { throw EAbort(); }

}  // namespace cl
