// The mouse wheel, the focus rules and the in-place editor of the main window,
// driven by mouse, key and wheel events as the window system delivers them.
#include "app/form1.h"

#include <tuple>

#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QScrollBar>
#include <QTest>
#include <QWheelEvent>
#include <QWindow>
#include <QtTest/qtestspontaneevent.h>

#include "appfixture.h"
#include "devices/fileio.h"
#include "devices/wire.h"
#include "modal.h"
#include "qt_app.h"
#include "qtloop.h"
#include "view/bufferview.h"
#include "view/celleditor.h"
#include "view/gridfocus.h"
#include "view/gridview.h"
#include "view/wheel.h"

using namespace tessaly;

namespace {

// Model ONE: 1024 FLASH words, 128 EEPROM bytes, one configuration word;
// TWO: 2048 words, no EEPROM, two configuration words.
struct EditWindow {
    // Builds a main window over a fresh test configuration folder. It loads the device list, maps
    // the given ports as free and writes the model into the settings before Form1 is created and
    // loaded. Each test owns its own window, so nothing carries over between tests.
    explicit EditWindow(const char* model = "1", std::initializer_list<int> free = {},
                        const std::string& devices = std::string(TESSALY_TEST_DATA) + "/app_devices.txt")
        : folder("edit") {
        EXPECT_EQ(load_devices(devices, list), LoadResult::loaded);
        folder.map_ports(free);
        settings().reg_setstring(set_model, model);
        w = std::make_unique<Form1>(list, appinfo, folder.path());
        w->Form_Load();
        // Every test starts only once the wheel is reported installed, waiting up to 2000 ms for
        // it; the wheel tests depend on that state.
        EXPECT_TRUE(test::spin_until([this] { return wheelstate().wheel_installed; }, 2000));
    }

    // A new store over the same folder the window was given, so the tests read and write the very
    // settings file the window uses.
    SettingsStore settings() const { return SettingsStore(folder.path()); }
    BufferView& v() { return w->view(); }
    CellEditor& ed() { return w->editor(); }
    // 1 while the FLASH grid is active and 2 for the EEPROM grid, as the tests below check.
    std::int32_t active() { return w->gridfocus().active_grid; }
    QWidget* focused() const { return QApplication::focusWidget(); }

