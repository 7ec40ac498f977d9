#pragma once
// Bringing the main window back: out of the task bar, shown, focused and above other applications' windows.
class Host;

void show_main_window(Host& host);
