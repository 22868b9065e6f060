// What the toolkit's connection hears of the keyboard state, against a real X server: a connection
// that selects the XKB reports as the window toolkit does hears every synthetic button press and
// release; once narrowed it hears the modifier changes only, and still every new keymap.
#include <gtest/gtest.h>

#include <xcb/xcb.h>
#include <xcb/xtest.h>
#define explicit _explicit
#include <xcb/xkb.h>
#undef explicit

#include <cstdint>
#include <cstdlib>
#include <functional>
#include <vector>

#include "vorselplimm_autoclicker/platform/toolkit_events.h"

namespace {

namespace platform = vorselplimm::platform;

constexpr std::uint8_t kShiftKeycode = 50;  // Shift_L in the server's default keymap

void round_trip(xcb_connection_t* c) {
    std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
}

// One XKB report as far as these tests need it.
struct Report {
    std::uint8_t type;      // XCB_XKB_STATE_NOTIFY, XCB_XKB_NEW_KEYBOARD_NOTIFY, ...
    std::uint16_t changed;  // the parts of the state that changed (state reports)
};

class ToolkitEvents : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(std::getenv("DISPLAY"), nullptr)
            << "these tests need an X server (scripts/test starts Xvfb)";
        _toolkit = xcb_connect(nullptr, nullptr);
        _input = xcb_connect(nullptr, nullptr);
        ASSERT_EQ(xcb_connection_has_error(_toolkit), 0);
        ASSERT_EQ(xcb_connection_has_error(_input), 0);
        const xcb_query_extension_reply_t* xkb = xcb_get_extension_data(_toolkit, &xcb_xkb_id);
        ASSERT_TRUE(xkb != nullptr && xkb->present);
        _xkb_event = xkb->first_event;
        for (xcb_connection_t* c : {_toolkit, _input})
            std::free(xcb_xkb_use_extension_reply(c, xcb_xkb_use_extension(c, 1, 0), nullptr));
        // As the toolkit selects them: every detail of the new keyboard, map and state reports.
        const std::uint16_t reports = XCB_XKB_EVENT_TYPE_NEW_KEYBOARD_NOTIFY | XCB_XKB_EVENT_TYPE_MAP_NOTIFY |
                                      XCB_XKB_EVENT_TYPE_STATE_NOTIFY;
        const std::uint16_t map_parts =
            XCB_XKB_MAP_PART_KEY_TYPES | XCB_XKB_MAP_PART_KEY_SYMS | XCB_XKB_MAP_PART_MODIFIER_MAP;
        xcb_xkb_select_events(_toolkit, XCB_XKB_ID_USE_CORE_KBD, reports, 0, reports, map_parts, map_parts,
                              nullptr);
        round_trip(_toolkit);
        _root = xcb_setup_roots_iterator(xcb_get_setup(_input)).data->root;
    }

    void TearDown() override {
        xcb_disconnect(_toolkit);
        xcb_disconnect(_input);
    }

    // The XKB reports the toolkit's connection gets for what `act` does on the input connection.
    // The first round trip makes sure the server has handled what was asked on the toolkit's
    // connection (a narrowing is only sent, and the server may read the input connection first).
    // The server has handled the input once its round trip returns, and the toolkit's round trip
    // returns after every report queued for it before, so nothing is left to wait for.
    std::vector<Report> reports_for(const std::function<void()>& act) {
        round_trip(_toolkit);
        drain();
        act();
        round_trip(_input);
        round_trip(_toolkit);
        return drain();
    }

    std::vector<Report> drain() {
        std::vector<Report> out;
        while (xcb_generic_event_t* ev = xcb_poll_for_event(_toolkit)) {
            if ((ev->response_type & 0x7f) == _xkb_event) {
                const auto* any = reinterpret_cast<const xcb_xkb_state_notify_event_t*>(ev);
                out.push_back(
                    {any->xkbType, any->xkbType == XCB_XKB_STATE_NOTIFY ? any->changed : std::uint16_t{0}});
            }
            std::free(ev);
        }
        return out;
    }

    void fake(std::uint8_t type, std::uint8_t detail) {
        xcb_test_fake_input(_input, type, detail, XCB_CURRENT_TIME, _root, 0, 0, 0);
    }
    void click() {
        fake(XCB_BUTTON_PRESS, 1);
        fake(XCB_BUTTON_RELEASE, 1);
    }
    void shift_tap() {
        fake(XCB_KEY_PRESS, kShiftKeycode);
        fake(XCB_KEY_RELEASE, kShiftKeycode);
    }

    static int state_reports(const std::vector<Report>& reports, std::uint16_t parts) {
        int n = 0;
        for (const Report& r : reports) n += r.type == XCB_XKB_STATE_NOTIFY && (r.changed & parts) != 0;
        return n;
    }

    xcb_connection_t* _toolkit = nullptr;
    xcb_connection_t* _input = nullptr;
    xcb_window_t _root = 0;
    std::uint8_t _xkb_event = 0;
};