    // One wheel event over the middle of a control, through the window.
    void wheel(QWidget* over, int turn) {
        // The control's centre is mapped into window coordinates because the event is sent to the
        // window handle, which passes it on by position like a real wheel event.
        const QPoint at = over->mapTo(w.get(), over->rect().center());
        // The angle delta is vertical only; 120 is one notch in Qt's units, and negative values
        // scroll down.
        QWheelEvent e(at, w->mapToGlobal(at), QPoint(), QPoint(0, turn), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
        // Marked spontaneous so it is handled as an event from the window system rather than one
        // the program posted itself.
        QSpontaneKeyEvent::setSpontaneous(&e);
        qApp->notify(w->windowHandle(), &e);
    }

    // The centre of a cell of a grid, in the grid's pixels.
    static QPoint cell_centre(const GridView* grid, bool flash, int row, int column) {
        // FLASH cells are 40 pixels wide from x = 64, EEPROM cells 24 from x = 48, and rows 13
        // tall. FLASH row 1, column 2 is therefore at (64 + 80 + 20, 13 + 6) = (164, 19) from
        // cell_origin(0, 0).
        const int left = flash ? 64 : 48, width = flash ? 40 : 24;
        return grid->cell_origin(0, 0) + QPoint(left + width * column + width / 2, 13 * row + 6);
    }
    void right_click(bool flash, int row, int column) {
        GridView* grid = flash ? v().tabla_flash : v().tabla_eeprom;
        QTest::mouseClick(grid, Qt::RightButton, Qt::NoModifier, cell_centre(grid, flash, row, column));
    }
    // The pointer to a point of a control; a real display delivers the move
    // a moment later.
    void move_to(QWidget* over, QPoint at = QPoint()) {
        QTest::mouseMove(over, at);
        // Runs the event loop for 50 ms so the move is delivered before the test goes on.
        test::spin_for(50);
    }
    void type(const char* text, Qt::Key end = Qt::Key_Return) {
        // A null target makes QTest send the keys to the widget that has focus, normally the
        // editor box; the end key (Return by default) follows the text.
        QTest::keyClicks(nullptr, QString::fromUtf8(text));
        QTest::keyClick(static_cast<QWidget*>(nullptr), end);
    }
    // A dialog of the program opens and closes; act runs while it is open.
    void dialog(const std::function<void()>& act = [] {}) {
        // while_shown runs act while the message box is open and then rejects it. The wait that
        // follows makes the main window active again, which the wheel and settings tests rely on.
        tessaly::testing::while_shown([&](QDialog* box) { act(); box->reject(); },
                             [&] { return w->show_msgbox("x", box_plain); });
        EXPECT_TRUE(test::spin_until([this] { return w->isActiveWindow(); }, 2000));
    }

    // Members are built in declaration order and destroyed in reverse, so the folder exists before
    // the window is created and outlives it.
    test::ConfigFolder folder;
    DeviceList list;
    AppInfo appinfo;
    std::unique_ptr<Form1> w;
};

}  // namespace

// Each event moves the active grid three rows, whatever its size and wherever the pointer is. The
// cases run in sequence on the FLASH bar, which ranges 0 to 120. For example, 1 − 3 clamps to 0,
// four −30 events give 0 + 4 × 3 = 12, and 10 − 3 + 3 − 3 = 7.
TEST(Wheel, ThreeRowsPerEventOnTheActiveGridWhateverIsUnderThePointer) {
    EditWindow s;
    ASSERT_EQ(s.active(), 1);
    BufferView& v = s.v();
    struct Case { int from; std::vector<int> turns; QWidget* over; int to; };
    const Case cases[] = {
        {0, {-120}, v.tabla_flash, 3},
        {3, {120}, v.tabla_flash, 0},
        {1, {120}, v.scrl1, 0},          // clamped at the minimum
        {119, {-120}, v.scrl1, 120},     // and at the maximum
        {0, {-30, -30, -30, -30}, v.label_conf[0], 12},  // small steps of one notch
        {10, {-120}, v.scrl2, 13},       // not the other grid's scroll bar
        {10, {120, -120, 120}, s.w->label_status, 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.from);
        v.scrl1->setValue(c.from);
        for (int turn : c.turns) s.wheel(c.over, turn);
        EXPECT_EQ(v.scrl1->value(), c.to);
        // The EEPROM bar never moves while the FLASH grid is active, even with the pointer over
        // scrl2.
        EXPECT_EQ(v.scrl2->value(), 0);
    }
    v.scrl1->setValue(0);
    s.wheel(v.tabla_flash, -120);
    // After one notch the first row shown is row 3, whose first word address is 3 × 8 = 24 = 18h.
    EXPECT_EQ(v.tabla_flash->text().left(7).toStdString(), "000018:");
}

// Moving the pointer onto a grid activates it and focuses its scroll bar. Later wheel events
// follow the active grid, not the event's position: two notches give the EEPROM bar 0 + 3 + 3 = 6.
TEST(Wheel, PointerOverAGridGivesItTheWheel) {
    EditWindow s;
    BufferView& v = s.v();
    s.move_to(v.tabla_eeprom);
    EXPECT_EQ(s.focused(), v.scrl2);
    EXPECT_EQ(s.active(), 2);
    s.wheel(v.tabla_eeprom, -120);
    s.wheel(v.tabla_flash, -120);  // the pointer not moved on: still the EEPROM grid
    EXPECT_EQ(v.scrl2->value(), 6);
    EXPECT_EQ(v.scrl1->value(), 0);
    s.move_to(v.tabla_flash);
    EXPECT_EQ(s.active(), 1);
    s.wheel(v.tabla_flash, -120);
    EXPECT_EQ(v.scrl1->value(), 3);
    EXPECT_EQ(v.scrl2->value(), 6);
}

// While a dialog is open the wheel is uninstalled, so events over the grid and over the scroll bar
// itself are both dropped. It comes back once the dialog closes.
TEST(Wheel, OffWhileADialogIsOpen) {
    EditWindow s;
    BufferView& v = s.v();
    s.dialog([&] {
        EXPECT_TRUE(test::spin_until([] { return !wheelstate().wheel_installed; }, 1000));
        s.wheel(v.tabla_flash, -120);
        s.wheel(v.scrl1, -120);
    });
    EXPECT_EQ(v.scrl1->value(), 0);
    EXPECT_TRUE(wheelstate().wheel_installed);
    s.wheel(v.tabla_flash, -120);
    EXPECT_EQ(v.scrl1->value(), 3);
}

// The default setting is written out as 1. A change takes effect only at the next activation, and
// the dialog's close brings one about.
TEST(Wheel, SettingReadAtEachActivation) {
    EditWindow s;
    BufferView& v = s.v();
    std::string text;
    ASSERT_TRUE(read_file(s.settings().file_path(), text));
    EXPECT_NE(text.find("\"Mouse Wheel Enabled\"=dword:00000001"), std::string::npos) << text;

    s.settings().reg_setlong(set_mousewheel, 0);
    s.wheel(v.tabla_flash, -120);
    // The setting was written, but the window has not yet been activated again, so one notch still
    // scrolls 0 → 3.
    EXPECT_EQ(v.scrl1->value(), 3);  // until the next activation
    s.dialog();
    EXPECT_FALSE(wheelstate().wheel_installed);
    for (QWidget* over : {static_cast<QWidget*>(v.tabla_flash), static_cast<QWidget*>(v.scrl1)}) {
        s.wheel(over, -120);
    }
    EXPECT_EQ(v.scrl1->value(), 3);  // nothing scrolls, the scroll bar itself neither

    s.settings().reg_setlong(set_mousewheel, 1);
    s.wheel(v.tabla_flash, -120);
    // Turned back on, the wheel stays off until the next activation, so the value remains 3.
    EXPECT_EQ(v.scrl1->value(), 3);
    s.dialog();
    s.wheel(v.tabla_flash, -120);
    EXPECT_EQ(v.scrl1->value(), 6);
}

// The cases share the bars, so values carry over. For example, EEPROM 0 + 1 (Down) + 8 (PageDown)
// = 9 clamps to its maximum of 8, and the background click returns to FLASH at 9 + 1 + 8 = 18.
TEST(Focus, AClickOnAGridEndsOnItsScrollBarWhichTheKeysThenStep) {
    EditWindow s;
    BufferView& v = s.v();
    struct Case { QWidget* clicked; QPoint at; QScrollBar* bar; int grid; int after; };
    const Case cases[] = {
        {v.tabla_eeprom, QPoint(), v.scrl2, 2, 8},       // 0 + 1 + 8, clamped at 8
        {v.tabla_flash, QPoint(), v.scrl1, 1, 9},
        {v.scrl2, QPoint(5, 5), v.scrl2, 2, 8},          // the scroll bar itself takes it too
        {s.w->centralWidget(), QPoint(2, 2), v.scrl1, 1, 18},  // the window's background
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.grid);
        QTest::mouseClick(c.clicked, Qt::LeftButton, Qt::NoModifier, c.at);
        EXPECT_EQ(s.focused(), c.bar);
        EXPECT_EQ(s.active(), c.grid);
        QTest::keyClick(static_cast<QWidget*>(nullptr), Qt::Key_Down);
        QTest::keyClick(static_cast<QWidget*>(nullptr), Qt::Key_PageDown);
        EXPECT_EQ(c.bar->value(), c.after);
    }
}

