#pragma once

// What differs between ctrltool_cli and its simulated twin, chosen when the
// program is linked (RealVariant.cpp or SimVariant.cpp).

// Runs once the command has ended, before the program exits.
void afterCommand();
