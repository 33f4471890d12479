// The default error display: an exception nobody caught in a handler is
// shown as a plain box with its message, and the program goes on.
#include <QStringList>
#include <cstdio>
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
    // exception object need not live that long. A paint handler that fails
    // fails again on every repaint the box itself causes; while its message
    // is up, the same message is not stacked on top of it.
    static QStringList showing;
    if (showing.contains(message)) {
        std::fprintf(stderr, "%s\n", message.toLocal8Bit().constData());
        return;
    }
    showing.append(message);
    struct Pop {
        ~Pop() { showing.removeLast(); }
    } pop;
    ShowMessage(message);
}

void Abort() { throw EAbort(); }

}  // namespace cl
