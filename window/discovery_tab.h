// The Discovery tab: the devices grid, the discovery run, and the model and
// firmware of each module found.
#pragma once

#include <QObject>
#include <QString>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>

#include "comm/worker.h"
#include "window/tab_host.h"

namespace Ui {
class TQARNUF;
}

class DiscoveryTab : public QObject, public TabController {
 public:
  DiscoveryTab(Ui::TQARNUF *ui, TabHost &host);

  void FormCreate() override;
  void FormShow() override;
  void FormResize() override;
  bool Notify(int code, const NotifyPayload &payload) override;

  // Device rows of the current run; also the grid row of the last device.
  int DeviceRows = 0;

  // Grid rows are counted as the user sees them: row 0 is the header,
  // devices start at row 1.
  QString CellText(int column, int row) const;

  void DiscoveryBClick();  // "Start &Discovery"
  void MenuItem6Click();   // File, "Discovery "
  // A double click or Enter on a grid cell.
  void RunCellAction(int column, int row);
  // Queues the model/firmware query of grid row Row to the row's address.
  void GetDeviceInfo(int Row);
  // Queries waiting or running; tests wait for it to reach 0.
  int PendingDeviceQueries() const;
  void OpenDeviceWebPage(const std::string &Url);
  void copyMNIClick();     // "Copy [CTRL + C]"
  void CopyRowMNIClick();  // "Copy selected Row"
  void CopyAllMNIClick();  // "Copy all Data"

 private:
  void SetCellText(int column, int row, const QString &text);

  // One model/firmware query. Queries run one at a time, off the GUI
  // thread, in the order they were asked; each belongs to one grid row of
  // one grid (run), and its answer is dropped once that grid is gone.
  struct DeviceQuery {
    uint64_t run = 0;
    int row = 0;
    std::string host;
    std::string port;
    std::string request;
  };
  void QueueDeviceQuery(int row, const std::string &host, const std::string &port);
  void StartNextDeviceQuery();
  bool QueryRowExists(const DeviceQuery &query) const;
  void ShowDeviceInfo(const std::string &model, const std::string &firmware);

  Ui::TQARNUF *const ui;
  TabHost &host_;
  // From the start of a discovery until its end code has been applied. The
  // worker may be gone while its last rows still wait in the queue; a new run
  // started then would get them in its grid.
  bool discovery_active_ = false;
  // Counts the grids: each new discovery empties the grid and starts one.
  uint64_t grid_run_ = 0;
  std::deque<DeviceQuery> queries_;
  bool query_running_ = false;
  DeviceQuery current_;
  std::string current_model_;
  std::shared_ptr<WorkerControl> query_worker_;
};
