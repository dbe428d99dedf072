// The gauge as a control file: a client that loads the library by name finds
// the control's maker here.
#include "controls/qt/qns_gauge.h"

extern "C" QWidget* corwin_create_QNSGauge(QWidget* parent) {
    return new corwin::controls::QNSGauge(parent);
}
