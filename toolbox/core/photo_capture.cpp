/*
 * Opens the photo capture window. A window session may register a process-wide opener; when there
 * is none, or it reports that it cannot show the window, the window's controls are built in memory
 * and the capture model's open and close run on them. The opener is shared by all threads under
 * openerMutex, while the photo state and the last headless window are kept per thread.
 */
#include "toolbox/core/photo_capture.h"

#include <mutex>

#include "toolbox/core/photo_capture_model.h"
#include "ui/headless.h"

namespace corwin::toolbox {

namespace {

std::mutex openerMutex;
PhotoCaptureOpener& openerSlot() {
    static PhotoCaptureOpener opener;
    return opener;
}

// Kept per thread, so headlessPhotoCaptureWindow returns the window that this thread opened last.
thread_local ui::WindowRef lastHeadless;

// The window's controls in memory, as the Qt window has them.
ui::WindowRef buildHeadless() {
    auto window = std::make_shared<ui::headless::HeadlessWindow>("FrmTomaFoto");
    for (const photo::PhotoControl& spec : photo::layout()) {
        auto control = window->add(spec.name, spec.kind);
        // Timers get only Interval and Enabled; every other control takes its caption (where it
        // has one), its tooltip and its twips geometry from the table.
        if (spec.kind == "Timer") {
            control->setProperty("Interval", Variant(std::int32_t{1}));
            control->setProperty("Enabled", Variant(true));
            continue;
        }
        if (control->hasProperty("Caption")) control->setProperty("Caption", Variant(spec.caption));
        control->addProperty("ToolTipText", Variant(spec.hint));
        control->setProperty("Left", Variant(static_cast<double>(spec.left)));
        control->setProperty("Top", Variant(static_cast<double>(spec.top)));
        control->setProperty("Width", Variant(static_cast<double>(spec.width)));
        control->setProperty("Height", Variant(static_cast<double>(spec.height)));
    }
    window->setProperty("Width", Variant(static_cast<double>(photo::kWidthTwips)));
    window->setProperty("Height", Variant(static_cast<double>(photo::kHeightTwips)));
    return window;
}

}  // namespace

PhotoState& photoState() {
    thread_local PhotoState state;
    return state;
}

PhotoCaptureOpener setPhotoCaptureOpener(PhotoCaptureOpener opener) {
    std::lock_guard lock(openerMutex);
    std::swap(openerSlot(), opener);
    return opener;
}

ui::WindowRef headlessPhotoCaptureWindow() {
    return lastHeadless;
}

void openPhotoCapture() {
    // The opener is copied under the lock and called after the lock is released, so a modal window
    // it shows does not hold the mutex while open.
    PhotoCaptureOpener opener;
    {
        std::lock_guard lock(openerMutex);
        opener = openerSlot();
    }
    if (opener && opener()) return;
    // Nobody could answer the window: its model is built and left as opened,
    // without a camera, and the capture result stays as it is.
    lastHeadless = buildHeadless();
    // No camera and no dialog are given, so open() reports kNoCamera and disables the webcam
    // choice before close() runs.
    photo::PhotoCapture capture(*lastHeadless, nullptr, nullptr);
    capture.open();
    capture.close();
}

}  // namespace corwin::toolbox
