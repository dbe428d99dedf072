/*
 * Builds the FrmPCInfo window from its control table and fills it once with a full read. After
 * that, each Timer1 tick repaints the figures. The "CmdSalir" button runs finalizar, the only code
 * that sets closingAllowed_, so closeEvent refuses every close until it has run.
 */
#include "toolbox/qt/frm_pc_info.h"

#include <QCloseEvent>
#include <QPushButton>
#include <QTimer>
#include <algorithm>

#include "toolbox/core/window_utils.h"

namespace corwin::toolbox::qt {

PcInfoForm::PcInfoForm()
    : DesignedWindow("FrmPCInfo", pcinfo::layout(), pcinfo::kWidthTwips, pcinfo::kHeightTwips) {
    setWindowTitle(QString::fromUtf8("Información del equipo"));
    info_ = pcinfo::readPcInfo();
    pcinfo::show(info_, view(), true);
    if (auto* button = findChild<QPushButton*>("CmdSalir"))
        QObject::connect(button, &QPushButton::clicked, this, [this] { finalizar(); });
    if (auto* timer = findChild<QTimer*>("Timer1")) {
        QObject::connect(timer, &QTimer::timeout, this, [this] { refresh(); });
        timer->start(pcinfo::kRefreshInterval);
    }
}

void PcInfoForm::refresh() {
    pcinfo::refreshPcInfo(info_);
    pcinfo::show(info_, view(), false);
}

void PcInfoForm::finalizar() {
    // A second call returns at once, so the shrink animation and the close happen only once.
    if (closingAllowed_) return;
    closingAllowed_ = true;
    if (const auto timer = view().control("Timer1")) timer->setProperty("Interval", Variant(0));
    // Efx is handed a std::int16_t height, so the twips are clamped to 0..32767 first rather than
    // wrapping.
    const auto height = static_cast<std::int16_t>(std::clamp(heightTwips(), 0, 32767));
    Efx(0, height, false, view(), briefAnimationPause);
    close();
}

void PcInfoForm::closeEvent(QCloseEvent* event) {
    if (closingAllowed_)
        event->accept();
    else
        event->ignore();
}

}  // namespace corwin::toolbox::qt
