#pragma once
// The photo capture window FrmTomaFoto and the state it shares with the
// photo members of Nilva: the current photo name and folder and the capture
// result, once per client thread.

#include <string>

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

}  // namespace corwin::toolbox
