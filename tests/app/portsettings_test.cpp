/*
 * Tests PortSettings against a config folder whose ports file maps chosen COM numbers to
 * pseudo-terminals. The Ports rig builds a SerialControl that reads that file, a SettingsStore on
 * the same folder, and a PortSettings that writes its status text into a captured string. Each
 * test calls scanports before openport, then may answer the port or baud input box through
 * scripted callbacks. It then checks the status, the stored settings, the port state and any
 * message boxes.
 */
#include "app/portsettings.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "appfixture.h"
#include "qt_app.h"
#include "platform/comports.h"
#include "platform/serialcontrol.h"

using namespace tessaly;
using test::ConfigFolder;

namespace {

struct Ports {
    // Each number in free gets a device that opens; the refusal test shows the other numbers
    // pointing at absentN paths in the folder.
    explicit Ports(const std::string& name, std::initializer_list<int> free) : folder(name) {
        folder.map_ports(free);
        serial = std::make_unique<SerialControl>(ports_file_lookup(folder.path()));
        settings = std::make_unique<SettingsStore>(folder.path());
        // The status callback captures this, so the rig must stay where it was built; status holds
        // only the last text reported.
        ports = std::make_unique<PortSettings>(*serial, *settings,
                                               [this](const std::string& t) { status = t; });
    }
    // Runs a command answering its input box with answer; records the boxes.
    using Command = void (PortSettings::*)(const InputBox&, const MsgBox&);
    // Calls the command through the member pointer. The input box records its prompt and default
    // and answers text, where an empty text acts as cancel. Each message box is recorded as
    // "text/kind" and answered with 1.
    void answer(Command command, const std::string& text) {
        ((*ports).*command)(
            [&](const std::string& p, const std::string& d) {
                prompt = p;
                shown_default = d;
                return text;
            },
            [&](const std::string& t, int k) {
                boxes.push_back(t + "/" + std::to_string(k));
                return 1;
            });
    }
    void answer_port(const std::string& text) { answer(&PortSettings::menuport_Click, text); }
    void answer_baud(const std::string& text) { answer(&PortSettings::menubaud_Click, text); }

    ConfigFolder folder;
    std::unique_ptr<SerialControl> serial;
    std::unique_ptr<SettingsStore> settings;
    std::unique_ptr<PortSettings> ports;
    std::string status, prompt, shown_default;
    std::vector<std::string> boxes;
};

// Why the scan left ports out, one per line, for a failure message.
std::string refusals(const PortState& s) {
    // An empty refusal list gives an empty string, so a passing check prints nothing extra.
    std::string text;
    for (const std::string& r : s.refusals) text += r + "\n";
    return text;
}

}  // namespace

TEST(PortSettings, ScanListsThePortsThatOpen) {
    Ports p("scan13", {1, 3});
    p.ports->scanports();
    EXPECT_EQ(p.ports->portstate.portlist,
              "- Serial port COM1 available\r\n- Serial port COM3 available")
        << refusals(p.ports->portstate);
    // The default port is the last one that opened: COM3 here, and COM7 when 4 and 7 are free.
    EXPECT_EQ(p.ports->portstate.defport, 3);
    EXPECT_FALSE(p.serial->PortOpen());  // every probe closes again
    p.ports->openport();
    EXPECT_EQ(p.status, "Serial port COM3 ready...");
    EXPECT_TRUE(p.ports->portstate.portopen);
    EXPECT_EQ(p.settings->reg_getlong(set_portnumber, 0), 3);
    // Opening stores the chosen port and the baud rate, which is 56000 when none was set.
    EXPECT_EQ(p.settings->reg_getstring(set_baudrate, ""), "56000");
}

