// The graphics group of built-ins: window and display, drawing, colours, primitives, textures,
// text, sprite drawing and surfaces, registered in one fixed order that gives each its function
// id. Each owner registers its consecutive run of names; this routine calls the runs in order.
#pragma once

// Registers the group's runs in order. It only registers.
void RegisterGraphicsBuiltins();
