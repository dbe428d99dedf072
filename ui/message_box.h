#pragma once
// Modal message boxes and pending-event processing, through the session's
// platform: Qt dialogs in a window session; headless, the message goes to
// standard error and the unattended answer is given.

#include <memory>
#include <optional>
#include <string>
#include <string_view>

// Unattended answers. A box nobody answers (headless, or a window session
// whose box reaches its timeout) gets the message's unattended answer. Only
// the exporter's window session times its boxes out; the sessions libraries
// make for desktop programs, and the photo window anywhere, wait for the
// person (ui/qt/qt_platform.h). A
// question whose Yes overwrites, deletes or sends something answers No then,
// so a program nobody watches never destroys on its own. The suite's
// questions and what they answer unattended:
//
//   window / caller                 question                             unattended
//   FrmTomaFoto (toolbox, guardar)  "Ya se ha tomado una foto para este  No: the stored
//                                   Usuario, ¿Desea remplazarla?."       photo stays
//   Pakto_eMail (exporter, startup) "NO existe AscFile de Control: [...]  No: the run stops
//                                   Desea Generarlo ahorita ?"           (status 2)
//
// Every other box of the suite offers OK alone and answers OK. A new
// question is listed here; one that passes no unattended answer gets
// unattendedAnswer(buttons), which never goes ahead.

namespace corwin::ui {

enum class Buttons { OK, OKCancel, AbortRetryIgnore, YesNoCancel, YesNo, RetryCancel };
enum class Icon { None, Critical, Question, Exclamation, Information };
// Numbers as clients compare them.
enum class Answer { OK = 1, Cancel = 2, Abort = 3, Retry = 4, Ignore = 5, Yes = 6, No = 7 };

struct Message {
    std::string text;  // line breaks as CR LF, as the caller wrote them
    std::string title;
    Buttons buttons = Buttons::OK;
    Icon icon = Icon::None;
    // The answer given when nobody answers; nothing: unattendedAnswer(buttons).
    std::optional<Answer> unattended;
    // What a person at a window can do about it, shown there below the text;
    // not part of the text (a headless session writes the text alone).
    std::string advice = {};
};

// The screen windows are placed on, in the pixels windows are laid out in.
// Twips per pixel are 1440 / the logical dots per inch: 15 at 96.
struct ScreenMetrics {
    int widthPixels = 1024;
    int heightPixels = 768;
    double twipsPerPixelX = 15;
    double twipsPerPixelY = 15;
    // The same screen in the display's own pixels: more than the pixels above
    // when the desktop scales windows up (twice as many each way at 200 %).
    int deviceWidthPixels = 1024;
    int deviceHeightPixels = 768;

    double widthTwips() const { return widthPixels * twipsPerPixelX; }
    double heightTwips() const { return heightPixels * twipsPerPixelY; }
};

// What shows messages and runs the window system's pending work.
class Platform {
  public:
    virtual ~Platform() = default;
    virtual Answer showMessage(const Message& message) = 0;
    virtual void processEvents() = 0;
    // Headless: a 1024 x 768 screen at 96 dots per inch.
    virtual ScreenMetrics screen() { return {}; }
    // Returns once no window a library left open (shown without waiting for
    // it) is visible any more; headless at once.
    virtual void waitForWindows() {}
};

// The session's platform; headless until a window session installs its own.
Platform& platform();
void setPlatform(std::shared_ptr<Platform> p);

Answer messageBox(std::string_view text, Buttons buttons, Icon icon, std::string_view title);
// The same with the answer an unattended session gives.
Answer messageBox(std::string_view text, Buttons buttons, Icon icon, std::string_view title,
                  Answer unattended);
void processEvents();
ScreenMetrics screen();
// What a caller runs after its last call, so modeless windows stay usable.
void waitForWindows();

// The answer given without a user: a question answers No (Yes, No and
// Cancel: Cancel), a plain message OK, else the first button.
Answer unattendedAnswer(Buttons buttons);
// The message's own unattended answer, else unattendedAnswer(buttons).
Answer unattendedAnswer(const Message& message);

}  // namespace corwin::ui