namespace {

// The text of a cell as the grid shows it.
std::string shown(const GridView* grid, bool flash, int row, int column) {
    // Splits the grid text into lines at CRLF. A FLASH cell is 4 characters at 8 + 5 × column, an
    // EEPROM cell 2 characters at 6 + 3 × column.
    const QString line = grid->text().split(QStringLiteral("\r\n")).value(row);
    return (flash ? line.mid(8 + 5 * column, 4) : line.mid(6 + 3 * column, 2)).toStdString();
}

}  // namespace

TEST(Editor, RightClickOpensItOverTheCellUnderThePointer) {
    EditWindow s;
    BufferView& v = s.v();
    // Adds the corner cell, the whole of row 1 and the whole of column 2, each tried at the top of
    // the grid and at its bar's maximum.
    std::vector<std::pair<int, int>> cells{{7, 7}};  // row, column: one row, one column, the last
    for (int i = 0; i < 8; ++i) {
        cells.emplace_back(1, i);
        cells.emplace_back(i, 2);
    }
    for (bool flash : {true, false}) {
        GridView* grid = flash ? v.tabla_flash : v.tabla_eeprom;
        QScrollBar* bar = flash ? v.scrl1 : v.scrl2;
        const int left = flash ? 64 : 48, width = flash ? 40 : 24;
        for (int first : {0, bar->maximum()}) {
            bar->setValue(first);
            for (const auto& [row, column] : cells) {
                SCOPED_TRACE(::testing::Message() << flash << " " << first << " " << row << "," << column);
                s.right_click(flash, row, column);
                // The index counts from the first row shown. For example, FLASH scrolled to 120 at
                // row 7, column 7 gives 127 × 8 + 7 = 1023.
                EXPECT_EQ(s.ed().edit_index, (first + row) * 8 + column);
                EXPECT_EQ(s.ed().edit_target, flash ? edit_flash : edit_eeprom);
                EXPECT_FALSE(s.ed().edit_pending);
                EXPECT_EQ(s.focused(), s.ed().unosbox);
                const QPoint cell = grid->pos() + grid->cell_origin(0, 0);
                const QRect box = s.ed().unosbox->geometry();
                // The box starts 2 pixels above the row's top and is 17 tall, overlapping the row
                // lines.
                EXPECT_EQ(box.topLeft(), QPoint(cell.x() + left + width * column, cell.y() + 13 * row - 2));
                EXPECT_EQ(box.height(), 17);
                // Only columns 0 to 6 are held to the cell width; for column 7 the test checks
                // just that the box stays inside the grid.
                if (column < 7) {
                    EXPECT_EQ(box.width(), width);
                }
                EXPECT_TRUE(grid->geometry().contains(box));  // the scroll bar stays free
                EXPECT_EQ(s.ed().unosbox->maxLength(), flash ? 4 : 2);
                QTest::keyClick(static_cast<QWidget*>(nullptr), Qt::Key_Escape);
                EXPECT_TRUE(s.ed().unosbox->isHidden());
                EXPECT_EQ(s.focused(), bar);
            }
        }
    }
    // The last pair visited is (7, 2), with the EEPROM bar at its maximum of 8: (8 + 7) × 8 + 2 =
    // 122.
    EXPECT_EQ(s.ed().edit_index, 8 * 8 + 7 * 8 + 2);  // the EEPROM's last row at its end

    // A right click on another cell while one is being edited moves the box
    // there, empty, and leaves the first cell as it was.
    v.scrl1->setValue(0);
    s.right_click(true, 1, 2);
    // Types "5" without Enter, so the new right click must drop it.
    QTest::keyClicks(nullptr, QStringLiteral("5"));
    s.right_click(true, 3, 4);
    EXPECT_EQ(s.ed().edit_index, 28);
    EXPECT_TRUE(s.ed().unosbox->isVisible());
    EXPECT_EQ(s.ed().unosbox->text().toStdString(), "");
    s.type("5");
    // The first cell still holds the erased value: the abandoned "5" was never stored.
    EXPECT_EQ(s.w->chipimage().flashbuf[10], 0x3FFF);
    EXPECT_EQ(s.w->chipimage().flashbuf[28], 5);
}

