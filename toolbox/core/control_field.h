#pragma once
// The class's Control field as the control-walking operations use it: it
// refers to the control being visited and is empty again however the walk ends.

#include "runtime/object.h"
#include "runtime/variant.h"

namespace corwin::toolbox {

// Empties the caller's iteration field when the walk ends, errors included.
class ClearOnExit {
  public:
    explicit ClearOnExit(ObjectRef& field) : field_(field) {}
    ~ClearOnExit() { field_ = nullptr; }
    ClearOnExit(const ClearOnExit&) = delete;
    ClearOnExit& operator=(const ClearOnExit&) = delete;

  private:
    ObjectRef& field_;
};

}  // namespace corwin::toolbox
