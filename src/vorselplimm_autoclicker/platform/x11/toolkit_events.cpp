#include "vorselplimm_autoclicker/platform/toolkit_events.h"

#include <xcb/xcb.h>
// The XKB header names a member "explicit", which C++ reserves.
#define explicit _explicit
#include <xcb/xkb.h>
#undef explicit

#include <cstdint>
#include <cstdlib>

namespace vorselplimm::platform {

bool narrow_toolkit_keyboard_state_events(void* native_connection) {
    auto* connection = static_cast<xcb_connection_t*>(native_connection);
    if (connection == nullptr || xcb_connection_has_error(connection) != 0) return false;
    const xcb_query_extension_reply_t* extension = xcb_get_extension_data(connection, &xcb_xkb_id);
    if (extension == nullptr || extension->present == 0) return false;
    // The toolkit has set up XKB on its connection when it selected these reports; asking again
    // is harmless and makes the selection below valid either way.
    xcb_xkb_use_extension_reply_t* use = xcb_xkb_use_extension_reply(
        connection, xcb_xkb_use_extension(connection, XCB_XKB_MAJOR_VERSION, XCB_XKB_MINOR_VERSION), nullptr);
    const bool supported = use != nullptr && use->supported != 0;
    std::free(use);
    if (!supported) return false;

    constexpr std::uint16_t every_part = 0x3FFF;  // XCB_XKB_STATE_PART_MODIFIER_STATE .. POINTER_BUTTONS
    constexpr std::uint16_t modifiers_and_group =
        XCB_XKB_STATE_PART_MODIFIER_STATE | XCB_XKB_STATE_PART_MODIFIER_BASE |
        XCB_XKB_STATE_PART_MODIFIER_LATCH | XCB_XKB_STATE_PART_MODIFIER_LOCK |
        XCB_XKB_STATE_PART_GROUP_STATE | XCB_XKB_STATE_PART_GROUP_BASE | XCB_XKB_STATE_PART_GROUP_LATCH |
        XCB_XKB_STATE_PART_GROUP_LOCK;
    xcb_xkb_select_events_details_t details{};
    details.affectState = every_part;
    details.stateDetails = modifiers_and_group;
    // Only the details of the state reports change: the report stays selected (it is neither
    // cleared nor selected whole), and the other reports and the map details are left as they are.
    xcb_xkb_select_events_aux(connection, XCB_XKB_ID_USE_CORE_KBD, XCB_XKB_EVENT_TYPE_STATE_NOTIFY, 0, 0, 0,
                              0, &details);
    return xcb_flush(connection) > 0;
}

}  // namespace vorselplimm::platform