// Each case starts a fresh window and zeroes the target element so a stored value shows. Values
// over 3FFFh, non-hex characters, a trailing space, empty text and Escape all store nothing. The
// EEPROM box takes two characters, so "100" arrives as "10".
TEST(Editor, EnterStoresAValueInRangeAndNothingElse) {
    enum How { flash_cell, eeprom_cell, conf_label };
    struct Case { const char* model; How how; const char* typed; Qt::Key end; int stored; const char* looks; };
    const Case cases[] = {
        {"1", flash_cell, "3fff", Qt::Key_Return, 0x3FFF, "3FFF"},  // the limit, upper-cased
        {"1", flash_cell, "7", Qt::Key_Enter, 7, "0007"},
        {"1", flash_cell, "4000", Qt::Key_Return, -1, "0000"},
        {"1", flash_cell, "1G", Qt::Key_Return, -1, "0000"},
        {"1", flash_cell, "12 ", Qt::Key_Return, -1, "0000"},
        {"1", flash_cell, "", Qt::Key_Return, -1, "0000"},
        {"1", flash_cell, "123", Qt::Key_Escape, -1, "0000"},
        {"1", eeprom_cell, "a", Qt::Key_Return, 0x0A, "0A"},
        {"1", eeprom_cell, "100", Qt::Key_Return, 0x10, "10"},  // two characters at most
        {"1", eeprom_cell, "ff", Qt::Key_Return, 0xFF, "FF"},
        {"2", conf_label, "2007", Qt::Key_Return, 0x2007, "2007"},
        {"2", conf_label, "4000", Qt::Key_Return, -1, "0000"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.how << " '" << c.typed << "'");
        EditWindow s(c.model);
        BufferView& v = s.v();
        ChipImage& image = s.w->chipimage();
        // A reference into the buffer, so the check after the edit sees what the editor wrote.
        std::int32_t& element = c.how == flash_cell ? image.flashbuf[10]
                              : c.how == eeprom_cell ? image.eeprombuf[10] : image.conf[1];
        element = 0;
        s.w->updatedisplay();
        // A file name in label_hex shows whether the edit marked the image as changed: only a
        // stored value empties it.
        s.w->label_hex->setText(QStringLiteral("/somewhere/file.hex"));
        if (c.how == conf_label) {
            QTest::mouseClick(v.label_conf[1], Qt::LeftButton);
            EXPECT_EQ(s.ed().unosbox->geometry(), v.label_conf[1]->geometry());
            EXPECT_EQ(s.ed().edit_index, 2);
        } else {
            s.right_click(c.how == flash_cell, 1, 2);
            EXPECT_EQ(s.ed().edit_index, 10);
        }
        ASSERT_TRUE(s.ed().unosbox->isVisible());
        s.type(c.typed, c.end);
        EXPECT_TRUE(s.ed().unosbox->isHidden());
        EXPECT_EQ(element, c.stored < 0 ? 0 : c.stored);
        EXPECT_EQ(s.w->label_hex->text().isEmpty(), c.stored >= 0);
        // After the edit, focus returns to the edited grid's scroll bar; the configuration label
        // hands it to the FLASH bar.
        EXPECT_EQ(s.focused(), c.how == eeprom_cell ? v.scrl2 : v.scrl1);
        const std::string looks = c.how == conf_label ? v.label_conf[1]->text().toStdString()
                                                      : shown(c.how == flash_cell ? v.tabla_flash : v.tabla_eeprom,
                                                              c.how == flash_cell, 1, 2);
        EXPECT_EQ(looks, c.looks);
        // Whether stored or refused, the edit leaves the status line at the serial-port text,
        // putting no message of its own there.
        EXPECT_EQ(s.w->label_status->text().toStdString(), "Serial port COM2 error!");  // no message
    }
}

