/*
 * Defines the global Certificate, null until set, and a constructor naming the dialog.
 */
#include "uNewCertificate.h"

namespace kestrel::player {

TCertificate *Certificate = nullptr;

TCertificate::TCertificate(QWidget *parent) : QDialog(parent) { setObjectName("Certificate"); }

}  // namespace kestrel::player
