#pragma once
// The application object as the program makes it.

#include <QApplication>
#include <memory>

// Scale factors rounded down first (Qt reads the rounding policy while it creates the
// application and ignores a later change), then the application with `argc` and `argv`
// (which must outlive it), then the window icon read from "ORVEX.ico" in the working folder.
std::unique_ptr<QApplication> createApplication(int &argc, char **argv);
