#pragma once
// MessageForm, the notice of a sent mail: a line of text and a picture. It
// opens centred on the screen, closes itself after 30 seconds and needs no
// confirmation to close. Its object names stay the published ones ("Frm_Mensaje",
// "Label1", "Image1", "Timer1").

#include <QLabel>
#include <QTimer>
#include <QWidget>
#include <string>

namespace corwin::exporter::windows {

inline constexpr const char* kNoticeText = "Envío de eMail Correcto !";
inline constexpr int kNoticeMilliseconds = 30000;

class MessageForm : public QWidget {
    Q_OBJECT

  public:
    explicit MessageForm(QWidget* parent = nullptr);

    QLabel* label = nullptr;
    QLabel* image = nullptr;
    QTimer* timer = nullptr;
    // A line below the notice for terminals that were not read; hidden while
    // it is empty.
    QLabel* unreadLine = nullptr;

    // Shows `text` below the notice, the window growing to hold it; empty:
    // no line, the window as it was.
    void setUnreadLine(const std::string& text);

  signals:
    // The window has accepted a close, by its timer or by a person.
    void closed();

  protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
};

}  // namespace corwin::exporter::windows