// Each port the scan leaves out keeps the reason its open was refused: a
// device that is not there, or one that another control holds.
TEST(PortSettings, ScanKeepsWhyEachPortLeftOutDidNotOpen) {
    Ports p("refusals", {1, 3});
    ComPortMap held;
    // A second control holds COM3 open, so the scan's own open of that port is refused.
    held.override_lines("COM3=" + p.folder.pty(3).terminal_path());
    SerialControl holder(held);
    ASSERT_TRUE(holder.CommPort(3) && holder.PortOpen(true)) << holder.error_text();
    p.ports->scanports();
    EXPECT_EQ(p.ports->portstate.portlist, "- Serial port COM1 available");
    const std::vector<std::string>& why = p.ports->portstate.refusals;
    // Sixteen ports minus COM1, the one that opened, leaves 15 refusals, kept in COM order: index
    // 0 is COM2, 1 is COM3 and 14 is COM16.
    ASSERT_EQ(why.size(), 15u) << refusals(p.ports->portstate);
    const struct {
        std::size_t at;
        std::string head;
    } cases[] = {
        {0, "COM2 (" + p.folder.path() + "/absent2) cannot be opened: "},
        {1, "COM3 (" + p.folder.pty(3).terminal_path() + ") cannot be opened: "},
        {14, "COM16 (" + p.folder.path() + "/absent16) cannot be opened: "},
    };
    for (const auto& c : cases) {
        // rfind at position 0 is a starts-with test; the next check requires a reason after the
        // head.
        EXPECT_EQ(why[c.at].rfind(c.head, 0), 0u) << why[c.at];
        EXPECT_GT(why[c.at].size(), c.head.size()) << "no reason after " << c.head;
    }
}

TEST(PortSettings, NoPortFree) {
    Ports p("none", {});
    p.ports->scanports();
    EXPECT_EQ(p.ports->portstate.portlist, "");
    // With nothing open the default falls to 2, and the prompt lists no ports.
    EXPECT_EQ(p.ports->portstate.defport, 2);
    p.ports->openport();
    EXPECT_EQ(p.status, "Serial port COM2 error!");
    EXPECT_FALSE(p.ports->portstate.portopen);
    p.answer_port("");
    EXPECT_EQ(p.prompt,
              "Please select programmer serial port number [1-16]:\r\n\r\n"
              "The list of COM ports that can be opened:\r\n");
    EXPECT_EQ(p.shown_default, "2");
}

TEST(PortSettings, PortAnswers) {
    // The number must lie in 1 to 16 before rounding, so 16.5 and 0.9 are refused. It is then
    // rounded half to even: 5.5 gives 6 and 2.5 gives 2. A "com" prefix is accepted in any case
    // and with a space.
    struct Case { const char* answer; int port; };  // port 0: "Wrong entry!"
    const Case cases[] = {
        {"COM5", 5}, {"com 5", 5}, {"Com5", 5}, {"5.5", 6}, {"2.5", 2}, {"1.4", 1}, {"16", 16},
        {"16.5", 0}, {"0.9", 0}, {"com", 0}, {"abc", 0}, {"-3", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.answer);
        // Each case gets a fresh rig with no free port, so every accepted port ends in an error
        // status.
        Ports p("answers", {});
        p.ports->scanports();
        p.ports->openport();
        p.answer_port(c.answer);
        if (c.port == 0) {
            EXPECT_EQ(p.boxes, std::vector<std::string>{"Wrong entry!/16"});
            // A refused answer leaves the port stored by the scan's open, which is 2.
            EXPECT_EQ(p.settings->reg_getlong(set_portnumber, 0), 2);
        } else {
            EXPECT_TRUE(p.boxes.empty());
            EXPECT_EQ(p.ports->portstate.portnumber, c.port);
            EXPECT_EQ(p.settings->reg_getlong(set_portnumber, 0), c.port);
            EXPECT_EQ(p.status, "Serial port COM" + std::to_string(c.port) + " error!");
        }
    }
}

