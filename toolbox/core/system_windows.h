#pragma once
// The two system-information windows: FrmPCInfo (Nuevo true) and the older
// frmSplashSys (Nuevo false), opened modally (the call returns when the
// window closes) or modelessly (it returns at once). One instance of each
// per thread. In a window session they are Qt windows; headless, the same
// window model is built in memory so tests can read every control.

namespace corwin::toolbox {

void openSystemWindow(bool modal, bool nuevo);

}  // namespace corwin::toolbox
