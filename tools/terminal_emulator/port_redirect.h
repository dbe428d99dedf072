#pragma once
// A terminal device that sends every link to another port: the exporter always
// asks for the terminals' own port, while emulated terminals in tests and
// benchmarks listen on a free one.

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "exporter/terminal/terminal_device.h"

namespace corwin::terminal {

class PortRedirect : public exporter::TerminalDevice {
  public:
    PortRedirect(exporter::TerminalDevice& inner, std::int32_t port) : inner_(inner), port_(port) {}
    void LinkSetting(std::int32_t v) override { inner_.LinkSetting(v); }
    bool OpenLink(const std::string& address, std::int32_t) override {
        return inner_.OpenLink(address, port_);
    }
    void CloseLink() override { inner_.CloseLink(); }
    bool QueryInfo(std::int32_t m, std::int32_t item, std::int32_t& v) override {
        return inner_.QueryInfo(m, item, v);
    }
    bool QueryIdentity(std::int32_t t, std::string& text) override {
        return inner_.QueryIdentity(t, text);
    }
    void PreReadSetting(std::int32_t v) override { inner_.PreReadSetting(v); }
    void PreReadSwitch(std::int32_t m, bool on) override { inner_.PreReadSwitch(m, on); }
    bool QueryStatus(std::int32_t m, std::int32_t item, std::int32_t& v) override {
        return inner_.QueryStatus(m, item, v);
    }
    bool LoadRecords(std::int32_t& t) override { return inner_.LoadRecords(t); }
    void AfterLoadCall(std::int32_t& t) override { inner_.AfterLoadCall(t); }
    bool NextRecordShort(std::int32_t t, std::int32_t& e, std::int32_t& f, std::int32_t& s,
                         std::string& d) override {
        return inner_.NextRecordShort(t, e, f, s, d);
    }
    bool NextRecordFull(std::int32_t t, std::string& e, std::int32_t& f, std::int32_t& s,
                        std::int32_t& y, std::int32_t& mo, std::int32_t& d, std::int32_t& h,
                        std::int32_t& mi, std::int32_t& se, std::int32_t& l) override {
        return inner_.NextRecordFull(t, e, f, s, y, mo, d, h, mi, se, l);
    }
    bool ClearRecords(std::int32_t t) override { return inner_.ClearRecords(t); }
    void cancel() override { inner_.cancel(); }
    exporter::LinkFailure lastLinkFailure() const override { return inner_.lastLinkFailure(); }
    void setVisitLimit(std::chrono::milliseconds limit) override { inner_.setVisitLimit(limit); }

  private:
    exporter::TerminalDevice& inner_;
    std::int32_t port_;
};

namespace detail {
struct OwnedDevice {
    std::unique_ptr<exporter::TerminalDevice> device;
};
}  // namespace detail

// A redirect that owns the device it redirects: one per connection, for runs
// that visit terminals at the same time.
class OwningPortRedirect : private detail::OwnedDevice, public PortRedirect {
  public:
    OwningPortRedirect(std::unique_ptr<exporter::TerminalDevice> owned, std::int32_t port)
        : detail::OwnedDevice{std::move(owned)}, PortRedirect(*device, port) {}
};

}  // namespace corwin::terminal
