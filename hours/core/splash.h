#pragma once
// The hours library's splash window Frm_Splash: borderless, above the other
// windows, centred, with a copy of the desktop and a drop shadow in its
// margin. One per client thread.

#include <chrono>
#include <memory>
#include <string>

#include "runtime/variant.h"
#include "ui/window.h"

namespace corwin::hours {

// Stores the four texts as the thread's splash texts and shows the window
// without making it modal. A Null among the values raises error 94 and
// leaves the window closed.
void sSplash(const Variant& company, const Variant& copyright, const Variant& version,
             const Variant& product);

// The calling thread's splash window as the window model shows it; null while
// it is not open. For tests and tools.
ui::WindowRef splashWindow();

// The four texts as the thread keeps them, converted but not trimmed.
struct SplashTexts {
    std::string company;
    std::string copyright;
    std::string version;
    std::string product;
};
SplashTexts splashTexts();

// What Label2 shows for a company text: without the blanks around it, in
// capitals; "CORVANA II" when nothing is left.
std::string splashCompanyCaption(const std::string& company);

// How long the window stays open by itself: 12,345 ms unless a test sets
// a shorter time for this thread (a zero duration restores the usual one).
inline constexpr std::chrono::milliseconds kSplashInterval{12345};
std::chrono::milliseconds splashInterval();
void setSplashInterval(std::chrono::milliseconds interval);

// What closes the window: its timer, "&OK" (or Enter), "Info &Sys".
enum class SplashClose { Timer, Ok, InfoSys };

// Closes the thread's window as that control does. "Info &Sys" then calls
// System (modal true, Nuevo true) on the thread's utility instance: error
// 91 when there is none. Nothing happens while the window is closed.
void closeSplash(SplashClose how);

// The window of a window session. The Qt window registers its views when
// it is linked into the library; without them, or when they decline, the
// window is built headless.
class SplashViews {
  public:
    virtual ~SplashViews() = default;
    // Opens the window with those texts; false when no window session can be
    // had. Its controls call closeSplash.
    virtual bool open(const SplashTexts& texts) = 0;
    virtual ui::WindowRef current() = 0;
    // Closes the open window; false when the view has none.
    virtual bool close() = 0;
};

// Replaces the views for the whole process and returns the previous ones.
std::shared_ptr<SplashViews> setSplashViews(std::shared_ptr<SplashViews> views);

}  // namespace corwin::hours
