/*
 * Runs a handler, turning a thrown ActionError or std::exception into an error box and ignoring
 * SilentAbort.
 */
#include "uErrors.h"

#include "uMessageBox.h"

void RunHandler(const std::function<void()> &handler)
{
    try {
        handler();
    } catch (const SilentAbort &) {
    } catch (const ActionError &e) {
        Msg::StandardError(e.message());
    } catch (const std::exception &e) {
        Msg::StandardError(QString::fromUtf8(e.what()));
    }
}
