#pragma once
// Frm_Mensaje, the notice of a sent mail: a line of text and a picture. It
// opens centred on the screen, closes itself after 30 seconds and needs no
// confirmation to close.

#include <QLabel>
#include <QTimer>
#include <QWidget>

namespace corwin::exporter::windows {

inline constexpr const char* kNoticeText = "Envío de eMail Correcto !";
inline constexpr int kNoticeMilliseconds = 30000;

class Frm_Mensaje : public QWidget {
    Q_OBJECT

  public:
    explicit Frm_Mensaje(QWidget* parent = nullptr);

    QLabel* Label1 = nullptr;
    QLabel* Image1 = nullptr;
    QTimer* Timer1 = nullptr;

  signals:
    // The window has accepted a close, by its timer or by a person.
    void closed();

  protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
};

}  // namespace corwin::exporter::windows
