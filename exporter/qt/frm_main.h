#pragma once
// MainForm, the exporter's main window: the terminal list, the gauge that
// counts terminals, the bar that counts the current terminal's records, and
// under them the caption that says what the run is doing.
// It opens by growing to its full height and refuses every close request
// until the run's final close, which shrinks it away, writes the run log's
// end line and closes it. A run on a thread of its own makes the final close
// in its parts: the shrinking and the closing here, the end line on its own
// thread between them. The window and its controls keep their published
// object names ("FrmMain", "List1", "QNSGauge1", "BarraVista1"): clients and
// tests find them by those names; the caption is "Leyenda". The items of
// List1 stay the list file's lines (with the mark of a terminal not read):
// the state beside each is drawn from the item's data (terminal_lines.h).

#include <QListWidget>
#include <QWidget>
#include <string>

#include "controls/qt/barra_vista.h"
#include "controls/qt/qns_gauge.h"
#include "exporter/run/main_window.h"
#include "ui/qt/fitted_label.h"
#include "ui/qt/qt_window.h"

namespace corwin::exporter::windows {

inline constexpr const char* kMainCaption = "  Pakto e-Mail";
// The full height the window grows to and shrinks from, in twips.
inline constexpr std::int16_t kMainHeight = 2625;

class MainForm : public QWidget {
    Q_OBJECT

  public:
    explicit MainForm(QWidget* parent = nullptr);

    // The form as library operations see it: named controls, twips.
    ui::qt::QtWindow& window() { return window_; }

    QListWidget* terminalList = nullptr;
    controls::QNSGauge* gauge = nullptr;
    controls::BarraVista* bar = nullptr;
    // "Reloj 2 de 5: Salida", "Enviando correo a smtp.example.com…"; a text
    // too long for it ends in "…", whole in its tip.
    ui::qt::FittedLabel* caption = nullptr;
    void setCaption(const std::string& text);

    // Centres the window for its full height, shows it and grows it from
    // height 0 to its full height, letting the window system draw each step.
    void open();

    // The run's final close. With state.canClose false nothing happens and
    // false is returned. Otherwise the window shrinks to height 0, the close
    // request writes the end line, the window closes; a failure of the log
    // write is raised after the window has closed.
    bool closeForRun(MainWindowState& state);
    // The final close's first part: with canClose false nothing happens and
    // false is returned; otherwise the window shrinks to height 0, refusing
    // any close request meanwhile.
    bool shrinkForRun(bool canClose);
    // Its last part: the shrunk window closes (true once closed).
    bool closeShrunk();

  protected:
    void closeEvent(QCloseEvent* event) override;

  private:
    ui::qt::QtWindow window_{this};
    // Set only while the shrunk window closes: no other close gets through.
    bool closing_ = false;
};

}  // namespace corwin::exporter::windows
