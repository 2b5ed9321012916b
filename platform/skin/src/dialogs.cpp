/*
 * Shows open and save file dialogs, using Qt's own dialog styled with the whole theme, and returns
 * the chosen absolute path or nothing on cancel. The folder of each accepted choice is remembered
 * for the next dialog. While a FileDialogAnswer exists, both calls return its path without showing
 * anything; these answers nest, and the innermost one wins. convertWindowsFilter turns a
 * '|'-separated filter into Qt's ";;" form.
 */
#include "kavrel/skin/dialogs.h"

#include "kavrel/skin/resources.h"
#include "kavrel/skin/window.h"

#include <QDir>
#include <QFileDialog>
#include <QStringList>

namespace kavrel::skin {

namespace {
// Shared by the whole process and empty until the first accepted dialog.
QString& lastFolder() {
    static QString f;
    return f;
}

FileDialogAnswer* g_answer = nullptr;

// The folder is the options' folder, else the last used folder, else home. A file name containing
// '*' is a pattern and is not preselected. Cancel or an empty selection gives nullopt.
std::optional<QString> run(Window* owner, const FileDialogOptions& o, bool save) {
    // An active answer wins: its path comes back as an absolute path and the options are not
    // consulted.
    if (g_answer) return QFileInfo(g_answer->path()).absoluteFilePath();
    QFileDialog dlg(owner ? owner->widget() : nullptr, o.title);
    // Qt's own dialog: the same look and behaviour on every desktop, and testable.
    dlg.setOption(QFileDialog::DontUseNativeDialog, true);
    // The whole theme: the dialog is made of edits, combo boxes, buttons, lists and menus.
    dlg.setStyleSheet(themeSheet(ThemePart::Whole, owner ? owner->scale() : 1.0));
    dlg.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    dlg.setFileMode(save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    if (save && !o.confirmOverwrite) dlg.setOption(QFileDialog::DontConfirmOverwrite, true);
    if (!o.filter.isEmpty()) dlg.setNameFilters(o.filter.split(QStringLiteral(";;")));
    if (!o.defaultSuffix.isEmpty()) dlg.setDefaultSuffix(o.defaultSuffix);
    QString folder = o.folder;
    if (folder.isEmpty()) folder = lastFolder();
    if (folder.isEmpty()) folder = QDir::homePath();
    dlg.setDirectory(folder);
    if (!o.fileName.isEmpty() && !o.fileName.contains(QLatin1Char('*'))) dlg.selectFile(o.fileName);
    if (dlg.exec() != QDialog::Accepted) return std::nullopt;
    const QStringList files = dlg.selectedFiles();
    if (files.isEmpty()) return std::nullopt;
    lastFolder() = QFileInfo(files.front()).absolutePath();
    return QFileInfo(files.front()).absoluteFilePath();
}
} // namespace

// Each answer remembers the one it replaced and restores it when destroyed, so answers must end in
// the reverse order of creation.
FileDialogAnswer::FileDialogAnswer(QString path) : path_(std::move(path)), outer_(g_answer) { g_answer = this; }
FileDialogAnswer::~FileDialogAnswer() { g_answer = outer_; }
const FileDialogAnswer* FileDialogAnswer::active() { return g_answer; }

std::optional<QString> openFileDialog(Window* owner, const FileDialogOptions& options) {
    return run(owner, options, false);
}

std::optional<QString> saveFileDialog(Window* owner, const FileDialogOptions& options) {
    return run(owner, options, true);
}

// "Text|*.txt;*.log|All|*.*" gives "Text (*.txt *.log);;All (*.*)". Pairs with an empty pattern
// and an odd trailing part are dropped. A label with parentheses that lacks the pattern gets it
// added, so "Images (bitmaps)" with *.png becomes "Images (bitmaps) (*.png)".
QString convertWindowsFilter(const QString& filter) {
    // "Name|pattern|Name|pattern||": pairs separated by '|'.
    const QStringList parts = filter.split(QLatin1Char('|'));
    QStringList out;
    for (int i = 0; i + 1 < parts.size(); i += 2) {
        const QString name = parts[i].trimmed();
        const QString pattern = parts[i + 1].trimmed().replace(QLatin1Char(';'), QLatin1Char(' '));
        if (name.isEmpty() && pattern.isEmpty()) continue;
        if (pattern.isEmpty()) continue;
        QString label = name.isEmpty() ? pattern : name;
        if (!label.contains(QLatin1Char('('))) label += QStringLiteral(" (%1)").arg(pattern);
        else if (!label.contains(pattern)) label = QStringLiteral("%1 (%2)").arg(label, pattern);
        out << label;
    }
    return out.join(QStringLiteral(";;"));
}

} // namespace kavrel::skin