TEST(Editor, ClosesWithoutStoringWhenThePointerMovesToTheOtherGrid) {
    EditWindow s;
    BufferView& v = s.v();
    s.w->label_hex->setText(QStringLiteral("/somewhere/file.hex"));
    // The pointer is first placed over the cell, so the later move to the FLASH grid is a real
    // change of grid.
    s.move_to(v.tabla_eeprom, EditWindow::cell_centre(v.tabla_eeprom, false, 0, 3));
    s.right_click(false, 0, 3);
    ASSERT_TRUE(s.ed().unosbox->isVisible());
    QTest::keyClicks(nullptr, QStringLiteral("12"));
    s.move_to(v.tabla_flash);
    EXPECT_TRUE(s.ed().unosbox->isHidden());
    EXPECT_EQ(s.w->chipimage().eeprombuf[3], 0xFF);
    EXPECT_FALSE(s.w->label_hex->text().isEmpty());
    // A point one pixel off the centre, because move_to with no point also goes to the centre and
    // might deliver no new move.
    s.move_to(v.tabla_flash, v.tabla_flash->rect().center() + QPoint(1, 1));
    EXPECT_EQ(s.active(), 1);
    EXPECT_EQ(s.focused(), v.scrl1);
}

TEST(Editor, ClosesWithoutStoringWhenTheWheelScrollsItsGrid) {
    EditWindow s;
    BufferView& v = s.v();
    s.right_click(true, 1, 2);
    ASSERT_TRUE(s.ed().unosbox->isVisible());
    QTest::keyClicks(nullptr, QStringLiteral("12"));
    // The wheel over the box scrolls the FLASH grid 0 → 3 and closes the box. The Enter that
    // follows then reaches no box, so 12h is never stored.
    s.wheel(s.ed().unosbox, -120);
    EXPECT_EQ(v.scrl1->value(), 3);
    EXPECT_TRUE(s.ed().unosbox->isHidden());
    s.type("");
    EXPECT_EQ(s.w->chipimage().flashbuf[10], 0x3FFF);
}

// 13 words and 5 bytes: the grids' second rows are only partly the buffers'.
TEST(Editor, CellsPastAPartRowArmNothing) {
    const test::TempFolder folder;
    const std::string devices = folder.file("devices.txt");
    ASSERT_TRUE(replace_file(devices, "model: PART\nflash: 13\neeprom: 5\nconfigerased: 3FFF\n"));
    EditWindow s("1", {}, devices);
    s.right_click(true, 1, 4);
    ASSERT_TRUE(s.ed().unosbox->isVisible());
    EXPECT_EQ(s.ed().edit_index, 12);
    s.type("123");
    EXPECT_EQ(s.w->chipimage().flashbuf[12], 0x123);
    for (auto [flash, row, column] : {std::tuple{true, 1, 5}, std::tuple{true, 7, 7},
                                      std::tuple{false, 0, 5}, std::tuple{false, 1, 0}}) {
        s.right_click(flash, row, column);
        EXPECT_TRUE(s.ed().unosbox->isHidden()) << flash << row << column;
        EXPECT_EQ(s.ed().edit_index, 12);
        EXPECT_EQ(s.ed().edit_target, edit_flash);
    }
}

