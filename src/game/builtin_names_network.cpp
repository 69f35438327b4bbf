// The Networking built-ins in registration order: {name, argument count (-1 any), when}.
#include "game/builtin_names.h"

namespace {

using enum BuiltinWhen;

// 17 rows, none of them conditional. Each raw form takes as many arguments as its plain
// counterpart, for example 5 for both network_send_udp and network_send_udp_raw, but they are
// looked up as separate names and each needs its own offered handler to be more than a
// placeholder.
constexpr BuiltinLayoutRow kNetwork[] = {
    {"network_create_socket", 1, kAlways},
    {"network_create_socket_ext", 2, kAlways},
    {"network_create_server", 3, kAlways},
    {"network_create_server_raw", 3, kAlways},
    {"network_connect", 3, kAlways},
    {"network_connect_raw", 3, kAlways},
    {"network_connect_async", 3, kAlways},
    {"network_connect_raw_async", 3, kAlways},
    {"network_send_packet", 3, kAlways},
    {"network_send_raw", 3, kAlways},
    {"network_send_broadcast", 3, kAlways},
    {"network_send_udp", 5, kAlways},
    {"network_send_udp_raw", 5, kAlways},
    {"network_resolve", 1, kAlways},
    {"network_destroy", 1, kAlways},
    {"network_set_timeout", 3, kAlways},
    {"network_set_config", 2, kAlways},
};

}  // namespace

std::span<const BuiltinLayoutRow> BuiltinNames_Network() { return kNetwork; }
