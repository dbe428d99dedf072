#pragma once
// Frm_Mensaje, the notice of a sent mail: a line of text and a picture. It
// closes itself after 30 seconds and needs no confirmation to close.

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

  protected:
    void showEvent(QShowEvent* event) override;
};

}  // namespace corwin::exporter::windows
