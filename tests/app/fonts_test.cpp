// Chinese interfaces are readable: every text of the main window and of the menus is drawn with
// real glyphs of an installed font, never with a font's "missing glyph" box.
#include "app_fixture.h"

#include "kavrel/skin/containers.h"
#include "kavrel/skin/menu.h"

#include <QGlyphRun>
#include <QMenu>
#include <QRawFont>
#include <QTextLayout>

#include <algorithm>

namespace kavrel::app::test {
namespace {

// How many glyphs of `text`, laid out with `font` and the fallback fonts Qt picks for it, are
// glyph 0 (the missing-glyph box), with the family each came from; empty when none is.
QString missingGlyphs(const QFont& font, const QString& text) {
    QTextLayout layout(text, font);
    layout.beginLayout();
    layout.createLine();
    layout.endLayout();
    QString missing;
    for (const QGlyphRun& run : layout.glyphRuns()) {
        const QList<quint32> glyphs = run.glyphIndexes();
        if (const auto boxes = std::count(glyphs.begin(), glyphs.end(), 0u))
            missing += QStringLiteral(" %1 from %2").arg(boxes).arg(run.rawFont().familyName());
    }
    return missing;
}

bool hasHan(const QString& s) {
    for (const QChar c : s)
        if (c.script() == QChar::Script_Han)
            return true;
    return false;
}

void collect(skin::Control* c, std::vector<skin::Control*>& out) {
    if (!c)
        return;
    out.push_back(c);
    if (auto* box = dynamic_cast<skin::Container*>(c))
        for (int i = 0; i < box->count(); ++i)
            collect(box->itemAt(i), out);
}

TEST_F(AppTest, ChineseTextsAreDrawnWithRealGlyphs) {
    for (const char* language : {"1", "2"}) {
        SCOPED_TRACE(language);
        writeMainIni("LANGUAGE", language);
        start();
        std::vector<skin::Control*> controls;
        collect(window->root(), controls);
        int han = 0;
        for (skin::Control* c : controls) {
            const QString text = c->displayText();
            if (!hasHan(text))
                continue;
            ++han;
            EXPECT_EQ(missingGlyphs(skin::fontFor(c->font(), window->scale()), text), QString())
                << c->name().toStdString() << ": " << text.toStdString();
        }
        EXPECT_GE(han, 10);   // the device tabs, feature tabs, page titles, profile labels ...

        // The tray menu with the language items, "简体中文" and "繁體中文" among them.
        st::clickTray(window->trayIcon(), skin::TrayIcon::kRightButtonUp);
        ASSERT_NE(window->heldMenu(), nullptr);
        QMenu* menu = window->heldMenu()->qtMenu();
        ASSERT_NE(menu, nullptr);
        QStringList texts;
        for (QAction* a : menu->actions())
            if (!a->isSeparator()) {
                texts << a->text();
                EXPECT_EQ(missingGlyphs(menu->font(), a->text()), QString()) << a->text().toStdString();
            }
        EXPECT_TRUE(texts.contains(QString::fromUtf8("简体中文"))) << texts.join(',').toStdString();
        EXPECT_TRUE(texts.contains(QString::fromUtf8("繁體中文"))) << texts.join(',').toStdString();
        window->heldMenu()->close();
        window.reset();
    }
}

} // namespace
} // namespace kavrel::app::test