TEST(PortSettings, ChangingThePortReopens) {
    Ports p("reopen", {4, 7});
    p.ports->scanports();
    p.ports->openport();
    EXPECT_EQ(p.status, "Serial port COM7 ready...");
    p.answer_port("COM4");
    EXPECT_EQ(p.status, "Serial port COM4 ready...");
    EXPECT_TRUE(p.ports->portstate.portopen);
    p.status.clear();
    // Cancelling sends no status and leaves the open port alone.
    p.answer_port("");  // cancel: nothing changes, the port stays open
    EXPECT_EQ(p.status, "");
    EXPECT_TRUE(p.serial->PortOpen());
}

// The scan and every open take the ports file as it stands then.
TEST(PortSettings, ScanReadsThePortsFileAsItStandsThen) {
    Ports p("scanlater", {});
    // The ports are mapped after the rig was built, yet the scan still finds them.
    p.folder.map_ports({2, 5});
    p.ports->scanports();
    EXPECT_EQ(p.ports->portstate.portlist,
              "- Serial port COM2 available\r\n- Serial port COM5 available");
}

// The programmer's adapter came back under another device, which the ports
// file now names; its old device is gone. Both Options commands reopen on the
// new one.
TEST(PortSettings, ReopeningReachesTheDeviceTheFileNowNames) {
    Ports p("renamed", {4});
    p.ports->scanports();
    p.ports->openport();
    ASSERT_EQ(p.status, "Serial port COM4 ready...");
    using Reopen = void (Ports::*)(const std::string&);
    const struct {
        const char* name;
        Reopen command;
        const char* answer;
    } cases[] = {{"port number", &Ports::answer_port, "4"}, {"baud rate", &Ports::answer_baud, "19200"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Before each command the mapping is replaced, so only a reopen can reach the new device;
        // the byte written must arrive there.
        p.folder.map_ports({4});  // a fresh device for COM4; the old one goes
        (p.*c.command)(c.answer);
        EXPECT_EQ(p.status, "Serial port COM4 ready...");
        ASSERT_TRUE(p.serial->Output(0x5A));
        EXPECT_EQ(p.folder.pty(4).receive(1, 2000), std::vector<std::uint8_t>{0x5A});
    }
}

TEST(PortSettings, BaudAnswers) {
    // The rate must lie in 1200 to 56000, and trailing text after the number is dropped
    // ("19200abc" stores 19200). A fractional rate inside the range is stored but fails to open. A
    // refused answer keeps 56000 and the open port.
    struct Case { const char* answer; const char* stored; bool opens; };  // stored "": wrong entry
    const Case cases[] = {
        {"1200", "1200", true},     {"56000", "56000", true},  {"19200abc", "19200", true},
        {"9600.5", "9600.5", false}, {"1199.99", "", false},   {"56000.01", "", false},
        {"fast", "", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.answer);
        Ports p("baud", {1});
        p.ports->scanports();
        p.ports->openport();
        p.answer_baud(c.answer);
        EXPECT_EQ(p.prompt, "Please select programmer baud rate [1200-56000].");
        if (*c.stored == '\0') {
            EXPECT_EQ(p.boxes, std::vector<std::string>{"Wrong entry!/16"});
            EXPECT_EQ(p.settings->reg_getstring(set_baudrate, ""), "56000");
            EXPECT_TRUE(p.ports->portstate.portopen);
        } else {
            EXPECT_EQ(p.settings->reg_getstring(set_baudrate, ""), c.stored);
            EXPECT_EQ(p.ports->portstate.portopen, c.opens);
            EXPECT_EQ(p.status, c.opens ? "Serial port COM1 ready..." : "Serial port COM1 error!");
        }
    }
}

TEST(PortSettings, BaudText) {
    EXPECT_EQ(baud_text(9600), "9600");
    EXPECT_EQ(baud_text(9600.5), "9600.5");
    // At most 15 significant digits are kept (4 before the point, 11 after), and whole rates print
    // with no point.
    EXPECT_EQ(baud_text(1234.123456789012345), "1234.12345678901");
}
