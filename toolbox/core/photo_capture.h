#pragma once
// The photo capture window FrmTomaFoto and the state it shares with the
// photo members of Nilva: the current photo name and folder and the capture
// result, once per client thread.

#include <functional>
#include <string>

#include "ui/window.h"

namespace corwin::toolbox {

struct PhotoState {
    std::string name;    // the person's key, trimmed and in capitals
    std::string folder;  // the photo folder, trimmed and in capitals
    std::string result;  // the path the window leaves behind; empty when none
};

// The calling thread's photo state.
PhotoState& photoState();

// Opens FrmTomaFoto modally for the current name and folder and returns when
// it closes, the capture result set as the window's rules say. Headless
// (nobody could answer it) the window model is built and the call returns at
// once with the result unchanged.
void openPhotoCapture();

// Opens the window in a window session and returns when it closes; false when
// the calling thread cannot show windows. The Qt window registers one when it
// is linked into a library.
using PhotoCaptureOpener = std::function<bool()>;
// Replaces the opener for the whole process and returns the previous one.
PhotoCaptureOpener setPhotoCaptureOpener(PhotoCaptureOpener opener);

// The window model of the thread's last headless opening; null before one.
ui::WindowRef headlessPhotoCaptureWindow();

}  // namespace corwin::toolbox
