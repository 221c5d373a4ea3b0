#pragma once

// Registers the compiled-in files (":/etc/...") with Qt's resource system.
//
// The files live in the static library orvex_resources. A static library's resource
// object is linked into a program only when something refers to it, so every user of
// ":/" paths calls this function first: the call both pulls the object in and registers
// the data. Safe to call any number of times, from any thread.
void initOrvexResources();