// With no EEPROM, clicks anywhere on that grid leave the FLASH edit state from the first click
// untouched.
TEST(Editor, ADeviceWithoutEepromArmsNoEepromCell) {
    EditWindow s("2");
    s.right_click(true, 1, 2);
    QTest::keyClick(static_cast<QWidget*>(nullptr), Qt::Key_Escape);
    for (auto [row, column] : {std::pair{0, 0}, std::pair{7, 7}}) {
        s.right_click(false, row, column);
        EXPECT_TRUE(s.ed().unosbox->isHidden());
        EXPECT_EQ(s.ed().edit_index, 10);
        EXPECT_EQ(s.ed().edit_target, edit_flash);
        EXPECT_FALSE(s.ed().edit_pending);
    }
}

// An operation reads or writes the buffers, so edits wait for it; Test Vpp
// leaves the buffers alone, and the editor works meanwhile.
TEST(Editor, RefusedWhileAnOperationRunsButNotWhileTestVppIsOn) {
    // Port 3 is mapped as free, and its pty plays the programmer.
    EditWindow s("1", {3});
    BufferView& v = s.v();
    QTest::mouseClick(s.w->label_vpp, Qt::LeftButton);
    ASSERT_TRUE(s.w->engine().opstate().testvpp);
    // The programmer on COM3 is the test: it answers the voltages-on.
    ASSERT_EQ(s.folder.pty(3).receive(1, 2000), (std::vector<std::uint8_t>{cmd_vddvpp}));
    ASSERT_TRUE(s.folder.pty(3).send({0x01}));
    // The edit is tried only once the answer has brought the engine to vpp_on.
    ASSERT_TRUE(test::spin_until([&] { return s.w->engine().phase() == Engine::Phase::vpp_on; }, 2000));
    s.right_click(true, 0, 0);
    ASSERT_TRUE(s.ed().unosbox->isVisible());
    s.type("12");
    EXPECT_EQ(s.w->chipimage().flashbuf[0], 0x12);
    QTest::mouseClick(s.w->label_vpp, Qt::LeftButton);  // and the voltages-off answered
    ASSERT_EQ(s.folder.pty(3).receive(1, 2000), (std::vector<std::uint8_t>{cmd_voltsoff}));
    ASSERT_TRUE(s.folder.pty(3).send({0x01}));
    ASSERT_TRUE(test::spin_until([&] { return !s.w->engine().busy(); }, 2000));

    s.right_click(true, 0, 1);  // opened before the operation starts
    ASSERT_TRUE(s.ed().unosbox->isVisible());
    // With the run pending, every way of editing is refused with busy_text: Enter in a box opened
    // earlier, a right click and a click on a configuration label.
    s.w->Command[2]->click();  // Erase All; nobody answers on COM3
    ASSERT_TRUE(s.w->engine().pending());
    s.type("0");
    EXPECT_EQ(s.w->chipimage().flashbuf[1], 0x3FFF);
    EXPECT_EQ(s.w->label_status->text().toStdString(), busy_text);
    // The status is cleared before each refusal, so each busy_text check sees a fresh message.
    s.w->set_status("");
    s.right_click(true, 1, 2);
    EXPECT_EQ(s.w->label_status->text().toStdString(), busy_text);
    s.w->set_status("");
    QTest::mouseClick(v.label_conf[0], Qt::LeftButton);
    EXPECT_EQ(s.w->label_status->text().toStdString(), busy_text);
    EXPECT_TRUE(s.ed().unosbox->isHidden());
    EXPECT_EQ(s.ed().edit_index, 1);
    // The silent programmer's box closes and the run ends.
    tessaly::testing::while_shown([](QDialog* box) { box->accept(); },
                                  [&] { s.w->engine().reply_timeout(); });
    ASSERT_FALSE(s.w->engine().pending());
    ASSERT_TRUE(s.w->engine().answer_awaited());
    s.w->engine().reply_timeout();  // its voltages-off goes unanswered too
    s.right_click(true, 1, 2);
    // Once nothing is awaited, the editor opens again.
    EXPECT_TRUE(s.ed().unosbox->isVisible());
}
