// The audio built-ins of voices, sound properties and queries, emitters, the listener, the
// falloff model, audio groups, the debug overlays and the system switches, registered in their
// table order.
#pragma once

// Registers the handlers in place of the "not available" ones.
void Audio_RegisterBuiltins();
