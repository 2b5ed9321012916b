#include "kavrel/macros/feature.h"

#include "kavrel/keys/key_io.h"
#include "kavrel/macros/downloads.h"
#include "kavrel/macros/macro_page.h"
#include "kavrel/macros/macro_store.h"
#include "kavrel/macros/recoil.h"
#include "kavrel/macros/recoil_page.h"
#include "kavrel/os/folders.h"
#include "kavrel/skin/resources.h"
#include "kavrel/ui/hub.h"
#include "kavrel/ui/msg_wnd.h"

#include <QCoreApplication>
#include <QThread>

#include <atomic>

namespace kavrel::macros {

namespace {

PatternStore patternStore() { return PatternStore(os::deviceFolder("ms"), os::programFolder()); }

// A message box of the running window with a language key; format keys get their number.
// Always on the UI thread.
void showMessage(std::string_view key, int number) {
    QString k = QString::fromUtf8(key.data(), qsizetype(key.size()));
    auto show = [k, number] {
        ui::Hub* hub = ui::hub();
        if (!hub) return;
        if (number < 0) {
            hub->showMessageKey(k);
            return;
        }
        QString text = skin::text(k);
        text.replace(QLatin1String("%d"), QString::number(number));
        ui::ShowMessage(&hub->window(), QString(), text, false);
    };
    if (QThread::currentThread() == QCoreApplication::instance()->thread()) show();
    else QMetaObject::invokeMethod(QCoreApplication::instance(), show, Qt::QueuedConnection);
}

} // namespace

void install(ui::Hub& hub) {
    installRecoilPage(hub);
    installMacroPages(hub);
    // The step list outlives a window (tests make several): only the step of the latest
    // installation works, and it reaches the running window through ui::hub().
    static std::atomic<unsigned> generation{0};
    const unsigned mine = ++generation;
    keys::addPreKeyWriteStep([mine](DeviceChannel& channel, DeviceKind device) -> int {
        if (mine != generation || device == DeviceKind::Pad) return 1;
        PatternStore patterns = patternStore();
        return writeBeforeKeyBlock(channel, device, storeOf(device), device == DeviceKind::Mouse ? &patterns : nullptr,
                                   showMessage);
    });
}

} // namespace kavrel::macros
