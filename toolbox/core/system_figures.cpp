#include "toolbox/core/system_figures.h"

#include "toolbox/core/linux_system_figures.h"

namespace corwin::toolbox {

namespace {

// Each client thread has its own figures; a test's fake replaces its thread's only.
thread_local std::shared_ptr<SystemFigures> tFigures;

}  // namespace

SystemFigures& systemFigures() {
    if (!tFigures) tFigures = std::make_shared<LinuxSystemFigures>();
    return *tFigures;
}

void setSystemFigures(std::shared_ptr<SystemFigures> figures) {
    tFigures = std::move(figures);
}

}  // namespace corwin::toolbox
