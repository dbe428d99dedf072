#pragma once
// An audio engine for tests: it answers at the positions the class Audio
// calls, records every call with its arguments and fails where told to.

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "runtime/component.h"
#include "runtime/vb_error.h"

namespace corwin::media::testing {

struct EngineCall {
    int engine;  // which engine object, counting from 1
    std::size_t position;
    std::vector<Variant> args;
};

struct EngineLog {
    std::vector<EngineCall> calls;
    std::set<std::size_t> failing;  // positions that raise error 5
    int engines = 0;
    std::int32_t nextHandle = 500;
};

class FakeEngine : public com::Dispatch {
  public:
    FakeEngine(EngineLog& log, int serial) : log_(log), serial_(serial) {
        for (std::size_t position = 1; position <= 18; ++position) {
            table_.add(com::method(
                ("Op" + std::to_string(position)).c_str(),
                {com::optRef("A", VarType::Variant), com::optRef("B", VarType::Variant),
                 com::optRef("C", VarType::Variant), com::optRef("D", VarType::Variant)},
                VarType::Variant, [this, position](com::Dispatch&, std::vector<Variant>& a) {
                    std::vector<Variant> given = a;
                    while (!given.empty() && given.back().isEmpty()) given.pop_back();
                    log_.calls.push_back({serial_, position, given});
                    if (log_.failing.count(position)) raise(err::InvalidProcedureCall, "falla");
                    return position == 16 ? Variant(log_.nextHandle++) : Variant();
                }));
        }
    }
    const com::MemberTable& memberTable() const override { return table_; }

  private:
    EngineLog& log_;
    int serial_;
    com::MemberTable table_;
};

}  // namespace corwin::media::testing
