#pragma once
// The main window's designer form (MainWindow.ui): the widget tree, object names and
// texts that the window, its commands and the style sheets find their widgets by.

#include "ui_MainWindow.h"
