#include "form_anchors.h"

#include <QEvent>
#include <QWidget>
#include <algorithm>
#include <iterator>

namespace {

constexpr bool L = true, T = true, R = true, B = true;
constexpr bool o = false;  // not anchored on that side

// The labels above labelled edits follow their edits.
constexpr FormAnchor kAnchors[] = {
    // name                left top right bottom
    // Discovery
    {"NajdeneSG", L, T, R, B},
    {"DiscoveryB", L, o, o, B},
    {"broadcadrLE", L, o, o, B},
    {"broadcadrLELabel", L, o, o, B},
    {"usernameLE", o, o, R, B},
    {"usernameLELabel", o, o, R, B},
    {"passLE", o, o, R, B},
    {"passLELabel", o, o, R, B},
    // Data
    {"httpcmdMO", L, T, R, o},
    {"Button2", o, T, R, o},
    {"dechuncb", o, T, R, o},
    {"ghttpLB", o, T, R, o},
    {"DataMO", L, T, R, B},
    // Modbus
    {"ModMO", L, T, R, B},
    // SNMP
    {"snmpMO", L, T, R, B},
    // SNMP Trap
    {"TrapMO", L, T, R, B},
    // HTTP server
    {"httpsLB", L, T, R, o},
    {"HttpMO", L, T, o, B},
    {"LastdataMO", L, T, R, B},
    // Log
    {"LogMemo", L, T, R, B},
};

// One axis: an edge anchored alone moves with the page's far edge, both edges
// anchored stretch the control. Anything else keeps its place.
void follow_axis(bool near_edge, bool far_edge, int delta, int &pos, int &extent) {
  if (!far_edge) return;
  if (near_edge)
    extent += delta;
  else
    pos += delta;
}

}  // namespace

std::span<const FormAnchor> FormAnchorTable() { return kAnchors; }

FormAnchors::FormAnchors(QWidget *root) {
  for (const FormAnchor &anchor : kAnchors) {
    auto *widget = root->findChild<QWidget *>(QString::fromLatin1(anchor.name));
    if (!widget || !widget->parentWidget()) continue;
    QWidget *parent = widget->parentWidget();
    auto page =
        std::find_if(pages_.begin(), pages_.end(), [parent](const Page &p) { return p.widget == parent; });
    if (page == pages_.end()) {
      pages_.push_back(Page{parent, kDesignedPageSize, {}});
      page = std::prev(pages_.end());
      parent->installEventFilter(this);
    }
    page->items.push_back(Item{widget, anchor, widget->geometry(), widget->geometry()});
  }
}

void FormAnchors::apply() {
  for (Page &page : pages_)
    if (page.widget && page.widget->isVisible()) follow(page);
}

bool FormAnchors::eventFilter(QObject *watched, QEvent *event) {
  // A hidden page gets its resize event when it is shown, so every page
  // catches up before it is seen.
  if (event->type() == QEvent::Resize)
    for (Page &page : pages_)
      if (page.widget == watched) follow(page);
  return false;
}

void FormAnchors::follow(Page &page) {
  const QSize now = page.widget->size();
  const int dw = now.width() - page.last.width();
  const int dh = now.height() - page.last.height();
  if (dw == 0 && dh == 0) return;
  page.last = now;

  for (Item &item : page.items) {
    if (!item.widget) continue;
    // The window's own code may have moved the control since (the HTTP
    // memos' maximize/restore); anchors then work from its new place.
    if (item.widget->geometry() != item.placed) item.wanted = item.widget->geometry();

    int x = item.wanted.x(), y = item.wanted.y();
    int w = item.wanted.width(), h = item.wanted.height();
    follow_axis(item.anchor.left, item.anchor.right, dw, x, w);
    follow_axis(item.anchor.top, item.anchor.bottom, dh, y, h);
    // Kept unclamped so that shrinking below zero and growing back returns
    // the control to its size.
    item.wanted = QRect(x, y, w, h);
    item.placed = QRect(x, y, std::max(w, 0), std::max(h, 0));
    item.widget->setGeometry(item.placed);
  }
}
