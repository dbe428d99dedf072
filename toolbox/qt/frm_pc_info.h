#pragma once
// FrmPCInfo: the computer's characteristics, memory and drive usage and the
// pointer position, refreshed every 150 ms. Only "&Finalizar" closes it: the
// timer stops and the window shrinks away first; the close box is refused.

#include "toolbox/core/pc_info_model.h"
#include "toolbox/qt/designed_window.h"

class QTimer;

namespace corwin::toolbox::qt {

class PcInfoForm : public DesignedWindow {
  public:
    PcInfoForm();

    // One timer tick.
    void refresh();
    // What "&Finalizar" does.
    void finalizar();
    bool closingAllowed() const { return closingAllowed_; }
    const pcinfo::PcInfo& figures() const { return info_; }

  protected:
    void closeEvent(QCloseEvent* event) override;

  private:
    pcinfo::PcInfo info_;
    bool closingAllowed_ = false;
};

}  // namespace corwin::toolbox::qt
