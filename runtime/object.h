#pragma once
// The base of everything a Variant can hold as an object reference.

namespace corwin {

class Object {
  public:
    virtual ~Object() = default;
};

}  // namespace corwin
