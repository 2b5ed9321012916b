/*
 * Edits recoil patterns on the mouse panel: four patterns, chosen by the gun options, each of
 * kBullets bullets, and each bullet holds a horizontal and a vertical move with direction flags
 * and a delay, kept in a PatternStore built from the device and program folders. One Page object,
 * reset by installRecoilPage, receives routed notifications and keeps the selected pattern and
 * bullet in its state. It fills the edits from the store in loadBullet, writes them back in
 * saveBullet, and redraws a RecoilChart of the pattern's path after each load or save. The save
 * button sends the store to the mouse, and import and export go through .cur file dialogs.
 */
#include "kavrel/macros/recoil_page.h"

#include "kavrel/device/protocol.h"
#include "kavrel/macros/downloads.h"
#include "kavrel/macros/recoil.h"
#include "kavrel/os/diag.h"
#include "kavrel/os/folders.h"
#include "kavrel/skin/containers.h"
#include "kavrel/skin/controls.h"
#include "kavrel/skin/dialogs.h"
#include "kavrel/skin/resources.h"
#include "kavrel/skin/window.h"
#include "kavrel/ui/hub.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace kavrel::macros {

namespace {

// The number of "ms_gun_op_N" options accepted; a larger N is ignored in onRoute.
constexpr std::size_t kPatterns = 4;

// The pointer's path over the bullets: each bullet moves it by its horizontal and vertical
// distance; the selected bullet is marked.
class RecoilChart : public skin::Control {
public:
    // Takes the bullets of one pattern and the selected bullet index, or nothing when no bullet is
    // selected, then asks for a repaint.
    void setBullets(std::vector<Bullet> bullets, std::optional<std::size_t> selected) {
        bullets_ = std::move(bullets);
        selected_ = selected;
        invalidate();
    }

protected:
    void paint(QPainter& p) override {
        skin::Control::paint(p);
        // Keeps a scaled 14-unit margin inside the control. Painting stops when there are no
        // bullets or the margin leaves no room.
        const QRectF area = QRectF(localRect()).adjusted(scaled(14), scaled(14), -scaled(14), -scaled(14));
        if (bullets_.empty() || area.width() <= 0 || area.height() <= 0) return;
        // Point 0 is the start, and point i is the pointer after bullet i-1. A bullet with x 3 and
        // left set moves by -3, so the points are running sums of the signed moves.
        std::vector<QPointF> points{{0, 0}};
        for (const Bullet& b : bullets_)
            points.push_back(points.back() + QPointF(b.left ? -double(b.x) : double(b.x), b.up ? -double(b.y) : double(b.y)));
        double minX = 0, maxX = 0, minY = 0, maxY = 0;
        for (const auto& q : points) {
            minX = std::min(minX, q.x()), maxX = std::max(maxX, q.x());
            minY = std::min(minY, q.y()), maxY = std::max(maxY, q.y());
        }
        // A span of at least 1 avoids dividing by zero when every move is zero on an axis.
        const double spanX = std::max(maxX - minX, 1.0), spanY = std::max(maxY - minY, 1.0);
        // One scale for both axes keeps the path's shape. For example, a 200x100 area with spans
        // 10 and 40 gives min(20, 2.5) = 2.5.
        const double s = std::min(area.width() / spanX, area.height() / spanY);
        // Centres the path horizontally and puts its smallest y at the top of the area. With Qt's
        // y axis pointing down, an "up" bullet (negative y) is drawn upward.
        const QPointF origin(area.center().x() - (minX + maxX) / 2 * s, area.top() - minY * s);
        auto map = [&](const QPointF& q) { return origin + q * s; };

        p.setRenderHint(QPainter::Antialiasing);
        // Grid: the start line and the vertical through the start.
        p.setPen(QPen(QColor(0x26, 0x2C, 0x37), 1, Qt::DashLine));
        p.drawLine(QPointF(area.left(), map(points[0]).y()), QPointF(area.right(), map(points[0]).y()));
        p.drawLine(QPointF(map(points[0]).x(), area.top()), QPointF(map(points[0]).x(), area.bottom()));
        QPainterPath path(map(points[0]));
        for (std::size_t i = 1; i < points.size(); ++i) path.lineTo(map(points[i]));
        p.setPen(QPen(QColor(0x00, 0xC8, 0xFF), scaled(2), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.drawPath(path);
        p.setPen(Qt::NoPen);
        for (std::size_t i = 1; i < points.size(); ++i) {
            // Point i belongs to bullet i-1, so selected bullet 2 marks point 3.
            const bool sel = selected_ && *selected_ + 1 == i;
            p.setBrush(sel ? QColor(0xFF, 0xC4, 0x6B) : QColor(0x7F, 0xD4, 0xFF));
            const double r = scaled(sel ? 5 : 2) + (sel ? 0.5 : 0.5);
            p.drawEllipse(map(points[i]), r, r);
        }
        p.setBrush(QColor(0xFF, 0xFF, 0xFF));
        // The start point is drawn last, on top of the path.
        p.drawEllipse(map(points[0]), scaled(3), scaled(3));
    }

private:
    std::vector<Bullet> bullets_;
    std::optional<std::size_t> selected_;
};

// The page's whole state. page() keeps a single instance, and installRecoilPage replaces it with a
// fresh one.
struct Page {
    ui::Hub* hub = nullptr;
    RecoilPageState state;
    bool loading = false;
    // The bullet index whose editor a click has just closed. The selection notification that
    // follows that click must then be ignored.
    std::optional<std::size_t> closedByClick;
    // Created once by init and handed to its container with add(). A fresh Page starts with it
    // null again.
    RecoilChart* chart = nullptr;

    // Each call builds a new store from the device folder "ms" and the program folder.
    PatternStore store() const { return PatternStore(os::deviceFolder("ms"), os::programFolder()); }

    // The keyboard panel holds a copy of this page's layout with the same names; this page is the
    // mouse panel's one.
    skin::Control* panel() const { return hub->window().find(QStringLiteral("ms_tab_panel")); }
    template <class T = skin::Control> T* find(const QString& name) const {
        skin::Control* p = panel();
        // Looks a control up by name inside the mouse panel only. Returns null when the panel or
        // the control is missing, or when the control is not a T.
        return p ? dynamic_cast<T*>(p->findChild(name)) : nullptr;
    }
    // Walks the parent chain up to the mouse panel, so that same-named controls in the keyboard
    // panel's copy are rejected.
    bool ours(const skin::Control* c) const {
        const skin::Control* p = panel();
        for (; c; c = c->parent())
            if (c == p) return true;
        return false;
    }

    // Text that is not a number, including an empty edit, reads as 0.
    static int number(const QString& text) { return text.trimmed().toInt(); }

    void showDirection(skin::CheckBox* box, bool horizontal) {
        if (!box) return;
        const bool on = box->isChecked();
        // The text is a resource key, and it follows the box's checked state: checked means left
        // or up.
        box->setResourceText(true);
        box->setText(QLatin1String(horizontal ? (on ? "mouse_move_to_left_text" : "mouse_move_to_right_text")
                                              : (on ? "mouse_move_to_up_text" : "mouse_move_to_down_text")));
    }

    void refreshChart() {
        if (!chart) return;
        std::vector<Bullet> bullets;
        PatternStore s = store();
        // Loads every bullet of the current pattern, so the chart always shows the whole pattern.
        for (std::size_t b = 0; b < kBullets; ++b) bullets.push_back(s.load(state.pattern, b));
        chart->setBullets(std::move(bullets), state.bullet);
    }

    // Fills the editor from the store for the selected bullet and does nothing when no bullet is
    // selected.
    void loadBullet() {
        if (!state.bullet) return;
        const Bullet v = store().load(state.pattern, *state.bullet);
        // While the editor is filled, saveBullet returns at once, so a change notification raised
        // by these writes cannot store a half-loaded bullet.
        loading = true;
        if (auto* e = find(QStringLiteral("ms_cursor_x_eidt"))) e->setText(QString::number(v.x));
        if (auto* e = find(QStringLiteral("ms_cursor_y_eidt"))) e->setText(QString::number(v.y));
        if (auto* e = find(QStringLiteral("ms_cursor_delay_eidt"))) e->setText(QString::number(v.delay));
        auto* x = find<skin::CheckBox>(QStringLiteral("ms_cursor_x_check"));
        auto* y = find<skin::CheckBox>(QStringLiteral("ms_cursor_y_check"));
        if (x) x->setChecked(v.left, false);
        if (y) y->setChecked(v.up, false);
        showDirection(x, true);
        showDirection(y, false);
        loading = false;
        if (auto* l = find(QStringLiteral("bullet_select_index"))) l->setText(QString::number(*state.bullet + 1));
        refreshChart();
    }

    // Reads the editor back into the store. A missing edit counts as 0 and a missing check box as
    // false.
    void saveBullet() {
        if (!state.bullet || loading) return;
        Bullet v;
        auto value = [&](const char* name) { auto* e = find(QLatin1String(name)); return e ? number(e->text()) : 0; };
        // Stored ranges: x and y 0..255, delay 0..65535. A typed 300 is kept as 255.
        v.x = unsigned(std::clamp(value("ms_cursor_x_eidt"), 0, 255));
        v.y = unsigned(std::clamp(value("ms_cursor_y_eidt"), 0, 255));
        v.delay = unsigned(std::clamp(value("ms_cursor_delay_eidt"), 0, 65535));
        auto* x = find<skin::CheckBox>(QStringLiteral("ms_cursor_x_check"));
        auto* y = find<skin::CheckBox>(QStringLiteral("ms_cursor_y_check"));
        v.left = x && x->isChecked();
        v.up = y && y->isChecked();
        // A failed save is only logged, and the chart is still redrawn from the store.
        if (!store().save(state.pattern, *state.bullet, v)) os::debugLine("recoil: bullet not saved");
        refreshChart();
    }

    void selectBullet(std::size_t b) {
        // Marks the option without notification, so that no selectchanged comes back through
        // onRoute.
        if (auto* o = find<skin::Option>(QStringLiteral("ms_bullet_op_%1").arg(b))) o->setSelected(true, false);
        state.bullet = b;
        if (auto* panel = find(QStringLiteral("cursor_edit_layout"))) panel->setEnabled(true);
        loadBullet();
    }

    // Clears the option and the selection, disables the editor and redraws the chart with no
    // bullet marked.
    void deselectBullet() {
        if (state.bullet)
            if (auto* o = find<skin::Option>(QStringLiteral("ms_bullet_op_%1").arg(*state.bullet))) o->setSelected(false, false);
        state.bullet.reset();
        if (auto* panel = find(QStringLiteral("cursor_edit_layout"))) panel->setEnabled(false);
        refreshChart();
    }

    // The clamp writes the value back into the edit when it changed it.
    void clampEdit(skin::Control& edit, int max) {
        const QString text = edit.text();
        int v = number(text);
        int c = std::clamp(v, 0, max);
        // A non-number such as "abc" reads as 0 and is rewritten as "0". Text like " 07" is
        // rewritten as "7", because it differs from the number's own text.
        if (text.trimmed().isEmpty()) return; // an empty edit reads as 0 without rewriting it
        if (c != v || QString::number(c) != text) edit.setText(QString::number(c));
    }

    void write() {
        DeviceChannel& ch = hub->channel(DeviceKind::Mouse);
        // Only a failed transfer is reported to the user. Other outcomes pass silently.
        Download d = store().download(ch);
        if (d.outcome == Download::Outcome::TransferFailed)
            hub->showMessageKey(QString::fromLatin1(kWriteFailedKey.data(), qsizetype(kWriteFailedKey.size())));
    }

    skin::FileDialogOptions dialogOptions() const {
        skin::FileDialogOptions o;
        o.defaultSuffix = QStringLiteral("cur");
        o.fileName = QStringLiteral("*.cur");
        o.filter = skin::convertWindowsFilter(QStringLiteral("(*.cur) | *.cur ||"));
        return o;
    }

    void onRoute(const skin::Notification& n) {
        if (!ours(n.sender)) return;
        const QString name = n.senderName();
        // Any notification other than a selection or a click ends the wait that closedByClick
        // starts.
        if (!n.is("selectchanged") && !n.is("click")) closedByClick.reset();
        // Reads the index after a case-insensitive prefix: "ms_bullet_op_12" gives 12, while
        // "ms_bullet_op_x" or a negative number gives nothing.
        auto indexAfter = [&](const char* prefix) -> std::optional<std::size_t> {
            const QLatin1String p(prefix);
            if (!name.startsWith(p, Qt::CaseInsensitive)) return std::nullopt;
            bool ok = false;
            const int v = name.mid(p.size()).toInt(&ok);
            if (!ok || v < 0) return std::nullopt;
            return std::size_t(v);
        };
        if (n.is("selectchanged")) {
            if (auto g = indexAfter("ms_gun_op_"); g && *g < kPatterns) {
                // wParam 0 is the option being deselected, which changes nothing here.
                if (!n.wParam) return;
                state.pattern = *g;
                // Picking a gun reloads the editor with bullet 0 of the new pattern.
                selectBullet(0);
            } else if (auto b = indexAfter("ms_bullet_op_"); b && *b < kBullets) {
                if (!n.wParam) return;
                // The option's own selection that follows a closing click.
                if (closedByClick == *b) {
                    closedByClick.reset();
                    static_cast<skin::Option*>(n.sender)->setSelected(false, false);
                    return;
                }
                selectBullet(*b);
            } else if (name.compare(QLatin1String("ms_cursor_x_check"), Qt::CaseInsensitive) == 0) {
                showDirection(static_cast<skin::CheckBox*>(n.sender), true);
                // The direction box is saved at once. A nonzero wParam is not required here.
                saveBullet();
            } else if (name.compare(QLatin1String("ms_cursor_y_check"), Qt::CaseInsensitive) == 0) {
                showDirection(static_cast<skin::CheckBox*>(n.sender), false);
                saveBullet();
            }
            return;
        }
        if (n.is("textchanged")) {
            int max = 0;
            if (name.compare(QLatin1String("ms_cursor_x_eidt"), Qt::CaseInsensitive) == 0 ||
                name.compare(QLatin1String("ms_cursor_y_eidt"), Qt::CaseInsensitive) == 0)
                max = 255;
            else if (name.compare(QLatin1String("ms_cursor_delay_eidt"), Qt::CaseInsensitive) == 0)
                max = 65535;
            // Text changes in other edits are ignored.
            if (!max) return;
            // Clamping comes before saving, so the edit shows the value that saveBullet stores.
            clampEdit(*n.sender, max);
            saveBullet();
            return;
        }
        if (!n.is("click")) return;
        if (auto b = indexAfter("ms_bullet_op_"); b && *b < kBullets) {
            // A click reaches us before the selection it causes: a click on the bullet that
            // already was selected closes the editor.
            if (state.bullet == *b) {
                deselectBullet();
                closedByClick = *b;
            } else {
                closedByClick.reset();
            }
        } else if (name.compare(QLatin1String("bullet_selected_prev"), Qt::CaseInsensitive) == 0) {
            // Prev and next stop at the first and the last bullet, and do nothing while no bullet
            // is selected.
            if (state.bullet && *state.bullet > 0) selectBullet(*state.bullet - 1);
        } else if (name.compare(QLatin1String("bullet_selected_next"), Qt::CaseInsensitive) == 0) {
            if (state.bullet && *state.bullet + 1 < kBullets) selectBullet(*state.bullet + 1);
        } else if (name.compare(QLatin1String("ms_bulletdate_save_btn"), Qt::CaseInsensitive) == 0) {
            write();
        } else if (name.compare(QLatin1String("ms_bulletdate_reset_btn"), Qt::CaseInsensitive) == 0) {
            // Resets the pattern in the store, then reloads the editor and the chart from bullet
            // 0.
            store().reset(state.pattern);
            selectBullet(0);
        } else if (name.compare(QLatin1String("ms_bulletdate_import_btn"), Qt::CaseInsensitive) == 0) {
            auto file = skin::openFileDialog(&hub->window(), dialogOptions());
            if (!file) return;
            switch (store().importFile(state.pattern, file->toStdString())) {
            // loadBullet redraws only when a bullet is selected, so the chart is also refreshed
            // directly.
            case PatternStore::ImportStatus::Ok: loadBullet(); refreshChart(); break;
            case PatternStore::ImportStatus::TooManyActions: hub->showMessageKey(QStringLiteral("message_text_18")); break;
            default: hub->showMessageKey(QStringLiteral("macro_file_error")); break;
            }
        } else if (name.compare(QLatin1String("ms_bulletdate_export_btn"), Qt::CaseInsensitive) == 0) {
            auto file = skin::saveFileDialog(&hub->window(), dialogOptions());
            if (file && !store().exportFile(state.pattern, file->toStdString()))
                hub->showMessageKey(QStringLiteral("macro_file_error"));
        }
    }

    void init() {
        store().prepare();
        if (!chart) {
            if (auto* box = find<skin::Container>(QStringLiteral("ms_cursor_chart_box"))) {
                chart = new RecoilChart();
                chart->setName(QStringLiteral("ms_cursor_chart"));
                box->add(chart);
            }
        }
        // Starts from pattern 0 with no bullet, then selects gun 0 and bullet 0 without
        // notification.
        state = {};
        if (auto* o = find<skin::Option>(QStringLiteral("ms_gun_op_0"))) o->setSelected(true, false);
        selectBullet(0);
    }
};

// The single Page, created on first use.
Page& page() {
    static Page p;
    return p;
}

} // namespace

// Returns a copy of the selected pattern and bullet.
RecoilPageState recoilPageState() { return page().state; }

void installRecoilPage(ui::Hub& hub) {
    // A fresh Page forgets the previous hub, state and chart. init then adds a new chart.
    page() = Page{};
    page().hub = &hub;
    hub.onInit([] { page().init(); });
    hub.onRoute(ui::Handler::Recoil, [](const skin::Notification& n) { page().onRoute(n); });
}

} // namespace kavrel::macros
