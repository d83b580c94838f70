/*
 * Defines the global ReportPopup, a plain widget null until set, named "ReportPopup".
 */
#include "uReportPopup.h"

namespace kestrel::player {

TReportPopup *ReportPopup = nullptr;

TReportPopup::TReportPopup(QWidget *parent) : QWidget(parent) { setObjectName("ReportPopup"); }

}  // namespace kestrel::player
