#include <gtest/gtest.h>
#include <unistd.h>

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QElapsedTimer>
#include <QFile>
#include <QHeaderView>
#include <QImage>
#include <QPushButton>
#include <QScrollBar>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "comm/discovery.h"
#include "comm/notify.h"
#include "comm/worker.h"
#include "support/loopback_peer.h"
#include "support/posted_lines.h"
#include "support/scoped_setting.h"
#include "window/device_info.h"
#include "window/url_opener.h"
#include "window/window_fixture.h"

namespace {

using namespace std::chrono_literals;

TEST(DeviceInfoTest, ModelAndFirmwareFromStatusXml) {
  const std::string forty(40, 'x');
  struct Case {
    const char *name;
    std::string answer;
    std::string model, firmware;
  } cases[] = {
      {"upper-case tags", "HTTP/1.1 200 OK\r\n\r\n<DEVICENAME>XT-10</DEVICENAME><FWVER>1.2.7</FWVER>",
       "XT-10", "1.2.7"},
      {"lower-case tags keep the value's case", "<devicename>xt-10</devicename><FwVer>v1.2.7b</FwVer>",
       "xt-10", "v1.2.7b"},
      {"401 in any case wins over tags", "HTTP/1.1 401 Unauthorized\r\n\r\n<DEVICENAME>X</DEVICENAME>", "?",
       "?"},
      {"401 in mixed case", "HTTP/1.0 401 UnAuThOrIzEd\r\n", "?", "?"},
      {"over 40 characters is cut", "<DEVICENAME>" + forty + "yz</DEVICENAME>", forty, ""},
      {"exactly 40 ends before its closing tag", "<DEVICENAME>" + forty + "</DEVICENAME>", forty, ""},
      {"blanks and line ends stay", "<FWVER> 1.0\r\n</FWVER>", "", " 1.0\r\n"},
      {"value without closing tag runs to the end", "<FWVER>2.0", "", "2.0"},
      {"first occurrence counts", "<FWVER>1</FWVER><FWVER>2</FWVER>", "", "1"},
      {"empty answer", "", "", ""},
      {"no tags", "HTTP/1.1 200 OK\r\n\r\nhello", "", ""},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    const DeviceInfo info = ParseDeviceInfo(c.answer);
    EXPECT_EQ(info.model, c.model);
    EXPECT_EQ(info.firmware, c.firmware);
  }
}

TEST(DeviceInfoTest, CredentialsGoAfterTheFirstSchemeSeparatorOnly) {
  EXPECT_EQ(InsertCredentials("http://192.0.2.7/", "admin", "kestu"), "http://admin:kestu@192.0.2.7/");
  EXPECT_EQ(InsertCredentials("http://a/?u=ftp://b", "u", "p"), "http://u:p@a/?u=ftp://b");
  EXPECT_EQ(InsertCredentials("192.0.2.7", "u", "p"), "192.0.2.7");
  EXPECT_EQ(InsertCredentials("", "u", "p"), "");
  EXPECT_EQ(StatusXmlRequest("a b", "p&q"), "GET /status.xml?a=a b:p&q HTTP/1.1\r\n\r\n");
}

// A discovery that probes 127.0.0.1 at a protocol port the test holds. The
// settings it changes are put back, and its worker stopped, when it goes.
struct LoopbackDiscovery {
  LoopbackDiscovery(Ui::TQARNUF &ui, int32_t recv_timeout_ms)
      : module(BoundSocket(SOCK_DGRAM, &port)),
        discovery_port(DiscoveryPort, port),
        timeout(DiscoveryRecvTimeout, recv_timeout_ms) {
    ui.broadcadrLE->setText("127.0.0.1");
  }
  uint16_t port = 0;
  RawFd module;
  ScopedSetting<int32_t> discovery_port;
  ScopedSetting<int32_t> timeout;
  ScopedSetting<std::string> broadcast{BroadcastAddr, BroadcastAddr};
  StopWorkersAtScopeEnd stop;  // destroyed first: the worker ends before the settings go back
};

class DiscoveryTabTest : public WindowFixture {
 protected:
  QTableWidget *grid() { return ui().NajdeneSG; }
  void AddDevice(const std::string &host, const std::string &mac, const std::string &address) {
    window->WMWorkerNotify(WN_DEVICE_HOSTNAME, host);
    window->WMWorkerNotify(WN_DEVICE_MAC, mac);
    window->WMWorkerNotify(WN_DEVICE_ADDRESS, address);
  }
  void SetCellText(int column, const std::string &text) {
    grid()->setItem(discovery().DeviceRows - 1, column, new QTableWidgetItem(QString::fromStdString(text)));
  }
  QStringList Row(int row) {
    QStringList cells;
    for (int column = 0; column < 6; ++column) cells << discovery().CellText(column, row);
    return cells;
  }
};

// A discovery on loopback: its worker is stopped and the discovery settings
// put back when the test ends, however it ends.
class LoopbackDiscoveryTest : public DiscoveryTabTest {
 protected:
  void TearDown() override {
    StopAllWorkers(std::chrono::seconds(30));
    ApplyPosted();
    DiscoveryPort = 30303;
    DiscoveryRecvTimeout = 1000;
    BroadcastAddr = "255.255.255.255";
    DiscoveryTabTest::TearDown();
  }
};

TEST_F(DiscoveryTabTest, StartValues) {
  EXPECT_EQ(grid()->rowCount(), 8);  // the header row plus eight empty rows
  EXPECT_EQ(grid()->columnCount(), 6);
  EXPECT_EQ(Row(0), QStringList({"№ ", " Hostname", " Serial / MAC", " Address", " Model", " Firmware"}));
  EXPECT_EQ(ui().broadcadrLE->text(), "255.255.255.255");
  EXPECT_EQ(ui().usernameLE->text(), "admin");
  EXPECT_EQ(ui().passLE->text(), "kestu");
  EXPECT_EQ(ui().passLE->echoMode(), QLineEdit::Password);
  const int widths[] = {40, 130, 156, 175, 96};
  for (int column = 0; column < 5; ++column) EXPECT_EQ(grid()->columnWidth(column), widths[column]);
}

TEST_F(DiscoveryTabTest, DeviceNotificationsFillOneRowEach) {
  ui().AutoFwMN->setChecked(false);
  discovery().DeviceRows = 0;
  grid()->setRowCount(0);
  AddDevice("kel-1", "00:04:A3:00:00:01", "http://192.0.2.10");
  AddDevice("kel-2", "00:04:A3:00:00:02", "192.0.2.11:8080");
  EXPECT_EQ(grid()->rowCount(), 2);
  EXPECT_EQ(discovery().DeviceRows, 2);
  EXPECT_EQ(Row(1), QStringList({"1 ", "kel-1", "00:04:A3:00:00:01", "http://192.0.2.10", "", ""}));
  EXPECT_EQ(Row(2), QStringList({"2 ", "kel-2", "00:04:A3:00:00:02", "192.0.2.11:8080", "", ""}));

  window->WMWorkerNotify(WN_DISCOVERY_STARTED, {});
  EXPECT_FALSE(ui().DiscoveryB->isEnabled());
  window->WMWorkerNotify(WN_DISCOVERY_ENDED, {});
  EXPECT_TRUE(ui().DiscoveryB->isEnabled());
}

// Devices posted before any run fill the eight start rows from the top; the
// empty rows below them stay until a ninth device needs a row of its own.
TEST_F(DiscoveryTabTest, RowsBeyondTheStartRowsAreAddedAndNeverShrunk) {
  ui().AutoFwMN->setChecked(false);
  AddDevice("h1", "m1", "a1");
  EXPECT_EQ(grid()->rowCount(), 8);
  EXPECT_EQ(Row(1), QStringList({"1 ", "h1", "m1", "a1", "", ""}));
  EXPECT_EQ(Row(8), QStringList({"", "", "", "", "", ""}));
  for (int i = 2; i <= 8; ++i) AddDevice("h" + std::to_string(i), "m", "a");
  EXPECT_EQ(grid()->rowCount(), 8);
  for (int i = 9; i <= 10; ++i) AddDevice("h" + std::to_string(i), "m", "a");
  EXPECT_EQ(grid()->rowCount(), 10);
  EXPECT_EQ(discovery().CellText(0, 10), "10 ");
}

TEST_F(DiscoveryTabTest, ClipboardForms) {
  ui().AutoFwMN->setChecked(false);
  discovery().DeviceRows = 0;
  grid()->setRowCount(0);
  discovery().CopyAllMNIClick();
  EXPECT_EQ(QApplication::clipboard()->text(), "№ \t Hostname\t Serial / MAC\t Address\t Model\t Firmware\n");

  AddDevice("kel-1", "00:04:A3:00:00:01", "http://192.0.2.10");
  grid()->setCurrentCell(0, 0);  // the row-number column is fixed: the hostname becomes current
  discovery().copyMNIClick();
  EXPECT_EQ(QApplication::clipboard()->text(), "kel-1");
  grid()->setCurrentCell(0, 2);
  discovery().copyMNIClick();
  EXPECT_EQ(QApplication::clipboard()->text(), "00:04:A3:00:00:01");
  discovery().CopyRowMNIClick();
  EXPECT_EQ(QApplication::clipboard()->text(), "kel-1\t00:04:A3:00:00:01\thttp://192.0.2.10\t\t");
  discovery().CopyAllMNIClick();
  EXPECT_EQ(QApplication::clipboard()->text(),
            "№ \t Hostname\t Serial / MAC\t Address\t Model\t Firmware\n"
            "1 \tkel-1\t00:04:A3:00:00:01\thttp://192.0.2.10\t\t\n");
}

TEST_F(DiscoveryTabTest, AddressCellOpensTheWebPageWithCredentialsButMasksTheStatusLine) {
  ui().AutoFwMN->setChecked(false);
  QString opened;
  ScopedUrlOpener opener([&opened](const QString &url) { opened = url; });
  AddDevice("kel-1", "m", "http://192.0.2.10/");
  ui().usernameLE->setText("joe");
  ui().passLE->setText("s3cret");
  discovery().RunCellAction(3, discovery().DeviceRows);
  EXPECT_EQ(opened, "http://joe:s3cret@192.0.2.10/");
  EXPECT_EQ(window->StatusText(), "Open WEB: http://joe:****@192.0.2.10/");

  ui().AddAdminMN->setChecked(true);
  discovery().RunCellAction(3, discovery().DeviceRows);
  EXPECT_EQ(opened, "http://admin:kestu@192.0.2.10/");
  EXPECT_FALSE(window->StatusText().contains("kestu"));

  discovery().RunCellAction(3, 5);  // an empty start row
  EXPECT_EQ(opened, "");
  EXPECT_EQ(window->StatusText(), "Open WEB: ");
}

TEST_F(DiscoveryTabTest, SerialCellFillsModbusAndSnmpAddresses) {
  ui().AutoFwMN->setChecked(false);
  AddDevice("kel-1", "m", "http://192.0.2.10:8080/index.htm");
  ui().prte->setValue(1502);
  discovery().RunCellAction(2, discovery().DeviceRows);
  EXPECT_EQ(ui().adre->text(), "192.0.2.10");
  EXPECT_EQ(ui().snmpaddrLE->text(), "192.0.2.10");
  EXPECT_EQ(ui().prte->value(), 1502);
  EXPECT_EQ(ui().StrankyT->currentWidget(), ui().ModbusTAB);
}

// A double click as the platform delivers it: a click, then a second press
// that comes with the double-click event, then its release. (QTest's own
// mouseDClick on a widget sends the double-click event alone.)
void DoubleClick(QWidget *widget, QPoint at) {
  QTest::mouseClick(widget, Qt::LeftButton, Qt::NoModifier, at);
  QTest::mousePress(widget, Qt::LeftButton, Qt::NoModifier, at);
  QTest::mouseDClick(widget, Qt::LeftButton, Qt::NoModifier, at);
  QTest::mouseRelease(widget, Qt::LeftButton, Qt::NoModifier, at);
}

// Real input on chosen cells: a double click on a cell, or a click that
// makes it current and then Enter, acts on that cell's own row.
TEST_F(DiscoveryTabTest, DoubleClickAndEnterActOnTheChosenCellsRow) {
  ui().AutoFwMN->setChecked(false);
  discovery().DeviceRows = 0;
  grid()->setRowCount(0);
  AddDevice("kel-1", "02:00:5E:00:53:01", "http://192.0.2.11:8080/");
  AddDevice("kel-2", "02:00:5E:00:53:02", "http://192.0.2.12:80/");
  AddDevice("kel-3", "02:00:5E:00:53:03", "http://192.0.2.13:502");
  QString opened;
  ScopedUrlOpener opener([&opened](const QString &url) { opened = url; });

  struct Case {
    const char *name;
    int row, column;  // grid rows count from 0 here, below the header
    bool enter;       // false: a double click
    QString modbus_address, opened;
  } cases[] = {
      {"double click on the second Serial / MAC", 1, 2, false, "192.0.2.12", ""},
      {"Enter on the third Serial / MAC", 2, 2, true, "192.0.2.13", ""},
      {"double click on the first Address", 0, 3, false, "", "http://admin:kestu@192.0.2.11:8080/"},
      {"Enter on the second Address", 1, 3, true, "", "http://admin:kestu@192.0.2.12:80/"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    ui().StrankyT->setCurrentWidget(ui().DiscoveryTAB);
    ui().adre->clear();
    opened.clear();
    ApplyPosted();
    const QPoint cell = grid()->visualRect(grid()->model()->index(c.row, c.column)).center();
    if (c.enter) {
      QTest::mouseClick(grid()->viewport(), Qt::LeftButton, Qt::NoModifier, cell);
      ASSERT_EQ(grid()->currentRow(), c.row);
      ASSERT_EQ(grid()->currentColumn(), c.column);
      QTest::keyClick(grid(), Qt::Key_Return);
    } else {
      DoubleClick(grid()->viewport(), cell);
    }
    ApplyPosted();
    EXPECT_EQ(ui().adre->text(), c.modbus_address);
    EXPECT_EQ(opened, c.opened);
  }
}

TEST_F(DiscoveryTabTest, FirmwareCellDoesNothing) {
  ui().AutoFwMN->setChecked(false);
  AddDevice("kel-1", "m", "http://192.0.2.10");
  const int tab = ui().StrankyT->currentIndex();
  window->SetStatusText("kept");
  discovery().RunCellAction(5, discovery().DeviceRows);
  EXPECT_EQ(ui().StrankyT->currentIndex(), tab);
  EXPECT_EQ(window->StatusText(), "kept");
}

TEST_F(DiscoveryTabTest, ModelAndFirmwareComeFromTheModulesStatusXml) {
  struct Case {
    const char *name;
    std::string answer;
    QString model, firmware;
  } cases[] = {
      {"lower-case tags", "HTTP/1.1 200 OK\r\n\r\n<devicename>XT-10</devicename><fwver>1.2.7</fwver>",
       "XT-10", "1.2.7"},
      {"401", "HTTP/1.1 401 UNAUTHORIZED\r\n\r\n", "?", "?"},
      {"over 40 characters", "<DEVICENAME>" + std::string(45, 'm') + "</DEVICENAME>", QString(40, 'm'), ""},
      {"empty answer empties both cells", "", "", ""},
  };
  ui().AutoFwMN->setChecked(true);
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    AnsweringModule module(c.answer);
    AddDevice("kel", "m", "http://" + module.HostPort() + "/");
    window->WMWorkerNotify(WN_DEVICE_SENDER, std::string("127.0.0.1"));  // the reply came from there
    ASSERT_TRUE(ProcessEventsUntil([this] { return discovery().PendingDeviceQueries() == 0; }));
    EXPECT_EQ(discovery().CellText(4, discovery().DeviceRows), c.model);
    EXPECT_EQ(discovery().CellText(5, discovery().DeviceRows), c.firmware);
    EXPECT_EQ(module.Request(), "GET /status.xml?a=admin:kestu HTTP/1.1\r\n\r\n");
  }
}

TEST_F(DiscoveryTabTest, AFailedConnectGivesTheStatusLineAndEmptyCells) {
  uint16_t port = 0;
  { RawFd closed = BoundSocket(SOCK_STREAM, &port); }  // nobody listens there now
  ui().AutoFwMN->setChecked(false);
  AddDevice("kel", "m", "http://127.0.0.1:" + std::to_string(port) + "/");
  SetCellText(4, "old model");
  discovery().RunCellAction(4, discovery().DeviceRows);
  ASSERT_TRUE(ProcessEventsUntil([this] { return discovery().PendingDeviceQueries() == 0; }));
  EXPECT_EQ(window->StatusText(), "TCP connect failed with error code 111 : Connection refused");
  EXPECT_EQ(discovery().CellText(4, discovery().DeviceRows), "");
}

TEST_F(DiscoveryTabTest, ModelCellQueriesAgainWithTheFieldsOrTheDefaultLogin) {
  ui().AutoFwMN->setChecked(false);
  {
    AnsweringModule module("HTTP/1.1 200 OK\r\n\r\n<DEVICENAME>XT-20</DEVICENAME><FWVER>3.1</FWVER>");
    AddDevice("kel", "m", "http://" + module.HostPort() + "/");
    EXPECT_EQ(discovery().CellText(4, discovery().DeviceRows), "");
    ui().usernameLE->setText("op");
    ui().passLE->setText("pw");
    discovery().RunCellAction(4, discovery().DeviceRows);
    ASSERT_TRUE(ProcessEventsUntil([this] { return discovery().PendingDeviceQueries() == 0; }));
    EXPECT_EQ(discovery().CellText(4, discovery().DeviceRows), "XT-20");
    EXPECT_EQ(discovery().CellText(5, discovery().DeviceRows), "3.1");
    EXPECT_EQ(module.Request(), "GET /status.xml?a=op:pw HTTP/1.1\r\n\r\n");
  }
  {
    AnsweringModule module("");
    window->WMWorkerNotify(WN_DEVICE_ADDRESS, "http://" + module.HostPort() + "/");
    ui().AddAdminMN->setChecked(true);
    discovery().RunCellAction(4, discovery().DeviceRows);
    ASSERT_TRUE(ProcessEventsUntil([this] { return discovery().PendingDeviceQueries() == 0; }));
    EXPECT_EQ(discovery().CellText(4, discovery().DeviceRows), "");  // earlier values are replaced
    EXPECT_EQ(module.Request(), "GET /status.xml?a=admin:kestu HTTP/1.1\r\n\r\n");
  }
}

// Queries run one after the other in row order, each filling its own row; a
// new discovery empties the grid, and what was asked for the old one is
// dropped: the query still waiting is never made, and the answer of the one
// that was running lands nowhere, not even in the new grid's row of the same
// number.
TEST_F(DiscoveryTabTest, QueriesFillTheirOwnRowsAndANewGridDropsTheOldOnes) {
  ui().AutoFwMN->setChecked(true);
  discovery().DeviceRows = 0;
  grid()->setRowCount(0);
  std::vector<std::unique_ptr<AnsweringModule>> modules;
  for (int i = 1; i <= 3; ++i) {
    modules.push_back(std::make_unique<AnsweringModule>(
        "<DEVICENAME>XT-" + std::to_string(i) + "</DEVICENAME><FWVER>" + std::to_string(i) + ".0</FWVER>"));
    AddDevice("kel-" + std::to_string(i), "m" + std::to_string(i),
              "http://" + modules.back()->HostPort() + "/");
    window->WMWorkerNotify(WN_DEVICE_SENDER, std::string("127.0.0.1"));
  }
  ASSERT_TRUE(ProcessEventsUntil([this] { return discovery().PendingDeviceQueries() == 0; }));
  for (int row = 1; row <= 3; ++row) {
    EXPECT_EQ(discovery().CellText(4, row), "XT-" + QString::number(row));
    EXPECT_EQ(discovery().CellText(5, row), QString::number(row) + ".0");
  }

  // A module that answers when the test lets it, and one that is never asked.
  std::atomic<bool> late_asked{false};
  std::atomic<bool> late_may_answer{false};
  ScriptedTcpPeer late([&](RawFd &connection, const std::atomic<bool> &done) {
    late_asked = true;
    WaitForBytes(connection.get(), 4);
    ReadFor(connection.get(), 100ms);
    while (!late_may_answer && !done) std::this_thread::sleep_for(2ms);
    SendAll(connection.get(), "<DEVICENAME>OLD</DEVICENAME><FWVER>OLD</FWVER>");
    connection.Close();
  });
  uint16_t never_port = 0;
  RawFd never = TcpListener(&never_port);
  AddDevice("kel-4", "m4", "http://127.0.0.1:" + late.PortText() + "/");
  window->WMWorkerNotify(WN_DEVICE_SENDER, std::string("127.0.0.1"));
  AddDevice("kel-5", "m5", "http://127.0.0.1:" + std::to_string(never_port) + "/");
  window->WMWorkerNotify(WN_DEVICE_SENDER, std::string("127.0.0.1"));
  ASSERT_TRUE(ProcessEventsUntil([&] { return late_asked.load(); }));

  // The answer comes, and waits in the queue until the new grid has a row 4.
  late_may_answer = true;
  ASSERT_TRUE(WaitLeavingPostsQueued(OnlyReceiversRun));
  const LoopbackDiscovery quiet(ui(), 100);  // nothing answers there
  QTest::mouseClick(ui().DiscoveryB, Qt::LeftButton);
  EXPECT_EQ(grid()->rowCount(), 0);
  ui().AutoFwMN->setChecked(false);
  for (int i = 1; i <= 5; ++i)
    AddDevice("new-" + std::to_string(i), "n" + std::to_string(i),
              "http://192.0.2." + std::to_string(i) + "/");
  ASSERT_TRUE(ProcessEventsUntil([this] { return discovery().PendingDeviceQueries() == 0; }));
  ASSERT_TRUE(ProcessEventsUntil([this] { return ui().DiscoveryB->isEnabled(); }));
  EXPECT_EQ(Row(1), QStringList({"1 ", "new-1", "n1", "http://192.0.2.1/", "", ""}));
  EXPECT_EQ(Row(4), QStringList({"4 ", "new-4", "n4", "http://192.0.2.4/", "", ""}));
  EXPECT_EQ(Row(5), QStringList({"5 ", "new-5", "n5", "http://192.0.2.5/", "", ""}));
  EXPECT_FALSE(AcceptWithin(never.get(), 0ms).valid());
}

TEST_F(DiscoveryTabTest, FileDiscoveryShowsTheTabAndStartsARunThatASecondRequestLeavesAlone) {
  ScopedSetting timeout(DiscoveryRecvTimeout, 300);  // nothing answers; keep the run short
  ScopedSetting broadcast(BroadcastAddr, BroadcastAddr);
  ui().broadcadrLE->setText("127.0.0.1");
  ui().StrankyT->setCurrentWidget(ui().LogTAB);
  AddDevice("old", "m", "a");
  window->SetStatusText("old status");
  ClickMenuItem(window->menuBar(), ui().MenuItem6);
  EXPECT_EQ(window->StatusText(), "");  // the run's own lines come later, from the queue
  EXPECT_EQ(ui().StrankyT->currentWidget(), ui().DiscoveryTAB);
  EXPECT_EQ(grid()->rowCount(), 0);
  EXPECT_EQ(discovery().DeviceRows, 0);
  EXPECT_EQ(BroadcastAddr, "127.0.0.1");

  ui().AutoFwMN->setChecked(false);
  AddDevice("kel-1", "m", "a");
  ClickMenuItem(window->menuBar(), ui().MenuItem6);  // the run is still going on
  EXPECT_EQ(discovery().DeviceRows, 1);
  EXPECT_EQ(grid()->rowCount(), 1);

  ASSERT_TRUE(StopAllWorkers(std::chrono::seconds(30)));
}

// A run ends for the window when it applies the run's end code, not when the
// worker thread has gone: until then the run's last rows still wait in the
// queue, and a new run must not take them into its grid.
TEST_F(DiscoveryTabTest, ARunLastsUntilItsEndCodeIsApplied) {
  // The worker's own bind fails, as the test holds the protocol port; it
  // sends from another port. Only the test ends the run.
  const LoopbackDiscovery run(ui(), 600000);
  const RawFd &module = run.module;
  ui().AutoFwMN->setChecked(false);
  PostedLines posts(*window);
  const AppliedNotifications applied(window.get());
  QTest::mouseClick(ui().DiscoveryB, Qt::LeftButton);
  const std::shared_ptr<WorkerControl> first = DiscoveryThread;

  // Answer as a module would, then let the worker end without the window
  // applying anything it posted.
  ASSERT_TRUE(PollFor(module.get(), POLLIN, std::chrono::seconds(30)));
  char request[64];
  sockaddr_in sender{};
  socklen_t length = sizeof sender;
  ASSERT_GT(
      recvfrom(module.get(), request, sizeof request, 0, reinterpret_cast<sockaddr *>(&sender), &length), 0);
  const std::string answer = "kel-1\r\n02-00-5e-12-34-56\r\n192.0.2.10\r\n";
  sendto(module.get(), answer.data(), answer.size(), 0, reinterpret_cast<const sockaddr *>(&sender), length);
  ASSERT_TRUE(WaitLeavingPostsQueued([&] { return posts.Posts(WN_DEVICE_ADDRESS) == 1; }));
  first->RequestTerminate();
  // Until its thread is gone: its end code has been posted then.
  ASSERT_TRUE(WaitLeavingPostsQueued([] { return OnlyReceiversRun(); }));
  ASSERT_FALSE(DiscoveryRunning());
  DiscoveryRecvTimeout = 50;  // the next run: nothing answers it

  ClickMenuItem(window->menuBar(), ui().MenuItem6);  // refused: the window has not seen the end yet
  EXPECT_EQ(DiscoveryThread, first);
  EXPECT_EQ(applied.Count(WN_DISCOVERY_ENDED), 0);
  // The end code comes last: once the window has applied it, it has the rest.
  ASSERT_TRUE(ProcessEventsUntil([&] { return applied.Count(WN_DISCOVERY_ENDED) == 1; }));
  EXPECT_TRUE(ui().DiscoveryB->isEnabled());
  EXPECT_EQ(discovery().DeviceRows, 1);
  EXPECT_EQ(Row(1), QStringList({"1 ", "kel-1", "02:00:5e:12:34:56", "192.0.2.10", "", ""}));
  EXPECT_EQ(window->StatusText(), "Discovery done.");
  EXPECT_EQ(ui().LogMemo->toPlainText().count("Discovery thread Start..."), 1);

  ClickMenuItem(window->menuBar(), ui().MenuItem6);  // the run is over: a new one starts on an empty grid
  EXPECT_NE(DiscoveryThread, first);
  EXPECT_EQ(grid()->rowCount(), 0);
  EXPECT_TRUE(ProcessEventsUntil([this] { return !DiscoveryRunning() && ui().DiscoveryB->isEnabled(); }));
}

}  // namespace

