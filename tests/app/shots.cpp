// Pictures of the lists and boxes for a look by eye: run under a display
// server (xvfb-run) with a folder to write the PNG files to. Not a test.
#include <string>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QPixmap>
#include <QTemporaryDir>
#include <QTimer>

#include "app/form1.h"
#include "app/options.h"
#include "devices/devicelist.h"
#include "dialogs/form05.h"
#include "dialogs/form08.h"
#include "dialogs/form34.h"
#include "platform/linefacts.h"

using namespace tessaly;

namespace {

// Pumping events before the grab lets the widget lay out and paint, so the picture is not blank;
// the file is dir/name.png.
void save(QWidget& w, const QString& dir, const QString& name) {
    w.show();
    for (int i = 0; i < 20; ++i) QApplication::processEvents();
    w.grab().save(dir + "/" + name + ".png");
    w.hide();
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    // Exits with 2 when no output folder is given and with 1 when the device list does not load.
    if (argc < 2) return 2;
    const QString out = QString::fromLocal8Bit(argv[1]);
    QDir().mkpath(out);
    DeviceList list;
    if (load_devices(std::string(TESSALY_BIN_DIR) + "/quarndevices.txt", list) != LoadResult::loaded) {
        return 1;
    }
    // The temporary config folder is removed when it goes out of scope at exit.
    QTemporaryDir config;
    // Every COM number to a device that does not exist: no real port is touched.
    QFile ports(config.filePath(QStringLiteral("ports")));
    if (ports.open(QIODevice::WriteOnly)) {
        // Maps every COM number from first_comport to last_comport to a path under /nonexistent.
        for (int n = first_comport; n <= last_comport; ++n) ports.write(QStringLiteral("COM%1=/nonexistent/%1\n").arg(n).toUtf8());
        ports.close();
    }
    // The settings store is on the window's config folder, so a theme set here reaches the window
    // through load_theme and settheme.
    SettingsStore settings(config.path().toStdString());
    AppInfo appinfo;
    Form1 main(list, appinfo, config.path().toStdString());
    main.Form_Load();
    std::string many;
    // Builds 75 generated models so that the model list must scroll.
    for (int i = 1; i <= 75; ++i) {
        many += "model: PIC" + std::to_string(i) + "\nflash: 1024\neeprom: 64\nconfigerased: 3FFF\n";
    }
    const DeviceList long_list = parse_devices(many);
    for (const char* name : {"Original Lite", "Amethyst", "Mono Dark"}) {
        settings.reg_setstring(set_theme, name);
        load_theme(settings, main.theme());
        main.settheme();
        // The theme name with its spaces replaced tags each picture, so "Mono Dark" gives
        // main_Mono_Dark.png.
        const QString tag = QString::fromUtf8(name).replace(' ', '_');
        save(main, out, "main_" + tag);
        Form5 models(list, main.curdevice(), settings, main.theme(), {});
        save(models, out, "models_" + tag);
        Form34 themes(settings, main.theme(), [] {});
        save(themes, out, "themes_" + tag);
        Form5 scrolled(long_list, main.curdevice(), settings, main.theme(), {});
        save(scrolled, out, "models_75_" + tag);
    }
    // Shows the status text for a voltages-off that is still waiting.
    main.set_status(vpp_off_waits_text);
    save(main, out, "main_vpp_off_waits");
    const struct {
        const char* name;
        std::string text;
        int kind;
    } boxes[] = {
        {"pinout", pinout_text(), box_plain},
        {"about", about_text(appinfo.title), box_plain},
        {"off_unanswered", voltages_may_be_on_text(programmer_silent_on_off), box_error},
        {"off_not_written",
         voltages_may_be_on_text("The voltages-off message could not be written to the serial port "
                                 "(COM16 (/dev/ttyUSB0) was lost: the device is gone)"),
         box_error},
    };
    // Each box gets its text and kind, and prepare_display is called before it is saved.
    for (const auto& [name, text, kind] : boxes) {
        Form08 box(appinfo, main.theme());
        box.dlg.dlgtext = text;
        box.dlg.dlgkind = kind;
        box.prepare_display();
        save(box, out, name);
    }
    return 0;
}
