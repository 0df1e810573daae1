/*
 * Implements the keep-awake backend on macOS with an IOKit power assertion that prevents idle
 * display sleep. At most one assertion is held at a time, and m_held records whether one was
 * actually granted.
 */
#include "platform/keep_awake.h"

#include <CoreFoundation/CoreFoundation.h>
#include <IOKit/pwr_mgt/IOPMLib.h>

namespace quorvel {

namespace {

// A power assertion that keeps the display on until released.
class DisplaySleepAssertion : public KeepAwakeBackend {
public:
    void inhibit(const QString &reason) override {
        if (m_held) return;
        // toCFString returns a new reference owned by the caller, which is released once the
        // create call has returned.
        CFStringRef text = reason.toCFString();
        m_held = IOPMAssertionCreateWithName(kIOPMAssertionTypePreventUserIdleDisplaySleep, kIOPMAssertionLevelOn,
                                             text, &m_id) == kIOReturnSuccess;
        CFRelease(text);
    }
    void release() override {
        // m_held is false when creation failed, so an assertion ID that was never granted is never
        // released.
        if (!m_held) return;
        IOPMAssertionRelease(m_id);
        m_held = false;
    }

private:
    IOPMAssertionID m_id = 0;
    bool m_held = false;
};

} // namespace

std::unique_ptr<KeepAwakeBackend> KeepAwakeBackend::create() { return std::make_unique<DisplaySleepAssertion>(); }

} // namespace quorvel