namespace {

// Stands in front of the window as the notification target and keeps back
// the first notification posted under Code, and every one after it, until
// Release() or until it goes; then hands them on in their order. What the
// window shows before that code stays there for as long as a test needs,
// however late the window's thread gets to its queue.
class HoldFromCode : public NotifyTarget {
 public:
  HoldFromCode(NotifyTarget &next, int code) : next_(next), code_(code) { SetFormHandle(this); }
  ~HoldFromCode() override {
    Release();
    SetFormHandle(&next_);
  }
  HoldFromCode(const HoldFromCode &) = delete;
  HoldFromCode &operator=(const HoldFromCode &) = delete;

  void Post(int code, NotifyPayload payload) override {
    std::lock_guard lock(mutex_);
    if (!released_ && (code == code_ || !held_.empty())) {
      held_.emplace_back(code, std::move(payload));
      return;
    }
    next_.Post(code, std::move(payload));
  }
  void Release() {
    std::lock_guard lock(mutex_);
    released_ = true;
    for (auto &[code, payload] : held_) next_.Post(code, std::move(payload));
    held_.clear();
  }

 private:
  NotifyTarget &next_;
  const int code_;
  std::mutex mutex_;
  std::vector<std::pair<int, NotifyPayload>> held_;
  bool released_ = false;
};

// Discoveries on a loopback port where nothing answers: a run lasts
// DiscoveryRecvTimeout. The tests start a run from the keyboard and hold its
// end code back (HoldFromCode) while they check the disabled button, so they
// see it whatever the window's pace.
class DiscoveryRunTest : public LoopbackDiscoveryTest {
 protected:
  void SetUp() override {
    LoopbackDiscoveryTest::SetUp();
    if (HasFatalFailure()) return;
    quiet_ = BoundSocket(SOCK_DGRAM, &port_);
    DiscoveryPort = port_;
    DiscoveryRecvTimeout = 300;
    ui().broadcadrLE->setText("127.0.0.1");
    ui().AutoFwMN->setChecked(false);
  }
  uint16_t port_ = 0;
  RawFd quiet_;
};

// The button disables itself while the run lasts. The keyboard focus must
// not move on to User Name, where the next key would overwrite "admin", and
// it comes back to the button at the end of the run.
TEST_F(DiscoveryRunTest, FocusLeavesTheFieldsAloneWhileTheButtonIsDisabled) {
  HoldFromCode end(*window, WN_DISCOVERY_ENDED);
  ui().DiscoveryB->setFocus();
  QTest::keyClick(ui().DiscoveryB, Qt::Key_Space);
  ASSERT_TRUE(ProcessEventsUntil([&] { return !ui().DiscoveryB->isEnabled(); }));
  for (QWidget *field : {static_cast<QWidget *>(ui().usernameLE), static_cast<QWidget *>(ui().passLE),
                         static_cast<QWidget *>(ui().broadcadrLE)})
    EXPECT_NE(window->focusWidget(), field) << FocusName(window.get()).toStdString();
  TypeAtFocus(window.get(), "x");
  EXPECT_EQ(ui().usernameLE->text(), "admin");
  EXPECT_EQ(ui().passLE->text(), "kestu");
  EXPECT_EQ(ui().broadcadrLE->text(), "127.0.0.1");

  end.Release();
  ASSERT_TRUE(ProcessEventsUntil([&] { return ui().DiscoveryB->isEnabled(); }));
  EXPECT_EQ(window->focusWidget(), ui().DiscoveryB) << FocusName(window.get()).toStdString();
}

// Focus the user moved elsewhere during the run stays where the user put it.
TEST_F(DiscoveryRunTest, FocusTheUserMovedDuringTheRunStaysThere) {
  HoldFromCode end(*window, WN_DISCOVERY_ENDED);
  ui().DiscoveryB->setFocus();
  QTest::keyClick(ui().DiscoveryB, Qt::Key_Space);
  ASSERT_TRUE(ProcessEventsUntil([&] { return !ui().DiscoveryB->isEnabled(); }));
  QTest::mouseClick(ui().broadcadrLE, Qt::LeftButton);
  ASSERT_EQ(window->focusWidget(), ui().broadcadrLE);
  end.Release();
  ASSERT_TRUE(ProcessEventsUntil([&] { return ui().DiscoveryB->isEnabled(); }));
  EXPECT_EQ(window->focusWidget(), ui().broadcadrLE);
}

// The grid leaves Tab to the window: Tab and Shift+Tab walk the tab's
// controls in their order (grid, button, user name, password, broadcast
// address) and back, the arrow keys move between the grid's cells, and
// Ctrl+Tab turns to the next tab page as it does from the fields.
TEST_F(DiscoveryTabTest, TabLeavesTheGridWhileTheArrowKeysMoveBetweenCells) {
  window->activateWindow();
  AddDevice("one", "00:11:22:33:44:55", "http://127.0.0.1/");
  AddDevice("two", "00:11:22:33:44:66", "http://127.0.0.2/");
  const QRect cell = grid()->visualItemRect(grid()->item(0, 1));
  QTest::mouseClick(grid()->viewport(), Qt::LeftButton, Qt::NoModifier, cell.center());
  ASSERT_EQ(FocusName(window.get()), "NajdeneSG");

  struct Step {
    Qt::Key key;
    int row, column;  // the current cell afterwards
  } steps[] = {{Qt::Key_Right, 0, 2}, {Qt::Key_Down, 1, 2},
               {Qt::Key_Left, 1, 1},  {Qt::Key_Left, 1, 1},  // column 0 is fixed
               {Qt::Key_Up, 0, 1},    {Qt::Key_Right, 0, 2}};
  for (const Step &step : steps) {
    QTest::keyClick(window->focusWidget(), step.key);
    EXPECT_EQ(grid()->currentRow(), step.row);
    EXPECT_EQ(grid()->currentColumn(), step.column);
  }

  const QStringList forward = {"DiscoveryB", "usernameLE", "passLE", "broadcadrLE"};
  for (const QString &name : forward) {
    QTest::keyClick(window->focusWidget(), Qt::Key_Tab);
    EXPECT_EQ(FocusName(window.get()), name);
  }
  const QStringList back = {"passLE", "usernameLE", "DiscoveryB", "NajdeneSG"};
  for (const QString &name : back) {
    QTest::keyClick(window->focusWidget(), Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_EQ(FocusName(window.get()), name);
  }
  // Back in the grid on the cell it left.
  EXPECT_EQ(grid()->currentRow(), 0);
  EXPECT_EQ(grid()->currentColumn(), 2);

  for (QWidget *from : {static_cast<QWidget *>(grid()), static_cast<QWidget *>(ui().usernameLE)}) {
    SCOPED_TRACE(from->objectName().toStdString());
    ui().StrankyT->setCurrentWidget(ui().DiscoveryTAB);
    from->setFocus();
    QTest::keyClick(from, Qt::Key_Tab, Qt::ControlModifier);
    EXPECT_EQ(ui().StrankyT->currentWidget(), ui().XMLsTAB);
  }
  EXPECT_EQ(grid()->currentRow(), 0);
  EXPECT_EQ(grid()->currentColumn(), 2);
  EXPECT_EQ(ui().usernameLE->text(), "admin");
}

int ColumnSum(QTableWidget *grid) {
  int sum = 0;
  for (int column = 0; column < grid->columnCount(); ++column) sum += grid->columnWidth(column);
  return sum;
}

// At the designed size the eight start rows fit without a scroll bar, and
// the columns fill the grid's inside exactly, from the first show on.
TEST_F(DiscoveryTabTest, ColumnsFillTheGridAndTheStartRowsFitAtFirstShow) {
  EXPECT_EQ(ColumnSum(grid()), grid()->viewport()->width());
  // The platform's frame may leave the first size off the designed one.
  window->resize(window->size() - (grid()->size() - QSize(757, 236)));
  ApplyPosted();
  ASSERT_EQ(grid()->size(), QSize(757, 236));
  EXPECT_FALSE(grid()->verticalScrollBar()->isVisible());
  EXPECT_LE(grid()->rowViewportPosition(7) + grid()->rowHeight(7), grid()->viewport()->height());
  EXPECT_GE(grid()->rowHeight(0), grid()->fontMetrics().height());
  EXPECT_EQ(ColumnSum(grid()), grid()->viewport()->width());
}

// With more rows than fit, the vertical scroll bar takes room from the
// inside; the Firmware column must not sit under it.
TEST_F(DiscoveryTabTest, TheFirmwareColumnStaysClearOfTheScrollBar) {
  ui().AutoFwMN->setChecked(false);
  for (int i = 1; i <= 20; ++i) AddDevice("h" + std::to_string(i), "m", "a");
  ApplyPosted();
  ASSERT_TRUE(grid()->verticalScrollBar()->isVisible());
  EXPECT_EQ(ColumnSum(grid()), grid()->viewport()->width());
  EXPECT_FALSE(grid()->horizontalScrollBar()->isVisible());
}

// The captions begin with a blank meant for left alignment; the row numbers
// stand right-aligned in a column drawn like the header.
TEST_F(DiscoveryTabTest, CaptionsAreLeftAlignedAndTheNumberColumnIsFixed) {
  QAbstractItemModel *model = grid()->model();
  for (int column = 0; column < 6; ++column) {
    SCOPED_TRACE(column);
    const QVariant set = model->headerData(column, Qt::Horizontal, Qt::TextAlignmentRole);
    const int alignment = set.isValid() ? set.toInt() : int(grid()->horizontalHeader()->defaultAlignment());
    EXPECT_EQ(alignment & Qt::AlignHorizontal_Mask, column == 0 ? Qt::AlignRight : Qt::AlignLeft);
  }
  // Row 1 is an empty start row; its cells show their background.
  const QImage image = grid()->viewport()->grab().toImage();
  const int y = grid()->rowViewportPosition(0) + grid()->rowHeight(0) / 2;
  const QColor number = image.pixelColor(grid()->columnViewportPosition(0) + 4, y);
  const QColor hostname = image.pixelColor(grid()->columnViewportPosition(1) + 4, y);
  EXPECT_EQ(number, grid()->palette().color(QPalette::Button)) << number.name().toStdString();
  EXPECT_EQ(hostname, grid()->palette().color(QPalette::Base)) << hostname.name().toStdString();
}

// With no browser launcher the toolkit must not print the URL, password and
// all, to standard error; the status line says that the page did not open,
// with the password masked.
TEST_F(DiscoveryTabTest, AWebPageThatCannotBeOpenedIsReportedMasked) {
  ui().AutoFwMN->setChecked(false);
  AddDevice("kel-1", "m", "http://192.0.2.10/");
  ui().usernameLE->setText("joe");
  ui().passLE->setText("s3cret");
  PathFolder no_launcher;
  QtLogRecorder log;
  std::string printed;
  {
    StderrCapture capture;
    grid()->setCurrentCell(0, 3);
    QTest::keyClick(grid(), Qt::Key_Return);
    ApplyPosted();
    printed = capture.Text();
  }
  EXPECT_EQ(printed.find("s3cret"), std::string::npos) << printed;
  EXPECT_FALSE(QtLogRecorder::lines().join('\n').contains("s3cret"))
      << QtLogRecorder::lines().join('\n').toStdString();
  EXPECT_EQ(window->StatusText(), "Could not open WEB: http://joe:****@192.0.2.10/");
}

// The launcher gets the URL with the real credentials as its one argument.
TEST_F(DiscoveryTabTest, AWebPageGoesToTheBrowserLauncher) {
  ui().AutoFwMN->setChecked(false);
  AddDevice("kel-1", "m", "http://192.0.2.10/");
  ui().usernameLE->setText("joe");
  ui().passLE->setText("s3 cret");
  PathFolder launcher;
  const QString opened = launcher.path() + "/opened.txt";
  {
    QFile script(launcher.path() + "/xdg-open");
    ASSERT_TRUE(script.open(QIODevice::WriteOnly));
    script.write(
        "#!/bin/sh\nprintf '%s|%s\\n' \"$#\" \"$1\" > \"${0%/*}/opened.tmp\" && "
        "exec /bin/mv \"${0%/*}/opened.tmp\" \"${0%/*}/opened.txt\"\n");
    script.close();
    script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  }
  grid()->setCurrentCell(0, 3);
  QTest::keyClick(grid(), Qt::Key_Return);
  EXPECT_EQ(window->StatusText(), "Open WEB: http://joe:****@192.0.2.10/");
  ASSERT_TRUE(ProcessEventsUntil([&] { return QFile::exists(opened); }));
  QFile file(opened);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  EXPECT_EQ(file.readAll(), "1|http://joe:s3 cret@192.0.2.10/\n");
}

}  // namespace

namespace {

using namespace std::chrono_literals;

// A discovery on loopback whose module answers with the given replies from
// 127.0.0.1.
class DiscoveryRepliesTest : public LoopbackDiscoveryTest {
 protected:
  // Starts a run with the button, answers its probe with Replies, which make
  // Rows rows, and ends the run once the window has them: a run that waited
  // for silence would count on the replies coming in time.
  void Discover(const std::vector<std::string> &replies, int rows) {
    uint16_t port = 0;
    RawFd module = BoundSocket(SOCK_DGRAM, &port);
    DiscoveryPort = port;
    DiscoveryRecvTimeout = 600000;
    ui().broadcadrLE->setText("127.0.0.1");
    const AppliedNotifications applied(window.get());
    QTest::mouseClick(ui().DiscoveryB, Qt::LeftButton);
    ASSERT_TRUE(PollFor(module.get(), POLLIN, 30s));
    char request[64];
    sockaddr_in sender{};
    socklen_t length = sizeof sender;
    ASSERT_GT(
        recvfrom(module.get(), request, sizeof request, 0, reinterpret_cast<sockaddr *>(&sender), &length),
        0);
    for (const std::string &reply : replies)
      sendto(module.get(), reply.data(), reply.size(), 0, reinterpret_cast<const sockaddr *>(&sender),
             length);
    ASSERT_TRUE(ProcessEventsUntil([&] { return discovery().DeviceRows == rows; }));
    DiscoveryThread->RequestTerminate();
    // The end code comes last: once the window has applied it, it has everything.
    ASSERT_TRUE(ProcessEventsUntil([&] { return applied.Count(WN_DISCOVERY_ENDED) == 1; }));
    ASSERT_TRUE(ui().DiscoveryB->isEnabled());
  }
  QStringList LogLinesWith(const QString &part) {
    QStringList lines;
    for (const QString &line : MemoLines(ui().LogMemo))
      if (line.contains(part)) lines << line.mid(line.indexOf("No automatic"));
    return lines;
  }
};

// A reply naming another host must not make the window send the module login
// there: the capturing peer stands for any host on the LAN.
TEST_F(DiscoveryRepliesTest, TheLoginGoesOnlyToTheHostThatAnswered) {
  // The 43 bytes of the report: a device at 192.0.2.9, in a reply from 127.0.0.1.
  const std::string report =
      "\x4b\x0d\x0a\x30\x32\x3a\x30\x30\x3a\x35\x65\x3a\x30\x30\x3a\x30\x30\x3a\x30\x31\x0d\x0a"
      "\x68\x74\x74\x70\x3a\x2f\x2f\x31\x39\x32\x2e\x30\x2e\x32\x2e\x39\x3a\x38\x30\x0d\x0a";
  ASSERT_EQ(report.size(), 43u);
  uint16_t capture_port = 0;
  RawFd capture = BoundSocket(SOCK_STREAM, &capture_port, "127.0.0.2");
  ASSERT_EQ(listen(capture.get(), 16), 0);
  const std::string elsewhere = "http://127.0.0.2:" + std::to_string(capture_port);
  ui().AutoFwMN->setChecked(true);
  ASSERT_NO_FATAL_FAILURE(Discover({report, "Capture\r\n02:00:5e:00:00:02\r\n" + elsewhere + "\r\n"}, 2));
  ASSERT_TRUE(ProcessEventsUntil([this] { return discovery().PendingDeviceQueries() == 0; }));

  EXPECT_FALSE(AcceptWithin(capture.get(), 200ms).valid());  // nothing was sent to it
  EXPECT_EQ(Row(1), QStringList({"1 ", "K", "02:00:5e:00:00:01", "http://192.0.2.9:80", "", ""}));
  EXPECT_EQ(Row(2),
            QStringList({"2 ", "Capture", "02:00:5e:00:00:02", QString::fromStdString(elsewhere), "", ""}));
  EXPECT_EQ(LogLinesWith("No automatic"),
            QStringList({"No automatic Model/Firmware query for http://192.0.2.9:80: the answer came from "
                         "127.0.0.1, it names 192.0.2.9",
                         "No automatic Model/Firmware query for " + QString::fromStdString(elsewhere) +
                             ": the answer came from 127.0.0.1, it names 127.0.0.2"}));

  // The user asks with Enter on the Model cell: that goes where the row says.
  grid()->setFocus();
  grid()->setCurrentCell(1, 4);
  QTest::keyClick(grid(), Qt::Key_Return);
  RawFd asked;
  ASSERT_TRUE(ProcessEventsUntil([&] {
    if (!asked.valid()) asked = AcceptWithin(capture.get(), 0ms);
    return asked.valid();
  }));
  ASSERT_TRUE(WaitForBytes(asked.get(), 4));
  EXPECT_EQ(ReadFor(asked.get(), 100ms), "GET /status.xml?a=admin:kestu HTTP/1.1\r\n\r\n");
  SendAll(asked.get(), "<DEVICENAME>Cap</DEVICENAME><FWVER>0.1</FWVER>");
  asked.Close();
  ASSERT_TRUE(ProcessEventsUntil([this] { return discovery().PendingDeviceQueries() == 0; }));
  EXPECT_EQ(discovery().CellText(4, 2), "Cap");
  EXPECT_EQ(discovery().CellText(5, 2), "0.1");
}

TEST_F(DiscoveryRepliesTest, WithoutTheAutomaticQueryNoLineIsLogged) {
  ui().AutoFwMN->setChecked(false);
  ASSERT_NO_FATAL_FAILURE(Discover({"Other\r\n02:00:5e:00:00:03\r\n192.0.2.9\r\n"}, 1));
  EXPECT_EQ(discovery().DeviceRows, 1);
  EXPECT_TRUE(LogLinesWith("No automatic").isEmpty());
}

// An address in a module's answer can be of any length. Its cell's action
// quotes it in the status line, which must neither widen the window nor raise
// its minimum size; Restore default window size then restores the default.
TEST_F(DiscoveryRepliesTest, ALongAddressLeavesTheWindowsSizeAlone) {
  ui().AutoFwMN->setChecked(false);
  const std::string tail(3000, 'p');
  ASSERT_NO_FATAL_FAILURE(
      Discover({"Long\r\n02:00:5e:00:00:04\r\nhttp://192.0.2.2:8080/" + tail + "\r\n"}, 1));
  ScopedUrlOpener opener([](const QString &) {});
  ui().StrankyT->setCurrentWidget(ui().DiscoveryTAB);
  ApplyPosted();
  const QSize size = window->size();
  const QSize minimum = window->minimumSize();
  const QSize minimum_hint = window->minimumSizeHint();
  const QString status = "Open WEB: http://admin:****@192.0.2.2:8080/" + QString::fromStdString(tail);

  struct Case {
    const char *name;
    bool enter;  // false: a double click
  } cases[] = {{"double click on the Address", false}, {"Enter on the Address", true}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    window->SetStatusText(QString());
    const QPoint cell = grid()->visualRect(grid()->model()->index(0, 3)).center();
    if (c.enter) {
      QTest::mouseClick(grid()->viewport(), Qt::LeftButton, Qt::NoModifier, cell);
      ASSERT_EQ(grid()->currentColumn(), 3);
      QTest::keyClick(grid(), Qt::Key_Return);
    } else {
      DoubleClick(grid()->viewport(), cell);
    }
    ASSERT_TRUE(ProcessEventsUntil([&] { return window->StatusText() == status; }))
        << window->StatusText().left(80).toStdString();
    ApplyPosted();
    EXPECT_EQ(window->size(), size);
    EXPECT_EQ(window->minimumSize(), minimum);
    EXPECT_EQ(window->minimumSizeHint(), minimum_hint);
  }

  window->resize(1200, 700);
  ApplyPosted();
  ClickMenuItem(window->menuBar(), ui().restorewinsizeMN);
  ApplyPosted();
  EXPECT_EQ(window->ClientSize(), QSize(787, 405));
  EXPECT_EQ(window->minimumSize(), minimum);
  EXPECT_EQ(window->StatusText(), status);  // the text is kept whole for what reads it
}

// Modules that take the connection and never answer: each query waits its
// full time, but in a worker; the window keeps its pace and Exit acts at once.
TEST_F(DiscoveryTabTest, SilentModulesLeaveTheWindowResponsive) {
  // Accepts every connection and holds it until the client closes it,
  // counting how many were open at once.
  uint16_t port = 0;
  RawFd listener = TcpListener(&port, 128);
  std::atomic<bool> done{false};
  std::atomic<int> accepted{0}, most_at_once{0};
  std::thread holder([&] {
    std::vector<RawFd> open;
    while (!done) {
      if (RawFd next = AcceptWithin(listener.get(), 5ms); next.valid()) {
        open.push_back(std::move(next));
        ++accepted;
      }
      std::erase_if(open, [](RawFd &fd) {
        char byte;
        return PollFor(fd.get(), POLLIN, 0ms) && recv(fd.get(), &byte, 1, MSG_DONTWAIT) == 0;
      });
      most_at_once = std::max<int>(most_at_once, static_cast<int>(open.size()));
    }
  });

  ui().AutoFwMN->setChecked(true);
  discovery().DeviceRows = 0;
  grid()->setRowCount(0);
  const std::string address = "http://127.0.0.1:" + std::to_string(port) + "/";
  for (int i = 0; i < 100; ++i) {
    const std::string mac = "02:00:5e:00:01:" + std::string(1, static_cast<char>('0' + i / 10)) +
                            std::string(1, static_cast<char>('0' + i % 10));
    PostTextToForm("kel", WN_DEVICE_HOSTNAME);
    PostTextToForm(mac, WN_DEVICE_MAC);
    PostTextToForm(address, WN_DEVICE_ADDRESS);
    PostTextToForm("127.0.0.1", WN_DEVICE_SENDER);
  }

  // A tick every 20 ms; one that comes over 600 ms after the one before
  // means the window's thread was held.
  int ticks = 0, late = 0;
  QElapsedTimer since_last;
  since_last.start();
  QTimer ticker;
  QObject::connect(&ticker, &QTimer::timeout, [&] {
    ++ticks;
    if (since_last.restart() > 600) ++late;
  });
  ticker.start(20);
  EXPECT_TRUE(RunUntilExitIsChosen(*window, std::chrono::milliseconds(3500)));
  ticker.stop();

  EXPECT_EQ(late, 0);
  EXPECT_GE(ticks, 20);
  EXPECT_EQ(discovery().DeviceRows, 100);
  // Exit leaves the query that runs to the program's own stop limit.
  EXPECT_TRUE(StopAllWorkers(std::chrono::seconds(3)));
  done = true;
  holder.join();
  EXPECT_GE(accepted, 2);
  EXPECT_EQ(most_at_once, 1);
  EXPECT_EQ(discovery().CellText(4, 1), "");
  EXPECT_EQ(discovery().CellText(5, 1), "");
}

}  // namespace
