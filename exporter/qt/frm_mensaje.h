#pragma once
// MessageForm, the notice of a sent mail: a line of text and a picture. It
// opens centred on the screen, closes itself after 30 seconds and needs no
// confirmation to close. Its object names stay the published ones ("Frm_Mensaje",
// "Label1", "Image1", "Timer1").
//
// Below the notice it says what the run sent and which terminals it did not
// read, and why; its "Aceptar" button, Esc and Enter close it. Every text
// in it can be selected with the mouse or the keyboard, and Ctrl+C copies
// the selection, or the whole text when nothing is selected, for a request
// for help. The same window, with a warning picture and its own first line,
// ends a windowed run that failed without sending a mail.

#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QWidget>
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace corwin::exporter::windows {

inline constexpr const char* kNoticeText = "Envío de eMail Correcto !";
inline constexpr int kNoticeMilliseconds = 30000;
// The first line of the window at the end of a run that failed without a mail.
inline constexpr const char* kFailureText = "La corrida terminó con fallas";

// "Se enviaron 1.340 registros a nomina@example.com": the count grouped by
// thousands with a point, as the office writes it; one record: "Se envió 1
// registro a ...".
std::string recordsSentText(std::int64_t records, const std::string& to);
// 1340 as "1.340", -2500 as "-2.500".
std::string groupedCount(std::int64_t count);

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
    // The lines below them: the records sent and to whom, each terminal not
    // read with its reason, advice; hidden while there are none.
    QLabel* details = nullptr;
    QPushButton* button = nullptr;

    // Shows `text` below the notice, the window growing to hold it; empty:
    // no line.
    void setUnreadLine(const std::string& text);
    // Shows `lines` below the notice and the unread line, one a line.
    void setDetails(const std::vector<std::string>& lines);
    // The window at the end of a failed run: kFailureText and a warning
    // picture instead of the notice, closing itself after `timeout`.
    void showAsFailure(std::chrono::milliseconds timeout);
    // The window's text, line by line, as Ctrl+C copies it with nothing selected.
    QString wholeText() const;

  signals:
    // The window has accepted a close, by its timer or by a person.
    void closed();

  protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    // Places the lines and the button under the notice and sizes the window to hold them.
    void arrange();
};

}  // namespace corwin::exporter::windows
