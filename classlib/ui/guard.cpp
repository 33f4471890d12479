// The default error display: what the old class library's application object
// did with an exception nobody caught in a handler.
#include <exception>

#include "classlib/data/ttable.h"
#include "classlib/graphics/color.h"
#include "classlib/ui/dialogs.h"

namespace cl {

namespace {

void showError(const QString& message) {
    MessageBox(nullptr, message, ApplicationTitle(), MB_OK | MB_ICONERROR);
}

}  // namespace

void Guard(const std::function<void()>& handler) {
    if (!handler) return;
    QString message;
    try {
        handler();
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
    showError(message);
}

}  // namespace cl
