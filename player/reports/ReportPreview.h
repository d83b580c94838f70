// The report preview window: a report's pages on screen, with zoom, paging,
// printing and saving as PDF. Printing and saving run the report afresh on
// their device.
#pragma once

#include <QDialog>

#include <memory>
#include <string>
#include <vector>

class QLabel;
class QPicture;
class QScrollArea;
class QToolButton;

namespace kestrel::player {

class TQuickRep;
class TQRPageView;

class TQRPreview : public QDialog {
  Q_OBJECT
 public:
  explicit TQRPreview(TQuickRep *report, QWidget *parent = nullptr);
  ~TQRPreview() override;

  // Runs the report afresh into the window's pages and shows the first.
  void Refresh();

  int32_t PageCount() const { return static_cast<int32_t>(pages_.size()); }
  int32_t CurrentPage() const { return current_; }  // from 1; 0 with no pages
  void ShowPage(int32_t page);
  // Zoom in percent of the page's real size (25 to 400).
  int32_t Zoom() const { return zoom_; }
  void SetZoom(int32_t percent);
  void ZoomToWidth();
  void ZoomToPage();

  // Writes the report as a PDF file (a native path); false, after telling
  // the user why, when it cannot be written.
  bool SaveAsPdf(const std::string &nativePath);

 private:
  void UpdateControls();
  void PrintClick();
  void SaveClick();

  TQuickRep *report_;
  std::vector<std::shared_ptr<QPicture>> pages_;
  int32_t current_ = 0;
  int32_t zoom_ = 100;
  QScrollArea *scroll_ = nullptr;
  TQRPageView *view_ = nullptr;
  QLabel *lblPage_ = nullptr;
  QLabel *lblZoom_ = nullptr;
  QToolButton *btnFirst_ = nullptr, *btnPrior_ = nullptr, *btnNext_ = nullptr, *btnLast_ = nullptr;
  QToolButton *btnZoomIn_ = nullptr, *btnZoomOut_ = nullptr;
};

}  // namespace kestrel::player
