#pragma once
// Qt Multimedia works through an event loop. A client with no Qt application
// gets one: a widget application when a display can be reached, otherwise a
// core one, so that media still load and play without a window system.

namespace corwin::media::engine {

void ensureEventLoop();

}  // namespace corwin::media::engine
