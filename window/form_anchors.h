#pragma once

// Qt has no anchors: the form's controls sit at fixed places inside their tab
// pages. Some of them have to follow a page edge when the window is resized
// (a right-anchored button keeps its distance to the right edge, a control
// anchored left and right stretches). The table lists those controls; the
// FormAnchors helper moves them whenever a page changes size.

#include <QObject>
#include <QPointer>
#include <QRect>
#include <QSize>
#include <QWidget>
#include <span>
#include <vector>

class QEvent;

struct FormAnchor {
  const char *name;  // object name of the control in the form
  bool left, top, right, bottom;
};

// Every control of the form whose anchors are not just left + top.
std::span<const FormAnchor> FormAnchorTable();

// The client size of every tab page at the designed window size. The controls'
// designed places are relative to it; the first real size of a page moves its
// anchored controls by the difference.
inline constexpr QSize kDesignedPageSize{789, 339};

class FormAnchors : public QObject {
 public:
  // root: the form right after setupUi, its controls still at their designed
  // places. Controls of the table that the form lacks are skipped.
  explicit FormAnchors(QWidget *root);

  // Catch up every shown page whose size changed since it was last handled.
  // Pages also report their own resizes, so calling this from the window's
  // resizeEvent only makes sure the shown page is done before the caller
  // reads its controls' sizes.
  void apply();

 protected:
  bool eventFilter(QObject *watched, QEvent *event) override;

 private:
  struct Item {
    QPointer<QWidget> widget;
    FormAnchor anchor;
    QRect wanted;  // where the anchors put it, width and height may go negative
    QRect placed;  // what was last given to the widget (never negative)
  };
  struct Page {
    QPointer<QWidget> widget;
    QSize last;  // page size the items were last placed for
    std::vector<Item> items;
  };

  void follow(Page &page);

  std::vector<Page> pages_;
};