TEST_F(ToolkitEvents, NarrowedConnectionHearsModifiersButNotTheButtons) {
    // Selected as the toolkit does, the press and the release are reported (the server may report
    // each more than once, as the pointer device it came from changes).
    EXPECT_GE(state_reports(reports_for([&] { click(); }), XCB_XKB_STATE_PART_POINTER_BUTTONS), 2);

    ASSERT_TRUE(platform::narrow_toolkit_keyboard_state_events(_toolkit));

    EXPECT_EQ(reports_for([&] { click(); }).size(), 0u) << "a synthetic click still reaches the toolkit";
    EXPECT_EQ(state_reports(reports_for([&] { shift_tap(); }), XCB_XKB_STATE_PART_MODIFIER_BASE), 2)
        << "Shift down and up must still be reported";
    // A locked modifier (Caps Lock as a lock), set and cleared by the server's own request.
    EXPECT_EQ(state_reports(reports_for([&] {
                                xcb_xkb_latch_lock_state(_input, XCB_XKB_ID_USE_CORE_KBD, XCB_MOD_MASK_LOCK,
                                                         XCB_MOD_MASK_LOCK, 0, 0, 0, 0, 0);
                                xcb_xkb_latch_lock_state(_input, XCB_XKB_ID_USE_CORE_KBD, XCB_MOD_MASK_LOCK,
                                                         0, 0, 0, 0, 0, 0);
                            }),
                            XCB_XKB_STATE_PART_MODIFIER_LOCK),
              2);
    // Narrowing twice keeps the same selection.
    ASSERT_TRUE(platform::narrow_toolkit_keyboard_state_events(_toolkit));
    EXPECT_EQ(reports_for([&] { click(); }).size(), 0u);
}

TEST_F(ToolkitEvents, NarrowingLeavesTheKeymapReportsAlone) {
    ASSERT_TRUE(platform::narrow_toolkit_keyboard_state_events(_toolkit));
    // Giving a key the symbols it already has is a change of the map all the same.
    const std::vector<Report> reports = reports_for([&] {
        xcb_get_keyboard_mapping_reply_t* map = xcb_get_keyboard_mapping_reply(
            _input, xcb_get_keyboard_mapping(_input, kShiftKeycode, 1), nullptr);
        ASSERT_NE(map, nullptr);
        xcb_change_keyboard_mapping(_input, 1, kShiftKeycode, map->keysyms_per_keycode,
                                    xcb_get_keyboard_mapping_keysyms(map));
        std::free(map);
    });
    int keymap_reports = 0;
    for (const Report& r : reports)
        keymap_reports += r.type == XCB_XKB_MAP_NOTIFY || r.type == XCB_XKB_NEW_KEYBOARD_NOTIFY;
    EXPECT_GE(keymap_reports, 1);
}

TEST_F(ToolkitEvents, NoConnectionNoRequest) {
    EXPECT_FALSE(platform::narrow_toolkit_keyboard_state_events(nullptr));
}

}  // namespace
